// A CHIRP CSV edited in the real program: shown like a scanner file, a list
// shorter than the screen, and saved with only the user's changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "demo_session.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::run_command;
using e2e::shell_quote;
using e2e::TmuxSession;

namespace {

// Writes a three-channel CSV into the scratch directory, opens it in tonegrid and edits it by
// mouse and keys, then compares the saved file byte for byte with the expected text. The input and
// the expected text come from the same header and row builder, so they differ just where the test
// spells out a change.
const std::string kHeader =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,"
    "TStep,Skip,Comment,URCALL,RPT1CALL,RPT2CALL";

// Fields are joined without quoting, so a comment holding a comma must arrive already quoted. The
// closing commas leave the last three columns empty, which makes 17 fields to match the header.
std::string row(const std::string& loc, const std::string& name, const std::string& freq,
                const std::string& mode, const std::string& skip, const std::string& comment) {
    return loc + "," + name + "," + freq + ",,0.000000,,88.5,88.5,023,NN," + mode + ",5.00," +
           skip + "," + comment + ",,,";
}

class ChirpE2E : public e2e::DemoTest {
  protected:
    void SetUp() override {
        // The base set-up must run first, since it fills dir_.
        DemoTest::SetUp();
        csv_ = dir_ + "/radio.csv";
    }
    // The CSV must be written before this call; its relative name works because the pane's shell
    // changes to dir_ first.
    std::unique_ptr<TmuxSession> start() {
        e2e::DemoRun run;
        run.args = "radio.csv";
        return start_demo(run);
    }
    // Reading screen_row lines leaves that 1-based row in `line`; a light grey background anywhere
    // in it counts as an open field.
    bool field_open(const TmuxSession& s, int screen_row) {
        std::istringstream in(s.capture_escapes());
        std::string line;
        for (int i = 0; i < screen_row; ++i) std::getline(in, line);
        return line.find("[47m") != std::string::npos;
    }
    std::string csv_;
};

TEST_F(ChirpE2E, EditFlagsAndCommentThenSaveKeepsTheRest) {
    const std::string tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC Tower";
    const std::string original = kHeader + "\n" +
                                 row("1", tokyo, "118.100000", "AM", "P", "\"keep, this\"") + "\n" +
                                 row("2", "Calling", "146.520000", "FM", "", "") + "\n" +
                                 row("3", "Old", "147.000000", "NFM", "S", "") + "\n";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // tonegrid starts.
    std::ofstream(csv_, std::ios::binary) << original;
    auto s = start();
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        // Channels sit on every second row from 26. Each of the two Japanese characters shows as
        // one "?", though it takes three bytes.
        return s->row(26).find("118.100000") != std::string::npos &&
               s->row(26).find("?? Tower") != std::string::npos &&
               s->row(30).find("Old") != std::string::npos;
    })) << s->capture();
    // Three rows and no more: paging down leaves the first row on top.
    s->keys("NPage");
    s->keys("C-NPage");
    s->text("3+");
    s->click(79, 49);
    s->click(27, 28);  // delay of channel 2, under "L/O"
    s->click(22, 30);  // lockout of channel 3 off
    const std::string block = "\u2588";
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        return s->row(28).find(block) != std::string::npos &&
               s->row(30).find(block) == std::string::npos;
    })) << s->capture();
    // Still channel 1 on top after all the scrolling, so the clicks on rows 28 and 30 hit channels
    // 2 and 3.
    EXPECT_NE(s->row(26).find("118.100000"), std::string::npos) << s->capture();
    s->click(31, 28);  // channel 2's comment
    // Text typed before the field opens would go to the list instead.
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return field_open(*s, 28); }))
        << s->capture_escapes();
    s->text("My ");
    s->keys("Enter");
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        return s->row(28).find("My Calling") != std::string::npos;
    })) << s->capture();
    s->keys("F2");
    // Delay becomes an 18th column: "Y" for channel 2, empty for the others. Channel 3 loses its
    // "S", while channel 1 keeps its "P", UTF-8 name and quoted comment.
    const std::string expected = kHeader + ",Delay\n" +
                                 row("1", tokyo, "118.100000", "AM", "P", "\"keep, this\"") +
                                 ",\n" + row("2", "My Calling", "146.520000", "FM", "", "") +
                                 ",Y\n" + row("3", "Old", "147.000000", "NFM", "", "") + ",\n";
    EXPECT_TRUE(s->wait_for([&](const std::string&) { return read_file(csv_) == expected; }))
        << read_file(csv_);
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
    // Read again after the exit, so a write on the way out that altered the file would show.
    EXPECT_EQ(read_file(csv_), expected);
}

}  // namespace
