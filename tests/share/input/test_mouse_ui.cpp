#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mouse/mouse.h"
#include "platform/terminal/console.h"
#include "platform/terminal/pointer.h"
#include "share/input/mouse_ui.h"
#include "share/screen/list_view.h"
#include "share/screen/screen.h"
#include "share/screen/spectrum.h"
#include "share/table/scanner_file.h"
#include "share/table/sort.h"

namespace {

std::vector<MouseRegs> driver_calls;

// Records every driver call and answers it as the pointer device does.
void recording_driver(MouseRegs& regs) {
    driver_calls.push_back(regs);
    pointer_driver(regs);
}

int16_t mx(int col) {
    return static_cast<int16_t>(8 * (col - 1));
}
int16_t my(int row) {
    return static_cast<int16_t>(8 * (row - 1));
}

// The text blank-padded to exactly `width` characters, as the records hold it.
void set_text(char* dst, std::string text, size_t width) {
    text.resize(width, ' ');
    std::memcpy(dst, text.data(), width);
    dst[width] = '\0';
}

// 30 channels numbered 1 to 30 in file order. Frequencies are a permutation
// of 100 to 129 MHz and comments start with letters running backwards, so
// the three orders all differ.
class MouseClicks : public ::testing::Test {
  protected:
    void SetUp() override {
        con::reset();
        con::textmode(con::C4350);
        screen = ScreenState{};
        spectrum = SpectrumState{};
        pointer_reset();
        mouse = MouseState{};
        mouse.driver = recording_driver;
        driver_calls.clear();

        records_.assign(30, channel_struct{});
        for (int i = 0; i < 30; ++i) {
            channel_struct& r = records_[i];
            std::snprintf(r.number, sizeof r.number, "%d", i + 1);
            char freq[16];
            std::snprintf(freq, sizeof freq, "%.4f", 100.0 + (i * 7) % 30);
            set_text(r.frequency, freq, 10);
            set_text(r.comment, std::string(1, static_cast<char>('Z' - i % 26)) + " site", 47);
            r.lockout = 0;
            r.delay = 0;
        }
        pointers_.clear();
        for (channel_struct& r : records_) pointers_.push_back(&r);
        table.data = records_.data();
        table.sorted = pointers_.data();
        table.num_channels = 30;
        table.changes_made = 0;

        screen.loc = 5;
        fill_scanner(screen.loc, table.num_channels);
        update_buttons();
    }
    void TearDown() override {
        table.data = nullptr;
        table.sorted = nullptr;
        table.num_channels = 0;
        mouse = MouseState{};
        pointer_reset();
    }

    void click(int col, int row) { process_click(mx(col), my(row)); }

    // The channel number shown in the first column of a screen row.
    std::string shown_number(int row) const {
        std::string s;
        for (int c = 2; c <= 6; ++c) s += static_cast<char>(con::cell(c, row).ch);
        return s.substr(0, s.find(' '));
    }
    int list_index_of(const channel_struct* r) const {
        return static_cast<int>(r - records_.data());
    }

    std::vector<channel_struct> records_;
    std::vector<channel_struct*> pointers_;
};

constexpr uint8_t BLOCK = 0xDB;
constexpr uint8_t THUMB = 0xFE;

TEST_F(MouseClicks, ScrollBar) {
    ASSERT_EQ(screen.scroll_cursor_y, my(32)) << "with loc 5 the thumb stands on row 32";
    struct Case {
        int row;
        int16_t edit_freq, edit_comment;
        int16_t loc;
    };
    const Case cases[] = {
        {30, 0, 0, 0},                  // track above the thumb: a page up, stopped at the top
        {40, 0, 0, 17},                 // below the thumb: a page down
        {32, 0, 0, 5},                  // the thumb itself
        {26, 0, 0, 4},                  // up arrow
        {49, 0, 0, 6},                  // down arrow
        {27, 0, 0, 0},                  // first track cell
        {48, 0, 0, 17},                 // last track cell
        {49, 1, 0, 5},                  // a field open: the scroll bar does nothing
        {30, 0, 1, 5},  {20, 0, 0, 5},  // column 79 above the list
    };
    for (const Case& c : cases) {
        SetUp();
        screen.edit_freq = c.edit_freq;
        screen.edit_comment = c.edit_comment;
        click(79, c.row);
        EXPECT_EQ(screen.loc, c.loc) << "row " << c.row;
        EXPECT_EQ(table.changes_made, 0) << "scrolling is no change";
        if (c.edit_freq == 0 && c.edit_comment == 0) {
            EXPECT_EQ(shown_number(26), std::to_string(c.loc + 1)) << "row " << c.row;
            EXPECT_EQ(con::cell(79, 25 + screen.scursor_y).ch, THUMB) << "row " << c.row;
        }
    }
}

TEST_F(MouseClicks, SourceButtonsAreARadioGroup) {
    struct Case {
        const char* name;
        std::vector<int> cols;  // clicks on row 21
        int16_t cd, mic, line, mode_change;
    };
    const Case cases[] = {
        {"Microphone", {25}, 0, 1, 0, 1},
        {"Microphone twice", {25, 34}, 0, 1, 0, 1},
        {"CD already selected", {20}, 1, 0, 0, 0},
        {"CD's left edge", {18}, 1, 0, 0, 0},
        {"Line In, right edge", {44}, 0, 0, 1, 1},
        {"Line In then CD", {38, 21}, 1, 0, 0, 1},
        {"between labels", {22, 35, 45, 17}, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        for (int col : c.cols) click(col, 21);
        EXPECT_EQ(screen.CD, c.cd) << c.name;
        EXPECT_EQ(screen.MIC, c.mic) << c.name;
        EXPECT_EQ(screen.LINE, c.line) << c.name;
        EXPECT_EQ(screen.mode_change, c.mode_change) << c.name;
        EXPECT_EQ(con::cell(18, 21).ch, c.cd ? BLOCK : ' ') << c.name;
        EXPECT_EQ(con::cell(23, 21).ch, c.mic ? BLOCK : ' ') << c.name;
        EXPECT_EQ(con::cell(36, 21).ch, c.line ? BLOCK : ' ') << c.name;
    }
}

TEST_F(MouseClicks, ReselectingTheSourceIsNoChange) {
    for (int col : {25, 40}) {
        SetUp();
        screen.CD = 0;
        screen.MIC = col == 25;
        screen.LINE = col == 40;
        click(col, 21);
        EXPECT_EQ(screen.mode_change, 0) << col;
        EXPECT_EQ(screen.CD, 0) << col;
    }
}

TEST_F(MouseClicks, SpectrumSwitch) {
    spectrum.fftold[3] = 12;
    con::window(7, 2, 38, 16);
    con::textbackground(4);
    con::gotoxy(4, 10);
    con::putch(0xDC);  // a bar cell
    con::pokech(39, 2, 'y');
    con::pokech(6, 16, 'y');

    click(5, 21);  // off: the bars stay
    EXPECT_EQ(screen.FFT_on, 0);
    EXPECT_EQ(con::cell(10, 11).ch, 0xDC);
    EXPECT_EQ(spectrum.fftold[3], 12);
    EXPECT_EQ(con::cell(3, 21).ch, ' ');

    click(3, 21);  // on again: an empty black panel, bars grow from nothing
    EXPECT_EQ(screen.FFT_on, 1);
    EXPECT_EQ(con::cell(10, 11).ch, ' ');
    EXPECT_EQ(con::cell(10, 11).bg, 0);
    EXPECT_EQ(con::cell(7, 2).bg, 0);
    EXPECT_EQ(con::cell(38, 16).bg, 0);
    EXPECT_TRUE(std::all_of(std::begin(spectrum.fftold), std::end(spectrum.fftold),
                            [](int16_t v) { return v == 0; }));
    EXPECT_EQ(con::cell(3, 21).ch, BLOCK);
    EXPECT_EQ(con::cell(39, 2).ch, 'y') << "nothing outside the bars' columns";
    EXPECT_EQ(con::cell(6, 16).ch, 'y');

    click(8, 21);  // just past the label
    EXPECT_EQ(screen.FFT_on, 1);
}

TEST_F(MouseClicks, OrderButtons) {
    auto by_freq = [](const channel_struct* a, const channel_struct* b) {
        return std::atof(a->frequency) < std::atof(b->frequency);
    };
    auto by_comment = [](const channel_struct* a, const channel_struct* b) {
        int d = std::strcmp(a->comment, b->comment);
        return d != 0 ? d < 0 : std::atof(a->frequency) < std::atof(b->frequency);
    };
    auto file_order = [](const channel_struct* a, const channel_struct* b) { return a < b; };
    using Less = std::function<bool(const channel_struct*, const channel_struct*)>;
    struct Case {
        const char* name;
        std::vector<int> cols;
        int16_t number, freq, comment;
        Less order;
    };
    const Case cases[] = {
        {"Freq", {65}, 0, 1, 0, by_freq},
        {"Comment", {72}, 0, 0, 1, by_comment},
        {"Freq then Comment", {63, 78}, 0, 0, 1, by_comment},
        {"Comment then Freq", {70, 68}, 0, 1, 0, by_freq},
        {"Freq then Ch.#", {65, 58}, 1, 0, 0, file_order},
        {"Ch.# already selected", {56, 61}, 1, 0, 0, file_order},
        {"Freq twice", {65, 66}, 0, 1, 0, by_freq},
        {"beside the labels", {55, 62, 69, 79}, 1, 0, 0, file_order},
    };
    for (const Case& c : cases) {
        SetUp();
        for (int col : c.cols) click(col, 21);
        EXPECT_EQ(screen.sort_number, c.number) << c.name;
        EXPECT_EQ(screen.sort_freq, c.freq) << c.name;
        EXPECT_EQ(screen.sort_comment, c.comment) << c.name;
        EXPECT_TRUE(std::is_sorted(table.sorted, table.sorted + 30, c.order)) << c.name;
        EXPECT_EQ(screen.loc, 5) << c.name << ": the list keeps its top position";
        EXPECT_EQ(table.changes_made, 0) << c.name;
        EXPECT_EQ(shown_number(26), table.sorted[5]->number) << c.name;
        EXPECT_EQ(con::cell(56, 21).ch, c.number ? BLOCK : ' ') << c.name;
        EXPECT_EQ(con::cell(63, 21).ch, c.freq ? BLOCK : ' ') << c.name;
        EXPECT_EQ(con::cell(70, 21).ch, c.comment ? BLOCK : ' ') << c.name;
    }
}

TEST_F(MouseClicks, FlagColumns) {
    struct Case {
        int col, row;
        int list_pos;  // whose flag toggles, -1 for none
        bool lockout;
        int16_t edit_freq;
    };
    const Case cases[] = {
        {22, 24, -1, true, 0},   // the heading
        {22, 26, 5, true, 0},    // the top record
        {22, 27, -1, true, 0},   // between records
        {22, 48, 16, true, 0},   // the bottom record
        {22, 20, -1, true, 0},   // above the list
        {27, 26, 5, false, 0},   // delay
        {27, 36, 10, false, 1},  // a field open: flags still toggle
        {23, 26, -1, true, 0},   // beside the cell
    };
    for (const Case& c : cases) {
        SetUp();
        screen.edit_freq = c.edit_freq;
        click(c.col, c.row);
        for (int p = 0; p < 30; ++p) {
            const channel_struct* r = table.sorted[p];
            const int16_t want = p == c.list_pos ? 1 : 0;
            EXPECT_EQ(c.lockout ? r->lockout : r->delay, want)
                << c.col << "," << c.row << " position " << p;
            EXPECT_EQ(c.lockout ? r->delay : r->lockout, 0) << c.col << "," << c.row;
        }
        EXPECT_EQ(table.changes_made, c.list_pos >= 0 ? 1 : 0) << c.col << "," << c.row;
        if (c.list_pos >= 0) {
            EXPECT_EQ(con::cell(c.col, c.row).ch, BLOCK) << c.col << "," << c.row;
        }
    }
    click(22, 26);
    click(22, 26);
    EXPECT_EQ(table.sorted[5]->lockout, 0) << "a second click clears it";
    EXPECT_EQ(con::cell(22, 26).ch, ' ');
}

TEST_F(MouseClicks, FieldOpenings) {
    struct Case {
        int col, row;
        int16_t edit_freq, edit_comment, edit_index;
    };
    const Case cases[] = {
        {15, 30, 1, 0, 7},   // frequency of list position 7
        {10, 26, 1, 0, 5},   // first frequency cell
        {19, 48, 1, 0, 16},  // last frequency cell
        {31, 28, 0, 1, 6},   // first comment cell
        {77, 40, 0, 1, 12},  // last comment cell
    };
    for (const Case& c : cases) {
        SetUp();
        click(c.col, c.row);
        EXPECT_EQ(screen.edit_freq, c.edit_freq) << c.col << "," << c.row;
        EXPECT_EQ(screen.edit_comment, c.edit_comment) << c.col << "," << c.row;
        EXPECT_EQ(screen.edit_index, c.edit_index) << c.col << "," << c.row;
        EXPECT_EQ(screen.cursor_x, c.col);
        EXPECT_EQ(screen.cursor_y, c.row);
        EXPECT_EQ(table.changes_made, 1) << "opening a field counts as a change";
        // The pointer goes one row down, off the edited row.
        ASSERT_FALSE(driver_calls.empty());
        const MouseRegs& move = driver_calls.back();
        EXPECT_EQ(move.ax, 4);
        EXPECT_EQ(move.cx, mx(c.col));
        EXPECT_EQ(move.dx, my(c.row + 1));
        // The field in editing colours, the cursor cell white on black.
        EXPECT_EQ(con::cell(c.col, c.row).fg, 15);
        EXPECT_EQ(con::cell(c.col, c.row).bg, 0);
        const int other = c.col == 10 || c.col == 31 ? c.col + 1 : c.col - 1;
        EXPECT_EQ(con::cell(other, c.row).fg, 0);
        EXPECT_EQ(con::cell(other, c.row).bg, 7);
    }
}

TEST_F(MouseClicks, SortWhileAFieldIsOpenShowsWhatTheKeysWillEdit) {
    click(15, 30);  // frequency of list position 7, on row 30
    click(72, 21);  // sort by comment under the open field
    ASSERT_EQ(screen.edit_freq, 1);
    EXPECT_EQ(screen.edit_index, 7);
    // Row 30 now shows another record, drawn in the editing colours: that is
    // the record the next keys change.
    EXPECT_EQ(shown_number(30), table.sorted[7]->number);
    EXPECT_EQ(con::cell(15, 30).bg, 0);  // the cursor cell
    for (int c : {10, 14, 16, 19}) EXPECT_EQ(con::cell(c, 30).bg, 7) << c;
}

TEST_F(MouseClicks, NoSecondFieldWhileOneIsOpen) {
    click(15, 30);
    driver_calls.clear();
    click(40, 34);  // a comment
    click(12, 36);  // another frequency
    EXPECT_EQ(screen.edit_freq, 1);
    EXPECT_EQ(screen.edit_comment, 0);
    EXPECT_EQ(screen.edit_index, 7);
    EXPECT_EQ(screen.cursor_x, 15);
    EXPECT_EQ(screen.cursor_y, 30);
    EXPECT_TRUE(driver_calls.empty()) << "the pointer stays where it is";
}

TEST_F(MouseClicks, CellsBetweenFieldsDoNothing) {
    const int cols[] = {2, 6, 9, 20, 21, 23, 26, 28, 30, 78};
    for (int col : cols) {
        SetUp();
        click(col, 26);
        EXPECT_EQ(screen.edit_freq + screen.edit_comment, 0) << col;
        EXPECT_EQ(table.changes_made, 0) << col;
        EXPECT_EQ(screen.loc, 5) << col;
    }
}

// The poll of every pass, driven through the pointer device.
class MousePoll : public MouseClicks {
  protected:
    void report(PointerReport::Kind kind, int col, int row) {
        PointerReport r;
        r.kind = kind;
        r.button = 0;
        r.col = col;
        r.row = row;
        pointer_report(r);
    }
};

TEST_F(MousePoll, AClickIsTheReleaseWhereTheButtonWasLetGo) {
    // Press on the flag of row 26, let go on that of row 28, in one read.
    report(PointerReport::Press, 22, 26);
    report(PointerReport::Release, 22, 28);
    update_mouse();
    EXPECT_EQ(table.sorted[5]->lockout, 0) << "the press does nothing";
    EXPECT_EQ(table.sorted[6]->lockout, 0);
    update_mouse();
    EXPECT_EQ(table.sorted[5]->lockout, 0);
    EXPECT_EQ(table.sorted[6]->lockout, 1) << "the release clicks";
    update_mouse();
    EXPECT_EQ(table.sorted[6]->lockout, 1) << "one click, one toggle";
    const bool showed = std::any_of(driver_calls.begin(), driver_calls.end(),
                                    [](const MouseRegs& r) { return r.ax == 1; });
    EXPECT_TRUE(showed) << "the pointer is shown on every pass";
}

TEST_F(MousePoll, OtherButtonsDoNothing) {
    for (int button : {1, 2}) {
        PointerReport r;
        r.col = 22;
        r.row = 26;
        r.button = button;
        r.kind = PointerReport::Press;
        pointer_report(r);
        r.kind = PointerReport::Release;
        pointer_report(r);
    }
    for (int i = 0; i < 5; ++i) update_mouse();
    EXPECT_EQ(table.sorted[5]->lockout, 0);
    EXPECT_EQ(table.changes_made, 0);
}

TEST_F(MousePoll, RepairsIndicatorsAndThumbOnceThePointerMoves) {
    const int thumb_row = 25 + screen.scursor_y;
    // The first poll draws both, wherever the pointer is.
    con::pokech(3, 21, 'x');
    con::pokech(79, thumb_row, 'x');
    // A cell of the button bar between two buttons: clicks there do nothing.
    report(PointerReport::Motion, 50, 21);
    update_mouse();
    EXPECT_EQ(con::cell(3, 21).ch, BLOCK);
    EXPECT_EQ(con::cell(79, thumb_row).ch, THUMB);
    EXPECT_EQ(con::cell(79, thumb_row).fg, 7);
    EXPECT_EQ(screen.button_update_pending, 0);
    EXPECT_EQ(screen.scroll_update_pending, 0);
    EXPECT_EQ(screen.old_mouse_x, mx(50));
    EXPECT_EQ(screen.old_mouse_y, my(21));

    // A click marks the indicators; they are drawn again only after a move.
    report(PointerReport::Press, 50, 21);
    report(PointerReport::Release, 50, 21);
    update_mouse();
    update_mouse();
    EXPECT_EQ(screen.button_update_pending, 1);
    con::pokech(3, 21, 'x');
    update_mouse();
    EXPECT_EQ(con::cell(3, 21).ch, 'x') << "the pointer has not moved";
    report(PointerReport::Motion, 51, 21);
    update_mouse();
    EXPECT_EQ(con::cell(3, 21).ch, BLOCK);
    EXPECT_EQ(screen.button_update_pending, 0);
    EXPECT_EQ(con::cell(79, thumb_row).ch, THUMB);
}

}  // namespace

namespace {

TEST_F(MousePoll, NoThumbRepairBeforeTheListPlacedOne) {
    // Before the first list drawing the thumb has no row yet; the repair must
    // not write it into the window's corner instead.
    screen.scursor_y = 0;
    screen.scroll_update_pending = 1;
    const con::Cell corner = con::cell(2, 26);
    report(PointerReport::Motion, 50, 21);
    update_mouse();
    EXPECT_EQ(con::cell(2, 26), corner);
    EXPECT_EQ(screen.scroll_update_pending, 0);
}

}  // namespace
