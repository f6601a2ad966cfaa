#include "platform/terminal/render.h"

#include <algorithm>
#include <cstdio>

#include "base/cp437.h"
#include "platform/terminal/terminfo.h"

namespace term {

namespace {

constexpr int NEED_COLS = con::COLS;
constexpr int NEED_ROWS = con::MAX_ROWS;

// A blank shows no foreground: cells that differ only in that look alike,
// and a blank is written in whatever foreground the terminal has.
bool blank(const con::Cell& cell) {
    return cell.ch == ' ';
}
bool looks_same(const con::Cell& a, const con::Cell& b) {
    return a.ch == b.ch && a.bg == b.bg && (a.fg == b.fg || blank(a));
}

// One frame being built.
struct Frame {
    const con::ConsoleState& screen;
    const Caps& caps;
    const Motions& motions;
    Shadow& shadow;
    OutState& state;
    std::string& out;
    bool in_acs = false;  // the alternate character set selected

    int shown_fg(const con::Cell& cell) const {
        return blank(cell) && state.fg >= 0 ? state.fg : cell.fg & 15;
    }

    // The bytes that bring the cursor from where it is to (row, col).
    std::string_view motion_to(int row, int col) const {
        const std::string_view to = motions.to(row, col);
        if (row == state.row && state.col >= 0 && col > state.col) {
            const std::string_view right = motions.right(col - state.col);
            if (!right.empty() && right.size() < to.size()) return right;
        }
        return to;
    }

    // Rewriting the unchanged cells from the cursor up to `col` costs fewer
    // bytes than moving there, and needs no change of colour. The size of a
    // glyph is estimated: one byte for printable ASCII, three for the rest.
    bool fill_is_shorter(int row, int col) const {
        if (row != state.row || state.col < 0 || col <= state.col) return false;
        const size_t limit = motion_to(row, col).size();
        size_t bytes = 0;
        for (int c = state.col; c < col; ++c) {
            const con::Cell& cell = screen.cells[row][c];
            if (shown_fg(cell) != state.fg || (cell.bg & 7) != state.bg) return false;
            bytes += cell.ch >= 0x20 && cell.ch < 0x7F ? 1 : 3;
            if (bytes >= limit) return false;
        }
        return true;
    }

    // Sends only the colour that changed where the terminal can set one
    // alone. With 8 colours a bright foreground is bold, which is added
    // alone but only the full reset takes back.
    void set_colours(int fg, int bg) {
        if (fg == state.fg && bg == state.bg) return;
        const bool to_bold = caps.bright_is_bold && fg >= 8 && state.fg < 8;
        const bool alone = state.fg >= 0 && caps.colour &&
                           (!caps.bright_is_bold || (fg >= 8) == (state.fg >= 8) ||
                            (to_bold && !caps.bold.empty()));
        if (!alone) {
            out += caps.attr[fg][bg];
        } else {
            if (to_bold) out += caps.bold;
            if (caps.fg_attr[fg] != caps.fg_attr[state.fg]) out += caps.fg_attr[fg];
            if (bg != state.bg) out += caps.bg_attr[bg];
        }
        state.fg = fg;
        state.bg = bg;
    }

    // What is to be done about the cell at (row, col): nothing (the
    // terminal shows it already), rewrite the cells from the cursor up to it
    // (cheaper than moving there), or send it where the cursor now is.
    enum class Place { Unchanged, Fill, Here };
    Place place(int row, int col) {
        const con::Cell& cell = screen.cells[row][col];
        if (shadow.valid && looks_same(shadow.cells[row][col], cell)) return Place::Unchanged;
        if (caps.skip_last_cell && row == NEED_ROWS - 1 && col == NEED_COLS - 1) {
            shadow.cells[row][col] = cell;
            return Place::Unchanged;
        }
        if (row != state.row || col != state.col) {
            if (fill_is_shorter(row, col)) return Place::Fill;
            out += motion_to(row, col);
        }
        shadow.cells[row][col] = cell;
        return Place::Here;
    }

    // Sends the cell at (row, col) at the cursor, in its colours.
    void put(int row, int col) {
        const con::Cell& cell = screen.cells[row][col];
        const int fg = shown_fg(cell), bg = cell.bg & 7;
        if (in_acs && (fg != state.fg || bg != state.bg)) {
            // Not every sgr0 leaves the alternate set.
            out += caps.rmacs;
            in_acs = false;
        }
        set_colours(fg, bg);
        // Every byte as its glyph: no cell content can act as a control
        // code on the terminal.
        const cp437::TerminalGlyph glyph = cp437::terminal_glyph(cell.ch, caps.glyphs);
        if (glyph.acs != in_acs) {
            out += glyph.acs ? caps.smacs : caps.rmacs;
            in_acs = glyph.acs;
        }
        out.append(glyph.bytes, glyph.len);
        state.row = row;
        state.col = col + 1 < NEED_COLS ? col + 1 : -1;
    }

    // Sends the cells of `row` from `first` to `last` that changed.
    void row_span(int row, int first, int last) {
        // Cells before this column are rewritten unchanged, in place of a
        // cursor motion (fill_is_shorter); the loop steps back for them.
        int fill_until = 0;
        for (int c = first; c <= last; ++c) {
            if (c >= fill_until) {
                const Place p = place(row, c);
                if (p == Place::Unchanged) continue;
                if (p == Place::Fill) {
                    fill_until = c;
                    c = state.col - 1;
                    continue;
                }
            }
            put(row, c);
        }
    }
};

}  // namespace

void format_motions(const Caps& caps, Motions& motions) {
    std::vector<std::string> to(static_cast<size_t>(NEED_ROWS) * con::COLS);
    size_t longest = 0;
    for (int r = 0; r < NEED_ROWS; ++r) {
        for (int c = 0; c < NEED_COLS; ++c) {
            std::string& m = to[static_cast<size_t>(r) * con::COLS + static_cast<size_t>(c)];
            m = terminfo::tparm(caps.cup, r, c);
            longest = std::max(longest, m.size());
        }
    }
    longest = std::min<size_t>(longest, UINT16_MAX);
    motions.slot_ = sizeof(uint16_t) + longest;
    motions.to_.assign(to.size() * motions.slot_, '\0');
    for (size_t i = 0; i < to.size(); ++i) {
        char* p = motions.to_.data() + i * motions.slot_;
        const auto len = static_cast<uint16_t>(std::min(to[i].size(), longest));
        std::memcpy(p, &len, sizeof len);
        std::memcpy(p + sizeof len, to[i].data(), len);
    }
    for (int n = 1; n < NEED_COLS; ++n)
        motions.right_[n] = caps.cuf.empty() ? std::string() : terminfo::tparm(caps.cuf, n);
    if (!caps.cuf1.empty() &&
        (motions.right_[1].empty() || caps.cuf1.size() < motions.right_[1].size()))
        motions.right_[1] = caps.cuf1;
}

void render(const con::ConsoleState& screen, const Caps& caps, const Motions& motions,
            Shadow& shadow, OutState& state, std::string& out) {
    Frame f{screen, caps, motions, shadow, state, out};
    const int rows = screen.rows < NEED_ROWS ? screen.rows : NEED_ROWS;
    for (int r = 0; r < rows; ++r) {
        // A row not written since the last frame still matches the shadow,
        // and so do the cells of a written row outside its written columns.
        if (!shadow.valid) {
            f.row_span(r, 0, NEED_COLS - 1);
        } else if ((screen.written_rows >> r & 1) != 0) {
            f.row_span(r, screen.written_cols[r].first, screen.written_cols[r].last);
        }
    }
    if (f.in_acs) out += caps.rmacs;
    if (rows == NEED_ROWS) shadow.valid = true;
}

void render_notice(const Caps& caps, int cols, int rows, OutState& state, std::string& out) {
    char line1[64], line2[96];
    std::snprintf(line1, sizeof line1, "tonegrid needs a terminal of %d x %d,", NEED_COLS,
                  NEED_ROWS);
    std::snprintf(line2, sizeof line2, "this one is %d x %d. Enlarge it, or press ESC to quit.",
                  cols, rows);
    out += caps.sgr0;
    out += caps.clear;
    out += terminfo::tparm(caps.cup, 0, 0);
    out += line1;
    out += terminfo::tparm(caps.cup, 1, 0);
    out += line2;
    state = OutState{};
}

}  // namespace term
