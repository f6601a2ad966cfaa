// The comfort keys' fixture: a small scanner file of 15 channels on the
// screen, with keys and clicks handed on as the main loop does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fresh_screen.h"
#include "mouse/mouse.h"
#include "platform/terminal/console.h"
#include "platform/terminal/pointer.h"
#include "share/app/lifecycle.h"
#include "share/app/options.h"
#include "share/input/keys.h"
#include "share/input/mouse_ui.h"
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

namespace comforts_test {

namespace fs = std::filesystem;

constexpr int N = 15;
constexpr uint8_t CTRL_Y = 25, CTRL_Z = 26, ENTER = 13;
constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F10 = 0x44;

// One channel as the model of the file holds it.
struct Rec {
    std::string number, frequency, comment;
    bool lockout = false, delay = false;
};

inline std::string padded(std::string s, size_t w) {
    s.resize(w, ' ');
    return s;
}

inline std::string file_text(const std::vector<Rec>& recs) {
    std::string s = std::to_string(recs.size()) + "\r\n";
    for (const Rec& r : recs)
        s += padded(r.number, 5) + " " + padded(r.frequency, 10) + " " + (r.lockout ? "Y" : "N") +
             " " + (r.delay ? "Y" : "N") + " " + padded(r.comment, 47) + "\r\n";
    return s;
}

// Channels 1 to 15 with falling frequencies (so the frequency order reverses
// the file) and comments whose letters run in another order.
inline std::vector<Rec> loaded_model() {
    std::vector<Rec> recs;
    for (int i = 0; i < N; ++i) {
        char freq[16];
        std::snprintf(freq, sizeof freq, "%d.000", 300 - 10 * i);
        recs.push_back({std::to_string(i + 1), freq,
                        std::string("Site ") + static_cast<char>('A' + (i * 4) % N), false, false});
    }
    return recs;
}

inline int16_t mx(int col) {
    return static_cast<int16_t>(8 * (col - 1));
}
inline int16_t my(int row) {
    return static_cast<int16_t>(8 * (row - 1));
}

class Comforts : public ::testing::Test {
  public:
    void SetUp() override {
        fresh_screen();
        pointer_reset();
        mouse = MouseState{};
        path = (tmp / "small.scn").string();
        spit(path, file_text(loaded_model()));
        ASSERT_EQ(load_table(path), -1);
        screen.loc = 0;
        create_screen();
        display_scanner();
        fill_scanner(screen.loc, table.num_channels);
    }
    void TearDown() override {
        release_table();
        table.changes_made = 0;
        table.filename.clear();
        undo::reset();
        quit_prompt::reset();
        help::state = help::HelpState{};
        saved_note::now = [] { return saved_note::Clock::now(); };
    }
    void fresh() {
        TearDown();
        SetUp();
    }

    // A key as the main loop hands it on.
    void key(uint8_t ch) { screen.loc = process_char(ch, screen.loc, table.num_channels); }
    void fkey(uint8_t scan) {
        con::push_key(scan);
        key(0);
    }
    void click(int col, int row) { process_click(mx(col), my(row)); }
    // Types into a field opened by a click on its first column in view row k.
    void edit(bool frequency, int k, const std::string& keys) {
        click(frequency ? 10 : 31, 26 + 2 * k);
        for (char c : keys) key(static_cast<uint8_t>(c));
        key(ENTER);
    }

    std::vector<std::string> order() const {
        std::vector<std::string> v;
        for (int i = 0; i < table.num_channels; ++i) v.push_back(table.sorted[i]->number);
        return v;
    }

    std::string row_text(int row, int from, int to) const {
        std::string s;
        for (int c = from; c <= to; ++c) s += static_cast<char>(con::cell(c, row).ch);
        return s;
    }

    TempDir tmp{"tg_comforts"};
    std::string path;
};

}  // namespace comforts_test
