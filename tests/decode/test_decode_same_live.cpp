// Weather alerts and selective calls live: the notes rows, the log, and
// --on-alert started for each alert.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "alert_synth.h"
#include "decode/live.h"
#include "share/app/alert_command.h"
#include "share/app/decoded_note.h"
#include "share/screen/notes.h"
#include "test_files.h"

namespace {

// The alert is issued on day 365 at 00:00 and lasts 0030, half an hour, so its rows say until
// 00:30.
const std::string kTornado = "ZCZC-WXR-TOR-048113+0030-3650000-KDFW/NWS-";

// The tests drive the live decoder through global state: start_live opens a run, play feeds it
// sound, and the rows in notes::state and the log show what came out. That state outlives a test,
// so it is put back around each.
class DecodeLiveAlerts : public ::testing::Test {
  protected:
    TempDir dir{"tg_alerts"};
    void SetUp() override { notes::reset(); }
    // The run is stopped before its state is replaced. Some tests have stopped it already, so a
    // second stop_live must do no harm.
    void TearDown() override {
        decode::stop_live();
        decode::live = decode::LiveState{};
        alert_command = AlertCommand{};
        notes::reset();
    }
    // Feeds the sound on the test's own thread, so the rows can be checked as soon as it returns.
    // A last piece under 274 bytes is left out, so leave some spare time after the last signal.
    void play(const synth::Sound& s) {
        const std::vector<uint8_t> bytes = s.bytes();
        for (size_t i = 0; i + 274 <= bytes.size(); i += 274)
            decode_pass(bytes.data() + i, 274, true);
    }
    void quiet(double seconds) { play(synth::Sound(seconds)); }
    std::string row(size_t i) const { return notes::state.shown_rows[i]; }
};

TEST_F(DecodeLiveAlerts, TheAlertHoldsTheTopRowUntilItsEnd) {
    const std::string log = (dir / "log.csv").string();
    ASSERT_EQ(decode::start_live("", log), -1);

    synth::Sound alert(16);
    const double end = synth::same_header(alert, 0.5, kTornado);
    alert.tone(end + 1.0, 8.0, {1050}, {0.3});
    synth::noise_below(alert, 0.3, 10, 1);
    play(alert);
    EXPECT_EQ(notes::state.shown, notes::TONES);
    EXPECT_EQ(row(0), "Tornado Warning  until 00:30  048113");
    EXPECT_EQ(row(2), "Attention 1050 Hz  8.0 s");

    // Touch tones and a call go by below it.
    synth::Sound more(4);
    synth::Sound keys = synth::dtmf("12", 0.1, 0.1, 0, 0, 0, 0);
    for (size_t i = 0; i < keys.x.size(); ++i) more.x[size_t(0.5 * decode::kRate) + i] += keys.x[i];
    synth::selcall(more, 2.0, "ZVEI1", "12345");
    play(more);
    quiet(2);
    EXPECT_EQ(row(0), "Tornado Warning  until 00:30  048113");
    EXPECT_EQ(row(2), "Selcall ZVEI1 12345");

    // The end of message ends it.
    synth::Sound eom(5);
    synth::same_header(eom, 0.5, "NNNN");
    play(eom);
    // Only the alert must be gone: an event from below may have moved up into row 0.
    EXPECT_NE(row(0), "Tornado Warning  until 00:30  048113");
    EXPECT_EQ(row(2), "Alert ended");
    decode::stop_live();

    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    const std::string t = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d";
    // A plain search, because the + in the header would mean repetition in a regex.
    EXPECT_NE(text.str().find(",same," + kTornado + ",,Tornado Warning\n"), std::string::npos)
        << text.str();
    EXPECT_TRUE(std::regex_search(text.str(), std::regex(t + ",attention,1050,8.0[0-9],\n")));
    EXPECT_TRUE(std::regex_search(text.str(), std::regex(t + ",selcall,ZVEI1 12345,,\n")));
    EXPECT_TRUE(std::regex_search(text.str(), std::regex(t + ",same-eom,NNNN,,\n$")));
}

TEST_F(DecodeLiveAlerts, WithTimesTheAlertAndTheEventsBelowItStartWithTheirTime) {
    ASSERT_EQ(decode::start_live("", "", true), -1);
    synth::Sound alert(16);
    const double end = synth::same_header(alert, 0.5, kTornado);
    alert.tone(end + 1.0, 8.0, {1050}, {0.3});
    synth::noise_below(alert, 0.3, 10, 2);
    play(alert);
    // With the time in front, one row would need 45 characters, more than the 38 of the panel, so
    // the end and the place go to row 1.
    EXPECT_TRUE(std::regex_match(row(0), std::regex("\\d\\d:\\d\\d:\\d\\d Tornado Warning")))
        << row(0);
    EXPECT_EQ(row(1), "until 00:30  048113");
    EXPECT_TRUE(
        std::regex_match(row(2), std::regex("\\d\\d:\\d\\d:\\d\\d Attention 1050 Hz  8.0 s")))
        << row(2);
}

// Two bursts of a header are an alert: one heard just before the end of
// the run is logged without waiting for its third.
TEST_F(DecodeLiveAlerts, AHeaderHeardAsTheRunEndsIsLogged) {
    const std::string log = (dir / "log.csv").string();
    ASSERT_EQ(decode::start_live("", log), -1);
    synth::Sound s(4);
    const double end = synth::same_burst(s, 0.2, kTornado);
    synth::same_burst(s, end + 1.0, kTornado);
    play(s);
    EXPECT_EQ(slurp(log), "") << "the third may still come";
    // The log was still empty just before, so it is stop_live that writes the waiting alert.
    decode::stop_live();
    const std::string text = slurp(log);
    EXPECT_NE(text.find(",same," + kTornado + ",,Tornado Warning\n"), std::string::npos) << text;
}

TEST_F(DecodeLiveAlerts, ItsPurgeTimeEndsItToo) {
    ASSERT_EQ(decode::start_live("", ""), -1);
    // Issued on day 123 at 20:15 for 3 minutes, so it ends at 20:18.
    const std::string header = "ZCZC-WXR-SVR-029095-029047+0003-1232015-KEAX/NWS-";
    synth::Sound alert(7);
    synth::same_header(alert, 0.5, header);
    play(alert);
    // Too long for one row: the name above its end and places.
    EXPECT_EQ(row(0), "Severe Thunderstorm Warning");
    EXPECT_EQ(row(1), "until 20:18  029095 029047");
    // Time passes by the sound played, not by the clock: 7 + 170 = 177 s is short of the 180 s the
    // alert lasts, and the next 5 s make 182 s and pass it.
    quiet(170);
    EXPECT_EQ(row(0), "Severe Thunderstorm Warning") << "three minutes after it was heard";
    quiet(5);
    EXPECT_EQ(row(0), "") << "gone, not kept below";
    EXPECT_EQ(row(1), "");
}

TEST(DecodeAlertRows, FitTheWidth) {
    decode::AlertEvent e;
    e.kind = decode::AlertEvent::SAME;
    ASSERT_TRUE(decode::parse_same_header(kTornado, e.header));
    e.name = "Tornado Warning";
    // 15 + 2 + 11 + 2 + 6 = 36 characters, so it fits with two spaces between the parts.
    EXPECT_EQ(decode::alert_rows(e, 38),
              std::vector<std::string>{"Tornado Warning  until 00:30  048113"});
    e.name = "Required Weekly Test";
    // Two spaces would make 41 characters; single ones make exactly 39, so it stays on one row.
    EXPECT_EQ(decode::alert_rows(e, 39),
              std::vector<std::string>{"Required Weekly Test until 00:30 048113"});
    // One column less and even single spaces do not fit, so it splits and the double space
    // returns.
    EXPECT_EQ(decode::alert_rows(e, 38),
              (std::vector<std::string>{"Required Weekly Test", "until 00:30  048113"}));
    e.header.locations = {"048113", "048439", "048085", "048121", "048139"};
    // Four places would need 13 + 27 = 40 columns. Three need 33, and " +2", the count of those
    // left out, makes 36.
    EXPECT_EQ(
        decode::alert_rows(e, 38),
        (std::vector<std::string>{"Required Weekly Test", "until 00:30  048113 048439 048085 +2"}));
    e.header.locations.resize(3);
    EXPECT_EQ(
        decode::alert_rows(e, 38),
        (std::vector<std::string>{"Required Weekly Test", "until 00:30  048113 048439 048085"}));
}

// With --times the alert's time of day comes before its name, as before
// every other event.
TEST(DecodeAlertRows, AfterTheTimeOfDay) {
    decode::AlertEvent e;
    e.kind = decode::AlertEvent::SAME;
    ASSERT_TRUE(decode::parse_same_header(kTornado, e.header));
    e.name = "Tornado Warning";
    EXPECT_EQ(decode::alert_rows(e, 45, "01:23:45"),
              std::vector<std::string>{"01:23:45 Tornado Warning  until 00:30  048113"});
    // Even with single spaces one row would take 43 characters. The time stays with the name; the
    // second row has none.
    EXPECT_EQ(decode::alert_rows(e, 38, "01:23:45"),
              (std::vector<std::string>{"01:23:45 Tornado Warning", "until 00:30  048113"}));
    decode::AlertEvent call;
    call.kind = decode::AlertEvent::SELCALL;
    call.name = "ZVEI1";
    call.text = "12345";
    EXPECT_EQ(decode::alert_panel_line(call, 38, "01:23:45"), "01:23:45 Selcall ZVEI1 12345");
    EXPECT_EQ(decode::alert_panel_line(call, 38), "Selcall ZVEI1 12345");
    // A line that is too long is cut, not wrapped: 9 + 8 + 3 = 20 characters.
    EXPECT_EQ(decode::alert_panel_line(call, 20, "01:23:45"), "01:23:45 Selcall ZVE");
}

TEST_F(DecodeLiveAlerts, OnAlertRunsForEachAlert) {
    const std::string out = (dir / "heard").string();
    // The script appends, so if the repeated bursts of one header started it twice, the file would
    // hold two lines.
    const std::string prog =
        dir.write("note", "#!/bin/sh\nprintf '%s\\n' \"$TONEGRID_SAME\" >> \"$1\"\n").string();
    chmod(prog.c_str(), 0755);
    ASSERT_EQ(start_alert_command(prog + " " + out), -1);
    ASSERT_EQ(decode::start_live("", ""), -1);
    synth::Sound s(12);
    synth::same_header(s, 0.5, kTornado);
    play(s);
    // Waits 10 s at most, 2000 times 5 ms. Reaping takes finished programs off the running list,
    // and the output is read only after that.
    for (int i = 0; i < 2000 && !alert_command.running.empty(); ++i) {
        reap_alert_commands(alert_command);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(alert_command.running.empty());
    EXPECT_EQ(slurp(out), kTornado + "\n");

    // A program that cannot start says so on the bottom row.
    alert_command.argv = {(dir / "gone").string()};
    synth::Sound other(6);
    synth::same_header(other, 0.5, "ZCZC-WXR-RWT-048113+0030-3650000-KDFW/NWS-");
    play(other);
    // The new alert takes the top rows although the tornado warning has not ended.
    EXPECT_EQ(row(0), "Required Weekly Test");
    EXPECT_EQ(row(1), "until 00:30  048113");
    // The first 22 characters are fixed, which leaves 16 of the 38 for the path.
    EXPECT_EQ(row(2), ("Alert command failed: " + (dir / "gone").string()).substr(0, 38));
}

}  // namespace
