// The keyboard cursor tests' fixture: a table on the screen, keys fed as
// the main loop feeds them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fresh_screen.h"
#include "platform/terminal/console.h"
#include "share/input/cursor_keys.h"
#include "share/input/keys.h"
#include "share/input/undo.h"
#include "share/screen/list_cursor.h"
#include "share/screen/notes.h"
#include "share/screen/quit_prompt.h"
#include "share/screen/screen.h"
#include "share/screen/windows/details.h"
#include "share/screen/windows/help.h"
#include "share/table/scanner_file.h"
#include "share/table/sort.h"

namespace cursor_test {

using Keys = std::vector<uint8_t>;
inline const Keys LEFT = {0, 0x4B}, RIGHT = {0, 0x4D}, DEL = {0, 0x53}, UP = {0, 0x48},
                  DOWN = {0, 0x50}, PGUP = {0, 0x49}, PGDN = {0, 0x51}, HOME = {0, 0x47},
                  END = {0, 0x4F}, SHIFT_TAB = {0, 0x0F};
constexpr uint8_t TAB = 9, ENTER = 13, ESC = 27;

inline Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Keys text(const std::string& s) {
    return Keys(s.begin(), s.end());
}

inline std::string pad(std::string s, size_t w) {
    s.resize(w, ' ');
    return s;
}

class CursorTest : public ::testing::Test {
  protected:
    static constexpr int N = 30;
    std::vector<channel_struct> recs;
    std::vector<channel_struct*> ptrs;

    void SetUp() override {
        fresh_screen();
        recs.assign(N, channel_struct{});
        for (int i = 0; i < N; ++i) {
            std::snprintf(recs[i].number, sizeof recs[i].number, "%d", i + 1);
            char f[11];
            std::snprintf(f, sizeof f, "%d.5", 500 - i);
            std::snprintf(recs[i].frequency, sizeof recs[i].frequency, "%-10s", f);
            std::snprintf(recs[i].comment, sizeof recs[i].comment, "%-47s",
                          ("Comment " + std::string(1, static_cast<char>('A' + i % 26))).c_str());
        }
        ptrs.resize(N);
        table.data = recs.data();
        table.sorted = ptrs.data();
        table.num_channels = N;
        table.changes_made = 0;
        table.filename = "/nonexistent/chan.scn";
        restore_file_order();
        fill_scanner(0, N);
    }
    void TearDown() override {
        table.data = nullptr;
        table.sorted = nullptr;
        table.num_channels = 0;
        table.changes_made = 0;
        list_cursor::state = list_cursor::ListCursorState{};
    }

    // Feeds keys as the main loop does, the top row's list position kept.
    void type(const Keys& keys) {
        for (size_t i = 0; i < keys.size(); ++i) {
            const uint8_t first = keys[i];
            if (first == 0) con::push_key(keys[++i]);
            screen.loc = process_char(first, screen.loc, table.num_channels);
            EXPECT_TRUE(con::console.keys.empty()) << "second byte left unread";
        }
    }

    // Opens a field as a click does.
    void open(bool freq, int index, int column) {
        (freq ? screen.edit_freq : screen.edit_comment) = 1;
        screen.edit_index = static_cast<int16_t>(index);
        screen.cursor_y = static_cast<int16_t>(26 + 2 * (index - screen.loc));
        screen.cursor_x = static_cast<int16_t>(column);
        table.changes_made = 1;
        undo::edit_opened(freq);
        field_opened();
    }

    std::string note() const {
        auto w = notes::winner();
        return w ? (*notes::state.notes[size_t(*w)])[1] : "";
    }

    // Whether the cells from `col` on, `width` of them, on `row` show the
    // cursor's highlight (black on cyan).
    static bool highlighted(int row, int col, int width) {
        for (int c = col; c < col + width; ++c)
            if (con::cell(c, row).bg != con::CYAN || con::cell(c, row).fg != con::BLACK)
                return false;
        return true;
    }

    // Whether the cursor stands on the flag at `col` of `row`: the flag in
    // the list's own colours, the cells either side pointing at it.
    static bool flag_marked(int row, int col) {
        const con::Cell& flag = con::cell(col, row);
        return highlighted(row, col - 1, 1) && highlighted(row, col + 1, 1) &&
               con::cell(col - 1, row).ch == 0x10 && con::cell(col + 1, row).ch == 0x11 &&
               flag.fg == con::LIGHTGRAY && flag.bg == con::BLACK;
    }
    static bool shows_cursor(int row, int col, int width) {
        return width == 1 ? flag_marked(row, col) : highlighted(row, col, width);
    }

    // The cells of a list row, to compare before and after.
    static std::vector<con::Cell> row_cells(int row) {
        std::vector<con::Cell> cells;
        for (int c = 2; c <= 78; ++c) cells.push_back(con::cell(c, row));
        return cells;
    }
};

}  // namespace cursor_test
