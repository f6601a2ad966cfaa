/*
 * Builds voice block data byte by byte and checks how it becomes sound. Some tests run the data
 * straight through voice::VocReader and compare the rate and samples of the stretches it gives.
 * The others play it through an attached driver: sbOutVoc starts the playback, and the status word
 * stays non-zero until the sound has ended or been stopped. The durations they expect follow from
 * the sample count divided by the rate.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/voice/test_voice_util.h"
#include "platform/voice/voice_driver.h"
#include "platform/voice/voice_voc.h"
#include "sndblstr/sndblstr.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Appends one voice block: type, 24-bit length, body.
void block(Bytes& v, uint8_t type, const Bytes& body) {
    // The length goes low byte first and counts the body only, not these four header bytes. A body
    // must stay below 2^24 bytes or its length is cut.
    v.push_back(type);
    v.push_back(static_cast<uint8_t>(body.size()));
    v.push_back(static_cast<uint8_t>(body.size() >> 8));
    v.push_back(static_cast<uint8_t>(body.size() >> 16));
    v.insert(v.end(), body.begin(), body.end());
}

// Sound data at 10000 samples per second (time constant 156).
Bytes sound(const Bytes& samples, uint8_t packing = 0) {
    // The rate is 1000000 / (256 - 156) = 10000. The tests use packing 0 for plain samples and 1
    // for compressed sound, which the reader skips.
    Bytes b{156, packing};
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

struct Stretch {
    unsigned rate;
    Bytes data;
    bool operator==(const Stretch&) const = default;
    // gtest finds this by argument lookup, so a failed comparison shows rate and samples instead
    // of raw bytes.
    friend void PrintTo(const Stretch& s, std::ostream* os) {
        *os << s.rate << ":" << ::testing::PrintToString(s.data);
    }
};

// The limit bounds the number of stretches, so an endless repeat that does sound can be read too.
// It cannot help if a single next() never returns.
std::vector<Stretch> read_all(const Bytes& voc, size_t max, size_t limit = 100) {
    voice::VocReader r(voc.data());
    voice::VocStretch s;
    std::vector<Stretch> out;
    while (out.size() < limit && r.next(s, max)) out.push_back({s.rate, s.data});
    return out;
}

// Voice data from blocks, with the terminator.
Bytes voc(std::initializer_list<std::pair<uint8_t, Bytes>> blocks) {
    Bytes v;
    for (const auto& [type, body] : blocks) block(v, type, body);
    v.push_back(0);
    return v;
}

// A repeat count of 0xFFFF means endless. It must be defined before kSilentRepeats, whose
// initialisation copies it at start-up in order of definition.
const Bytes kForever = {0xFF, 0xFF};

// Repeats whose body gives no sound, which an endless repeat would walk for
// ever; the player could not even see a stop.
struct SilentRepeat {
    const char* name;
    Bytes data;
};
// The torn frame has 3 data bytes where a 16-bit stereo frame needs 4. The counted case stores
// 0xFFFE, which is finite but still 65535 passes.
const SilentRepeat kSilentRepeats[] = {
    {"bare repeat", voc({{6, kForever}, {7, {}}})},
    {"markers and text", voc({{6, kForever}, {4, {1, 0}}, {5, {'h', 'i', 0}}, {7, {}}})},
    {"compressed sound", voc({{6, kForever}, {1, sound({1, 2, 3}, 1)}, {7, {}}})},
    {"no samples", voc({{6, kForever}, {1, sound({})}, {7, {}}})},
    {"torn 16-bit frame",
     voc({{6, kForever}, {9, {0x40, 0x1F, 0, 0, 16, 2, 4, 0, 0, 0, 0, 0, 1, 2, 3}}, {7, {}}})},
    {"more samples of no format", voc({{6, kForever}, {2, {4, 5}}, {7, {}}})},
    {"counted", voc({{6, {0xFE, 0xFF}}, {4, {1, 0}}, {7, {}}})},
};

TEST(VoicePlayback, RepeatsOfNothingEnd) {
    for (const auto& c : kSilentRepeats) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_all(c.data, 100), std::vector<Stretch>{});
    }
}

TEST(VoicePlayback, RepeatsEndOnceAPassGivesNothing) {
    // The first pass plays the block 2 in the format before the repeat; the
    // compressed block takes it away for every later pass.
    Bytes v = voc({{1, sound({1, 2})}, {6, kForever}, {2, {4, 5}}, {1, sound({9}, 1)}, {7, {}}});
    std::vector<Stretch> want = {{10000, {1, 2}}, {10000, {4, 5}}};
    EXPECT_EQ(read_all(v, 100), want);
    // Here the first pass sets the format that the later ones play in.
    v = voc({{6, kForever}, {2, {4, 5}}, {1, sound({})}, {7, {}}});
    // The first pass meets block 2 without a format and gives nothing, yet the empty sound block
    // then sets 10000. One silent pass is therefore no proof that the repeat is silent for good.
    // The limit of 5 cuts the endless result.
    want.assign(5, {10000, {4, 5}});
    EXPECT_EQ(read_all(v, 100, 5), want);
}

TEST(VoicePlayback, LongRunsWithoutSoundComeBackEmpty) {
    Bytes v;
    // More markers than two full walks, so next() has to return before it reaches the sound. It
    // then gives true with an empty stretch of rate 0, which does not mean the end of the data.
    for (size_t i = 0; i < 2 * voice::VocReader::kMaxWalk + 10; ++i) block(v, 4, {1, 0});
    block(v, 1, sound({1, 2, 3}));
    v.push_back(0);
    std::vector<Stretch> all = read_all(v, 100);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), (Stretch{10000, {1, 2, 3}}));
    all.pop_back();
    EXPECT_FALSE(all.empty()) << "a walk of that length is cut";
    for (const auto& s : all) EXPECT_EQ(s, (Stretch{0, {}}));
}

TEST(VoicePlayback, VoiceBlocksBecomeStretchesOfMonoSound) {
    Bytes v;
    block(v, 1, sound({1, 2, 3}));
    block(v, 2, {4, 5});                   // more of the same
    // The count is stored less one, so 2 gives 3 samples, each at the unsigned midpoint 128.
    block(v, 3, {2, 0, 156});              // 3 samples of silence
    block(v, 5, {'h', 'i', 0});            // text: nothing to play
    // The time constant is 0xE953 = 59731, and 256000000 / (65536 - 59731) is about 44100, halved
    // for two channels to 22050.
    block(v, 8, {0x53, 0xE9, 0, 1});       // stereo, 22050 per second
    // Left and right are averaged: (10 + 20) / 2 = 15 and (30 + 50) / 2 = 40.
    block(v, 1, sound({10, 20, 30, 50}));  // its rate is the extended block's
    // Each sample keeps its high byte, shifted to unsigned: 0x0000 becomes 128, 0x7F00 becomes 255
    // and 0x8000 becomes 0.
    block(v, 9,
          {0x40, 0x1F, 0, 0, 16, 1, 4, 0, 0, 0, 0, 0,  // 8000/s, 16-bit signed
           0x00, 0x00, 0x00, 0x7F, 0x00, 0x80});
    block(v, 1, sound({9, 9}, 1));  // compressed: skipped
    block(v, 6, {1, 0});            // repeat once more
    block(v, 1, sound({7}));
    block(v, 7, {});
    block(v, 42, {1, 2, 3});  // unknown: skipped
    v.push_back(0);
    const std::vector<Stretch> want = {
        {10000, {1, 2, 3}}, {10000, {4, 5}},       {10000, {128, 128, 128}},
        {22050, {15, 40}},  {8000, {128, 255, 0}}, {10000, {7}},
        {10000, {7}},
    };
    EXPECT_EQ(read_all(v, 100), want);
}

TEST(VoicePlayback, LongBlocksComeInPieces) {
    Bytes v;
    block(v, 1, sound({1, 2, 3, 4, 5}));
    v.push_back(0);
    const std::vector<Stretch> want = {{10000, {1, 2}}, {10000, {3, 4}}, {10000, {5}}};
    EXPECT_EQ(read_all(v, 2), want);
}

class VoicePlay : public AttachedDriver {
  protected:
    void attach(const std::string& output) {
        attach_image("version 2.10\ntype 6\n" + output, "", "CT-VOICE.DRV");
    }
    // n samples of 8-bit sound at 10000 per second, then the terminator.
    static Bytes voice_data(size_t n) {
        // The parentheses matter: Bytes(n, 200) is n samples of value 200, while braces would make
        // a list of two bytes.
        Bytes v;
        block(v, 1, sound(Bytes(n, 200)));
        v.push_back(0);
        return v;
    }
};

TEST_F(VoicePlay, DiscardedOutputKeepsRealTimeAndTheStatusWordFollows) {
    attach("output none\n");
    Bytes v = voice_data(2500);  // 0.25 s
    auto start = Clock::now();
    ASSERT_EQ(sbOutVoc(v.data()), 0);
    EXPECT_NE(status.load(), 0);
    Bytes buf(274);
    EXPECT_NE(sbInVoc(11000, buf.data(), 274), 0) << "one transfer at a time";
    wait_done();
    // Only a lower bound, with 50 ms of slack, as a busy machine may take longer.
    EXPECT_GE(Clock::now() - start, 200ms);
}

TEST_F(VoicePlay, PauseHoldsAndResumeContinues) {
    attach("output none\n");
    Bytes v = voice_data(3000);  // 0.3 s
    EXPECT_NE(sbPauseOut(), 0) << "nothing plays yet";
    auto start = Clock::now();
    ASSERT_EQ(sbOutVoc(v.data()), 0);
    EXPECT_EQ(sbPauseOut(), 0);
    EXPECT_NE(sbPauseOut(), 0) << "already held";
    // Longer than the whole 300 ms of sound, so playback that ignored the pause would have
    // finished by now.
    std::this_thread::sleep_for(400ms);
    EXPECT_NE(status.load(), 0) << "held, not finished";
    EXPECT_EQ(sbResumeOut(), 0);
    EXPECT_NE(sbResumeOut(), 0) << "already playing";
    wait_done();
    // 400 ms held plus 300 ms of sound make 700 ms, less some slack.
    EXPECT_GE(Clock::now() - start, 600ms);
}

TEST_F(VoicePlay, StopEndsEndlessPlayback) {
    struct Case {
        const char* name;
        Bytes data;
        bool endless;  // plays until stopped; otherwise ends by itself
    };
    std::vector<Case> cases = {
        {"sound", voc({{6, kForever}, {1, sound(Bytes(100, 50))}, {7, {}}}), true}};
    for (const auto& c : kSilentRepeats) cases.push_back({c.name, c.data, false});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        attach("output none\n");
        ASSERT_EQ(sbOutVoc(c.data.data()), 0);
        // One pass of the sounding case lasts 10 ms, so still playing after 50 ms shows that it
        // repeats.
        std::this_thread::sleep_for(50ms);
        if (c.endless) {
            EXPECT_NE(status.load(), 0);
        } else {
            // Polls against a deadline because wait_done() would block for ever if the word never
            // cleared.
            for (auto deadline = Clock::now() + 3s; status.load() != 0 && Clock::now() < deadline;)
                std::this_thread::sleep_for(5ms);
            EXPECT_EQ(status.load(), 0) << "nothing to play, yet still playing";
        }
        auto asked = Clock::now();
        // Also called when the playback has already ended by itself. In both cases the word must
        // be 0 on return.
        sbStopVoc();
        EXPECT_LT(Clock::now() - asked, 3s);
        EXPECT_EQ(status.load(), 0);
    }
}

TEST_F(VoicePlay, AlsaOutputPlaysToTheEnd) {
    attach("output alsa null\n");
    Bytes v = voice_data(2000);
    ASSERT_EQ(sbOutVoc(v.data()), 0);
    wait_done();
    attach("output alsa tg_no_such_pcm\n");
    // The unknown device shows up as an error from sbOutVoc itself, and the status word stays 0,
    // so there is nothing to wait for.
    EXPECT_NE(sbOutVoc(v.data()), 0);
    EXPECT_EQ(status.load(), 0);
}

}  // namespace
