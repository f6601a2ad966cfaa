// The scanner's read and write against the virtual BC125AT paced at 9600
// baud: a full read should take at most 1.2 times what its bytes take on the
// wire (wire_ratio), and a write of k changed channels one full read (the
// backup), k sets and k read-backs, nothing more (commands_per_change).
#include <benchmark/benchmark.h>

#include <chrono>

#include "share/scanner/transfer.h"
#include "tools/virtual_scanner/virtual_scanner.h"

namespace {

constexpr int kBaud = 9600;

// What the exchanges the scanner got take on the wire: ten bits a byte,
// each command and its answer with their CRs.
double wire_seconds(const vscan::VirtualScanner& radio) {
    size_t bytes = 0;
    for (const std::string& c : radio.commands()) {
        const int index = c.rfind("CIN,", 0) == 0 ? std::atoi(c.c_str() + 4) : 0;
        const bool read = c.rfind("CIN,", 0) == 0 && c.find(',', 4) == std::string::npos;
        const size_t answer = read ? radio.channel(index).size() : 8;
        bytes += c.size() + 1 + answer + 1;
    }
    return double(bytes) * 10.0 / kBaud;
}

void BM_ScannerFullRead(benchmark::State& state) {
    vscan::Knobs knobs;
    knobs.baud = kBaud;
    vscan::VirtualScanner radio(knobs);
    radio.set_channel(1, {"Calling", "01465200", "FM", "0", "2", "0", "0"});
    for (auto _ : state) {
        scanner::Link link;
        const auto start = std::chrono::steady_clock::now();
        std::vector<scanner::Channel> all;
        if (!scanner::connect({radio.path(), 2000}, &link) || !scanner::read_all(link, &all))
            state.SkipWithError("the read failed");
        scanner::leave_program(link);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["wire_ratio"] = took / wire_seconds(radio);
        radio.clear_commands();
    }
}
BENCHMARK(BM_ScannerFullRead)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ScannerWriteChanges(benchmark::State& state) {
    const int k = int(state.range(0));
    vscan::VirtualScanner radio;  // unpaced: this counts commands, not time
    uint32_t round = 0;           // each round's frequencies differ from the last's
    for (auto _ : state) {
        ++round;
        scanner::Link link;
        std::vector<scanner::Channel> held;
        if (!scanner::connect({radio.path(), 2000}, &link) || !scanner::read_all(link, &held))
            state.SkipWithError("the read failed");
        std::vector<scanner::Channel> want = held;
        for (int i = 0; i < k; ++i) {
            want[size_t(i)].freq = 1465200 + uint32_t(i) + round;
            want[size_t(i)].name = "bench";
        }
        std::vector<int> done;
        if (!scanner::write_changes(link, scanner::changes_between(held, want), &done))
            state.SkipWithError("the write failed");
        scanner::leave_program(link);
        // MDL, PRG, 500 reads, k sets, k read-backs, EPG.
        state.counters["commands_beyond_read_and_2k"] =
            double(radio.commands().size()) - (3.0 + 500 + 2.0 * k);
        radio.clear_commands();
    }
}
BENCHMARK(BM_ScannerWriteChanges)->Arg(1)->Arg(37)->Arg(500)->Iterations(3);

}  // namespace
