/*
 * Turns the pages file into a PageList and looks up heard tones and calls in it. read_pages loads
 * the text and hands it to parse_pages, which sorts each line into a two-tone page or a five-tone
 * call by its second field. The match functions return pointers into the caller's list, so these
 * hold only while that list lives unchanged.
 */
#include "decode/pages.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "base/printable.h"
#include "base/safe_open.h"
#include "decode/selcall.h"

namespace decode {

namespace {

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool to_hz(const std::string& field, double& hz) {
    std::string t = trim(field);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    hz = std::strtod(t.c_str(), &end);
    // The whole field must be a number: "440 Hz" stops strtod at the space and fails. errno
    // catches "1e999", and isfinite catches "inf" and "nan", which strtod accepts.
    return errno == 0 && *end == '\0' && std::isfinite(hz) && hz > 0;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// A call as the decoder gives it: five of 0-9, A-D and F (E, the repeat
// tone, never stands in a call shown).
bool is_call(const std::string& s) {
    return s.size() == 5 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F' && c != 'E');
           });
}

bool zvei_digits(const std::string& system) {
    return system == "ZVEI1" || system == "ZVEI2" || system == "ZVEI3";
}

}  // namespace

bool parse_pages(const std::string& text, const std::string& where, PageList& out,
                 std::string& err) {
    std::istringstream in(text);
    std::string line;
    PageList list;
    // Skipped lines are counted too, so n is the line's number in the file.
    for (int n = 1; std::getline(in, line); ++n) {
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        auto fail = [&](const std::string& why) {
            err = where + ":" + std::to_string(n) + ": " + why;
            return false;
        };
        size_t c1 = t.find(','), c2 = c1 == std::string::npos ? c1 : t.find(',', c1 + 1);
        if (c2 == std::string::npos || t.find(',', c2 + 1) != std::string::npos)
            return fail("expected NAME,A_HZ,B_HZ");
        Page p;
        p.name = trim(t.substr(0, c1));
        if (p.name.empty()) return fail("the page has no name");
        // A known system's name in place of tone A: a five-tone call.
        if (const std::string sys = upper(trim(t.substr(c1 + 1, c2 - c1 - 1)));
            find_selcall_system(sys)) {
            // A misspelt system never gets here: it is tried as tone A below and fails as a
            // frequency.
            const std::string call = upper(trim(t.substr(c2 + 1)));
            if (!is_call(call))
                return fail("a call is five of 0-9, A-D and F, a repeat written as its digit");
            list.calls.push_back({std::move(p.name), sys, call});
            continue;
        }
        if (!to_hz(t.substr(c1 + 1, c2 - c1 - 1), p.a_hz) || !to_hz(t.substr(c2 + 1), p.b_hz))
            return fail("a tone must be a frequency in Hz above 0");
        list.pages.push_back(std::move(p));
    }
    // The caller's list is replaced only once every line has parsed; a failure leaves it as it
    // was.
    out = std::move(list);
    return true;
}

bool read_pages(const std::string& path, PageList& out, std::string& err) {
    std::string text, why;
    if (!read_input(path, kMaxPagesBytes, text, why)) {
        err = printable(path) + ": " + why;
        return false;
    }
    return parse_pages(text, printable(path), out, err);
}

const Page* match_page(const PageList& list, double a_hz, double b_hz) {
    const Page* best = nullptr;
    double best_err = 0;
    for (const Page& p : list.pages) {
        // The worse tone decides. For a page at 1000 and 1500 Hz, hearing 1010 and 1530 gives 0.01
        // and 0.02, so 0.02 exceeds the tolerance and the page is refused. Parsed tones are above
        // 0, which keeps the division sound.
        double e = std::max(std::fabs(a_hz - p.a_hz) / p.a_hz, std::fabs(b_hz - p.b_hz) / p.b_hz);
        if (e <= kPageTolerance && (!best || e < best_err)) {
            best = &p;
            best_err = e;
        }
    }
    return best;
}

const NamedCall* match_call(const PageList& list, const std::string& system,
                            const std::string& call) {
    // The first fitting line in file order wins, even if a later one names the exact system.
    for (const NamedCall& c : list.calls)
        if (c.call == call &&
            (c.system == system || (zvei_digits(c.system) && zvei_digits(system))))
            return &c;
    return nullptr;
}

}  // namespace decode
