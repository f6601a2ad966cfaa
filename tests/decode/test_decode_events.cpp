// The pages file, the written forms of an event, and live decoding's panel
// and log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "decode/events.h"
#include "decode/live.h"
#include "decode/pages.h"
#include "share/app/decoded_note.h"
#include "share/screen/notes.h"
#include "synth.h"

namespace {

using decode::Event;

TEST(DecodePages, ReadsNamesAndRefusesBadLines) {
    decode::PageList list;
    std::string err;
    ASSERT_TRUE(decode::parse_pages(
        "# county paging\n\nStation 4, 600.9 ,788.5\r\n  # a note\nEMS all,330.5,1733.7\n", "p.txt",
        list, err))
        << err;
    ASSERT_EQ(list.pages.size(), 2u);
    EXPECT_EQ(list.pages[0].name, "Station 4");
    EXPECT_DOUBLE_EQ(list.pages[0].a_hz, 600.9);
    EXPECT_DOUBLE_EQ(list.pages[1].b_hz, 1733.7);

    // Errors carry the file name and the line counted from 1. A missing last field is a wrong
    // shape, but an empty one, as in "x,600,", is a bad frequency; a name of blanks alone counts
    // as none.
    struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"ok,1,2\nStation 4,600.9\n", "p.txt:2: expected NAME,A_HZ,B_HZ"},
        {"a,1,2,3\n", "p.txt:1: expected NAME,A_HZ,B_HZ"},
        {" ,600,700\n", "p.txt:1: the page has no name"},
        {"x,600Hz,700\n", "p.txt:1: a tone must be a frequency in Hz above 0"},
        {"x,600,-5\n", "p.txt:1: a tone must be a frequency in Hz above 0"},
        {"x,600,\n", "p.txt:1: a tone must be a frequency in Hz above 0"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        decode::PageList l;
        std::string e;
        EXPECT_FALSE(decode::parse_pages(b.text, "p.txt", l, e));
        EXPECT_EQ(e, b.error);
    }
    EXPECT_FALSE(decode::read_pages("/nonexistent/pages.txt", list, err));
    EXPECT_EQ(err, "/nonexistent/pages.txt: No such file or directory");
}

// A known system's name in place of tone A makes the line a five-tone
// call's; anything else there is still a tone that must be a frequency.
TEST(DecodePages, FiveToneCallsByName) {
    decode::PageList list;
    std::string err;
    ASSERT_TRUE(decode::parse_pages(
        "Station 4,600.9,788.5\nStation 3, zvei2 ,12345\nRescue 1,CCIR,0a99f\nAll,EEA,12345\n", "p",
        list, err))
        << err;
    // The one tone pair and the three calls go to separate lists, and system names and call digits
    // are stored in capitals whatever the file used.
    ASSERT_EQ(list.pages.size(), 1u);
    ASSERT_EQ(list.calls.size(), 3u);
    EXPECT_EQ(list.calls[0].name, "Station 3");
    EXPECT_EQ(list.calls[0].system, "ZVEI2");
    EXPECT_EQ(list.calls[1].call, "0A99F");
    auto name = [&](const char* system, const char* call) {
        const decode::NamedCall* c = decode::match_call(list, system, call);
        return c ? c->name : std::string("-");
    };
    EXPECT_EQ(name("ZVEI2", "12345"), "Station 3");
    EXPECT_EQ(name("ZVEI1", "12345"), "Station 3") << "the digits' tones are the same";
    EXPECT_EQ(name("ZVEI3", "12345"), "Station 3");
    EXPECT_EQ(name("DZVEI", "12345"), "-") << "a step lower";
    EXPECT_EQ(name("EEA", "12345"), "All");
    EXPECT_EQ(name("CCIR", "12345"), "-");
    EXPECT_EQ(name("CCIR", "0A99F"), "Rescue 1");
    EXPECT_EQ(name("ZVEI2", "12346"), "-");

    // 11E34 is refused because E stands for the repeat tone, which the file writes as the repeated
    // digit. ZVEI9 is no known system, so it is read as tone A and fails as a frequency.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"x,ZVEI1,1234\n", "p:1: a call is five of 0-9, A-D and F, a repeat written as its digit"},
        {"x,ZVEI1,11E34\n", "p:1: a call is five of 0-9, A-D and F, a repeat written as its digit"},
        {"x,CCIR,12345 \"\n",
         "p:1: a call is five of 0-9, A-D and F, a repeat written as its digit"},
        {"x,ZVEI9,12345\n", "p:1: a tone must be a frequency in Hz above 0"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        decode::PageList l;
        std::string e;
        EXPECT_FALSE(decode::parse_pages(b.text, "p", l, e));
        EXPECT_EQ(e, b.error);
    }
}

TEST(DecodePages, MatchesWithinOneAndAHalfPercentTheClosestFirst) {
    decode::PageList list;
    std::string err;
    ASSERT_TRUE(
        decode::parse_pages("Far,600,780\nNear,601,789\nOther,330.5,349\n", "p", list, err));
    auto name = [&](double a, double b) {
        const decode::Page* p = decode::match_page(list, a, b);
        return p ? p->name : std::string("-");
    };
    // Both Far and Near lie within 1.5 % here, and Near wins although Far is listed first: 780 is
    // about 1.1 % from 788.5, 789 under 0.1 %.
    EXPECT_EQ(name(600.9, 788.5), "Near");
    EXPECT_EQ(name(600.9 * 1.014, 788.5), "Near");
    EXPECT_EQ(name(330.5 * 0.986, 349 * 1.014), "Other");
    EXPECT_EQ(name(330.5 * 0.98, 349), "-");
    EXPECT_EQ(name(788.5, 600.9), "-") << "the order of the tones counts";
}

TEST(DecodeEvents, WrittenForms) {
    // The values are positional: kind, start in seconds, digits, the two frequencies, the two
    // lengths in seconds and the name. Kinds that lack a value pass 0 or an empty string.
    Event dtmf{Event::DTMF, 12.34, "5551212#", 0, 0, 1.5, 0, ""};
    Event page{Event::PAGE, 40.1, "", 600.94, 788.46, 1.0, 3.0, "Station 4"};
    Event unnamed{Event::PAGE, 1.2345, "", 600.9, 788.5, 0.996, 2.994, ""};
    Event lt{Event::LONGTONE, 52, "", 445.66, 0, 8.0, 0, ""};
    EXPECT_EQ(decode::file_line(dtmf), "12.340 dtmf 5551212#");
    EXPECT_EQ(decode::file_line(page), "40.100 page 600.9/788.5 1.00/3.00 Station 4");
    // The start 1.2345 is printed as 1.234 because the stored double lies just below the half; the
    // lengths 0.996 and 2.994 round to two places.
    EXPECT_EQ(decode::file_line(unnamed), "1.234 page 600.9/788.5 1.00/2.99");
    EXPECT_EQ(decode::file_line(lt), "52.000 longtone 445.7 8.00");

    // The last comma stays when there is no name, so each row has the same five columns.
    EXPECT_EQ(decode::csv_line(dtmf, "T"), "T,dtmf,5551212#,1.50,");
    EXPECT_EQ(decode::csv_line(page, "T"), "T,page,600.9/788.5,1.00/3.00,Station 4");
    Event odd = page;
    odd.name = "Fire \"North\"";
    EXPECT_EQ(decode::csv_line(odd, "T"), "T,page,600.9/788.5,1.00/3.00,\"Fire \"\"North\"\"\"");
    EXPECT_EQ(decode::csv_line(lt, "T"), "T,longtone,445.7,8.00,");

    EXPECT_EQ(decode::panel_line(page, 38), "Page 600.9 / 788.5 Hz  (Station 4)");
    EXPECT_EQ(decode::panel_line(lt, 38), "Long tone 445.7 Hz  8.00 s");
    Event many = dtmf;
    many.digits = std::string(30, '1') + "23456789#";
    // Of 38 columns "DTMF " takes 5, leaving 33 for the end of the 39 characters: 24 ones and the
    // nine that follow.
    EXPECT_EQ(decode::panel_line(many, 38), "DTMF " + std::string(24, '1') + "23456789#")
        << "the latest digits stay in view";

    EXPECT_TRUE(std::regex_match(decode::local_iso_time(1798000000.25),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.250[+-]\d\d:\d\d)")))
        << decode::local_iso_time(1798000000.25);
}

TEST(DecodeEvents, PanelRowsAfterTheTimeOfDay) {
    Event dtmf{Event::DTMF, 12.34, "15903#", 0, 0, 1.5, 0, ""};
    Event page{Event::PAGE, 40.1, "", 600.94, 788.46, 1.0, 3.0, "Station 4"};
    EXPECT_EQ(decode::panel_line(dtmf, 38, "01:23:45"), "01:23:45 DTMF 15903#");
    // The time and its space take 9 columns, leaving 29 for the page text, so the name is cut at
    // the end. Digits are cut from the front instead.
    EXPECT_EQ(decode::panel_line(page, 38, "01:23:45"), "01:23:45 Page 600.9 / 788.5 Hz  (Stati");
    Event many = dtmf;
    many.digits = std::string(30, '1') + "23456789#";
    EXPECT_EQ(decode::panel_line(many, 38, "01:23:45"),
              "01:23:45 DTMF " + std::string(15, '1') + "23456789#")
        << "the latest digits stay in view";
    EXPECT_EQ(decode::panel_line(dtmf, 6, "01:23:45"), "01:23:");
    const double t = 1798000000.75;
    // Characters 11 to 18 of the ISO form are the hour, minute and second after the date and T.
    // With .75 s in the time, a clock that rounded to the nearest second would disagree.
    EXPECT_EQ(decode::local_clock(t), decode::local_iso_time(t).substr(11, 8));
}

// Live decoding and the notes keep their state in globals, so it is reset around each test and one
// test's events cannot show up in the next.
class DecodeLive : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the name it made over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/tg_decode_XXXXXX";
        dir_ = mkdtemp(tmpl);
        notes::reset();
    }
    void TearDown() override {
        // Stopping comes before the state is replaced, because it may still have events to write
        // to the log. Some tests have stopped already and one never gets started, so stop_live
        // must bear a call with nothing running.
        decode::stop_live();
        decode::live = decode::LiveState{};
        notes::reset();
        std::system(("rm -rf " + dir_).c_str());
    }
    // Runs the sound through the main loop's decoding step in buffers of 274 bytes.
    void play(const std::vector<uint8_t>& bytes) {
        // Only full buffers are played; up to 273 bytes at the end, about 25 ms, are left out.
        for (size_t i = 0; i + 274 <= bytes.size(); i += 274)
            decode_pass(bytes.data() + i, 274, true);
    }
    std::string dir_;
};

TEST_F(DecodeLive, PanelAndLogFollowTheEvents) {
    std::ofstream(dir_ + "/pages") << "Station 4,600.9,788.5\n";
    const std::string log = dir_ + "/tones.csv";
    // A line already in the log shows that live decoding appends to the file instead of emptying
    // it.
    std::ofstream(log) << "earlier line\n";
    ASSERT_EQ(decode::start_live(dir_ + "/pages", log), -1);

    // The first pass's buffer holds no sound and is left out.
    std::vector<uint8_t> fill(274, 1);
    decode_pass(fill.data(), fill.size(), false);
    EXPECT_EQ(decode::live.decoder->samples, 0u);

    synth::Sound s(6);
    s.tone(0.5, 1, {600.9}, {0.4});
    s.tone(1.5, 3, {788.5}, {0.4});
    double lo, hi;
    for (int i = 0; i < 3; ++i) {
        decode::dtmf_key_tones("911"[i], lo, hi);
        s.tone(5 + 0.2 * i, 0.1, {lo, hi}, {0.2, 0.2});
    }
    auto bytes = s.bytes();
    play(bytes);
    ASSERT_TRUE(notes::is_set(notes::TONES));
    auto rows = decode::live_rows(decode::live);
    EXPECT_EQ(rows[0], "Page 600.9 / 788.5 Hz  (Station 4)");
    EXPECT_EQ(rows[1], "DTMF 911") << "the open line shows as it grows";
    EXPECT_EQ(notes::state.shown, notes::TONES);
    EXPECT_EQ(notes::state.shown_rows[0], rows[0]);

    // The page is logged at once; the digits when their line closes.
    std::string text;
    {
        // Read while decoding still has the log open, so the page's line must be flushed as it is
        // written.
        std::ifstream f(log);
        std::stringstream ss;
        ss << f.rdbuf();
        text = ss.str();
    }
    // The whole file must match, so a digits line written too early fails here. Both tone lengths
    // may be off by 0.05 s.
    const std::regex page_line(
        R"(earlier line\n\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,page,600\.9/788\.5,(0\.9[5-9]|1\.0[0-5])/(2\.9[5-9]|3\.0[0-5]),Station 4\n)");
    EXPECT_TRUE(std::regex_match(text, page_line)) << text;

    std::vector<uint8_t> quiet(size_t(2.5 * decode::kRate), 128);
    play(quiet);
    std::ifstream f(log);
    std::string line, last;
    int lines = 0;
    while (std::getline(f, line)) {
        last = line;
        ++lines;
    }
    EXPECT_EQ(lines, 3);
    EXPECT_TRUE(std::regex_search(last, std::regex(",dtmf,911,0\\.[0-9]{2},$"))) << last;
}

TEST_F(DecodeLive, TheSaveFailureNoteWinsOverTheTones) {
    ASSERT_EQ(decode::start_live("", ""), -1);
    notes::show(notes::SAVE_FAILURE, notes::heading_and_reason("Save failed:", "disk full"));
    auto s = synth::dtmf("5", 0.1, 0.1, 0);
    play(s.bytes());
    // The tones note is set although it is not shown, so it comes forward by itself once the save
    // failure is cleared.
    EXPECT_TRUE(notes::is_set(notes::TONES));
    EXPECT_EQ(notes::state.shown, notes::SAVE_FAILURE);
    notes::clear(notes::SAVE_FAILURE);
    EXPECT_EQ(notes::state.shown, notes::TONES);
    EXPECT_EQ(notes::state.shown_rows[0], "DTMF 5");
}

TEST_F(DecodeLive, OpeningFailuresEndBeforeAnythingStarts) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(decode::start_live(dir_ + "/missing", ""), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tonegrid: pages file " + dir_ + "/missing: No such file or directory\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(decode::start_live("", dir_ + "/no/such/dir/log.csv"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tonegrid: cannot open log file " + dir_ +
                  "/no/such/dir/log.csv: No such file or directory\n");
    EXPECT_FALSE(decode::live.on);
}

TEST_F(DecodeLive, APageEndingAsTheRunEndsIsLogged) {
    const std::string log = dir_ + "/tones.csv";
    ASSERT_EQ(decode::start_live("", log), -1);
    synth::Sound s(2.1);
    s.tone(0.3, 1, {600.9}, {0.4});
    s.tone(1.3, 0.7, {788.5}, {0.4});
    // Tone B ends at 2.0 s and only about 0.09 s of quiet is played, so the page may still be
    // unfinished when stop_live is called; stopping has to finish the decoder and write what is
    // left before the log is read.
    play(s.bytes());
    decode::stop_live();
    std::ifstream f(log);
    std::string line;
    ASSERT_TRUE(std::getline(f, line));
    EXPECT_TRUE(std::regex_search(line, std::regex(",page,600\\.9/788\\.5,"))) << line;
}

TEST_F(DecodeLive, WithTimesEachRowStartsWithItsTimeOfDay) {
    ASSERT_EQ(decode::start_live("", "", true), -1);
    auto s = synth::dtmf("15903#", 0.08, 0.08, 0);
    play(s.bytes());
    const auto rows = decode::live_rows(decode::live);
    EXPECT_TRUE(std::regex_match(rows[0], std::regex(R"(\d\d:\d\d:\d\d DTMF 15903#)"))) << rows[0];
    ASSERT_TRUE(decode::live.decoder->open_line());
    // The row's clock is that of the line's first key: the wall time at the start of decoding plus
    // the line's offset in the sound. It is not the time at which the row was drawn.
    EXPECT_EQ(rows[0].substr(0, 8), decode::local_clock(decode::live.wall_at_start +
                                                        decode::live.decoder->open_line()->start));
}

TEST_F(DecodeLive, TheOpenLineIsLoggedAtTheEnd) {
    const std::string log = dir_ + "/tones.csv";
    ASSERT_EQ(decode::start_live("", log), -1);
    auto s = synth::dtmf("0#", 0.1, 0.1, 0);
    play(s.bytes());
    // Only 0.6 s of quiet follows the last key, so the line is still open and it is stopping that
    // closes and logs it.
    decode::stop_live();
    std::ifstream f(log);
    std::string line;
    ASSERT_TRUE(std::getline(f, line));
    EXPECT_TRUE(std::regex_search(line, std::regex(",dtmf,0#,"))) << line;
}

}  // namespace
