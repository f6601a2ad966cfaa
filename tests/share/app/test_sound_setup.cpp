// tonegrid --sound-setup: the driver file it writes for this machine, the
// directory it picks, and what it refuses.
#include "share/app/sound_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/pulse_server.h"
#include "platform/voice/voice_config.h"
#include "platform/voice/voice_devices.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string kExports = "export SOUND='@'\nexport BLASTER=\"A220 I5 D1 H5 T6\"\n";

std::string exports_for(const std::string& dir) {
    std::string s = kExports;
    s.replace(s.find('@'), 1, dir);
    return s;
}

// The file's lines, and the same text with one alternative device taken
// instead of default for source src.
std::string take_alternative(std::string text, int src, const std::string& word) {
    const std::string active = "\nsource " + std::to_string(src) + " alsa default\n";
    const std::string alt = "\n#source " + std::to_string(src) + " alsa " + word;
    size_t a = text.find(active), b = text.find(alt);
    EXPECT_NE(a, std::string::npos);
    EXPECT_NE(b, std::string::npos) << word;
    if (a == std::string::npos || b == std::string::npos) return text;
    text.erase(b + 1, 1);     // the alternative's '#'
    text.insert(a + 1, "#");  // before the active line
    return text;
}

// Every device ALSA lists is there, commented out, beside each source; the
// text is a driver file the driver takes as it is, and so is each choice of
// an alternative.
TEST(SoundSetupText, ListsEachDeviceBesideEachSourceAndParses) {
    const std::vector<voice::CaptureDevice> devices = {
        {"default", "Default ALSA Output (currently PulseAudio Sound Server)"},
        {"pulse", "PulseAudio Sound Server"},
        {"pipewire", "PipeWire Sound Server"},
        {"plughw:1,0", "HDA Intel PCH, ALC892 Analog"},
        {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog, Direct hardware device"},
        {"name with blank", ""},
        {"odd#name", "a hash in the name"},
        {"quote\"name", "cannot be written as one word"},
    };
    const std::string text = setup_driver_text(devices, "/home/me/.config/tonegrid/sound");
    voice::DriverConfig cfg = voice::parse_driver_file(text, "/x/");
    EXPECT_EQ(cfg.error, "");
    EXPECT_EQ(cfg.version, 0x020A);
    EXPECT_EQ(voice::match_blaster(SETUP_BLASTER, cfg.blaster), 0);
    for (const voice::SourceDesc& s : cfg.sources) {
        EXPECT_EQ(s.kind, voice::SourceDesc::kAlsa);
        EXPECT_EQ(s.name, "default");
        EXPECT_FALSE(s.has_mixer());
    }
    EXPECT_NE(text.find("#   export SOUND='/home/me/.config/tonegrid/sound'\n"), std::string::npos);

    struct {
        std::string word, name, description;
    } alts[] = {
        {"pulse", "pulse", "PulseAudio Sound Server"},
        {"pipewire", "pipewire", "PipeWire Sound Server"},
        {"plughw:1,0", "plughw:1,0", "HDA Intel PCH, ALC892 Analog"},
        {"hw:CARD=PCH,DEV=0", "hw:CARD=PCH,DEV=0", "Direct hardware device"},
        {"\"name with blank\"", "name with blank", ""},
        {"\"odd#name\"", "odd#name", "a hash in the name"},
    };
    for (int src = 1; src <= 3; ++src) {
        for (const auto& a : alts) {
            SCOPED_TRACE(std::to_string(src) + " " + a.word);
            const std::string line = "#source " + std::to_string(src) + " alsa " + a.word;
            size_t at = text.find(line);
            ASSERT_NE(at, std::string::npos);
            EXPECT_NE(text.substr(at, text.find('\n', at) - at).find(a.description),
                      std::string::npos);
            voice::DriverConfig alt =
                voice::parse_driver_file(take_alternative(text, src, a.word), "");
            EXPECT_EQ(alt.error, "");
            EXPECT_EQ(alt.sources[src - 1].name, a.name);
        }
        EXPECT_EQ(text.find("#source " + std::to_string(src) + " alsa default"), std::string::npos)
            << "the active device again as its own alternative";
    }
    EXPECT_EQ(text.find("quote"), std::string::npos);
}

// The set-up writes a file only where a device records: a private sound
// server gives ALSA's "default" and "pulse" devices something to record.
class SoundSetup : public ::testing::Test {
  protected:
    void SetUp() override {
        pulse = std::make_unique<e2e::PulseServer>((dir / "pulse").string());
        if (!pulse->start()) GTEST_SKIP() << "no private sound server here";
        runtime.emplace("XDG_RUNTIME_DIR", (dir / "pulse/pa-run").string());
        server.emplace("PULSE_SERVER", "unix:" + pulse->socket());
    }
    void TearDown() override {
        server.reset();
        runtime.reset();
        pulse.reset();
    }
    RunResult setup(std::vector<std::string> args) {
        args.insert(args.begin(), {TONEGRID_BIN, "--sound-setup"});
        return run_program(dir, args);
    }
    TempDir tmp{"tg_sound_setup"};
    const fs::path dir = tmp.path();
    std::unique_ptr<e2e::PulseServer> pulse;
    std::optional<ScopedEnv> runtime, server;
};

// No device that records: nothing is written, the status is 1, and the one
// line says what to do.
TEST(SoundSetupWithoutInput, WritesNothingAndSaysSo) {
    TempDir tmp{"tg_sound_setup_none"};
    ScopedEnv server("PULSE_SERVER", "unix:" + (tmp.path() / "no-server").string());
    if (!voice::recording_devices().empty())
        GTEST_SKIP() << "a device records here without a sound server";
    const std::string sound = (tmp.path() / "sound").string();
    RunResult r = run_program(tmp.path(), {TONEGRID_BIN, "--sound-setup", sound});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("tonegrid: no device here can record", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("--no-sound"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(sound)) << "not even its directory";
}

// What ALSA lists but cannot record from is left out of the file.
TEST(SoundSetupDevices, OnlyDevicesThatRecordAreListed) {
    EXPECT_FALSE(voice::can_record("null")) << "silence only";
    EXPECT_FALSE(voice::can_record("no-such-device"));
    for (const voice::CaptureDevice& d : voice::recording_devices()) {
        EXPECT_NE(d.name, "null");
        EXPECT_TRUE(voice::can_record(d.name)) << d.name;
    }
}

TEST_F(SoundSetup, WritesAFreshDirectoryAndPrintsTheExports) {
    const std::string sound = (dir / "new/sound").string();
    RunResult r = setup({sound});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string file = sound + "/drv/CT-VOICE.DRV";
    EXPECT_EQ(r.out.rfind("Wrote " + file + ": ", 0), 0u) << r.out;
    EXPECT_TRUE(r.out.ends_with(exports_for(sound))) << r.out;
    const std::string text = slurp(file);
    // What this machine's ALSA lists, as the program saw it.
    // The private server's default device records; the file is the text
    // for what the program found (each device it lists opens for capture).
    EXPECT_NE(text.find("\nsource 1 alsa default\n"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("# tonegrid's voice driver description", 0), 0u);
    for (const char* plugin : {"lavrate", "samplerate", "speexrate", "upmix", "vdownmix", "null"})
        EXPECT_EQ(text.find(std::string(" alsa ") + plugin + "\n"), std::string::npos) << plugin;
    EXPECT_EQ(voice::parse_driver_file(text, "").error, "");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST_F(SoundSetup, AnExistingFileIsNeverReplaced) {
    fs::create_directories(dir / "drv");
    spit(dir / "drv/CT-VOICE.DRV", "my own edits\n");
    RunResult r = setup({dir.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tonegrid: " + (dir / "drv/CT-VOICE.DRV").string() +
                         " already exists; it is left as it is (remove it to write a new one)\n");
    EXPECT_EQ(slurp(dir / "drv/CT-VOICE.DRV"), "my own edits\n");

    // Nor is a link in its place followed.
    fs::remove(dir / "drv/CT-VOICE.DRV");
    fs::create_symlink(dir / "elsewhere", dir / "drv/CT-VOICE.DRV");
    EXPECT_EQ(setup({dir.string()}).status, 1);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));

    // A directory that cannot be made is reported.
    spit(dir / "plain", "a file\n");
    r = setup({(dir / "plain").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tonegrid: cannot make the directory " + (dir / "plain/drv").string()),
              std::string::npos)
        << r.err;
    EXPECT_EQ(setup({"a", "b"}).status, 1);
}

TEST_F(SoundSetup, DirectoryChosenFromTheEnvironmentOrMadeAbsolute) {
    const std::string home = (dir / "home").string();
    struct {
        std::optional<std::string> xdg, home;
        std::vector<std::string> args;
        std::string sound;  // "" when refused
    } cases[] = {
        {home + "/xdg", home, {}, home + "/xdg/tonegrid/sound"},
        {std::nullopt, home, {}, home + "/.config/tonegrid/sound"},
        {"", home, {}, home + "/.config/tonegrid/sound"},
        {"relative/xdg", home, {}, home + "/.config/tonegrid/sound"},  // ignored, as XDG says
        {std::nullopt, std::nullopt, {}, ""},
        {std::nullopt, std::nullopt, {"rel/dir/"}, (dir / "rel/dir").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sound);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
        RunResult r = setup(c.args);
        if (c.sound.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("tonegrid --sound-setup DIR"), std::string::npos) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_regular_file(c.sound + "/drv/CT-VOICE.DRV"));
        EXPECT_TRUE(r.out.ends_with(exports_for(c.sound))) << r.out;
        fs::remove_all(c.sound);
    }
}

// The written file as tonegrid takes it, with the printed lines as the
// environment: the card answers to BLASTER and no line is refused. Where
// ALSA's default device records (a sound server runs), tonegrid starts.
TEST_F(SoundSetup, TonegridTakesTheWrittenFileAsItIs) {
    const std::string sound = (dir / "sound").string();
    RunResult r = setup({sound});
    ASSERT_EQ(r.status, 0) << r.err;
    spit(
        dir / "t.scn", "15\r\n" + [] {
            std::string s;
            for (int i = 1; i <= 15; ++i) {
                std::string n = std::to_string(i);
                n.resize(5, ' ');
                s += n + " 000.000    N N " + std::string(47, ' ') + "\r\n";
            }
            return s;
        }());
    spit(dir / "run.sh", exports_for(sound) + "exec env TERM=xterm-256color " +
                             std::string(TONEGRID_BIN) + " t.scn\n");
    RunResult t = run_program(dir, {"/bin/sh", (dir / "run.sh").string()});
    EXPECT_EQ(t.out.rfind("\nCT-VOICE.DRV version 2.10.\nSound Blaster card type: 6.", 0), 0u)
        << t.out;
    EXPECT_EQ(t.out.find("does not match"), std::string::npos) << t.out;
    EXPECT_EQ(t.out.find("Error 1 "), std::string::npos) << t.out << t.err;
    if (t.status != 0) {
        // No sound server and no card here: the one complaint is the device.
        EXPECT_NE(t.out.find("\nError 2 initializing your Sound Blaster.\n"), std::string::npos)
            << t.out;
        EXPECT_NE(t.err.find("cannot open ALSA capture device \"default\""), std::string::npos)
            << t.err;
    }
}

}  // namespace
