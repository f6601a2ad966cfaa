// The comfort keys on a small scanner file: the help window, the
// quit-without-saving question and the Saved note.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comforts_fixture.h"

namespace {

using namespace comforts_test;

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

// The keys column has no row to spare: with F4 and the scanner's F5 and F6
// each entry keeps a row of its own inside the window, above the closing
// line, and the mouse column beside it is as it was.
TEST_F(Comforts, HelpHoldsTheDetailsAndTheScannerKeysInItsRows) {
    const std::vector<std::string> without = help::body();
    help::state.scanner_keys = true;
    const std::vector<std::string> body = help::body();
    help::state.scanner_keys = false;
    ASSERT_EQ(body.size(), 24u) << "rows 26 to 49";
    auto row_of = [&](const std::string& text) {
        for (size_t r = 0; r < body.size(); ++r)
            if (body[r].substr(0, 39).find(text) != std::string::npos) return int(r);
        return -1;
    };
    const int details = row_of("F4          details");
    const int undo = row_of("Ctrl+Z/Y    undo, redo");
    const int scanner = row_of("F5, F6      read, write the scanner");
    const int field = row_of("In an open field");
    const int last = row_of("other keys  typed into a comment");
    const int closing = row_of("Any key or click closes this help.");
    EXPECT_GE(details, 0);
    EXPECT_GT(undo, details);
    EXPECT_GT(scanner, undo);
    EXPECT_EQ(field, scanner + 1);
    EXPECT_GT(last, field);
    EXPECT_EQ(closing, 23) << "the window's last row";
    EXPECT_EQ(last, closing - 1);
    EXPECT_EQ(row_of("F5, F6"), scanner);
    for (size_t r = 0; r < body.size(); ++r) {
        EXPECT_EQ(body[r].size(), 78u) << r;
        EXPECT_EQ(body[r].substr(39), without[r].substr(39)) << "mouse column, row " << r;
        if (int(r) != scanner) {
            EXPECT_EQ(body[r], without[r]) << r;
        }
    }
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
