// --decode-file on recordings that are not what their header says, and
// outside text (page names) in what decoding writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "decode/file_mode.h"
#include "decode/live.h"
#include "synth.h"
#include "test_files.h"

namespace {

void le(std::string& o, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) o += char((v >> (8 * i)) & 0xFF);
}

// A 16-bit mono WAV at the decoders' rate whose data chunk claims `claimed`
// bytes (the samples' own size when 0).
std::string wav16(const synth::Sound& s, uint32_t claimed = 0) {
    std::string pcm;
    for (double v : s.x) le(pcm, uint32_t(uint16_t(int16_t(std::lround(v * 32000)))), 2);
    const uint32_t bytes = claimed ? claimed : uint32_t(pcm.size());
    std::string o = "RIFF";
    le(o, 36 + bytes, 4);
    o += "WAVEfmt ";
    le(o, 16, 4);
    le(o, 1, 2);
    le(o, 1, 2);
    le(o, uint32_t(decode::kRate), 4);
    le(o, uint32_t(decode::kRate) * 2, 4);
    le(o, 2, 2);
    le(o, 16, 2);
    o += "data";
    le(o, bytes, 4);
    return o + pcm;
}

// G.711 u-law of one sample in [-1, 1].
uint8_t ulaw(double v) {
    int x = int(std::lround(std::clamp(v, -1.0, 1.0) * 32635));
    const int sign = x < 0 ? 0x80 : 0;
    x = std::min(std::abs(x), 32635) + 0x84;
    int exp = 7;
    while (exp > 0 && !(x & (0x4000 >> (7 - exp)))) --exp;
    const int mantissa = (x >> (exp + 3)) & 0x0F;
    return uint8_t(~(sign | exp << 4 | mantissa));
}

struct Decoded {
    int status;
    std::string out, err;
};

Decoded decode_at(const std::string& path, const decode::PageList& pages = {}) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Decoded d{decode::decode_file(path, pages, out, err), "", ""};
    for (auto [f, s] : {std::pair{out, &d.out}, std::pair{err, &d.err}}) {
        std::rewind(f);
        for (int c; (c = std::fgetc(f)) != EOF;) *s += char(c);
        std::fclose(f);
    }
    return d;
}

// Digits "123" from 0.5 s, "456" from 3.5 s: 6.5 s of sound in all.
synth::Sound two_lines() {
    synth::Sound s(6.5);
    double lo = 0, hi = 0;
    for (int i = 0; i < 6; ++i) {
        decode::dtmf_key_tones("123456"[i], lo, hi);
        s.tone((i < 3 ? 0.5 : 3.5) + 0.2 * (i % 3), 0.1, {lo, hi}, {0.2, 0.2});
    }
    return s;
}

// A recording keeps steps far finer than the card's 8 bits: its touch tones
// are heard down to the receiver's floor, not only to the last of 256 steps.
TEST(DecodeFile, QuietDigitsOfARecordingAreHeardBelowTheCardsSteps) {
    TempDir tmp{"tg_decode_quiet"};
    const struct {
        double dbfs;  // each tone's peak
        const char* out;
    } cases[] = {
        {-20, "0.500 dtmf 123\n3.500 dtmf 456\n"},
        {-50, "0.500 dtmf 123\n3.500 dtmf 456\n"},  // under the card's last step
        {-60, "0.500 dtmf 123\n3.500 dtmf 456\n"},
        {-75, ""},  // below the receiver's floor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dbfs);
        synth::Sound s = two_lines();
        for (double& v : s.x) v *= std::pow(10, c.dbfs / 20) / 0.2;
        const Decoded d = decode_at(tmp.write("quiet.wav", wav16(s)));
        EXPECT_EQ(d.status, 0);
        EXPECT_EQ(d.err, "");
        // Start times good to a few milliseconds: compare the digits.
        EXPECT_EQ(d.out.size(), std::string(c.out).size()) << d.out;
        EXPECT_EQ(d.out.find("dtmf 123\n") != std::string::npos, *c.out != '\0') << d.out;
        EXPECT_EQ(d.out.find("dtmf 456\n") != std::string::npos, *c.out != '\0') << d.out;
    }
}

TEST(DecodeFile, AWavCutShortIsDecodedAsFarAsItGoesAndSaysSo) {
    TempDir tmp{"tg_decode_file"};
    const synth::Sound s = two_lines();
    const std::string whole = wav16(s);
    const size_t header = 44, half = header + size_t(3.0 * decode::kRate) * 2;
    const uint32_t pcm = uint32_t(whole.size() - header);
    const struct {
        const char* name;
        std::string bytes;
        std::string out, err;
    } cases[] = {
        {"whole.wav", whole, "0.500 dtmf 123\n3.500 dtmf 456\n", ""},
        // Cut after 3 s: the first line is there, the file says it ended.
        {"cut.wav", whole.substr(0, half), "0.500 dtmf 123\n",
         "ended early: its header gives 6.50 s of sound, the file holds 3.00 s\n"},
        // A length left open, as a recorder writing a stream leaves it.
        {"stream.wav", wav16(s, 0xFFFFFFFF), "0.500 dtmf 123\n3.500 dtmf 456\n", ""},
        {"stream-cut.wav", wav16(s, 0xFFFFFFFF).substr(0, half), "0.500 dtmf 123\n", ""},
        // A header claiming less than follows: only the claim is sound.
        {"long.wav", wav16(s, pcm / 2) + std::string(pcm / 2, '\0'), "0.500 dtmf 123\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.write(c.name, c.bytes);
        const Decoded d = decode_at(path);
        EXPECT_EQ(d.status, 0) << "the exit status stays";
        // The decoders' start times are good to a few milliseconds.
        EXPECT_EQ(d.out.size(), c.out.size()) << d.out;
        for (const char* digits : {"dtmf 123\n", "dtmf 456\n"})
            EXPECT_EQ(d.out.find(digits) != std::string::npos,
                      c.out.find(digits) != std::string::npos)
                << d.out;
        if (c.err.empty())
            EXPECT_EQ(d.err, "");
        else
            EXPECT_EQ(d.err, "tonegrid: " + path + " " + c.err);
    }
}

TEST(DecodeFile, AFileWithoutAHeaderIsKnownByItsName) {
    // A headerless .au is 8000 Hz u-law to libsndfile, by the name alone.
    TempDir tmp{"tg_decode_file"};
    synth::Sound s(3);
    double lo = 0, hi = 0;
    for (int i = 0; i < 2; ++i) {
        decode::dtmf_key_tones("15"[i], lo, hi);
        s.tone(0.5 + 0.2 * i, 0.1, {lo, hi}, {0.2, 0.2});
    }
    std::string bytes;
    for (size_t k = 0; k < 3 * 8000; ++k) {
        const double at = double(k) * decode::kRate / 8000;
        const auto i = size_t(at);
        const double f = at - double(i);
        bytes += char(ulaw(s.x[i] * (1 - f) + s.x[std::min(i + 1, s.x.size() - 1)] * f));
    }
    const Decoded d = decode_at(tmp.write("plain.au", bytes));
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.out.find(" dtmf 15\n"), std::string::npos) << d.out;
}

TEST(DecodeFile, APagesNameReachesTheOutputAndTheLogEscaped) {
    TempDir tmp{"tg_decode_file"};
    const std::string name = "St\x1b]0;PWNED\x07 4 \xFF";
    const std::string shown = "St\\e]0;PWNED\\x07 4 \\xff";
    synth::Sound s(6);
    s.tone(0.5, 1, {600.9}, {0.4});
    s.tone(1.5, 3, {788.5}, {0.4});
    const std::string rec = tmp.write("rec.wav", wav16(s));
    const std::string pages = tmp.write("pages", name + ",600.9,788.5\n");

    decode::PageList list;
    std::string err;
    ASSERT_TRUE(decode::read_pages(pages, list, err)) << err;
    const Decoded d = decode_at(rec, list);
    EXPECT_EQ(d.status, 0);
    EXPECT_NE(d.out.find(" page 600.9/788.5 "), std::string::npos) << d.out;
    EXPECT_NE(d.out.find(" " + shown + "\n"), std::string::npos) << d.out;
    EXPECT_EQ(d.out.find('\x1b'), std::string::npos);

    // The live log: the same page, the same name.
    const std::string log = (tmp / "tones.csv").string();
    ASSERT_EQ(decode::start_live(pages, log), -1);
    const std::vector<uint8_t> bytes = s.bytes();
    for (size_t i = 0; i + 274 <= bytes.size(); i += 274)
        decode::live_pass(bytes.data() + i, 274, true);
    decode::stop_live();
    decode::live = decode::LiveState{};
    const std::string text = slurp(log);
    EXPECT_NE(text.find(",page,600.9/788.5,"), std::string::npos) << text;
    EXPECT_NE(text.find("," + shown + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

}  // namespace
