// The keyboard tests' fixture: a table of 20 channels on the screen, and
// keys fed as the main loop feeds them.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fresh_screen.h"
#include "platform/terminal/console.h"
#include "share/app/fatal_steps.h"
#include "share/input/keys.h"
#include "share/input/undo.h"
#include "share/screen/list_view.h"
#include "share/screen/notes.h"
#include "share/screen/quit_prompt.h"
#include "share/screen/saved_note.h"
#include "share/screen/screen.h"
#include "share/screen/windows/help.h"
#include "share/table/scanner_file.h"
#include "share/table/sort.h"
#include "test_files.h"

namespace keys_test {

namespace fs = std::filesystem;

// Key bytes as the keyboard delivers them; extended keys as 0 and a scan code.
using Keys = std::vector<uint8_t>;
inline const Keys LEFT = {0, 0x4B}, RIGHT = {0, 0x4D}, DEL = {0, 0x53}, UP = {0, 0x48},
                  DOWN = {0, 0x50}, PGUP = {0, 0x49}, PGDN = {0, 0x51}, CTRL_PGUP = {0, 0x84},
                  CTRL_PGDN = {0, 0x76}, F1 = {0, 0x3B}, F2 = {0, 0x3C}, INS = {0, 0x52};
constexpr uint8_t BS = 8, ENTER = 13, ESC = 27, LF = 10;

inline Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Keys times(const Keys& k, int n) {
    Keys out;
    for (int i = 0; i < n; ++i) out = out + k;
    return out;
}

// Feeds keys the way the main loop does: the first byte to process_char,
// the second byte of an extended key waiting in the keyboard queue.
inline int16_t type(const Keys& keys, int16_t loc) {
    for (size_t i = 0; i < keys.size(); ++i) {
        const uint8_t first = keys[i];
        if (first == 0) con::push_key(keys[++i]);
        loc = process_char(first, loc, table.num_channels);
        EXPECT_TRUE(con::console.keys.empty()) << "second byte left unread";
    }
    return loc;
}

inline std::string pad(std::string s, size_t w) {
    s.resize(w, ' ');
    return s;
}

inline std::string row_text(int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(con::cell(c, row).ch);
    return s;
}

class KeysTest : public ::testing::Test {
  protected:
    static constexpr int N = 20;
    std::vector<channel_struct> recs;
    std::vector<channel_struct*> ptrs;
    std::optional<TempDir> tmp;
    fs::path dir;

    void SetUp() override {
        fresh_screen();
        recs.assign(N, channel_struct{});
        for (int i = 0; i < N; ++i) {
            std::snprintf(recs[i].number, sizeof recs[i].number, "%d", i + 1);
            // Descending frequencies, so that the frequency order reverses the file.
            char f[11];
            std::snprintf(f, sizeof f, "%d.5", 500 - i);
            std::snprintf(recs[i].frequency, sizeof recs[i].frequency, "%-10s", f);
            std::snprintf(
                recs[i].comment, sizeof recs[i].comment, "%-47s",
                ("Comment " + std::string(1, static_cast<char>('A' + (i * 7) % N))).c_str());
        }
        ptrs.resize(N);
        table.data = recs.data();
        table.sorted = ptrs.data();
        table.num_channels = N;
        table.changes_made = 0;
        restore_file_order();
        tmp.emplace("tg_keys");
        dir = tmp->path();
        table.filename = (dir / "chan.scn").string();
        fill_scanner(0, N);
    }
    void TearDown() override {
        tmp.reset();
        table.data = nullptr;
        table.sorted = nullptr;
        table.num_channels = 0;
        table.changes_made = 0;
        table.filename.clear();
    }

    // A fresh table and screen for each case of a table-driven test.
    void fresh() {
        TearDown();
        SetUp();
    }

    // Opens a field as a click on it does.
    void open(bool freq, int index, int loc, int column) {
        (freq ? screen.edit_freq : screen.edit_comment) = 1;
        screen.edit_index = static_cast<int16_t>(index);
        screen.cursor_y = static_cast<int16_t>(26 + 2 * (index - loc));
        screen.cursor_x = static_cast<int16_t>(column);
        table.changes_made = 1;
    }

    std::vector<std::string> order() const {
        std::vector<std::string> v;
        for (int i = 0; i < N; ++i) v.push_back(table.sorted[i]->number);
        return v;
    }
};

}  // namespace keys_test
