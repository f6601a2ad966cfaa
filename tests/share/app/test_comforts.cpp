// The comfort keys on a small scanner file: undo and redo of flag toggles and
// field edits (what the table, changes_made and the save at exit then hold).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comforts_fixture.h"

namespace {

using namespace comforts_test;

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

}  // namespace
