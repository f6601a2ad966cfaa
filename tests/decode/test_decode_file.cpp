// Outside text (page names) in what decoding writes.
#include <gtest/gtest.h>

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

// A 16-bit mono WAV at the decoders' rate.
std::string wav16(const synth::Sound& s) {
    std::string pcm;
    for (double v : s.x) le(pcm, uint32_t(uint16_t(int16_t(std::lround(v * 32000)))), 2);
    const auto bytes = uint32_t(pcm.size());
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
