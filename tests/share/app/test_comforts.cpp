// The comfort keys on a small scanner file: undo and redo of flag toggles and
// field edits (what the table, changes_made and the save at exit then hold),
// the help window, the quit-without-saving question and the Saved note.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mouse/mouse.h"
#include "platform/terminal/console.h"
#include "platform/terminal/pointer.h"
#include "share/app/lifecycle.h"
#include "share/app/options.h"
#include "share/input/keys.h"
#include "share/input/mouse_ui.h"
#include "share/input/undo.h"
#include "share/screen/help.h"
#include "share/screen/list_view.h"
#include "share/screen/notes.h"
#include "share/screen/quit_prompt.h"
#include "share/screen/saved_note.h"
#include "share/screen/screen.h"
#include "share/table/scanner_file.h"
#include "share/table/sort.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int N = 15;
constexpr uint8_t CTRL_Y = 25, CTRL_Z = 26, ENTER = 13;
constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F10 = 0x44;

// One channel as the model of the file holds it.
struct Rec {
    std::string number, frequency, comment;
    bool lockout = false, delay = false;
};

std::string padded(std::string s, size_t w) {
    s.resize(w, ' ');
    return s;
}

std::string file_text(const std::vector<Rec>& recs) {
    std::string s = std::to_string(recs.size()) + "\r\n";
    for (const Rec& r : recs)
        s += padded(r.number, 5) + " " + padded(r.frequency, 10) + " " + (r.lockout ? "Y" : "N") +
             " " + (r.delay ? "Y" : "N") + " " + padded(r.comment, 47) + "\r\n";
    return s;
}

// Channels 1 to 15 with falling frequencies (so the frequency order reverses
// the file) and comments whose letters run in another order.
std::vector<Rec> loaded_model() {
    std::vector<Rec> recs;
    for (int i = 0; i < N; ++i) {
        char freq[16];
        std::snprintf(freq, sizeof freq, "%d.000", 300 - 10 * i);
        recs.push_back({std::to_string(i + 1), freq,
                        std::string("Site ") + static_cast<char>('A' + (i * 4) % N), false, false});
    }
    return recs;
}

int16_t mx(int col) {
    return static_cast<int16_t>(8 * (col - 1));
}
int16_t my(int row) {
    return static_cast<int16_t>(8 * (row - 1));
}

class Comforts : public ::testing::Test {
  public:
    void SetUp() override {
        con::reset();
        con::textmode(con::C4350);
        screen = ScreenState{};
        notes::reset();
        help::state = help::HelpState{};
        undo::reset();
        quit_prompt::reset();
        saved_note::state = saved_note::SavedNoteState{};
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

using Action = std::function<void(Comforts&)>;

Action toggle_dly(int k) {
    return [k](Comforts& t) { t.click(22, 26 + 2 * k); };
}
Action toggle_lo(int k) {
    return [k](Comforts& t) { t.click(27, 26 + 2 * k); };
}
Action edit_freq(int k, std::string keys) {
    return [k, keys](Comforts& t) { t.edit(true, k, keys); };
}
Action edit_comment(int k, std::string keys) {
    return [k, keys](Comforts& t) { t.edit(false, k, keys); };
}
const Action UNDO = [](Comforts& t) { t.key(CTRL_Z); };
const Action REDO = [](Comforts& t) { t.key(CTRL_Y); };
const Action SAVE = [](Comforts& t) { t.fkey(F2); };

// A change of the loaded model: record index and what it then holds.
using Mod = std::function<void(std::vector<Rec>&)>;

TEST_F(Comforts, UndoAndRedoOfChangeSequences) {
    struct Case {
        const char* name;
        std::vector<Action> actions;
        std::vector<Mod> table_after;  // the records, from the loaded ones
        int16_t changes_made;
        bool esc_writes;  // else the file stays as it was before ESC
    };
    auto lockout = [](int i) { return [i](std::vector<Rec>& r) { r[i].lockout = true; }; };
    auto delay = [](int i) { return [i](std::vector<Rec>& r) { r[i].delay = true; }; };
    auto comment = [](int i, const char* c) {
        return [i, c](std::vector<Rec>& r) { r[i].comment = c; };
    };
    auto frequency = [](int i, const char* f) {
        return [i, f](std::vector<Rec>& r) { r[i].frequency = f; };
    };
    const Case cases[] = {
        {"nothing done", {}, {}, 0, false},
        {"a toggle undone is the loaded state", {toggle_dly(0), UNDO}, {}, 0, false},
        {"redo sets the change again", {toggle_dly(0), UNDO, REDO}, {lockout(0)}, 1, true},
        {"a comment edit is one step however many keys",
         {edit_comment(2, "Hello "), UNDO},
         {},
         0,
         false},
        {"an edit redone",
         {edit_comment(2, "Hi "), UNDO, REDO},
         {comment(2, "Hi Site I")},
         1,
         true},
        {"a frequency edit undone",
         {edit_freq(1, "1"), toggle_lo(4), UNDO},
         {frequency(1, "1290.000")},
         1,
         true},
        {"two undone, one redone",
         {edit_freq(1, "1"), toggle_lo(4), UNDO, UNDO, REDO},
         {frequency(1, "1290.000")},
         1,
         true},
        {"undo past the first change does nothing",
         {toggle_dly(3), UNDO, UNDO, UNDO},
         {},
         0,
         false},
        {"redo with nothing undone does nothing", {toggle_dly(3), REDO}, {lockout(3)}, 1, true},
        {"a new change drops what could be redone",
         {toggle_dly(0), UNDO, toggle_lo(1), REDO},
         {delay(1)},
         1,
         true},
        {"the same flag twice is two steps",
         {toggle_lo(5), toggle_lo(5), UNDO},
         {delay(5)},
         1,
         true},
        // The click marked the table changed, and with no step to undo it
        // stays so: ESC writes the same records again.
        {"an edit that changed nothing is no step", {edit_comment(3, ""), UNDO}, {}, 1, true},
        {"an edit that changed nothing does not hide the one before",
         {toggle_dly(0), edit_comment(3, ""), UNDO},
         {},
         0,
         false},
        {"undo after F2: the file no longer holds the table",
         {toggle_dly(0), SAVE, UNDO},
         {},
         1,
         true},
        {"undo and redo back to what F2 saved",
         {toggle_dly(0), SAVE, UNDO, REDO},
         {lockout(0)},
         0,
         false},
        {"a save on a dropped redo branch is out of reach",
         {toggle_dly(0), SAVE, UNDO, toggle_dly(1), UNDO},
         {},
         1,
         true},
        {"Ctrl+Z and Ctrl+Y in an open comment: ignored and not typed",
         {toggle_dly(0),
          [](Comforts& t) {
              t.click(31, 30);
              for (uint8_t c : std::vector<uint8_t>{'a', CTRL_Z, CTRL_Y, 'b', ENTER}) t.key(c);
          }},
         {lockout(0), comment(2, "abSite I")},
         1,
         true},
        // The sort puts channel 15 under the open field, and the next key
        // goes into its comment: the edit changed two records, one step.
        {"an edit across a sort",
         {[](Comforts& t) {
             t.click(31, 26);
             t.key('a');
             t.click(65, 21);
             t.key('b');
             t.key(ENTER);
         }},
         {comment(0, "aSite A"), comment(14, "Sbite L")},
         1,
         true},
        {"an edit across a sort undone in one step",
         {[](Comforts& t) {
              t.click(31, 26);
              t.key('a');
              t.click(65, 21);
              t.key('b');
              t.key(ENTER);
          },
          UNDO},
         {},
         0,
         false},
        {"and ignored in an open frequency",
         {toggle_dly(0),
          [](Comforts& t) {
              t.click(10, 26);
              for (uint8_t c : std::vector<uint8_t>{'1', CTRL_Z, CTRL_Y, ENTER}) t.key(c);
          },
          UNDO},
         {lockout(0)},
         1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        for (const Action& a : c.actions) a(*this);
        std::vector<Rec> expected = loaded_model();
        for (const Mod& m : c.table_after) m(expected);
        EXPECT_EQ(format_scanner(), file_text(expected)) << "the records";
        EXPECT_EQ(table.changes_made, c.changes_made);
        const std::string before_esc = slurp(path);
        EXPECT_EQ(save_at_exit(), 0);
        EXPECT_EQ(slurp(path), c.esc_writes ? file_text(expected) : before_esc);
        EXPECT_EQ(file_names(tmp.path()), std::vector<std::string>{"small.scn"});
    }
}

TEST_F(Comforts, TwoHundredStepsAreKept) {
    // 201 toggles, each of the next record's flag; the first falls out.
    for (int i = 0; i < 201; ++i) {
        screen.loc = static_cast<int16_t>((i / 2) % 4);
        click(i % 2 ? 27 : 22, 26 + 2 * (i % 12));
    }
    const std::string after_all = format_scanner();
    int undone = 0;
    while (undo::can_undo()) {
        key(CTRL_Z);
        ++undone;
    }
    EXPECT_EQ(undone, 200);
    // Only the first toggle is left: lockout of record 1.
    std::vector<Rec> expected = loaded_model();
    expected[0].lockout = true;
    EXPECT_EQ(format_scanner(), file_text(expected));
    EXPECT_EQ(table.changes_made, 1) << "the loaded state is out of reach";
    for (int i = 0; i < 200; ++i) key(CTRL_Y);
    EXPECT_EQ(format_scanner(), after_all);
}

// Undo re-sorts as Enter did where the order depends on the field, and moves
// the view only as far as needed to show the record.
TEST_F(Comforts, UndoSortsAgainAndShowsTheRecord) {
    struct Case {
        const char* name;
        int order_col;  // column of a sort button on row 21, or 0
        bool frequency;
        bool resorted;
    } cases[] = {
        {"frequency edit in frequency order", 65, true, true},
        {"frequency edit in comment order", 72, true, true},
        {"comment edit in comment order", 72, false, true},
        {"comment edit in frequency order", 65, false, false},
        {"frequency edit in number order", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Equal comments, so that the comment order falls back on the frequency.
        const std::string same = padded("Same", 47);
        for (int i = 0; i < N; ++i) std::memcpy(table.data[i].comment, same.c_str(), 48);
        if (c.order_col) click(c.order_col, 21);
        const std::vector<std::string> sorted_before = order();
        // The record shown at the top: the lowest frequency, the first
        // comment. Made the highest and the last, it sorts to the end.
        channel_struct* rec = table.sorted[0];
        click(c.frequency ? 10 : 31, 26);
        if (c.frequency) {
            key('9');
        } else {
            for (int i = 0; i < 47; ++i) {
                con::push_key(0x53);
                key(0);
            }
            key('~');
        }
        key(ENTER);
        EXPECT_EQ(table.sorted[0] != rec, c.resorted);
        // Scrolled away from the end, the undo brings the view back to show
        // the record at the top of the list again.
        screen.loc = 3;
        fill_scanner(screen.loc, table.num_channels);
        key(CTRL_Z);
        EXPECT_EQ(order(), sorted_before);
        EXPECT_EQ(table.sorted[0], rec);
        EXPECT_EQ(screen.loc, 0);
        EXPECT_EQ(row_text(26, 2, 6), padded(rec->number, 5));
        EXPECT_EQ(screen.oldstart, screen.loc) << "the list was drawn again";
    }
}

TEST_F(Comforts, UndoMovesTheViewOnlyAsFarAsNeeded) {
    struct Case {
        const char* name;
        int16_t loc_at_change;
        int k;  // view row of the toggled record
        int16_t loc_at_undo, after;
    } cases[] = {
        {"above the view: to the top row", 0, 0, 3, 0},
        {"below the view: to the bottom row", 3, 11, 0, 3},
        {"in view: the view stays", 0, 5, 3, 3},
        {"in view at the top", 0, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        screen.loc = c.loc_at_change;
        fill_scanner(screen.loc, N);
        click(22, 26 + 2 * c.k);
        const int record = c.loc_at_change + c.k;
        ASSERT_EQ(table.data[record].lockout, 1);
        screen.loc = c.loc_at_undo;
        fill_scanner(screen.loc, N);
        key(CTRL_Z);
        EXPECT_EQ(table.data[record].lockout, 0);
        EXPECT_EQ(screen.loc, c.after);
        EXPECT_EQ(screen.oldstart, c.after);
        const int row = 26 + 2 * (record - c.after);
        EXPECT_EQ(row_text(row, 2, 6), padded(table.data[record].number, 5));
        EXPECT_EQ(con::cell(22, row).ch, ' ') << "the flag shows undone";
    }
}

// The whole screen, cell by cell.
std::vector<con::Cell> picture() {
    std::vector<con::Cell> cells;
    for (int r = 1; r <= 50; ++r)
        for (int c = 1; c <= 80; ++c) cells.push_back(con::cell(c, r));
    return cells;
}

TEST_F(Comforts, HelpCoversTheListAndLeavesItAsItWas) {
    screen.loc = 2;
    fill_scanner(2, N);
    update_buttons();
    const std::vector<con::Cell> before = picture();
    fkey(F1);
    ASSERT_TRUE(help::is_open());
    // The heading names the file and the channel count.
    const std::string head = row_text(24, 2, 79);
    EXPECT_NE(head.find("File: " + path), std::string::npos) << head;
    EXPECT_NE(head.find("Channels: 15"), std::string::npos) << head;
    EXPECT_EQ(con::cell(2, 24).bg, con::BLUE);
    // Every key and mouse action is listed, in two columns.
    const std::vector<std::string> body = help::body();
    for (int r = 26; r <= 49; ++r) EXPECT_EQ(row_text(r, 2, 79), body[size_t(r - 26)]) << r;
    std::string all;
    for (const std::string& line : body) all += line + "\n";
    for (const char* k :
         {"F1",         "F2",        "F10",       "Ctrl+Z", "Ctrl+Y",    "ESC",       "PgUp",
          "PgDn",       "Ctrl+PgUp", "Ctrl+PgDn", "Enter",  "Backspace", "Del",       "FFT",
          "Microphone", "Line In",   "Ch.#",      "Freq",   "Dly, L/O",  "scroll bar"})
        EXPECT_NE(all.find(k), std::string::npos) << k;
    EXPECT_EQ(row_text(27, 3, 6), "Keys");
    EXPECT_EQ(row_text(27, 42, 60), "Mouse (left button)");
    for (int r = 24; r <= 49; ++r)
        EXPECT_NE(con::cell(79, r).ch, 0xFE) << "thumb covered, row " << r;
    // Outside the window nothing changed.
    const std::vector<con::Cell> open = picture();
    for (int r = 1; r <= 50; ++r) {
        for (int c = 1; c <= 80; ++c) {
            if (r >= 24 && r <= 49 && c >= 2 && c <= 79) continue;
            const size_t i = size_t((r - 1) * 80 + c - 1);
            EXPECT_EQ(open[i], before[i]) << c << "," << r;
        }
    }

    // Any key closes it and does nothing else: ESC, an extended key, a digit.
    for (std::vector<uint8_t> keys : {std::vector<uint8_t>{27}, {0, 0x51}, {'3'}, {CTRL_Z}}) {
        if (!help::is_open()) fkey(F1);
        if (keys[0] == 0) con::push_key(keys[1]);
        EXPECT_TRUE(help::take_key(keys[0]));
        EXPECT_TRUE(con::console.keys.empty()) << "the second byte was read";
        EXPECT_FALSE(help::is_open());
        EXPECT_EQ(screen.loc, 2);
        EXPECT_TRUE(picture() == before) << "key " << int(keys[0]);
    }
    // So does a click, which toggles nothing.
    fkey(F1);
    click(22, 26);
    EXPECT_FALSE(help::is_open());
    EXPECT_EQ(table.changes_made, 0);
    EXPECT_EQ(table.sorted[2]->lockout, 0);
    EXPECT_TRUE(picture() == before);
    EXPECT_FALSE(help::take_key('x')) << "closed, keys go on as ever";
    EXPECT_FALSE(help::take_click());
}

TEST_F(Comforts, HelpAndQuitOnlyWithNoFieldOpen) {
    click(31, 26);
    fkey(F1);
    EXPECT_FALSE(help::is_open());
    fkey(F10);
    EXPECT_FALSE(quit_prompt::state.asking);
    EXPECT_FALSE(quit_prompt::quitting());
    EXPECT_EQ(screen.edit_comment, 1);
}

std::string panel_row(int row) {
    std::string s;
    for (int c = 42; c <= 79; ++c) s += static_cast<char>(con::cell(c, row).ch);
    return s;
}

TEST_F(Comforts, F10QuitsAtOnceWithoutChanges) {
    fkey(F10);
    EXPECT_TRUE(quit_prompt::quitting());
    EXPECT_EQ(panel_row(9), std::string(38, ' '));
}

TEST_F(Comforts, F10AsksFirstAndYLeavesTheFileAlone) {
    const std::string original = slurp(path);
    click(22, 26);
    ASSERT_EQ(table.changes_made, 1);
    // Any other key takes the question back, and is not acted on.
    for (std::vector<uint8_t> keys : {std::vector<uint8_t>{'n'}, {27}, {0, 0x44}, {'3'}}) {
        fkey(F10);
        ASSERT_TRUE(quit_prompt::state.asking);
        EXPECT_EQ(panel_row(9), padded("Quit without saving? (y/n)", 38));
        EXPECT_EQ(con::cell(42, 9).fg, con::WHITE);
        EXPECT_EQ(con::cell(42, 9).bg, con::BLUE);
        if (keys[0] == 0) con::push_key(keys[1]);
        EXPECT_TRUE(quit_prompt::take_key(keys[0]));
        EXPECT_TRUE(con::console.keys.empty());
        EXPECT_FALSE(quit_prompt::state.asking);
        EXPECT_FALSE(quit_prompt::quitting());
        EXPECT_EQ(panel_row(9), std::string(38, ' '));
        EXPECT_EQ(screen.loc, 0);
    }
    // A click takes it back too, and toggles nothing.
    fkey(F10);
    click(22, 28);
    EXPECT_FALSE(quit_prompt::state.asking);
    EXPECT_EQ(table.data[1].lockout, 0);
    EXPECT_FALSE(quit_prompt::take_key('y')) << "no question, no answer";
    EXPECT_FALSE(quit_prompt::quitting());

    fkey(F10);
    EXPECT_TRUE(quit_prompt::take_key('y'));
    EXPECT_TRUE(quit_prompt::quitting());
    EXPECT_EQ(save_at_exit(), 0);
    EXPECT_EQ(slurp(path), original);
    EXPECT_EQ(file_names(tmp.path()), std::vector<std::string>{"small.scn"}) << "no recovery file";
}

TEST_F(Comforts, SavedNoteUntilTheNextChangeOrFiveSeconds) {
    auto clock_before = read_clock;
    read_clock = [] { return ClockReading{9, 5, 3, 2026, 12, 22}; };
    static saved_note::Clock::time_point fake;
    fake = saved_note::Clock::time_point{} + std::chrono::hours(1);
    saved_note::now = [] { return fake; };

    // Time runs out.
    fkey(F2);
    EXPECT_EQ(panel_row(9), padded("Saved 09:05:03", 38));
    EXPECT_EQ(con::cell(42, 9).bg, con::BLUE);
    fake += std::chrono::milliseconds(4999);
    saved_note::tick();
    EXPECT_EQ(panel_row(9), padded("Saved 09:05:03", 38));
    fake += std::chrono::milliseconds(1);
    saved_note::tick();
    EXPECT_EQ(panel_row(9), std::string(38, ' '));

    // A change comes first.
    fkey(F2);
    saved_note::tick();
    EXPECT_EQ(panel_row(9), padded("Saved 09:05:03", 38));
    click(27, 30);
    saved_note::tick();
    EXPECT_EQ(panel_row(9), std::string(38, ' '));

    // A save that fails shows its own note and no Saved note beneath it.
    fkey(F2);
    table.filename = (tmp.path() / "missing" / "x.scn").string();
    fkey(F2);
    EXPECT_EQ(row_text(8, 42, 56), "Could not save:");
    EXPECT_FALSE(notes::is_set(notes::SAVED));
    read_clock = clock_before;
}

}  // namespace

namespace {

// The keys are documented where a user looks: the README, the manual and
// --help.
TEST(ComfortsDocumented, ReadmeManualAndUsageNameTheKeys) {
    const std::string readme = slurp(std::string(SOURCE_DIR) + "/README.md");
    const std::string manual = slurp(std::string(SOURCE_DIR) + "/doc/tonegrid.1");
    for (const char* k :
         {"F1", "F10", "Ctrl+Z", "Ctrl+Y", "Quit without saving? (y/n)", "Saved HH:MM:SS", "200"}) {
        EXPECT_NE(readme.find(k), std::string::npos) << k;
        EXPECT_NE(manual.find(k), std::string::npos) << k;
    }
    for (const char* k : {"F1 help", "Ctrl+Z undo", "Ctrl+Y redo", "F10 quit without saving"})
        EXPECT_NE(usage_text().find(k), std::string::npos) << k;
}

}  // namespace
