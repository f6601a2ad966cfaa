// The work of one main-loop pass (analysis, bars, key and mouse handling,
// clock), with a driver whose recordings complete at once, so the figure is
// the pass's own cost against the 25 ms a recording lasts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "mouse/mouse.h"
#include "platform/console.h"
#include "share/lifecycle.h"
#include "share/main_loop.h"
#include "share/scanner_file.h"
#include "share/screen.h"
#include "share/spectrum.h"

namespace {

unsigned phase = 0;

// A tone that wanders through the bands plus some noise, so that the bars
// keep changing and every pass has cells to draw.
uint16_t instant_driver(DriverRegs& r) {
    if (r.bx == SB_IN_VOC) {
        auto* buf = static_cast<unsigned char*>(r.es_di);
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

}  // namespace
