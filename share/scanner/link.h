// A conversation with the scanner over its serial line: one command, one
// answer, every answer checked; program mode entered for the memory commands
// and always left again.
#pragma once

#include <atomic>
#include <string>

#include "platform/serial/serial_port.h"
#include "share/scanner/channel.h"

namespace scanner {

enum class Fault {
    none,
    open,      // the device could not be opened
    timeout,   // no answer, twice
    lost,      // the device went away
    err,       // ERR: the scanner took the command or a value as malformed
    ng,        // NG: not allowed now
    garbled,   // an answer that is none of the scanner's
    stopped,   // asked to stop (ESC, a signal) between two channels
    mismatch,  // a channel read back other than it was written
};

struct Outcome {
    Fault fault = Fault::none;
    std::string command;  // the command that failed
    std::string detail;   // the answer, or the open error's advice
    explicit operator bool() const { return fault == Fault::none; }
};

// One line saying what went wrong; the scanner's words through printable().
std::string describe(const Outcome& o);

struct Link {
    serial::Port port;
    std::string model;        // from MDL, printable
    bool in_program = false;  // PRG sent and no EPG since
    // Set (by a signal handler, or ESC) to stop between two channels.
    const std::atomic<bool>* stop = nullptr;

    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link();  // leaves program mode when it was entered
};

struct Device {
    std::string path;  // a device path or "auto"
    int timeout_ms = 1000;
};

// Opens the device (finding it when "auto") at the model's rate, exclusively,
// and asks the model (MDL).
Outcome connect(const Device& device, Link* link);

// One command and its answer, an ERR or NG answer made a fault.
Outcome command(Link& link, const std::string& cmd, std::string* answer);

Outcome enter_program(Link& link);  // PRG
Outcome leave_program(Link& link);  // EPG, when PRG was sent

Outcome read_channel(Link& link, int index, Channel* c);
Outcome set_channel(Link& link, const Channel& c);
Outcome clear_channel(Link& link, int index);

// True when the stop flag is up.
bool stop_asked(const Link& link);

}  // namespace scanner
