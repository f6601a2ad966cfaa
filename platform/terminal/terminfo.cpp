/*
 * Looks up capabilities through the curses library, whose calls work on one process-wide current
 * terminal. A look-up makes its own description current, asks, and puts the previous one back
 * before it returns, so an early return between the two swaps would leave the wrong one current.
 * That global is shared, with no lock here. String values lose their delays on the way out and can
 * then have parameters filled in.
 */
#include "platform/terminal/terminfo.h"

#include <term.h>

namespace terminfo {

Description::~Description() {
    // If this description is itself the current terminal, it must not be put back: it has just
    // been freed.
    if (term_ != nullptr) {
        TERMINAL* saved = set_curterm(static_cast<TERMINAL*>(term_));
        del_curterm(static_cast<TERMINAL*>(term_));
        if (saved != term_) set_curterm(saved);
    }
}

bool Description::open(const char* name) {
    if (term_ != nullptr || name == nullptr || *name == '\0') return false;
    TERMINAL* saved = cur_term;
    // With somewhere to store the error, setupterm returns on failure instead of ending the
    // process.
    int err = 0;
    // No file descriptor: the window size is read elsewhere.
    if (setupterm(name, -1, &err) != 0) {
        set_curterm(saved);
        return false;
    }
    term_ = cur_term;
    set_curterm(saved);
    return true;
}

std::string Description::str(const char* cap) const {
    if (term_ == nullptr) return {};
    TERMINAL* saved = set_curterm(static_cast<TERMINAL*>(term_));
    char* s = tigetstr(cap);
    // tigetstr gives null for an absent capability and -1 for a name that is no string capability;
    // both become empty.
    std::string value = (s == nullptr || s == reinterpret_cast<char*>(-1)) ? "" : strip_padding(s);
    set_curterm(saved);
    return value;
}

int Description::num(const char* cap) const {
    if (term_ == nullptr) return -1;
    TERMINAL* saved = set_curterm(static_cast<TERMINAL*>(term_));
    int value = tigetnum(cap);
    set_curterm(saved);
    return value < 0 ? -1 : value;
}

bool Description::flag(const char* cap) const {
    if (term_ == nullptr) return false;
    TERMINAL* saved = set_curterm(static_cast<TERMINAL*>(term_));
    int value = tigetflag(cap);
    set_curterm(saved);
    return value == 1;
}

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// The length of the delay "$<...>" at the start of `s`, or 0 when there is
// none: digits with at most one decimal point, then '*' (per line) and '/'
// (mandatory) in any order, then '>'.
size_t delay_length(std::string_view s) {
    if (s.size() < 4 || s[0] != '$' || s[1] != '<') return 0;
    size_t i = 2, digits = 0;
    while (i < s.size() && digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && digit(s[i])) ++i, ++digits;
    }
    while (i < s.size() && (s[i] == '*' || s[i] == '/')) ++i;
    // For "$<2.5*>" digits is 2 and i stops on the '>' at index 6, so the length is 7; "$<.>" has
    // no digit and gives 0.
    return digits > 0 && i < s.size() && s[i] == '>' ? i + 1 : 0;
}

}  // namespace

std::string strip_padding(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t delay = delay_length(s.substr(i));
        if (delay > 0) {
            i += delay;
        } else {
            out += s[i++];
        }
    }
    return out;
}

std::string tparm(const std::string& fmt, int p1, int p2) {
    if (fmt.empty()) return {};
    // tiparm's result lies in a buffer the library uses again, so it is copied at once.
    char* s = tiparm(fmt.c_str(), p1, p2);
    return s ? std::string(s) : std::string();
}

}  // namespace terminfo
