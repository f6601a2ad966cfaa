/*
 * Talks to the scanner one command at a time and reports failures as an Outcome. command() makes a
 * single exchange and turns transport trouble and ERR or NG answers into faults; its callers here
 * repeat a command once when an answer arrives but does not fit, and pass a fault on at once.
 * connect() has to succeed first, since it opens the port, and enter_program() comes before the
 * channel calls. The in_program flag in Link then decides whether EPG is still owed, in
 * leave_program() or in the destructor.
 */
#include "share/scanner/link.h"

#include <algorithm>

#include "base/printable.h"
#include "platform/serial/discover.h"

namespace scanner {

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
    // The size test comes first because the subtraction is unsigned: "OK" against ",ERR" would
    // give 2 - 4, wrap to a huge position and make compare throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

Outcome failed(Fault f, const std::string& cmd, const std::string& detail = "") {
    return Outcome{f, cmd, detail};
}

// A command whose one good answer is known ("PRG,OK"): a garbled answer is
// asked for once more, as line noise would give one.
Outcome expect(Link& link, const std::string& cmd, const std::string& good) {
    std::string answer;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Outcome o = command(link, cmd, &answer); !o) return o;
        if (answer == good) return {};
    }
    return failed(Fault::garbled, cmd, answer);
}

// The model's name as it may appear in a file name and on the terminal.
bool plain_model(const std::string& m) {
    // Takes 1 to 32 ASCII letters, digits, '-' or '_'. Slashes, dots and control bytes are
    // refused, so the name cannot add a directory to a path or send a terminal escape.
    if (m.empty() || m.size() > 32) return false;
    return std::ranges::all_of(m, [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
               ch == '-' || ch == '_';
    });
}

Outcome open_device(const Device& device, Link* link) {
    std::string path = device.path;
    int baud = serial::kScannerBaud;
    if (path == "auto") {
        const auto found = serial::discover();
        if (!found)
            return failed(Fault::open, "",
                          "no scanner found: check the USB cable and that the scanner is "
                          "switched on (BC125AT, UBC125XLT, UBC126AT or SR30C)");
        path = found->path;
        baud = found->baud;
    } else {
        baud = serial::baud_for_path(path);
    }
    const serial::OpenResult r = serial::open_port(path, baud, &link->port);
    if (r.error != serial::OpenError::none)
        return failed(Fault::open, "",
                      printable(path) + ": " + r.reason + "; " + serial::advice(r.error));
    link->port.timeout_ms = device.timeout_ms;
    return {};
}

}  // namespace

std::string describe(const Outcome& o) {
    const std::string cmd = printable(o.command);
    switch (o.fault) {
        case Fault::none:
            return "done";
        case Fault::open:
            return o.detail;
        case Fault::timeout:
            return "no answer from the scanner to " + cmd +
                   " (check the cable and that the scanner is switched on)";
        case Fault::lost:
            return "the scanner went away during " + cmd + " (unplugged?)";
        case Fault::err:
            return "the scanner answered ERR to " + cmd;
        case Fault::ng:
            return "the scanner answered NG to " + cmd;
        case Fault::garbled:
            return "the scanner's answer to " + cmd + " was not understood: \"" +
                   printable(o.detail) + "\"";
        case Fault::stopped:
            return "stopped";
        case Fault::mismatch:
            return o.detail;
    }
    return "";
}

Link::~Link() {
    // The port is a member, so it still exists while this body runs. The outcome is dropped, as a
    // destructor cannot return it.
    if (port.fd >= 0 && in_program) leave_program(*this);
}

bool stop_asked(const Link& link) {
    // Relaxed order is enough because the flag is only polled and publishes no other data; a link
    // without a flag is never stopped.
    return link.stop && link.stop->load(std::memory_order_relaxed);
}

Outcome connect(const Device& device, Link* link) {
    if (Outcome o = open_device(device, link); !o) return o;
    std::string answer;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Outcome o = command(*link, "MDL", &answer); !o) return o;
        // "MDL,BC125AT" gives the model "BC125AT"; a bare "MDL," leaves an empty name, which
        // plain_model() refuses, so the question is repeated once.
        if (answer.rfind("MDL,", 0) == 0 && plain_model(answer.substr(4))) {
            link->model = answer.substr(4);
            return {};
        }
    }
    return failed(Fault::garbled, "MDL", answer);
}

Outcome command(Link& link, const std::string& cmd, std::string* answer) {
    switch (serial::exchange(link.port, cmd, answer)) {
        case serial::IoStatus::ok:
            break;
        case serial::IoStatus::lost:
            return failed(Fault::lost, cmd);
        case serial::IoStatus::timeout:
            return failed(Fault::timeout, cmd);
        case serial::IoStatus::overlong:
            return failed(Fault::garbled, cmd, "(a line without end)");
    }
    // Matches the bare word or a last field, so "CIN,ERR" is a fault while "ERROR" passes through
    // to the caller's own check.
    if (*answer == "ERR" || ends_with(*answer, ",ERR")) return failed(Fault::err, cmd, *answer);
    if (*answer == "NG" || ends_with(*answer, ",NG")) return failed(Fault::ng, cmd, *answer);
    return {};
}

Outcome enter_program(Link& link) {
    // Marked first: a PRG whose answer is lost may still have been taken.
    link.in_program = true;
    return expect(link, "PRG", "PRG,OK");
}

Outcome leave_program(Link& link) {
    if (!link.in_program) return {};
    Outcome o = expect(link, "EPG", "EPG,OK");
    // Cleared even when EPG failed, so the destructor does not send it again.
    link.in_program = false;
    return o;
}

Outcome read_channel(Link& link, int index, Channel* c) {
    const std::string cmd = read_command(index);
    std::string answer;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Outcome o = command(link, cmd, &answer); !o) return o;
        if (parse_channel(answer, index, c)) return {};
    }
    return failed(Fault::garbled, cmd, answer);
}

Outcome set_channel(Link& link, const Channel& c) {
    // A repeat after a garbled answer sends the identical string, so a write that had already
    // taken effect stores the same values again.
    return expect(link, set_command(c), "CIN,OK");
}

Outcome clear_channel(Link& link, int index) {
    return expect(link, clear_command(index), "DCH,OK");
}

}  // namespace scanner
