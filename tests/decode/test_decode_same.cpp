// Weather alert headers: the header's words and the event codes' names,
// the vote over three bursts, and whole alerts decoded from sound made by
// their definition, beside multimon-ng on the same files.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "alert_synth.h"
#include "decode/file_mode.h"
#include "decode/same.h"
#include "decode/same_alerts.h"
#include "decode/same_events.h"
#include "test_files.h"

namespace {

using decode::AlertEvent;

const std::string kTornado = "ZCZC-WXR-TOR-048113+0030-3650000-KDFW/NWS-";

std::vector<std::string> alert_lines(const std::vector<uint8_t>& bytes, size_t piece = 274) {
    decode::AlertDecoder d;
    std::vector<std::string> out;
    for (size_t i = 0; i < bytes.size(); i += piece) {
        d.feed(bytes.data() + i, std::min(piece, bytes.size() - i));
        for (const AlertEvent& e : d.take()) out.push_back(decode::alert_file_line(e));
    }
    d.finish();
    for (const AlertEvent& e : d.take()) out.push_back(decode::alert_file_line(e));
    return out;
}

TEST(DecodeSameHeader, ReadsTheFields) {
    decode::SameHeader h;
    ASSERT_TRUE(decode::parse_same_header(
        "ZCZC-CIV-EVI-048113-148439-000000+0615-0011742-WABC/FM -garbage", h));
    EXPECT_EQ(h.text, "ZCZC-CIV-EVI-048113-148439-000000+0615-0011742-WABC/FM -");
    EXPECT_EQ(h.originator, "CIV");
    EXPECT_EQ(h.event, "EVI");
    EXPECT_EQ(h.locations, (std::vector<std::string>{"048113", "148439", "000000"}));
    EXPECT_EQ(h.purge_minutes, 6 * 60 + 15);
    EXPECT_EQ(h.day, 1);
    EXPECT_EQ(h.hour, 17);
    EXPECT_EQ(h.minute, 42);
    EXPECT_EQ(h.sender, "WABC/FM ");
    EXPECT_EQ(decode::same_until_minute(h), 23 * 60 + 57);
    ASSERT_TRUE(decode::parse_same_header(kTornado, h));
    EXPECT_EQ(decode::same_until_minute(h), 30);

    std::string many = "ZCZC-EAS-RMT";
    for (int i = 0; i < 31; ++i) many += "-048113";
    EXPECT_TRUE(decode::parse_same_header(many + "+0100-1231200-KXYZ/AM -", h));
    EXPECT_EQ(h.locations.size(), 31u);
    EXPECT_FALSE(decode::parse_same_header(many + "-048113+0100-1231200-KXYZ/AM -", h))
        << "32 locations";

    const char* bad[] = {
        "ZCZC-XYZ-TOR-048113+0030-3650000-KDFW/NWS-",    // no such originator
        "ZCZC-WXR-T0R-048113+0030-3650000-KDFW/NWS-",    // event code not letters
        "ZCZC-WXR-TOR-04811+0030-3650000-KDFW/NWS-",     // short location
        "ZCZC-WXR-TOR-048113+0075-3650000-KDFW/NWS-",    // 75 minutes
        "ZCZC-WXR-TOR-048113+0030-3670000-KDFW/NWS-",    // day 367
        "ZCZC-WXR-TOR-048113+0030-0002400-KDFW/NWS-",    // day 0
        "ZCZC-WXR-TOR-048113+0030-3652400-KDFW/NWS-",    // hour 24
        "ZCZC-WXR-TOR-048113+0030-3650000-KDFW/NWS",     // no closing '-'
        "ZCZC-WXR-TOR-048113+0030-3650000-KDF\x1bNWS-",  // a control character
        "NNNN",
        "",
    };
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        EXPECT_FALSE(decode::parse_same_header(b, h));
    }
}

TEST(DecodeSameHeader, EventCodesAndTheirNames) {
    const struct {
        const char* code;
        const char* name;
    } cases[] = {
        {"TOR", "Tornado Warning"},
        {"SVR", "Severe Thunderstorm Warning"},
        {"RWT", "Required Weekly Test"},
        {"RMT", "Required Monthly Test"},
        {"EAN", "National Emergency Message"},
        {"NPT", "Nationwide Test of the Emergency Alert System"},
        {"CAE", "Child Abduction Emergency"},
        {"BLU", "Blue Alert"},
        {"EWW", "Extreme Wind Warning"},
        {"SSW", "Storm Surge Warning"},
        {"TOE", "911 Telephone Outage Emergency"},
        {"DMO", "Practice/Demo Warning"},
        {"SQW", "Snow Squall Warning"},
        {"MEP", "Missing and Endangered Persons"},
        {"XXW", "Unknown Warning"},
        {"XXA", "Unknown Watch"},
        {"XXE", "Unknown Emergency"},
        {"XXS", "Unknown Statement"},
        {"XXX", "Unknown Event"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode::same_event_name(c.code), c.name) << c.code;

    // The whole table: three capitals each, every code once, every one named.
    std::set<std::string> codes;
    for (size_t i = 0; i < decode::same_event_count(); ++i) {
        const std::string code(decode::same_event_code(i));
        EXPECT_TRUE(code.size() == 3 && std::all_of(code.begin(), code.end(), ::isupper)) << code;
        EXPECT_TRUE(codes.insert(code).second) << code << " twice";
        EXPECT_EQ(decode::same_event_name(code).rfind("Unknown", 0), std::string::npos) << code;
    }
    EXPECT_GE(codes.size(), 59u);
}

decode::SameBurst burst(const std::string& text) {
    decode::SameBurst b;
    for (char c : text.substr(4)) {
        b.bytes.push_back(uint8_t(c));
        std::array<float, 8> soft{};
        for (unsigned k = 0; k < 8; ++k) soft[k] = (uint8_t(c) >> k) & 1 ? 0.8f : -0.8f;
        b.soft.push_back(soft);
    }
    return b;
}

TEST(DecodeSameVote, TwoOfThreeByteByByte) {
    const decode::SameBurst good = burst(kTornado);
    decode::SameBurst first = good, second = good, third = good;
    first.bytes[5] ^= 0x10;    // "TOR" to "TOB"
    second.bytes[20] ^= 0x01;  // a digit of the issue time
    third.bytes[9] ^= 0x02;
    EXPECT_EQ(decode::same_vote({first, good, good}), kTornado);
    EXPECT_EQ(decode::same_vote({first, second, third}), kTornado) << "each wrong in another byte";

    // No two agree: each bit goes by the sum of the three's decisions, the
    // surest winning.
    decode::SameBurst a = good, b = good, c = good;
    a.bytes[5] = 'A';
    b.bytes[5] = 'B';
    c.soft[5].fill(0);
    for (unsigned k = 0; k < 8; ++k) c.soft[5][k] = ('T' >> k) & 1 ? 0.9f : -0.9f;
    a.soft[5].fill(0.1f);
    b.soft[5].fill(-0.1f);
    EXPECT_EQ(decode::same_vote({a, b, c}), kTornado);

    // A burst cut short: the vote runs as far as two of them reach.
    decode::SameBurst cut = good;
    cut.bytes.resize(10);
    cut.soft.resize(10);
    EXPECT_EQ(decode::same_vote({cut, good, good}), kTornado);
    EXPECT_EQ(decode::same_vote({cut, cut, good}), kTornado.substr(0, 14));
}

// Alerts made from their definition at 10 dB below the signal, each decoded
// exactly, with the attention signal and the end of message.
TEST(DecodeSameSound, EveryHeaderExactAtTenDecibels) {
    const struct {
        std::string header, name;
        bool dual;
    } cases[] = {
        {kTornado, "Tornado Warning", false},
        {"ZCZC-WXR-SVR-029095-029047-020091+0045-1232015-KEAX/NWS-", "Severe Thunderstorm Warning",
         false},
        {"ZCZC-EAS-RWT-000000+0015-0011200-WXYZ/FM -", "Required Weekly Test", true},
        {"ZCZC-CIV-CAE-006037+0600-2000300-CA OES  -", "Child Abduction Emergency", true},
        {"ZCZC-PEP-EAN-000000+0000-0010000-FEMA    -", "National Emergency Message", false},
        {"ZCZC-WXR-ZZW-048113+0030-3650000-KDFW/NWS-", "Unknown Warning", false},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        synth::Sound s(32);
        const double end = synth::same_header(s, 1.0, c.header);
        if (c.dual)
            s.tone(end + 1.0, 10.0, {853, 960}, {0.15, 0.15});
        else
            s.tone(end + 1.0, 10.0, {1050}, {0.3});
        synth::same_header(s, end + 14.0, "NNNN");
        synth::noise_below(s, 0.3, 10, seed++);
        const std::vector<std::string> lines = alert_lines(s.bytes());
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "1.000 same " + c.header + " " + c.name);
        EXPECT_NEAR(std::stod(lines[1]), end + 1.0, 0.03);
        EXPECT_EQ(lines[1].substr(lines[1].find(' ') + 1),
                  std::string("attention ") + (c.dual ? "853+960" : "1050") + " 10.0");
        EXPECT_NEAR(std::stod(lines[2]), end + 14.0, 0.01);
        EXPECT_EQ(lines[2].substr(lines[2].find(' ')), " same-eom");
    }
}

// One burst spoilt (another event code, a digit changed, or buried in a
// noise burst): the other two outvote it.
TEST(DecodeSameSound, OneCorruptBurstIsOutvoted) {
    const struct {
        const char* what;
        int spoilt;  // which burst
        std::string text;
        bool buried;
    } cases[] = {
        {"another code", 0, "ZCZC-WXR-TOA-048113+0030-3650000-KDFW/NWS-", false},
        {"a digit", 1, "ZCZC-WXR-TOR-048119+0030-3650000-KDFW/NWS-", false},
        {"noise", 2, kTornado, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        synth::Sound s(8);
        double t = 0.5;
        for (int k = 0; k < 3; ++k) {
            const double start = t;
            t = synth::same_burst(s, t, k == c.spoilt ? c.text : kTornado) + 1.0;
            if (k == c.spoilt && c.buried) {
                synth::Sound loud(t - 1.0 - start);
                loud.noise(0.3 * 0.3 * 4, 99);  // 6 dB above the burst
                for (size_t i = 0; i < loud.x.size(); ++i)
                    s.x[size_t(start * decode::kRate) + i] += loud.x[i];
            }
        }
        synth::noise_below(s, 0.3, 20, 5);
        EXPECT_EQ(alert_lines(s.bytes()),
                  std::vector<std::string>{"0.500 same " + kTornado + " Tornado Warning"});
    }
}

TEST(DecodeSameSound, OneBurstAloneOrTwoHeadersApart) {
    synth::Sound one(5);
    synth::same_burst(one, 0.5, kTornado);
    synth::noise_below(one, 0.3, 20, 6);
    EXPECT_TRUE(alert_lines(one.bytes()).empty()) << "two of three must agree";

    // Two bursts are enough; the same header again within 30 s is the same
    // alert, another header is another.
    synth::Sound s(30);
    double t = synth::same_burst(s, 0.5, kTornado) + 1.0;
    synth::same_burst(s, t, kTornado);
    synth::same_header(s, 8.0, kTornado);
    const std::string other = "ZCZC-WXR-SVR-048113+0030-3650000-KDFW/NWS-";
    synth::same_header(s, 16.0, other);
    synth::noise_below(s, 0.3, 20, 7);
    EXPECT_EQ(alert_lines(s.bytes()),
              (std::vector<std::string>{"0.500 same " + kTornado + " Tornado Warning",
                                        "16.000 same " + other + " Severe Thunderstorm Warning"}));
}

// A sender (or a sound card) whose clock is off: the bit timing follows
// the bits' length as well as their phase, and runs of equal bits such as
// the zeros of "0000" keep in step.
TEST(DecodeSameSound, ClocksOffByUpToTwoPercent) {
    unsigned seed = 30;
    for (double clock : {0.98, 0.99, 0.995, 1.005, 1.01, 1.02}) {
        SCOPED_TRACE(clock);
        synth::Sound s(8);
        synth::same_header(s, 0.5, kTornado, 0.3, clock);
        synth::noise_below(s, 0.3, 10, seed++);
        const std::vector<std::string> lines = alert_lines(s.bytes());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(lines[0].find(' ')), " same " + kTornado + " Tornado Warning");
    }
}

TEST(DecodeSameSound, PiecesOfAnySizeReadTheSame) {
    synth::Sound s(12);
    const double end = synth::same_header(s, 0.7, kTornado);
    synth::same_header(s, end + 1.5, "NNNN");
    synth::noise_below(s, 0.3, 10, 8);
    const std::vector<uint8_t> bytes = s.bytes();
    const std::vector<std::string> want = alert_lines(bytes);
    ASSERT_EQ(want.size(), 2u);
    for (size_t piece : {size_t(1), size_t(37), size_t(4096), bytes.size()})
        EXPECT_EQ(alert_lines(bytes, piece), want) << piece;
}

// Noise, steady tones, touch tones and sweeps: no alert, no call, no
// attention signal shorter than four seconds.
TEST(DecodeSameSound, NothingFromSoundsThatAreNoAlert) {
    synth::Sound s(60);
    s.tone(1, 3.5, {1050}, {0.3});
    s.tone(6, 3.0, {853, 960}, {0.15, 0.15});
    s.tone(10, 6, {2083.3, 1562.5}, {0.15, 0.15});
    for (int k = 0; k < 200; ++k)
        s.tone(17 + k * 0.2, 0.07, {700.0 + 97 * (k % 23)}, {0.2});  // a tone every 200 ms
    for (int k = 0; k < 20; ++k) s.tone(58 + 0.09 * k, 0.09, {1000.0 + 50 * k}, {0.2});  // a sweep
    synth::noise_below(s, 0.3, 6, 9);
    EXPECT_TRUE(alert_lines(s.bytes()).empty());
}

// --decode-file: the alert lines among the touch tones', in the order of
// their start; multimon-ng reads the same header from the same file.
TEST(DecodeSameFile, LinesInOrderAndMultimonAgrees) {
    TempDir dir("tg_same");
    synth::Sound s(30);
    const double end = synth::same_header(s, 1.0, kTornado);
    s.tone(end + 1.0, 8.0, {1050}, {0.3});
    synth::Sound keys = synth::dtmf("42", 0.1, 0.1, 0, 0, 0, 0);
    for (size_t i = 0; i < keys.x.size(); ++i) s.x[size_t(0.2 * decode::kRate) + i] += keys.x[i];
    synth::same_header(s, end + 12.0, "NNNN");
    synth::noise_below(s, 0.3, 10, 10);
    const std::string wav = (dir / "alert.wav").string();
    ASSERT_TRUE(synth::write_wav(wav, s));

    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    ASSERT_EQ(decode::decode_file(wav, decode::PageList{}, out, stderr), 0);
    std::fclose(out);
    const std::string lines(text, size);
    std::free(text);
    // The attention signal is a long tone too, for the tone decoders.
    std::vector<std::string> kinds;
    double before = 0;
    for (size_t at = 0; at < lines.size();) {
        const size_t nl = lines.find('\n', at);
        const std::string line = lines.substr(at, nl - at);
        const size_t blank = line.find(' ');
        EXPECT_GE(std::stod(line), before) << lines;
        before = std::stod(line);
        const std::string kind = line.substr(blank + 1, line.find(' ', blank + 1) - blank - 1);
        if (kind != "longtone") kinds.push_back(kind);
        at = nl + 1;
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"dtmf", "same", "attention", "same-eom"})) << lines;
    EXPECT_NE(lines.find("1.000 same " + kTornado + " Tornado Warning\n"), std::string::npos);

    if (!synth::have_multimon()) GTEST_SKIP() << "multimon-ng is not installed";
    const std::string theirs =
        synth::output_of("multimon-ng -q -c -a EAS -t wav '" + wav + "' 2>/dev/null");
    EXPECT_NE(theirs.find("EAS: " + kTornado), std::string::npos) << theirs;
}

// At 6 dB below the signal, as many headers as multimon-ng reads at least.
TEST(DecodeSameFile, AtSixDecibelsAsManyAsMultimon) {
    if (!synth::have_multimon()) GTEST_SKIP() << "multimon-ng is not installed";
    TempDir dir("tg_same");
    synth::Sound s(12 * 6.0 + 1);
    std::vector<std::string> headers;
    for (int k = 0; k < 12; ++k) {
        char h[64];
        std::snprintf(h, sizeof h, "ZCZC-WXR-TOR-048113+0030-36500%02d-KDFW/NWS-", k);
        headers.emplace_back(h);
        synth::same_header(s, 0.5 + 6.0 * k, h, 0.3);
    }
    synth::noise_below(s, 0.3, 6, 11);
    const std::string wav = (dir / "six.wav").string();
    ASSERT_TRUE(synth::write_wav(wav, s));
    decode::AlertDecoder d;
    const std::vector<uint8_t> bytes = s.bytes();
    d.feed(bytes.data(), bytes.size());
    d.finish();
    size_t ours = 0;
    for (const AlertEvent& e : d.take())
        ours += std::find(headers.begin(), headers.end(), e.text) != headers.end();
    const std::string theirs =
        synth::output_of("multimon-ng -q -c -a EAS -t wav '" + wav + "' 2>/dev/null");
    size_t their_count = 0;
    for (const std::string& h : headers) their_count += synth::count_lines(theirs, "EAS: " + h);
    EXPECT_GE(ours, their_count);
    EXPECT_EQ(ours, 12u);
}

}  // namespace

namespace {

// An hour of the demo's recordings (speech, squelch tails, a page and touch
// tones) between stretches of a melody with overtones and vibrato, notes
// of 60 to 500 ms: no alert, no attention signal, no call.
// Under the sanitizers, which are there for the memory and not for the
// hour's count, ten minutes of it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kHour = 600;
#else
constexpr double kHour = 3600;
#endif

TEST(DecodeSameSound, NoFalseAlertInAnHour) {
    std::vector<std::vector<uint8_t>> demo;
    for (const char* name : {"speech.wav", "squelch.wav", "tones.wav"}) {
        std::vector<uint8_t> bytes;
        std::string err;
        ASSERT_TRUE(decode::read_sound(
            std::string(SOURCE_DIR) + "/demo/sound/rec/" + name,
            [&](const uint8_t* s, size_t n) { bytes.insert(bytes.end(), s, s + n); }, err))
            << err;
        demo.push_back(std::move(bytes));
    }
    std::mt19937 rng(2026);
    std::uniform_int_distribution<int> note(60, 100);  // MIDI notes up to E7
    std::uniform_real_distribution<double> length(0.06, 0.5);
    decode::AlertDecoder d;
    size_t found = 0;
    double heard = 0;
    for (int round = 0; heard < kHour; ++round) {
        synth::Sound melody(20);
        for (double t = 0; t < 19.5;) {
            const double len = length(rng), hz = 440 * std::pow(2, (note(rng) - 69) / 12.0);
            const size_t a = size_t(t * decode::kRate), b = size_t((t + len) * decode::kRate);
            for (size_t i = a; i < b; ++i) {
                const double u = double(i - a) / decode::kRate;
                const double f = hz * (1 + 0.006 * std::sin(2 * M_PI * 5.5 * u));
                const double env = std::min(1.0, std::min(u / 0.01, (len - u) / 0.03));
                melody.x[i] +=
                    env * (0.2 * std::sin(2 * M_PI * f * u) + 0.08 * std::sin(4 * M_PI * f * u) +
                           0.04 * std::sin(6 * M_PI * f * u));
            }
            t += len;
        }
        melody.noise(0.0004, unsigned(round));
        std::vector<uint8_t> bytes = melody.bytes();
        for (const auto& rec : demo) bytes.insert(bytes.end(), rec.begin(), rec.end());
        d.feed(bytes.data(), bytes.size());
        heard += double(bytes.size()) / decode::kRate;
        for (const AlertEvent& e : d.take()) {
            ADD_FAILURE() << decode::alert_file_line(e);
            ++found;
        }
    }
    d.finish();
    EXPECT_EQ(found + d.take().size(), 0u);
}

}  // namespace
