// The scanner on the screen: with a scanner given (--scanner DEVICE or
// TONEGRID_SCANNER), F5 reads it into the table and F6 writes the table to
// it as --scanner-write does. The serial work runs on a thread of its own,
// so the spectrum and the clock keep running; the notes rows show its
// progress and outcome, and ESC stops it after the current channel.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "share/scanner/channel_files.h"
#include "share/scanner/transfer.h"
#include "share/table/scanner_file.h"

namespace scanner_keys {

enum class Job { none, read, write };
enum class Step { working, asking, done };
enum class Ask { none, replace_first, replace, write };

// What the serial thread and the main loop share; the mutex guards all but
// the atomics.
struct Shared {
    std::mutex mu;
    std::condition_variable answered;
    Step step = Step::done;
    int answer = -1;  // to the write question: 1 yes, 0 no
    std::string model;
    std::vector<scanner::Channel> channels;  // what a read got
    std::vector<scanner::Change> changes;    // what a write would change
    bool ok = false;
    std::string message;  // the outcome's line
    std::string backup;   // the path of the backup a write kept, or ""
    std::atomic<bool> stop{false};
    std::atomic<bool> writing{false};
    std::atomic<int> done{0}, total{0};
};

struct KeysState {
    std::string device;  // "" while the keys are off
    int timeout_ms = 1000;
    Job job = Job::none;
    Ask asking = Ask::none;
    // The table as it was when the replace question was answered yes, before
    // the read; a read that ends on a table edited since asks again.
    std::vector<channel_struct> confirmed_table;
    bool replace_confirmed = false;
    int drawn = -1;  // the progress last shown
    std::chrono::steady_clock::time_point outcome_until{};
    std::thread thread;
    Shared shared;

    KeysState() = default;
    KeysState(const KeysState&) = delete;
    KeysState& operator=(const KeysState&) = delete;
    // A fatal exit ends the program through exit(): a job still running is
    // stopped and waited for here, so the scanner leaves program mode.
    ~KeysState();
};

extern KeysState state;

// Turns the keys on for `device` (a path or "auto").
void enable(const std::string& device, int timeout_ms);
bool enabled();

// The main loop's key: F5, F6, the answer to a question, ESC while the
// scanner works. False when the key is not the scanner's.
bool take_key(unsigned char ch);

// Each pass: the progress drawn, a finished job's outcome shown and, for a
// read, put into the table.
void tick();

// At the end: a running job stopped after its channel and waited for, so
// that the scanner leaves program mode.
void shutdown();

}  // namespace scanner_keys
