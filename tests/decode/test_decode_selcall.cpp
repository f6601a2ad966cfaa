// Five-tone selective calls: the tables, calls made from them decoded in
// noise, what is no call, and multimon-ng beside it on the same files.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "alert_synth.h"
#include "decode/file_mode.h"
#include "decode/pages.h"
#include "decode/same_alerts.h"
#include "decode/selcall.h"
#include "test_files.h"

namespace {

using decode::AlertEvent;

std::vector<std::string> calls(const synth::Sound& s, const decode::PageList& pages = {}) {
    decode::AlertDecoder d;
    d.pages = pages;
    const std::vector<uint8_t> bytes = s.bytes();
    std::vector<std::string> out;
    for (size_t i = 0; i < bytes.size(); i += 274) {
        d.feed(bytes.data() + i, std::min<size_t>(274, bytes.size() - i));
        for (const AlertEvent& e : d.take()) out.push_back(decode::alert_file_line(e));
    }
    d.finish();
    for (const AlertEvent& e : d.take()) out.push_back(decode::alert_file_line(e));
    return out;
}

TEST(DecodeSelcall, Tables) {
    std::set<double> all;
    for (const decode::SelcallSystem& sys : decode::selcall_systems()) {
        SCOPED_TRACE(sys.name);
        const std::set<double> own(sys.hz.begin(), sys.hz.end());
        EXPECT_EQ(own.size(), 16u) << "sixteen tones, each another";
        all.insert(own.begin(), own.end());
        EXPECT_EQ(decode::find_selcall_system(sys.name), &sys);
    }
    EXPECT_EQ(all.size(), size_t(decode::kSelcallFreqs));
    EXPECT_EQ(decode::find_selcall_system("ZVEI9"), nullptr);
    EXPECT_EQ(decode::find_selcall_system("CCIR")->hz[14], 2110) << "the repeat tone";
    EXPECT_EQ(decode::find_selcall_system("ZVEI1")->hz[1], 1060);
    EXPECT_EQ(decode::find_selcall_system("EEA")->tone_ms, 40);
}

// Each system's calls at 10 dB and at 6 dB below the tones. Where the
// tones of a call fit two systems the first in the table's order names it.
TEST(DecodeSelcall, CallsInNoise) {
    const struct {
        const char* system;
        const char* call;
        const char* heard;  // the system the line names
    } cases[] = {
        {"ZVEI1", "12345", "ZVEI1"}, {"ZVEI1", "11234", "ZVEI1"}, {"ZVEI1", "90000", "ZVEI1"},
        {"ZVEI2", "12345", "ZVEI1"},  // the same tones
        {"ZVEI2", "11234", "ZVEI2"},  // the repeat tells them apart
        {"ZVEI3", "1122B", "ZVEI3"},  // and its B
        {"DZVEI", "12345", "DZVEI"}, {"CCIR", "12345", "CCIR"},   {"CCIR", "55555", "CCIR"},
        {"CCIR", "0A990", "CCIR"},   {"EEA", "12345", "EEA"},     {"EEA", "90210", "EEA"},
        {"EEA", "77007", "EEA"},
    };
    unsigned seed = 20;
    for (double snr : {10.0, 6.0})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.system) + " " + c.call + " at " + std::to_string(snr));
            synth::Sound s(2.5);
            synth::selcall(s, 0.5, c.system, c.call);
            synth::selcall(s, 1.5, c.system, c.call);
            synth::noise_below(s, 0.3, snr, seed++);
            const std::vector<std::string> lines = calls(s);
            ASSERT_EQ(lines.size(), 2u);
            const std::string want = std::string(" selcall ") + c.heard + " " + c.call;
            EXPECT_EQ(lines[0].substr(lines[0].find(' ')), want);
            EXPECT_EQ(lines[1].substr(lines[1].find(' ')), want);
            EXPECT_NEAR(std::stod(lines[0]), 0.5, 0.02);
            EXPECT_NEAR(std::stod(lines[1]), 1.5, 0.02);
        }
}

// A sender off by up to 1.5 % in its tones and 10 % in their length, in
// the same direction all through its call, at 10 dB: every call is read.
// Tones that lie between the filters of two tables are measured by the
// turn of their phase, so they neither split nor read as the other table.
TEST(DecodeSelcall, SendersOffFrequencyAndLength) {
    const struct {
        const char* system;
        const char* heard;
    } systems[] = {{"ZVEI1", "ZVEI1"}, {"ZVEI2", "ZVEI1"}, {"CCIR", "CCIR"}, {"EEA", "EEA"}};
    unsigned seed = 80;
    for (const auto& sys : systems)
        for (double hz : {0.985, 0.99, 1.01, 1.015})
            for (double len : {0.9, 1.1})
                for (const char* call : {"13579", "90210", "24680", "87596"}) {
                    SCOPED_TRACE(std::string(sys.system) + " " + call + " tones x" +
                                 std::to_string(hz) + " length x" + std::to_string(len));
                    synth::Sound s(1.5);
                    synth::selcall(s, 0.5, sys.system, call, 0.3, hz, len);
                    synth::noise_below(s, 0.3, 10, seed++);
                    const std::vector<std::string> lines = calls(s);
                    ASSERT_EQ(lines.size(), 1u);
                    EXPECT_EQ(lines[0].substr(lines[0].find(' ')),
                              std::string(" selcall ") + sys.heard + " " + call);
                }
}

// The pages file names the calls it lists, on every line they are written.
TEST(DecodeSelcall, AListedCallIsNamed) {
    decode::PageList pages;
    std::string err;
    ASSERT_TRUE(decode::parse_pages("Station 3,ZVEI2,12345\n", "p", pages, err)) << err;
    synth::Sound s(2.5);
    synth::selcall(s, 0.5, "ZVEI1", "12345");
    synth::selcall(s, 1.5, "ZVEI1", "12346");
    synth::noise_below(s, 0.3, 10, 70);
    const std::vector<std::string> lines = calls(s, pages);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(lines[0].find(' ')), " selcall ZVEI1 12345 Station 3");
    EXPECT_EQ(lines[1].substr(lines[1].find(' ')), " selcall ZVEI1 12346");
    // --decode-file names it too.
    TempDir dir("tg_named_call");
    const std::string wav = (dir / "calls.wav").string();
    ASSERT_TRUE(synth::write_wav(wav, s));
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    ASSERT_EQ(decode::decode_file(wav, pages, out, stderr), 0);
    std::fclose(out);
    const std::string printed(text, size);
    std::free(text);
    EXPECT_NE(printed.find(" selcall ZVEI1 12345 Station 3\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find(" selcall ZVEI1 12346\n"), std::string::npos) << printed;

    AlertEvent e;
    e.kind = AlertEvent::SELCALL;
    e.name = "ZVEI1";
    e.text = "12345";
    e.listed = "Station 3";
    EXPECT_EQ(decode::alert_panel_line(e, 38), "Selcall ZVEI1 12345  (Station 3)");
    EXPECT_EQ(decode::alert_csv_line(e, "T"), "T,selcall,ZVEI1 12345,,Station 3");
    e.listed = "Station \"3\"";
    EXPECT_EQ(decode::alert_csv_line(e, "T"), "T,selcall,ZVEI1 12345,,\"Station \"\"3\"\"\"");
}

TEST(DecodeSelcall, FourOrSixTonesAreNoCallALongToneEndsOne) {
    synth::Sound s(6);
    synth::selcall(s, 0.5, "ZVEI1", "1234");
    synth::selcall(s, 1.5, "CCIR", "123456");
    // A call, then at once the long alarm tone some systems follow it with.
    const double end = synth::selcall(s, 3.0, "ZVEI1", "54321");
    s.tone(end, 2.0, {1240}, {0.3});
    synth::noise_below(s, 0.3, 10, 40);
    const std::vector<std::string> lines = calls(s);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(lines[0].find(' ')), " selcall ZVEI1 54321");
    EXPECT_NEAR(std::stod(lines[0]), 3.0, 0.02);
}

// At 6 dB below the tones, as many calls as multimon-ng reads at least (it
// writes the repeat tone as E).
TEST(DecodeSelcall, AtSixDecibelsAsManyAsMultimon) {
    if (!synth::have_multimon()) GTEST_SKIP() << "multimon-ng is not installed";
    TempDir dir("tg_selcall");
    const struct {
        const char* system;
        const char* call;
        const char* theirs;
    } cases[] = {
        {"ZVEI1", "12245", "12E45"},
        {"ZVEI2", "13579", "13579"},
        {"CCIR", "24680", "24680"},
        {"EEA", "11223", "1E2E3"},
    };
    unsigned seed = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        synth::Sound s(20 * 0.8 + 1);
        for (int k = 0; k < 20; ++k) synth::selcall(s, 0.5 + 0.8 * k, c.system, c.call);
        synth::noise_below(s, 0.3, 6, seed++);
        const std::string wav = (dir / (std::string(c.system) + ".wav")).string();
        ASSERT_TRUE(synth::write_wav(wav, s));
        size_t ours = 0;
        for (const std::string& l : calls(s)) ours += l.find(std::string(" ") + c.call) != l.npos;
        const std::string theirs = synth::output_of(std::string("multimon-ng -q -c -a ") +
                                                    c.system + " -t wav '" + wav + "' 2>/dev/null");
        const size_t their_count =
            synth::count_lines(theirs, std::string(c.system) + ": " + c.theirs);
        EXPECT_GE(ours, their_count) << theirs;
        EXPECT_EQ(ours, 20u);
    }
}

}  // namespace
