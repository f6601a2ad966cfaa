/*
 * Plays the scanner's end of a serial line on a pseudo-terminal, with one thread that reads,
 * answers and paces. Bytes are gathered up to a carriage return, then each command is logged,
 * matched against the faults and, unless one of them replaces the answer, run on the channel
 * memory. One mutex guards the memory, log, program mode, path and fault list, which the owner's
 * calls share with that thread. A byte in the wake pipe ends the thread, and it must be joined
 * before the descriptors are closed or opened anew.
 */
#include "tools/virtual_scanner/virtual_scanner.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vscan {

namespace {

// Keeps empty fields: "a,,b" gives three. Even an empty command gives one empty field, so callers
// may read f[0] unchecked.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t comma = s.find(',', start);
        out.push_back(s.substr(start, comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

// The limit of four characters keeps strtol far from overflow. Leading zeros pass, so "007" counts
// as 7. `v` is written only on success.
bool is_number(const std::string& s, long low, long high, long* v = nullptr) {
    if (s.empty() || s.size() > 4) return false;
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || n < low || n > high) return false;
    if (v) *v = n;
    return true;
}

// Receivable: 25-54, 108-174, 225-380, 400-512 MHz, in units of 100 Hz.
bool receivable(const std::string& frq) {
    // Exactly eight digits, so 25 MHz must come as "00250000". The "00000000" of an empty channel
    // is outside the bands, so a set cannot store it; DCH brings it back.
    if (frq.size() != 8 || frq.find_first_not_of("0123456789") != std::string::npos) return false;
    const long f = std::strtol(frq.c_str(), nullptr, 10);
    return (f >= 250000 && f <= 540000) || (f >= 1080000 && f <= 1740000) ||
           (f >= 2250000 && f <= 3800000) || (f >= 4000000 && f <= 5120000);
}

bool good_tone(const std::string& s) {
    long v = 0;
    if (!is_number(s, 0, 255, &v)) return false;
    return v == 0 || (v >= 64 && v <= 113) || v == 127 || (v >= 128 && v <= 231) || v == 240;
}

// An empty name passes. Bytes above 0x7E fail whether char is signed or not.
bool good_name(const std::string& s) {
    if (s.size() > 16) return false;
    return std::ranges::all_of(s, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// A CIN with an index alone, or with nothing, counts as a read; a third field makes it a set, even
// if its values are later refused.
std::string kind_of(const std::vector<std::string>& f) {
    if (f[0] == "CIN") return f.size() > 2 ? "CIN=" : "CIN?";
    return f[0];
}

// Without raw mode the terminal would echo the scanner's own answers back to it as commands and
// turn their carriage returns into newlines.
void make_raw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

// Continues after short writes and interrupted calls; on another error the rest is dropped
// silently.
void write_all(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

}  // namespace

// "CIN=:hangup:12" gives kind "CIN=", action hangup, after 12 and times 1, the default. A count
// that is no number becomes 0. `*f` is left untouched on failure.
bool parse_fault(const std::string& text, Fault* f) {
    const size_t a = text.find(':');
    if (a == std::string::npos) return false;
    Fault r;
    r.kind = text.substr(0, a);
    std::string rest = text.substr(a + 1);
    const size_t b = rest.find(':');
    const std::string action = rest.substr(0, b);
    // Must keep the order of the Action enum, since the index found is cast to it.
    const char* const names[] = {"err", "ng", "silent", "garble", "store_other", "hangup"};
    bool found = false;
    for (int i = 0; i < 6; ++i)
        if (action == names[i]) {
            r.action = Action(i);
            found = true;
        }
    if (!found) return false;
    if (b != std::string::npos) {
        rest = rest.substr(b + 1);
        const size_t c = rest.find(':');
        r.after = std::atoi(rest.substr(0, c).c_str());
        if (c != std::string::npos) r.times = std::atoi(rest.substr(c + 1).c_str());
    }
    *f = r;
    return true;
}

VirtualScanner::VirtualScanner(Knobs knobs) : knobs_(std::move(knobs)) {
    start();
}

VirtualScanner::~VirtualScanner() {
    stop();
}

void VirtualScanner::start() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("no pty name");
    // Held open so that the line stays up between two programs' sessions.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) throw std::runtime_error("pty side cannot be opened");
    make_raw(slave_);
    if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    {
        std::lock_guard<std::mutex> lock(mu_);
        path_ = name;
    }
    // Cleared before the thread starts; after a hangup fault the new thread would otherwise leave
    // its loop at once.
    hung_up_ = false;
    thread_ = std::thread([this] { serve(); });
}

// May be called repeatedly, as by unplug() and then the destructor: a joined thread and
// descriptors at -1 are skipped. The join comes first because the thread still uses the
// descriptors.
void VirtualScanner::stop() {
    if (thread_.joinable()) {
        write_all(wake_[1], "x");
        thread_.join();
    }
    for (int* fd : {&master_, &slave_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void VirtualScanner::unplug() {
    stop();
}

// Only program mode is reset. Channels, the command log and the counts of the faults carry over to
// the new line.
void VirtualScanner::replug() {
    stop();
    {
        std::lock_guard<std::mutex> lock(mu_);
        program_ = false;
    }
    start();
}

std::string VirtualScanner::path() const {
    std::lock_guard<std::mutex> lock(mu_);
    return path_;
}

std::string VirtualScanner::channel(int index) const {
    std::lock_guard<std::mutex> lock(mu_);
    // Indexes start at 1. With at(), 0 wraps to a huge value and throws like 501 does.
    const Slot& s = memory_.at(size_t(index - 1));
    return "CIN," + std::to_string(index) + "," + s.name + "," + s.freq + "," + s.mod + "," + s.tq +
           "," + s.dly + "," + s.lout + "," + s.pri;
}

void VirtualScanner::set_channel(int index, const Slot& slot) {
    std::lock_guard<std::mutex> lock(mu_);
    memory_.at(size_t(index - 1)) = slot;
}

std::vector<std::string> VirtualScanner::commands() const {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
}

void VirtualScanner::clear_commands() {
    std::lock_guard<std::mutex> lock(mu_);
    log_.clear();
}

bool VirtualScanner::in_program() const {
    std::lock_guard<std::mutex> lock(mu_);
    return program_;
}

void VirtualScanner::set_faults(std::vector<Fault> faults) {
    std::lock_guard<std::mutex> lock(mu_);
    knobs_.faults = std::move(faults);
}

void VirtualScanner::serve() {
    // Lives outside the loop because a command may arrive split over several reads.
    std::string line;
    while (!hung_up_) {
        pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) return;
        // Tested before the input, so a stop wins over commands still unread.
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) {
            // Nobody on the other side just now: wait for the next program.
            if (p[0].revents) poll(p + 1, 1, 5);
            continue;
        }
        char buf[256];
        const ssize_t n = read(master_, buf, sizeof buf);
        for (ssize_t i = 0; i < n && !hung_up_; ++i) {
            // Only a carriage return ends a command. After "\r\n" the newline becomes the first
            // byte of the next command, which then gets ERR.
            if (buf[i] != '\r') {
                line += buf[i];
                continue;
            }
            take(line);
            line.clear();
        }
    }
}

void VirtualScanner::take(const std::string& cmd) {
    Action fault = Action::err;
    const std::string reply = answer(cmd, &fault);
    // Silence and hangup both come back as an empty reply; the action tells them apart. Setting
    // the descriptors to -1 keeps stop() from closing them a second time.
    if (reply.empty() && fault == Action::hangup) {
        close(master_);
        close(slave_);
        master_ = slave_ = -1;
        hung_up_ = true;
        return;
    }
    if (reply.empty()) return;  // silence
    if (knobs_.baud > 0) {
        // Ten bits a byte, the command's bytes and the answer's.
        const auto bits = (cmd.size() + 1 + reply.size() + 1) * 10;
        // The lock is already released, so other callers are not held up. "MDL" answered by
        // "MDL,BC125AT" at 9600 baud is (3+1+11+1)*10 = 160 bits, a pause of 16666 microseconds.
        std::this_thread::sleep_for(
            std::chrono::microseconds(bits * 1000000 / size_t(knobs_.baud)));
    }
    write_all(master_, reply + "\r");
}

// Needs mu_ held, also while the returned pointer is used, since set_faults() replaces the list.
// With after 2 and times 1, the third match is hit. The search ends at the first hit, so faults
// further down don't count that command.
Fault* VirtualScanner::fault_for(const std::string& kind) {
    for (Fault& f : knobs_.faults) {
        if (f.kind != kind && f.kind != "*") continue;
        ++f.seen;
        if (f.seen > f.after && (f.times < 0 || f.seen <= f.after + f.times)) return &f;
    }
    return nullptr;
}

std::string VirtualScanner::answer(const std::string& cmd, Action* fault) {
    std::lock_guard<std::mutex> lock(mu_);
    *fault = Action::err;
    // Logged before the faults are looked up, so commands that get silence or a hangup are
    // recorded too.
    log_.push_back(cmd);
    const std::vector<std::string> f = split(cmd);
    const std::string kind = kind_of(f);
    if (Fault* hit = fault_for(kind)) {
        *fault = hit->action;
        switch (hit->action) {
            case Action::err:
                return "ERR";
            case Action::ng:
                return "NG";
            case Action::silent:
            case Action::hangup:
                return "";
            case Action::garble:
                return "C\x01N,#\xfe";
            // Goes on to normal handling; only a CIN set that is accepted turns out differently.
            case Action::store_other:
                break;
        }
    }
    if (f.size() == 1 && cmd == "MDL") return "MDL," + knobs_.model;
    if (f.size() == 1 && cmd == "VER") return "VER," + knobs_.version;
    if (f.size() == 1 && cmd == "PRG") {
        program_ = true;
        return "PRG,OK";
    }
    if (f.size() == 1 && cmd == "EPG") {
        program_ = false;
        return "EPG,OK";
    }
    if (f[0] == "CIN" || f[0] == "DCH") {
        // Comes before the fields are checked, so even a malformed CIN gets NG outside program
        // mode.
        if (!program_) return "NG";
        return answer_cin(f, *fault == Action::store_other);
    }
    return "ERR";
}

std::string VirtualScanner::answer_cin(const std::vector<std::string>& f, bool store_other) {
    long i = 0;
    if (f.size() < 2 || !is_number(f[1], 1, 500, &i)) return "ERR";
    // The range check above makes the unchecked index fit: 1 to 500 become 0 to 499.
    Slot& slot = memory_[size_t(i - 1)];
    if (f[0] == "DCH") {
        if (f.size() != 2) return "ERR";
        slot = Slot{};
        return "DCH,OK";
    }
    if (f.size() == 2) {
        return "CIN," + f[1] + "," + slot.name + "," + slot.freq + "," + slot.mod + "," + slot.tq +
               "," + slot.dly + "," + slot.lout + "," + slot.pri;
    }
    // The field count is tested first, which makes f[2] to f[8] exist. Nothing is stored until all
    // fields pass, so a refused set leaves the channel as it was.
    const bool ok = f.size() == 9 && good_name(f[2]) && receivable(f[3]) &&
                    (f[4] == "AUTO" || f[4] == "AM" || f[4] == "FM" || f[4] == "NFM") &&
                    good_tone(f[5]) && (f[6] == "-10" || f[6] == "-5" || is_number(f[6], 0, 5)) &&
                    (f[7] == "0" || f[7] == "1") && (f[8] == "0" || f[8] == "1");
    if (!ok) return "ERR";
    slot = Slot{f[2], f[3], f[4], f[5], f[6], f[7], f[8]};
    if (store_other) {
        // One unit more, as a scanner with a bad memory cell might keep it.
        char other[32];
        // "01465200" is kept as "01465201" although the answer is CIN,OK, so only reading the
        // channel back shows the difference.
        std::snprintf(other, sizeof other, "%08ld", std::strtol(f[3].c_str(), nullptr, 10) + 1);
        slot.freq = other;
    }
    return "CIN,OK";
}

}  // namespace vscan
