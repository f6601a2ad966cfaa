// F5 and F6 on the screen against the virtual scanner: help lists them, F5
// reads the scanner into the table, F6 asks and writes what changed.
#include <gtest/gtest.h>

#include <filesystem>

#include "demo_session.h"
#include "tools/virtual_scanner/virtual_scanner.h"

namespace {

using e2e::TmuxSession;

class E2EScanner : public e2e::DemoTest {
  protected:
    void SetUp() override {
        DemoTest::SetUp();
        radio.set_channel(1, {"Calling", "01465200", "FM", "0", "2", "0", "0"});
        radio.set_channel(2, {"Tower", "01181000", "AM", "76", "0", "0", "1"});
    }
    std::unique_ptr<TmuxSession> start() {
        e2e::DemoRun run;
        run.env = "XDG_STATE_HOME=" + e2e::shell_quote(dir_ + "/state");
        run.args = "--scanner " + radio.path() + " demo.scn";
        return start_demo(run);
    }
    // The backups kept under the state directory.
    std::vector<std::string> backups() const {
        std::vector<std::string> names;
        const std::filesystem::path d = dir_ + "/state/tonegrid/backups";
        if (std::filesystem::exists(d))
            for (const auto& e : std::filesystem::directory_iterator(d))
                names.push_back(e.path().filename());
        return names;
    }
    // The outcome of a write names its one backup on rows of the panel of its
    // own: the file name whole, the directory by its end.
    void expect_backup_named(const TmuxSession& s) {
        ASSERT_EQ(backups().size(), 1u);
        ASSERT_TRUE(s.wait_text("Backup: " + backups()[0])) << s.capture();
        EXPECT_NE(s.row(9).find("Backup: " + backups()[0]), std::string::npos) << s.capture();
        EXPECT_NE(s.row(10).find("in "), std::string::npos) << s.capture();
        EXPECT_NE(s.row(10).find("/tonegrid/backups"), std::string::npos) << s.capture();
    }
    vscan::VirtualScanner radio;
};

TEST_F(E2EScanner, HelpListsTheScannerKeys) {
    auto s = start();
    s->keys("F1");
    ASSERT_TRUE(s->wait_text("F5, F6      read, write the scanner")) << s->capture();
    // In the keys column's gap, above the open field's keys.
    EXPECT_NE(s->row(41).find("F5, F6"), std::string::npos) << s->capture();
    EXPECT_NE(s->row(42).find("In an open field"), std::string::npos) << s->capture();
    s->text("x");
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_TRUE(radio.commands().empty());
}

TEST_F(E2EScanner, F5ReadsTheScannerAndF6WritesTheChangeVerified) {
    auto s = start();
    s->keys("F5");
    ASSERT_TRUE(s->wait_text("Read 500 channels from BC125AT")) << s->capture();
    ASSERT_TRUE(s->wait_text("Calling")) << s->capture();
    EXPECT_NE(s->capture().find("118.1000"), std::string::npos);
    EXPECT_FALSE(radio.in_program());
    // The first flag of the first row: the lockout.
    s->click(22, 26);
    s->keys("F6");
    // The question on the notes rows, wrapped.
    ASSERT_TRUE(s->wait_text("Write 1 changed channel to BC125AT?")) << s->capture();
    EXPECT_NE(s->row(10).find("(y/n)"), std::string::npos) << s->capture();
    s->text("y");
    ASSERT_TRUE(s->wait_text("Written and verified")) << s->capture();
    EXPECT_NE(s->row(8).find("Written and verified"), std::string::npos) << s->capture();
    expect_backup_named(*s);
    EXPECT_EQ(radio.channel(1), "CIN,1,Calling,01465200,FM,0,2,1,0");
    // What the table cannot show stays as the scanner had it.
    EXPECT_EQ(radio.channel(2), "CIN,2,Tower,01181000,AM,76,0,0,1");
    EXPECT_FALSE(radio.in_program());
    s->keys("F6");
    ASSERT_TRUE(s->wait_text("Nothing to write")) << s->capture();
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_NE(e2e::read_file(scn_).find("1     146.5200   Y Y Calling"), std::string::npos)
        << e2e::read_file(scn_).substr(0, 300);
}

TEST_F(E2EScanner, F6RefusesATableTheScannerCannotHoldAndSendsNothing) {
    auto s = start();
    s->keys("F6");  // the demo table holds 223.5 MHz, outside the bands
    ASSERT_TRUE(s->wait_text("Cannot write the table:")) << s->capture();
    // The whole reason fits the panel's rows, none of it cut off.
    EXPECT_NE(s->row(8).find("Cannot write the table:"), std::string::npos) << s->capture();
    EXPECT_NE(s->row(9).find("channel 34: 223.5000 MHz is outside"), std::string::npos)
        << s->capture();
    EXPECT_NE(s->row(10).find("the scanner's bands "), std::string::npos) << s->capture();
    EXPECT_TRUE(radio.commands().empty());
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(E2EScanner, AScannerUnpluggedDuringF6IsToldWithHowFarItGot) {
    auto s = start();
    s->keys("F5");
    ASSERT_TRUE(s->wait_text("Read 500 channels from BC125AT")) << s->capture();
    s->click(22, 26);
    s->click(22, 28);
    radio.set_faults({{"CIN=", vscan::Action::hangup, 1, 1}});
    s->keys("F6");
    ASSERT_TRUE(s->wait_text("Write 2 changed channels to BC125AT?")) << s->capture();
    s->text("y");
    ASSERT_TRUE(s->wait_text("Scanner lost after 1 of 2 channels")) << s->capture();
    expect_backup_named(*s);
    EXPECT_EQ(radio.channel(1), "CIN,1,Calling,01465200,FM,0,2,1,0");
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(E2EScanner, EscDuringF6StopsAfterAChannelAndNamesTheBackup) {
    auto s = start();
    s->keys("F5");
    ASSERT_TRUE(s->wait_text("Read 500 channels from BC125AT")) << s->capture();
    s->click(22, 26);
    s->click(22, 28);
    // The first channel's set and read-back each go unanswered once, for a
    // second each: time for ESC to land while that channel is written.
    radio.set_faults(
        {{"CIN=", vscan::Action::silent, 0, 1}, {"CIN?", vscan::Action::silent, 500, 1}});
    s->keys("F6");
    ASSERT_TRUE(s->wait_text("Write 2 changed channels to BC125AT?")) << s->capture();
    s->text("y");
    ASSERT_TRUE(s->wait_text("Writing ")) << s->capture();
    s->keys("Escape");
    ASSERT_TRUE(s->wait_text("Stopped after")) << s->capture();
    EXPECT_NE(s->row(8).find("Stopped after 1 of 2 channels"), std::string::npos) << s->capture();
    expect_backup_named(*s);
    EXPECT_FALSE(radio.in_program());
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(E2EScanner, F5WithUnsavedChangesAsksFirstAndNKeepsTheTable) {
    auto s = start();
    s->click(22, 26);  // an unsaved change
    s->keys("F5");
    ASSERT_TRUE(s->wait_text("Replace the table with the scanner's")) << s->capture();
    EXPECT_NE(s->row(10).find("channels? (y/n)"), std::string::npos) << s->capture();
    EXPECT_TRUE(radio.commands().empty()) << "read before the question was answered";
    s->text("n");
    ASSERT_TRUE(s->wait_text("the table is unchanged")) << s->capture();
    EXPECT_EQ(s->capture().find("Calling"), std::string::npos);
    EXPECT_TRUE(radio.commands().empty()) << "a no read the scanner";
    s->keys("F10");
    ASSERT_TRUE(s->wait_text("Quit without saving? (y/n)"));
    s->text("y");
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(e2e::read_file(scn_), original_);
}

TEST_F(E2EScanner, F5WithUnsavedChangesAndAYesReadsOnceAskedAndReplaces) {
    auto s = start();
    s->click(22, 26);
    s->keys("F5");
    ASSERT_TRUE(s->wait_text("Replace the table with the scanner's")) << s->capture();
    s->text("y");
    ASSERT_TRUE(s->wait_text("Read 500 channels from BC125AT")) << s->capture();
    ASSERT_TRUE(s->wait_text("Calling")) << s->capture();
    EXPECT_EQ(s->capture().find("(y/n)"), std::string::npos) << "asked twice: " << s->capture();
    EXPECT_FALSE(radio.in_program());
    s->keys("F10");
    ASSERT_TRUE(s->wait_text("Quit without saving? (y/n)"));
    s->text("y");
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(e2e::read_file(scn_), original_);
}

vscan::Knobs paced_knobs() {
    vscan::Knobs knobs;
    knobs.baud = 9600;
    return knobs;
}

// Paced as the real line is, a read takes about 20 s: long enough to see it
// work while the clock runs, and to stop it.
class E2EScannerPaced : public e2e::DemoTest {
  protected:
    vscan::VirtualScanner paced{paced_knobs()};
};

TEST_F(E2EScannerPaced, EscStopsARunningReadAndTheScreenKeepsGoing) {
    e2e::DemoRun run;
    run.args = "--scanner " + paced.path() + " demo.scn";
    auto s = start_demo(run);
    s->keys("F5");
    ASSERT_TRUE(s->wait_text("Reading ")) << s->capture();
    const std::string clock = s->row(3);
    EXPECT_TRUE(s->wait_for([&](const std::string&) { return s->row(3) != clock; }, 5))
        << "the clock stood still while the scanner was read";
    s->keys("Escape");  // stops the read, not the program
    ASSERT_TRUE(s->wait_text("Stopped after")) << s->capture();
    EXPECT_NE(s->capture().find("NOAA Weather Radio"), std::string::npos);
    EXPECT_FALSE(paced.in_program());
    EXPECT_EQ(paced.commands().back(), "EPG");
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(E2EScannerPaced, QuittingWhileTheScannerIsReadLeavesProgramMode) {
    e2e::DemoRun run;
    run.env = "TONEGRID_SCANNER=" + paced.path();  // the environment's way
    auto s = start_demo(run);
    s->keys("F5");
    ASSERT_TRUE(s->wait_text("Reading ")) << s->capture();
    s->keys("F10");  // no unsaved changes: quits at once
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_FALSE(paced.in_program());
    EXPECT_EQ(paced.commands().back(), "EPG");
    EXPECT_EQ(e2e::read_file(scn_), original_);
}

}  // namespace
