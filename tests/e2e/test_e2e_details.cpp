// The details window in the real program: F4 opens it, the mode and the tone
// are changed, Enter keeps them (the CSV saved with them), Ctrl+Z takes them
// back, ESC leaves without a change; a scanner file says once that it keeps
// none of them; what F5 read from the scanner is in the window, and F6
// writes what it changed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "demo_session.h"
#include "tmux_session.h"
#include "tools/virtual_scanner/virtual_scanner.h"

using e2e::read_file;
using e2e::TmuxSession;

namespace {

const std::string kHeader =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,"
    "TStep,Skip,Comment,URCALL,RPT1CALL,RPT2CALL";

std::string row(const std::string& loc, const std::string& name, const std::string& freq,
                const std::string& tone, const std::string& ctone, const std::string& mode) {
    return loc + "," + name + "," + freq + ",,0.600000," + tone + ",88.5," + ctone + ",023,NN," +
           mode + ",5.00,,,,,";
}

class E2EDetails : public e2e::DemoTest {
  protected:
    std::unique_ptr<TmuxSession> start(const std::string& file) {
        e2e::DemoRun run;
        run.args = file;
        return start_demo(run);
    }
    bool shows(const TmuxSession& s, int r, const std::string& text) {
        return s.wait_for(
            [&](const std::string&) { return s.row(r).find(text) != std::string::npos; });
    }
};

TEST_F(E2EDetails, ChangeModeAndToneEnterUndoAndEsc) {
    const std::string csv = dir_ + "/radio.csv";
    const std::string original = kHeader + "\n" + row("1", "Fire", "154.430000", "", "88.5", "FM") +
                                 "\n" + row("2", "EMS", "155.340000", "TSQL", "100.0", "NFM") +
                                 "\n";
    std::ofstream(csv, std::ios::binary) << original;
    auto s = start("radio.csv");
    ASSERT_TRUE(shows(*s, 26, "154.430000")) << s->capture();

    s->keys("F4");
    ASSERT_TRUE(shows(*s, 24, "Channel details   Ch 1   Bank 1   File: radio.csv")) << s->capture();
    EXPECT_NE(s->capture().find("This CSV keeps every detail"), std::string::npos);
    EXPECT_TRUE(shows(*s, 33, "Mode         FM")) << s->capture();
    s->keys("Right");  // FM to NFM
    ASSERT_TRUE(shows(*s, 33, "Mode         NFM")) << s->capture();
    s->keys("Down");
    s->text("114.8");
    ASSERT_TRUE(shows(*s, 34, "Tone         114.8_")) << s->capture();
    s->keys("Enter");
    ASSERT_TRUE(shows(*s, 26, "Fire")) << "the list is back\n" << s->capture();

    s->keys("F2");
    const std::string changed = kHeader + "\n" +
                                row("1", "Fire", "154.430000", "TSQL", "114.8", "NFM") + "\n" +
                                row("2", "EMS", "155.340000", "TSQL", "100.0", "NFM") + "\n";
    EXPECT_TRUE(s->wait_for([&](const std::string&) { return read_file(csv) == changed; }))
        << read_file(csv);

    // Ctrl+Z takes the whole window's change back at once.
    s->keys("C-z");
    s->keys("F2");
    EXPECT_TRUE(s->wait_for([&](const std::string&) { return read_file(csv) == original; }))
        << read_file(csv);

    // ESC leaves the window with nothing changed, and the program goes on.
    s->keys("F4");
    ASSERT_TRUE(shows(*s, 24, "Channel details")) << s->capture();
    s->keys("Right");
    s->keys("Down");
    s->text("D155");
    s->keys("Escape");
    ASSERT_TRUE(shows(*s, 26, "Fire")) << s->capture();
    s->keys("F4");
    ASSERT_TRUE(shows(*s, 33, "Mode         FM")) << s->capture();
    EXPECT_TRUE(shows(*s, 34, "Tone         none")) << s->capture();
    s->keys("Escape");
    ASSERT_TRUE(shows(*s, 26, "Fire")) << s->capture();

    // Enter on the keyboard cursor's channel number opens its window; a
    // click there draws nothing over it.
    s->keys("Tab");
    s->keys("Down");
    s->keys("BTab");
    s->keys("Enter");
    ASSERT_TRUE(shows(*s, 24, "Channel details   Ch 2")) << s->capture();
    s->click(22, 28);
    // The cursor's number, drawn back over the window, would show at once.
    EXPECT_FALSE(
        s->wait_for([&](const std::string&) { return s->row(28).rfind("\u2502 Bank", 0) != 0; }, 2))
        << s->capture();
    s->keys("Escape");
    ASSERT_TRUE(shows(*s, 28, "EMS")) << s->capture();
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(read_file(csv), original);
}

TEST_F(E2EDetails, ScannerFileSaysOnceItKeepsNoneOfThem) {
    auto s = start("demo.scn");
    s->keys("F4");
    ASSERT_TRUE(shows(*s, 24, "Channel details")) << s->capture();
    EXPECT_TRUE(shows(*s, 33, "(not kept)")) << s->capture();
    s->keys("Right");
    s->keys("Enter");
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        return s->row(24).find("Channel details") == std::string::npos;
    }));
    s->keys("F2");
    ASSERT_TRUE(shows(*s, 9, "Saved")) << s->capture();
    // After the saved note's few seconds.
    EXPECT_TRUE(s->wait_for(
        [&](const std::string&) {
            return s->row(9).find("Mode and tone are not kept in a") != std::string::npos &&
                   s->row(10).find("scanner file") != std::string::npos;
        },
        12))
        << s->capture();
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(read_file(scn_), original_) << "the scanner file as it was";
}

class E2EDetailsScanner : public E2EDetails {
  protected:
    void SetUp() override {
        E2EDetails::SetUp();
        radio.set_channel(1, {"Calling", "01465200", "FM", "0", "2", "0", "0"});
        radio.set_channel(2, {"Tower", "01181000", "AM", "127", "0", "0", "1"});
    }
    vscan::VirtualScanner radio;
};

TEST_F(E2EDetailsScanner, WhatF5ReadIsShownEditedAndWrittenByF6) {
    e2e::DemoRun run;
    run.env = "XDG_STATE_HOME=" + e2e::shell_quote(dir_ + "/state");
    run.args = "--scanner " + radio.path() + " demo.scn";
    auto s = start_demo(run);
    s->keys("F5");
    ASSERT_TRUE(s->wait_text("Read 500 channels from BC125AT")) << s->capture();
    ASSERT_TRUE(shows(*s, 26, "Calling")) << s->capture();

    // The scanner's fields, kept in memory beside the list.
    s->keys("F4");
    ASSERT_TRUE(shows(*s, 24, "Channel details   Ch 1   Bank 1")) << s->capture();
    EXPECT_TRUE(shows(*s, 33, "Mode         FM")) << s->capture();
    EXPECT_TRUE(shows(*s, 34, "Tone         none")) << s->capture();
    EXPECT_TRUE(shows(*s, 35, "Delay        2 s")) << s->capture();
    EXPECT_TRUE(shows(*s, 36, "Priority     off")) << s->capture();
    EXPECT_NE(s->capture().find("F6 writes them to the scanner"), std::string::npos);
    s->keys("Down");
    s->text("100");
    s->keys("Enter");
    ASSERT_TRUE(shows(*s, 26, "Calling")) << s->capture();

    // The keyboard cursor's channel has its line in the notes rows, once
    // the scanner's outcome has left them.
    s->keys("Tab");
    ASSERT_TRUE(s->wait_for(
        [&](const std::string&) {
            return s->row(9).find("Ch 1  FM  TSQL 100.0") != std::string::npos;
        },
        20))
        << s->capture();
    s->keys("Down");
    ASSERT_TRUE(shows(*s, 9, "Ch 2  AM  Search  Pri")) << s->capture();
    s->keys("Up");

    s->keys("F6");
    ASSERT_TRUE(s->wait_text("Write 1 changed channel to BC125AT?")) << s->capture();
    s->text("y");
    ASSERT_TRUE(s->wait_text("Written and verified")) << s->capture();
    EXPECT_EQ(radio.channel(1), "CIN,1,Calling,01465200,FM,76,2,0,0");
    EXPECT_EQ(radio.channel(2), "CIN,2,Tower,01181000,AM,127,0,0,1");

    // Saved as the scanner file it came in as: said once, after the
    // scanner's outcome has left the rows.
    s->keys("F2");
    EXPECT_TRUE(s->wait_for(
        [&](const std::string&) {
            return s->row(9).find("Mode and tone are not kept in a") != std::string::npos;
        },
        30))
        << s->capture();
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_NE(read_file(scn_).find("1     146.5200   N Y Calling"), std::string::npos);
}

}  // namespace
