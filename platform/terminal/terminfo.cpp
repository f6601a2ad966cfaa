#include "platform/terminal/terminfo.h"

#include <term.h>

namespace terminfo {

Description::~Description() {
    if (term_ != nullptr) {
        TERMINAL* saved = set_curterm(static_cast<TERMINAL*>(term_));
        del_curterm(static_cast<TERMINAL*>(term_));
        if (saved != term_) set_curterm(saved);
    }
}

bool Description::open(const char* name) {
    if (term_ != nullptr || name == nullptr || *name == '\0') return false;
    TERMINAL* saved = cur_term;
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
    std::string value = (s == nullptr || s == reinterpret_cast<char*>(-1)) ? "" : s;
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

std::string tparm(const std::string& fmt, int p1, int p2) {
    if (fmt.empty()) return {};
    char* s = tiparm(fmt.c_str(), p1, p2);
    return s ? std::string(s) : std::string();
}

}  // namespace terminfo
