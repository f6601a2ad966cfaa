// F2 over a file someone else changed since it was read: the question, and
// the note at start that another tonegrid has the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fresh_screen.h"
#include "platform/terminal/console.h"
#include "share/input/keys.h"
#include "share/input/undo.h"
#include "share/screen/notes.h"
#include "share/screen/quit_prompt.h"
#include "share/screen/saved_note.h"
#include "share/screen/screen.h"
#include "share/table/file_session.h"
#include "share/table/scanner_file.h"
#include "share/table/sort.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Presses F2 on a table whose file on disk may no longer match what the session was given. SetUp
// writes the table to a temporary file and opens file_session with those same bytes; a test then
// overwrites the file, or sets the session's fields by hand. What the user would see is read back
// from rows 8 and 9, columns 42 to 79, and questions are answered through quit_prompt::take_key.
// The table, the session and the prompt are globals, so TearDown closes the session and empties
// the table.
std::string row_text(int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(con::cell(c, row).ch);
    return s;
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

class ChangedFileTest : public ::testing::Test {
  protected:
    static constexpr int N = 15;
    std::vector<channel_struct> recs;
    std::vector<channel_struct*> ptrs;
    TempDir tmp{"tg_keys_changed"};
    // Built from tmp, so it has to stay declared after it: members are initialised in the order of
    // their declaration.
    fs::path file = tmp / "chan.scn";

    void SetUp() override {
        fresh_screen();
        recs.assign(N, channel_struct{});
        for (int i = 0; i < N; ++i) {
            std::snprintf(recs[i].number, sizeof recs[i].number, "%d", i + 1);
            std::snprintf(recs[i].frequency, sizeof recs[i].frequency, "%-10s", "146.520");
            std::snprintf(recs[i].comment, sizeof recs[i].comment, "%-47s", "");
        }
        ptrs.resize(N);
        table.data = recs.data();
        table.sorted = ptrs.data();
        table.num_channels = N;
        restore_file_order();
        table.filename = file.string();
        // Has to come before the session opens: slurp() below reads this content back, so the
        // session starts in agreement with the disk.
        spit(file, format_scanner());
        // "r+b" opens the file for reading and writing without emptying it; a "w" mode would throw
        // away the table just written.
        FILE* f = std::fopen(file.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // The descriptor belongs to f, which is closed right after this call, so the tests run
        // with the session open and this stream gone.
        session::open(&file_session, table.filename, fileno(f), slurp(file));
        std::fclose(f);
    }
    void TearDown() override {
        session::close(&file_session);
        table.data = nullptr;
        table.sorted = nullptr;
        table.num_channels = 0;
        table.changes_made = 0;
        table.filename.clear();
    }
    void f2() {
        // The scan code has to be queued first, because process_char is given the leading 0 and
        // reads the second byte from the keyboard queue.
        con::push_key(0x3C);
        process_char(0, 0, table.num_channels);
    }
    std::string question() const {
        // Joins the two rows with a bar, so "|" alone means that both are blank, and a text behind
        // the bar stands on row 9 only.
        return trimmed(row_text(8, 42, 79)) + "|" + trimmed(row_text(9, 42, 79));
    }
};

TEST_F(ChangedFileTest, F2AsksBeforeSavingOverAnotherWritersChanges) {
    const std::string theirs = "someone else's table";
    spit(file, theirs);
    // Copies four letters without a terminator, so the 43 blanks behind them stay and the comment
    // keeps its full width.
    std::memcpy(recs[0].comment, "Mine", 4);
    table.changes_made = 1;

    // n, or any other key: nothing saved, the edits stay.
    for (unsigned char answer : {'n', 'x'}) {
        // The second round also shows that refusing settles nothing: F2 asks again as long as the
        // file differs.
        f2();
        EXPECT_TRUE(quit_prompt::state.asking);
        EXPECT_EQ(question(), "The file changed since it was opened.|Overwrite? (y/n)");
        EXPECT_TRUE(quit_prompt::take_key(answer));
        EXPECT_FALSE(quit_prompt::state.asking);
        // F2 and the quit question share this prompt, so an answer about overwriting must not be
        // taken as a wish to quit.
        EXPECT_FALSE(quit_prompt::quitting());
        EXPECT_EQ(slurp(file), theirs);
        EXPECT_EQ(table.changes_made, 1);
        EXPECT_EQ(question(), "|");
    }

    // y: saved over it, and a save after that asks nothing.
    f2();
    EXPECT_TRUE(quit_prompt::take_key('y'));
    EXPECT_FALSE(quit_prompt::quitting());
    EXPECT_EQ(slurp(file), format_scanner());
    EXPECT_EQ(table.changes_made, 0);
    // Only the start is compared; the rest of the note is left open.
    EXPECT_EQ(trimmed(row_text(9, 42, 79)).substr(0, 6), "Saved ");
    saved_note::clear();
    // Marks the table changed again, so that the 0 at the end proves a second save ran. It asks
    // nothing because the session now goes by the bytes it saved itself, not those read at the
    // start.
    table.changes_made = 1;
    f2();
    EXPECT_FALSE(quit_prompt::state.asking);
    EXPECT_EQ(table.changes_made, 0);
}

TEST_F(ChangedFileTest, F10StillAsksItsOwnQuestion) {
    spit(file, "changed");
    table.changes_made = 1;
    f2();
    EXPECT_TRUE(quit_prompt::take_key('n'));
    // Asks to quit while the refused save has left the table changed. The empty part before the
    // bar in the next check shows that the first line of the file question is gone.
    quit_prompt::request();
    EXPECT_EQ(question(), "|Quit without saving? (y/n)");
    EXPECT_TRUE(quit_prompt::take_key('y'));
    EXPECT_TRUE(quit_prompt::quitting());
    // Quitting with y leaves the other writer's content alone: here y means leave, not overwrite.
    EXPECT_EQ(slurp(file), "changed");
}

TEST_F(ChangedFileTest, TheFrameSaysWhenAnotherTonegridHasTheFile) {
    struct Case {
        bool shared;
        // 0 stands for a process that is not known; the note then leaves out the number.
        pid_t other;
        const char* note;
    };
    for (const Case& c : {Case{false, 0, ""}, Case{true, 12345, "Also open in tonegrid 12345"},
                          Case{true, 0, "Also open in another tonegrid"}}) {
        // Clears what the pass before left, so that the case without sharing really starts with an
        // empty row.
        notes::reset();
        file_session.shared = c.shared;
        file_session.other = c.other;
        create_screen();
        EXPECT_EQ(trimmed(row_text(9, 42, 79)), c.note);
        // Any other note goes over it.
        notes::show(notes::TONES, {"", "DTMF 1", ""});
        EXPECT_EQ(trimmed(row_text(9, 42, 79)), "DTMF 1");
        notes::clear(notes::TONES);
        // The note about the other process comes back once the one over it is cleared; in the
        // first case the row is blank again.
        EXPECT_EQ(trimmed(row_text(9, 42, 79)), c.note);
    }
}

}  // namespace
