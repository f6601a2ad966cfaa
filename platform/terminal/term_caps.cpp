/*
 * Turns the terminal's name and the user's environment into what the terminal layer draws and
 * reads with. choose_terminal settles the description and the mouse protocol, and its entry goes
 * to load_caps, which reads the strings and then formats each colour pair in advance so that
 * drawing a cell only appends bytes. load_caps sets the mouse from the description alone, so its
 * caller puts the chosen protocol over it. The locale's character set is worked out separately, by
 * user_charset.
 */
#include "platform/terminal/term_caps.h"

#include <langinfo.h>
#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/printable.h"
#include "platform/terminal/terminfo.h"

namespace term {

namespace {

// The PC colour numbers in ANSI order (PC 1 is blue, ANSI 1 red).
constexpr int ANSI_OF_PC[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// XM is asked first: 1006 anywhere in it means SGR reports. Otherwise the start of kmous decides,
// and a description with neither gets no mouse at all.
MouseProtocol protocol_of(const terminfo::Description& d) {
    std::string xm = d.str("XM");
    if (xm.find("1006") != std::string::npos) return MouseProtocol::SGR;
    std::string kmous = d.str("kmous");
    if (kmous.rfind("\x1b[<", 0) == 0) return MouseProtocol::SGR;
    if (kmous.rfind("\x1b[M", 0) == 0) return MouseProtocol::X10;
    return MouseProtocol::None;
}

// Families of terminals that speak the xterm protocols (SGR mouse reports,
// 256 colours, the alternate screen) whose descriptions servers often lack.
// A family name matches itself and itself followed by '-', '.', '+' or a
// digit: "st" takes st-256color but not stupid.
bool xterm_like(const std::string& name) {
    static const char* const FAMILIES[] = {"xterm",   "kitty",   "foot",   "wezterm", "alacritty",
                                           "ghostty", "contour", "rxvt",   "st",      "vte",
                                           "gnome",   "konsole", "screen", "tmux"};
    return std::ranges::any_of(FAMILIES, [&](const char* f) {
        const size_t n = std::strlen(f);
        if (name.compare(0, n, f) != 0) return false;
        if (name.size() == n) return true;
        // The name is longer than the family here, since an equal length returned above, so this
        // index is in range.
        const char next = name[n];
        if (std::strchr("-.+", next) || (next >= '0' && next <= '9')) return true;
        return std::strcmp(f, "xterm") == 0;  // xtermc, xterms...
    });
}

bool has_description(const char* name) {
    terminfo::Description d;
    return d.open(name);
}

}  // namespace

TerminalChoice choose_terminal(const char* term_name, const char* mouse_setting) {
    TerminalChoice c;
    const std::string name = term_name ? term_name : "";
    terminfo::Description d;
    // A description found under the terminal's own name wins over the family rules. A name that is
    // neither found nor of a known family leaves the entry empty, the mouse off and no note.
    if (!name.empty() && d.open(name.c_str())) {
        c.entry = name;
        c.mouse = protocol_of(d);
    } else if (xterm_like(name)) {
        // Tried in order, nearest relative first. For a tmux name: tmux-256color, tmux,
        // screen-256color, screen, xterm-256color, xterm. If none is installed the entry stays
        // empty and load_caps falls back on its ANSI forms.
        std::vector<const char*> bases;
        if (name.rfind("tmux", 0) == 0) bases = {"tmux-256color", "tmux"};
        if (name.rfind("screen", 0) == 0 || name.rfind("tmux", 0) == 0) {
            bases.push_back("screen-256color");
            bases.push_back("screen");
        }
        bases.push_back("xterm-256color");
        bases.push_back("xterm");
        for (const char* b : bases) {
            if (has_description(b)) {
                c.entry = b;
                break;
            }
        }
        c.mouse = MouseProtocol::SGR;
        c.note = "tonegrid: no terminal description for TERM=" + printable(name) + "; used " +
                 (c.entry.empty() ? std::string("ANSI defaults") : c.entry) +
                 " with SGR mouse reports\n";
    }
    // The setting is applied last, so it overrides both branches above. Unset and empty are alike:
    // no change and no note.
    const std::string setting = mouse_setting ? mouse_setting : "";
    std::string lower;
    for (char ch : setting)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == "sgr") {
        c.mouse = MouseProtocol::SGR;
    } else if (lower == "x10") {
        c.mouse = MouseProtocol::X10;
    } else if (lower == "none") {
        c.mouse = MouseProtocol::None;
    } else if (!lower.empty()) {
        // Appended, so that a note about a missing description is kept; the mouse choice made
        // above stands.
        c.note += "tonegrid: TONEGRID_MOUSE=" + printable(setting) +
                  " not understood (sgr, x10 or none); ignored\n";
    }
    return c;
}

MouseProtocol mouse_protocol() {
    return choose_terminal(std::getenv("TERM"), std::getenv("TONEGRID_MOUSE")).mouse;
}

namespace {

// The strings and flags taken from the description as they are.
void read_strings(const terminfo::Description& d, Caps& c) {
    static const std::pair<const char*, std::string Caps::*> STRINGS[] = {
        {"smcup", &Caps::smcup}, {"rmcup", &Caps::rmcup}, {"civis", &Caps::civis},
        {"cnorm", &Caps::cnorm}, {"sgr0", &Caps::sgr0},   {"clear", &Caps::clear},
        {"cup", &Caps::cup},     {"smacs", &Caps::smacs}, {"rmacs", &Caps::rmacs},
        {"enacs", &Caps::enacs}, {"acsc", &Caps::acsc},   {"cuf", &Caps::cuf},
        {"cuf1", &Caps::cuf1}};
    for (const auto& [cap, field] : STRINGS) c.*field = d.str(cap);
    c.mouse = protocol_of(d);
    // With am alone the cursor wraps as soon as the last column is written, which scrolls at the
    // bottom right; xenl holds that wrap back.
    c.skip_last_cell = d.flag("am") && !d.flag("xenl");
}

// The colour strings of a description, as load_caps combines them.
struct Palette {
    int colors;
    std::string setaf, setab, bold, rev;
    bool colour;
    // Colour needs at least 8 colours and both setting strings; otherwise pairs are told apart by
    // bold and reverse only.
    explicit Palette(const terminfo::Description& d)
        : colors(d.num("colors")),
          setaf(d.str("setaf")),
          setab(d.str("setab")),
          bold(d.str("bold")),
          rev(d.str("rev")),
          colour(colors >= 8 && !setaf.empty() && !setab.empty()) {}
};

// One colour set alone, keeping the other.
void single_colours(const Palette& p, Caps& c) {
    for (int fg = 0; fg < 16; ++fg) {
        int f = ANSI_OF_PC[fg];
        // PC 12 is ANSI 9 and becomes 1, the same string as PC 4. The renderer compares these
        // strings, so going from 4 to 12 sends only bold.
        if (c.bright_is_bold && f >= 8) f -= 8;
        c.fg_attr[fg] = terminfo::tparm(p.setaf, f);
    }
    for (int bg = 0; bg < 8; ++bg) c.bg_attr[bg] = terminfo::tparm(p.setab, ANSI_OF_PC[bg]);
}

// The full attribute string of the PC colour pair (fg, bg), from a reset.
std::string pair_attr(const Palette& p, const std::string& sgr0, int fg, int bg) {
    // Starting from the reset clears bold or reverse left by the pair before.
    std::string a = sgr0;
    if (p.colour) {
        int f = ANSI_OF_PC[fg];
        if (p.colors < 16 && f >= 8) {
            a += p.bold;  // bright foregrounds as bold where only 8 exist
            f -= 8;
        }
        a += terminfo::tparm(p.setaf, f);
        a += terminfo::tparm(p.setab, ANSI_OF_PC[bg]);
    } else {
        // Monochrome: bright text bold, light backgrounds reversed,
        // so that edit fields and the arrows still stand out.
        if (fg >= 8) a += p.bold;
        // Independent of the bold test: white (15) on background 7 gets both.
        if (bg == 2 || bg == 3 || bg == 6 || bg == 7) a += p.rev;
    }
    return a;
}

}  // namespace

Caps load_caps(const char* name) {
    Caps c;
    terminfo::Description d;
    const bool known = d.open(name);
    if (known) read_strings(d, c);
    // Without cursor addressing in the description, the ANSI forms are the
    // best guess there is.
    if (c.cup.empty()) c.cup = "\x1b[%i%p1%d;%p2%dH";
    if (c.clear.empty()) c.clear = "\x1b[H\x1b[2J";
    // A description that was found but has no sgr0 keeps it empty.
    if (c.sgr0.empty() && !known) c.sgr0 = "\x1b[m";

    const Palette p(d);
    c.colour = p.colour;
    // Must be set before single_colours, which reads it to fold the bright colours.
    c.bright_is_bold = p.colors < 16;
    c.bold = p.bold;
    if (p.colour) single_colours(p, c);
    // Comes after the sgr0 default, which each of these strings begins with.
    for (int fg = 0; fg < 16; ++fg)
        for (int bg = 0; bg < 8; ++bg) c.attr[fg][bg] = pair_attr(p, c.sgr0, fg, bg);
    return c;
}

namespace {

// A null pointer gives an empty string, so an unset variable counts as an empty one.
std::string lower_case(const char* s) {
    std::string out;
    for (; s != nullptr && *s; ++s)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
    return out;
}

}  // namespace

Charset user_charset() {
    Charset c;
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) {
        std::string name;
        // The first variable that is not empty decides, in the order the C library gives them.
        // With all three empty the result is not UTF-8.
        for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            name = lower_case(std::getenv(var));
            if (!name.empty()) break;
        }
        c.utf8 = name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
        return c;
    }
    const std::string codeset = lower_case(nl_langinfo_l(CODESET, loc));
    c.utf8 = codeset == "utf-8" || codeset == "utf8";
    if (!c.utf8) {
        // mbrtowc and iswprint follow the calling thread's locale, so it is switched for the loop
        // only.
        const locale_t before = uselocale(loc);
        for (int b = 0x80; b < 0x100; ++b) {
            const char byte = static_cast<char>(b);
            wchar_t wc = 0;
            mbstate_t state{};
            // A fresh state for each byte keeps a failed one from affecting the next. Any result
            // but 1 skips the byte, such as the lead byte of a multibyte character, and its entry
            // stays 0.
            if (mbrtowc(&wc, &byte, 1, &state) != 1 || !iswprint(static_cast<wint_t>(wc))) continue;
            const int cp = cp437::from_unicode(static_cast<char32_t>(wc));
            // Characters that map to plain ASCII are left at 0, and so ignored; 0x7F is let
            // through because the code page has a glyph there.
            if (cp >= 0x80 || cp == 0x7F)
                c.typed[static_cast<size_t>(b - 0x80)] = static_cast<uint8_t>(cp);
        }
        // Must precede freelocale: a locale still in use by the thread may not be freed.
        uselocale(before);
    }
    freelocale(loc);
    return c;
}

}  // namespace term
