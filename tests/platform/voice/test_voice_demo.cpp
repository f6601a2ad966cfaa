// The bundled driver files: faultless, and the demo's three sources sound
// as they are meant to (speech, tones, noise).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/voice/test_voice_util.h"
#include "platform/voice/voice_config.h"
#include "platform/voice/voice_driver.h"
#include "sndblstr/sndblstr.h"

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string, which the callers' checks then have to catch.
std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The BLASTER value that demo/demo.env exports.
std::string demo_blaster() {
    std::string env = read_text(SOURCE_DIR "/demo/demo.env");
    const std::string key = "export BLASTER=\"";
    size_t at = env.find(key);
    if (at == std::string::npos) return "";
    // Moves past the opening quote, so that the next search finds the closing one.
    at += key.size();
    return env.substr(at, env.find('"', at) - at);
}

TEST(VoiceDemo, ShippedDriverFilesAreFaultless) {
    for (const char* p : {"/demo/sound/drv/CT-VOICE.DRV", "/data/sound/drv/CT-VOICE.DRV"}) {
        voice::DriverConfig cfg =
            voice::parse_driver_file(read_text(SOURCE_DIR + std::string(p)), "");
        EXPECT_EQ(cfg.error, "") << p;
        EXPECT_EQ(voice::match_blaster(demo_blaster(), cfg.blaster), 0) << p;
        // A source left out of the file is no parse error, so its presence is checked separately.
        for (const auto& s : cfg.sources) EXPECT_NE(s.kind, voice::SourceDesc::kNone) << p;
    }
}

TEST(VoiceDemo, EachSourceOfTheDemoSoundsDifferent) {
    const std::string image = read_text(SOURCE_DIR "/demo/sound/drv/CT-VOICE.DRV");
    sb.driver = voice_driver_attach(reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                                    SOURCE_DIR "/demo/sound/", "CT-VOICE.DRV");
    StatusWord status{0};
    ASSERT_EQ(sbSetStatWord(&status), 0);
    std::string blaster = demo_blaster();
    DriverRegs r;
    // Hands the BLASTER text to the driver before sbInit, with both pointer registers set to it.
    r.bx = SB_SETTINGS;
    r.es_di = r.ds_si = blaster.data();
    EXPECT_EQ(sb_call(r), 0);
    ASSERT_EQ(sbInit(), 0);
    // Crossings of the middle line over 0.4 s: a rough measure of pitch
    // that tells speech, tones and noise apart.
    int crossings[3];
    for (int src = 1; src <= 3; ++src) {
        ASSERT_EQ(sbSetRecSrc(src), 0);
        std::vector<uint8_t> buf(4400);
        ASSERT_EQ(sbInVoc(11000, buf.data(), 4400), 0);
        // The wait returns only once the word differs from v, so a recording that ends between the
        // load and the wait is not missed.
        uint16_t v;
        while ((v = status.load()) != 0) status.wait(v);
        int n = 0;
        // Adds one when two neighbouring samples lie on opposite sides of 128, the midpoint of
        // unsigned 8-bit sound. A steady 1000 Hz tone would give about 800 in 0.4 s.
        for (size_t i = 1; i < buf.size(); ++i) n += (buf[i - 1] < 128) != (buf[i] < 128);
        crossings[src - 1] = n;
    }
    sbClose();
    sb.driver = nullptr;
    // Asks for a margin of half as much again: 400 crossings for speech would need more than 600
    // for the tones.
    EXPECT_LT(crossings[0] * 3 / 2, crossings[1]) << "speech lower than the tones";
    EXPECT_LT(crossings[1] * 3 / 2, crossings[2]) << "tones lower than the noise";
}

}  // namespace
