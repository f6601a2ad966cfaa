// The work of one main-loop pass (analysis, bars, key and mouse handling,
// clock), with a driver whose recordings complete at once, so the figure is
// the pass's own cost against the 25 ms a recording lasts. The passes on a
// terminal add its update: the picture goes to a pseudo-terminal that a
// thread drains, as a terminal emulator would.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "mouse/mouse.h"
#include "platform/terminal/console.h"
#include "platform/terminal/terminal.h"
#include "share/app/lifecycle.h"
#include "share/app/main_loop.h"
#include "share/screen/screen.h"
#include "share/screen/spectrum.h"
#include "share/table/scanner_file.h"

namespace {

unsigned phase = 0;
bool silent = false;  // the driver records silence

// A tone that wanders through the bands plus some noise, so that the bars
// keep changing and every pass has cells to draw.
uint16_t instant_driver(DriverRegs& r) {
    if (r.bx == SB_IN_VOC) {
        auto* buf = static_cast<unsigned char*>(r.es_di);
        if (silent) {
            std::memset(buf, 128, RECORD_LENGTH);
            return 0;
        }
        double f = 300.0 + 40.0 * (phase % 120);
        for (long i = 0; i < RECORD_LENGTH; ++i) {
            double v = 128 + 90 * std::sin(2 * M_PI * f * (phase * RECORD_LENGTH + i) / 11000.0);
            buf[i] = static_cast<unsigned char>(v + ((i * 7919 + phase * 31) % 17) - 8);
        }
        ++phase;
    }
    return 0;
}

void still_mouse(MouseRegs& r) {
    if (r.ax == 0) r.ax = 0xFFFF;
    if (r.ax == 3) {
        r.bx = 0;
        r.cx = 320;
        r.dx = 100;
    }
}

void load_demo_table() {
    if (table.data) return;
    if (load_table(SOURCE_DIR "/demo/demo.scn") >= 0) std::abort();
}

void BM_MainLoopPass(benchmark::State& state) {
    load_demo_table();
    sb.driver = instant_driver;
    mouse.driver = still_mouse;
    screen = ScreenState{};
    spectrum = SpectrumState{};
    allocate_record_buffers();
    draw_initial_screen();
    for (auto _ : state) {
        bool go_on = main_loop_pass();
        benchmark::DoNotOptimize(go_on);
    }
    state.SetLabel("budget: 25000 us per pass");
}
BENCHMARK(BM_MainLoopPass)->Unit(benchmark::kMicrosecond);

// A pseudo-terminal of 80 x 50 as the program's terminal (its output and its
// input), with a thread that reads and counts everything sent to it.
class DrainedTerminal {
  public:
    DrainedTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave_ < 0) std::abort();
        struct winsize ws {};
        ws.ws_col = 80;
        ws.ws_row = 50;
        ioctl(slave_, TIOCSWINSZ, &ws);
        saved_in_ = dup(STDIN_FILENO);
        dup2(slave_, STDIN_FILENO);
        drain_ = std::thread([this] {
            char buf[65536];
            struct pollfd p {
                master_, POLLIN, 0
            };
            while (!stop_.load(std::memory_order_relaxed)) {
                if (poll(&p, 1, 20) <= 0) continue;
                ssize_t n = read(master_, buf, sizeof buf);
                if (n > 0) bytes_.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
            }
        });
        // The terminal of an 80 x 50 tmux pane, whatever runs the benchmark.
        const char* term = std::getenv("TERM");
        if (term != nullptr) saved_term_ = term;
        setenv("TERM", "tmux-256color", 1);
        term::attach(term::Device{slave_, STDIN_FILENO, [](int& cols, int& rows) {
                                      cols = 80;
                                      rows = 50;
                                  }});
        con::set_hooks(con::Hooks{[](int rows) {
                                      if (rows == 50)
                                          term::take_over();
                                      else
                                          term::restore();
                                  },
                                  term::pump});
    }
    ~DrainedTerminal() {
        term::restore();
        con::set_hooks(con::Hooks{});
        term::attach(term::Device{});
        if (saved_term_.empty())
            unsetenv("TERM");
        else
            setenv("TERM", saved_term_.c_str(), 1);
        settle();
        stop_ = true;
        drain_.join();
        dup2(saved_in_, STDIN_FILENO);
        close(saved_in_);
        close(slave_);
        close(master_);
    }
    // Waits until everything written so far has been read.
    void settle() {
        for (uint64_t seen = ~uint64_t{0}; seen != bytes();) {
            seen = bytes();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    uint64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }

  private:
    int master_ = -1, slave_ = -1, saved_in_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> bytes_{0};
    std::thread drain_;
    std::string saved_term_;
};

enum class PassKind { Idle, NoiseBars, ScrollList };

// Idle: silence, so nothing but the clock can change. Noise bars: the
// wandering tone with noise. Scroll list: silence, and every pass scrolls
// the channel list one line, down to its end and back up.
void BM_MainLoopPassOnTerminal(benchmark::State& state) {
    const auto kind = static_cast<PassKind>(state.range(0));
    load_demo_table();
    sb.driver = instant_driver;
    mouse.driver = still_mouse;
    silent = kind != PassKind::NoiseBars;
    screen = ScreenState{};
    spectrum = SpectrumState{};
    allocate_record_buffers();
    DrainedTerminal terminal;
    draw_initial_screen();
    // Past the start-up picture and the bars' settling.
    for (int i = 0; i < 20; ++i) main_loop_pass();
    terminal.settle();
    const uint64_t bytes_before = terminal.bytes();
    int step = 1;
    for (auto _ : state) {
        if (kind == PassKind::ScrollList) {
            if (screen.loc == 0) step = 1;
            if (screen.loc + 12 >= table.num_channels) step = -1;
            con::push_key(step > 0 ? '+' : '-');
        }
        bool go_on = main_loop_pass();
        benchmark::DoNotOptimize(go_on);
    }
    terminal.settle();
    state.counters["bytes_per_pass"] =
        benchmark::Counter(static_cast<double>(terminal.bytes() - bytes_before) /
                           static_cast<double>(state.iterations()));
    con::textmode(con::C80);
    state.SetLabel(kind == PassKind::Idle        ? "idle"
                   : kind == PassKind::NoiseBars ? "noise bars"
                                                 : "list scroll; goal: <= 800 bytes");
}
BENCHMARK(BM_MainLoopPassOnTerminal)
    ->Arg(static_cast<int>(PassKind::Idle))
    ->Arg(static_cast<int>(PassKind::NoiseBars))
    ->Arg(static_cast<int>(PassKind::ScrollList))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
