// A BC125AT played on a pseudo-terminal, for the tests and the demo: it
// answers the scanner's PC protocol (MDL, VER, PRG/EPG, CIN, DCH, with its
// ERR and NG rules and its bands), keeps 500 channels, can pace its answers
// at a baud rate, and has knobs for the faults a real line shows: ERR, NG,
// silence, garbled answers, a channel stored wrong, and the cable pulled.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vscan {

// What a fault does to the command it hits.
enum class Action {
    err,          // answers ERR
    ng,           // answers NG
    silent,       // answers nothing
    garble,       // answers bytes that are no answer
    store_other,  // a CIN set stores another frequency and answers CIN,OK
    hangup,       // the cable pulled: the line goes away before answering
};

// A fault hits commands of `kind` (MDL, VER, PRG, EPG, DCH, "CIN?" for a
// read, "CIN=" for a set, "*" for any): it lets the first `after` of them
// pass, then hits `times` of them (-1: all that follow).
struct Fault {
    std::string kind;
    Action action = Action::err;
    int after = 0;
    int times = 1;
    int seen = 0;  // counted as commands come
};

// "CIN=:hangup:12" and the like, as the program's --fault takes them; false
// when it is none.
bool parse_fault(const std::string& text, Fault* f);

// One channel's fields as the scanner stores and answers them.
struct Slot {
    std::string name, freq = "00000000", mod = "AUTO", tq = "0", dly = "2", lout = "0", pri = "0";
};

struct Knobs {
    std::string model = "BC125AT";
    std::string version = "Version 1.06.06";
    int baud = 0;  // 0: answers at once; else paced as the bytes take on the wire
    std::vector<Fault> faults;
};

class VirtualScanner {
  public:
    explicit VirtualScanner(Knobs knobs = {});
    ~VirtualScanner();
    VirtualScanner(const VirtualScanner&) = delete;
    VirtualScanner& operator=(const VirtualScanner&) = delete;

    // The device to open (the pseudo-terminal's other side).
    std::string path() const;

    // The channel as CIN answers it: "CIN,i,NAME,FRQ,MOD,TQ,DLY,LOUT,PRI".
    std::string channel(int index) const;
    void set_channel(int index, const Slot& slot);
    std::vector<std::string> commands() const;  // every command received, in order
    void clear_commands();
    bool in_program() const;
    void set_faults(std::vector<Fault> faults);

    // The cable pulled: the line goes away. replug() gives a new line (a new
    // path) to the same memory.
    void unplug();
    void replug();

  private:
    void start();
    void stop();
    void serve();
    void take(const std::string& cmd);
    std::string answer(const std::string& cmd, Action* fault);
    std::string answer_cin(const std::vector<std::string>& f, bool store_other);
    Fault* fault_for(const std::string& kind);

    Knobs knobs_;
    mutable std::mutex mu_;
    std::array<Slot, 500> memory_{};
    std::vector<std::string> log_;
    bool program_ = false;
    int master_ = -1, slave_ = -1, wake_[2] = {-1, -1};
    std::string path_;
    std::thread thread_;
    std::atomic<bool> hung_up_{false};
};

}  // namespace vscan
