// The main loop's pass against a recording fake driver and a fake mouse:
// what is called in which order, the buffers' alternation, one key per pass,
// the end after ESC, the source switch, the wait on the status word.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "mouse/mouse.h"
#include "platform/terminal/console.h"
#include "platform/voice/voice_reopen.h"
#include "share/app/fatal_steps.h"
#include "share/app/main_loop.h"
#include "share/screen/notes.h"
#include "share/screen/quit_prompt.h"
#include "share/screen/screen.h"
#include "share/screen/spectrum.h"
#include "share/screen/windows/help.h"
#include "share/table/scanner_file.h"

namespace {

struct Call {
    uint16_t fn;
    uint16_t ax;
    const void* ptr;
};

std::vector<Call> calls;
std::vector<int> mouse_calls;
StatusWord* status = nullptr;
uint16_t in_voc_result = 0;
// When set, recordings stay under way until the test ends them itself.
bool manual_finish = false;

uint16_t fake_driver(DriverRegs& r) {
    // The driver's own queries are answered as the driver does and are no
    // card functions: the calls below are the card's.
    if (r.bx == SB_INPUT_LOST) return voice::capture_health().lost.load() ? 1 : 0;
    if (r.bx == SB_LAST_ERROR) return 0;
    calls.push_back({r.bx, r.ax, r.es_di});
    switch (r.bx) {
        case SB_SET_STATUS:
            status = static_cast<StatusWord*>(r.es_di);
            return 0;
        case SB_IN_VOC: {
            if (in_voc_result != 0) return in_voc_result;
            auto* buf = static_cast<unsigned char*>(r.es_di);
            long len = (static_cast<long>(r.dx) << 16) | r.cx;
            // A block whose first sample stands out: every band gets level 3.
            std::memset(buf, 0, len);
            for (int b = 0; b < 4; ++b) buf[16 + 64 * b] = 10;
            status->store(1);
            if (!manual_finish) status->store(0);
            return 0;
        }
        default:
            return 0;
    }
}

void fake_mouse(MouseRegs& r) {
    mouse_calls.push_back(r.ax);
    if (r.ax == 0) r.ax = 0xFFFF;
    if (r.ax == 3) {
        r.bx = 0;
        r.cx = 320;
        r.dx = 96;
    }
}

class MainLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        install_fatal_steps();
        calls.clear();
        mouse_calls.clear();
        in_voc_result = 0;
        manual_finish = false;
        con::reset();
        screen = ScreenState{};
        spectrum = SpectrumState{};
        main_loop = MainLoopState{};
        records_.assign(20, channel_struct{});
        for (int i = 0; i < 20; ++i) {
            channel_struct& c = records_[i];
            std::snprintf(c.number, sizeof c.number, "%d", i + 1);
            std::snprintf(c.frequency, sizeof c.frequency, "%-10s", "000.000");
            std::snprintf(c.comment, sizeof c.comment, "%-47s", "");
            c.lockout = c.delay = 0;
            pointers_.push_back(&records_[i]);
        }
        table.data = records_.data();
        table.sorted = pointers_.data();
        table.num_channels = 20;
        table.changes_made = 0;
        table.filename = "test.scn";
        sb.driver = fake_driver;
        mouse.driver = fake_mouse;
        mouse.oldbutton = 0;
        sbSetStatWord(&sbStat);
        allocate_record_buffers();
        draw_initial_screen();
        calls.clear();
    }
    void TearDown() override {
        table.data = nullptr;
        table.sorted = nullptr;
        sb.driver = nullptr;
        mouse.driver = pointer_driver;
    }
    std::vector<channel_struct> records_;
    std::vector<channel_struct*> pointers_;
};

TEST_F(MainLoopTest, BuffersAlternateAndBarsAppearFromTheSecondPass) {
    // Start-up filled both buffers with 1s.
    for (long i = 0; i < RECORD_LENGTH; ++i) {
        ASSERT_EQ(main_loop.bufone[i], 1);
        ASSERT_EQ(main_loop.buftwo[i], 1);
    }
    ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(main_loop.bufin, main_loop.bufone.get());
    EXPECT_EQ(main_loop.bufdsp, main_loop.buftwo.get());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fn, SB_IN_VOC);
    EXPECT_EQ(calls[0].ax, 11000);
    EXPECT_EQ(calls[0].ptr, main_loop.bufone.get());
    // The first pass analysed the 1s: the frame is empty, the level 1, and
    // nothing was drawn yet.
    for (int b = 0; b < 32; ++b) EXPECT_EQ(spectrum.tot_fftavg[b], 1) << b;
    for (int b = 0; b < 32; ++b) EXPECT_EQ(con::cell(b + 7, 16).ch, ' ') << b;

    ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(main_loop.bufin, main_loop.buftwo.get());
    EXPECT_EQ(main_loop.bufdsp, main_loop.bufone.get());
    // The second pass draws the level of the first: a half block everywhere.
    for (int b = 0; b < 32; ++b) EXPECT_EQ(con::cell(b + 7, 16).ch, 0xDC) << b;

    ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(main_loop.bufin, main_loop.bufone.get());
    EXPECT_EQ(main_loop.bufdsp, main_loop.buftwo.get());
}

TEST_F(MainLoopTest, SpectrumOffStopsTheBarsButNotTheAnalysis) {
    screen.FFT_on = 0;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(main_loop_pass());
    for (int b = 0; b < 32; ++b) EXPECT_EQ(con::cell(b + 7, 16).ch, ' ') << b;
    EXPECT_GT(spectrum.tot_fftavg[0], 1);
}

TEST_F(MainLoopTest, OneKeyPerPassAndEscEndsAfterThePass) {
    con::push_key('+');
    con::push_key('+');
    con::push_key(27);
    ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(screen.loc, 1);
    ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(screen.loc, 2);
    size_t mouse_before = mouse_calls.size();
    EXPECT_FALSE(main_loop_pass());
    // The ESC pass still polled the mouse and drew the clock.
    EXPECT_GT(mouse_calls.size(), mouse_before);
    EXPECT_EQ(main_loop.ch, 27);
}

TEST_F(MainLoopTest, ExtendedKeyWithSecondByte27DoesNotEnd) {
    con::push_key(0);
    con::push_key(27);
    EXPECT_TRUE(main_loop_pass());
    EXPECT_EQ(main_loop.ch, 0);
    EXPECT_TRUE(con::console.keys.empty());
}

TEST_F(MainLoopTest, SourceSwitchAfterTheWait) {
    struct Case {
        int16_t cd, mic, line, mode_change;
        int expect_src;  // 0: no call
    };
    const Case cases[] = {
        {1, 0, 0, 0, 0}, {0, 1, 0, 1, 2}, {0, 0, 1, 1, 3}, {1, 0, 0, 1, 1}, {0, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        screen.CD = c.cd;
        screen.MIC = c.mic;
        screen.LINE = c.line;
        screen.mode_change = c.mode_change;
        calls.clear();
        ASSERT_TRUE(main_loop_pass());
        ASSERT_GE(calls.size(), 1u);
        EXPECT_EQ(calls[0].fn, SB_IN_VOC);
        if (c.expect_src == 0) {
            EXPECT_EQ(calls.size(), 1u);
        } else {
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[1].fn, SB_SET_REC_SRC);
            EXPECT_EQ(calls[1].ax, c.expect_src);
        }
    }
}

std::string panel_row(int row) {
    std::string s;
    for (int c = notes::TEXT_LEFT; c <= notes::RIGHT; ++c) s += char(con::cell(c, row).ch);
    return s;
}

// The driver reports a lost input; the pass, on the main thread, shows the
// note until the input is back, and gives way to a more urgent note.
TEST_F(MainLoopTest, LostSoundInputIsShownUntilItIsBack) {
    notes::reset();
    std::atomic<bool>& lost = voice::capture_health().lost;
    const std::string blank(notes::WIDTH, ' ');
    std::string text = "Sound input lost, retrying...";
    text.resize(notes::WIDTH, ' ');
    ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(panel_row(9), blank);

    lost = true;
    ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(panel_row(9), text);
    EXPECT_EQ(panel_row(8), blank);
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 9).bg, con::BLUE);
    ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(panel_row(9), text);

    notes::show(notes::SAVE_FAILURE, notes::Rows{"", "Save failed", ""});
    ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(panel_row(9).substr(0, 11), "Save failed");
    notes::clear(notes::SAVE_FAILURE);
    EXPECT_EQ(panel_row(9), text);

    lost = false;
    ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(panel_row(9), blank);
    EXPECT_FALSE(notes::is_set(notes::SOUND_LOST));
}

TEST_F(MainLoopTest, PassBlocksOnTheStatusWordUntilTheDriverClearsIt) {
    // The recording is ended by hand from another thread, and only once that
    // thread has seen the pass asleep in its wait: a spinning wait would never
    // be seen asleep (the watcher gives up after 10 s and ends it anyway).
    manual_finish = true;
    const pid_t waiter = static_cast<pid_t>(syscall(SYS_gettid));
    auto state_of_waiter = [waiter] {
        std::ifstream f("/proc/self/task/" + std::to_string(waiter) + "/stat");
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        size_t paren = text.rfind(')');
        return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : '?';
    };
    std::atomic<bool> seen_asleep{false};
    std::atomic<bool> released{false};
    std::thread watcher([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Asleep with the recording still under way: the pass is in its wait.
        while (std::chrono::steady_clock::now() < deadline) {
            if (status->load() != 0 && state_of_waiter() == 'S') {
                seen_asleep = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        released = true;
        status->store(0, std::memory_order_release);
        status->notify_all();
    });
    ASSERT_TRUE(main_loop_pass());
    EXPECT_TRUE(released.load()) << "the pass ended before the recording";
    watcher.join();
    EXPECT_EQ(sbStat.load(), 0);
    EXPECT_TRUE(seen_asleep.load()) << "the waiting thread was never asleep";
}

TEST_F(MainLoopTest, ShutDownTurnsTheSpeakerOffThenClosesThenRestoresTheScreen) {
    ASSERT_EQ(con::console.rows, 50);
    stop_devices();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].fn, SB_SPEAKER);
    EXPECT_EQ(calls[0].ax, 0);
    EXPECT_EQ(calls[1].fn, SB_CLOSE);
    EXPECT_EQ(con::console.rows, 25);
    EXPECT_EQ(con::console.cursor_shape, con::NORMALCURSOR);
}

TEST_F(MainLoopTest, RecordingFailureIsFatalAndKeepsEdits) {
    char tmpl[] = "/tmp/tg-mainloop-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    table.filename = dir + "/test.scn";
    table.changes_made = 1;
    in_voc_result = 1;
    EXPECT_EXIT(main_loop_pass(), ::testing::ExitedWithCode(255), "Error recording.");
    bool recovery = false;
    for (auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().find("recovery") != std::string::npos) recovery = true;
    EXPECT_TRUE(recovery);
    std::filesystem::remove_all(dir);
}

// The help window and the quit question use up the key that closes them,
// ESC included; F10 answered with y ends the loop after its pass.
TEST_F(MainLoopTest, HelpAndQuitQuestionTakeTheirKeys) {
    help::state = help::HelpState{};
    quit_prompt::reset();
    records_[0].lockout = 1;
    for (uint8_t k : {uint8_t(0), uint8_t(0x3B), uint8_t(27)}) con::push_key(k);
    ASSERT_TRUE(main_loop_pass());  // F1
    EXPECT_TRUE(help::is_open());
    EXPECT_NE(con::cell(22, 26).ch, 0xDB) << "the first poll drew a flag over the help";
    ASSERT_TRUE(main_loop_pass()) << "ESC only closed the help";
    EXPECT_FALSE(help::is_open());
    EXPECT_EQ(main_loop.ch, 0);
    EXPECT_EQ(con::cell(22, 26).ch, 0xDB);

    table.changes_made = 1;
    for (uint8_t k : {uint8_t(0), uint8_t(0x44), uint8_t(27)}) con::push_key(k);
    ASSERT_TRUE(main_loop_pass());  // F10 asks
    EXPECT_TRUE(quit_prompt::state.asking);
    ASSERT_TRUE(main_loop_pass()) << "ESC took the question back";
    EXPECT_FALSE(quit_prompt::state.asking);
    for (uint8_t k : {uint8_t(0), uint8_t(0x44), uint8_t('y')}) con::push_key(k);
    ASSERT_TRUE(main_loop_pass());
    EXPECT_FALSE(main_loop_pass()) << "y ends the loop";
    EXPECT_TRUE(quit_prompt::quitting());
    quit_prompt::reset();

    table.changes_made = 0;
    for (uint8_t k : {uint8_t(0), uint8_t(0x44)}) con::push_key(k);
    EXPECT_FALSE(main_loop_pass()) << "with nothing to lose F10 ends at once";
    quit_prompt::reset();
}

TEST(MainLoopStartup, NoMouseEndsBeforeAnySoundAccess) {
    auto no_mouse = [](MouseRegs& r) {
        if (r.ax == 0) r.ax = 0;
    };
    mouse.driver = no_mouse;
    sb.driver = nullptr;
    // The program must end here with 0: had it gone on to the sound card, the
    // driver would have ended it with 255 or not ended it at all.
    EXPECT_EXIT(
        {
            start_devices();
            std::fflush(stdout);
        },
        ::testing::ExitedWithCode(0), "^Mouse not found. Exiting...: No such device\n$");
    mouse.driver = pointer_driver;
}

}  // namespace
