// The pages file: the two-tone pages a listener knows by name, one per line
// as NAME,A_HZ,B_HZ, and the five-tone calls, NAME,SYSTEM,CALL ("Station
// 3,ZVEI1,12345"); blank lines and lines starting with '#' are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace decode {

struct Page {
    std::string name;
    double a_hz = 0, b_hz = 0;
};

// A five-tone call by name: its system ("ZVEI1") and its five digits and
// letters, a repeat written as the digit it repeats.
struct NamedCall {
    std::string name, system, call;
};

struct PageList {
    std::vector<Page> pages;
    std::vector<NamedCall> calls;
};

// A pages file of thousands of pages is far below this.
constexpr uint64_t kMaxPagesBytes = uint64_t(1) << 20;

// Reads `path`, a regular file of at most kMaxPagesBytes, into `out`; false
// with `err` set to "FILE:LINE: reason" (or "FILE: reason" when the file
// cannot be read), FILE made printable.
bool read_pages(const std::string& path, PageList& out, std::string& err);
// The same on text already read; `where` names it in messages.
bool parse_pages(const std::string& text, const std::string& where, PageList& out,
                 std::string& err);

// How close a page must be: each tone within 1.5 % of the listed one.
constexpr double kPageTolerance = 0.015;

// The listed page both tones match, the closest one when several do; null
// when none does.
const Page* match_page(const PageList& list, double a_hz, double b_hz);

// The listed call `call` of `system`, null when none is. ZVEI1, ZVEI2 and
// ZVEI3 send the digits on the same tones, so a line of one of them names
// the call heard in another.
const NamedCall* match_call(const PageList& list, const std::string& system,
                            const std::string& call);

}  // namespace decode
