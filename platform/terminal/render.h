// The renderer: the bytes that make a terminal show the console's cells,
// given what it was last sent. It only builds bytes; the terminal layer
// writes them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/console.h"
#include "platform/terminal/term_caps.h"

namespace term {

// Cursor motions, formatted once per take-over: to every cell, and right by
// every count. The motions to cells sit in equal slots of one array (a
// length, then the bytes) instead of 4000 strings of 32 bytes each, so that
// the ones a frame needs share cache lines.
class Motions {
  public:
    std::string_view to(int row, int col) const {
        const char* p =
            to_.data() + (static_cast<size_t>(row) * con::COLS + static_cast<size_t>(col)) * slot_;
        uint16_t len;
        std::memcpy(&len, p, sizeof len);
        return {p + sizeof len, len};
    }
    std::string_view right(int n) const { return right_[n]; }

  private:
    friend void format_motions(const Caps& caps, Motions& motions);
    std::vector<char> to_;
    size_t slot_ = 0;
    std::string right_[con::COLS];
};
void format_motions(const Caps& caps, Motions& motions);

// What the terminal was last left with, kept from one frame to the next:
// its cursor (-1 when not known, also after the last column, where
// terminals differ) and its colours (-1 when not known).
struct OutState {
    int row = -1, col = -1;
    int fg = -1, bg = -1;
};

// What the terminal shows, to send only what changed; not `valid` until a
// whole screen has been sent.
struct Shadow {
    con::Cell cells[con::MAX_ROWS][con::COLS];
    bool valid = false;
};

// Appends to `out` the bytes that bring the terminal from `shadow` to the
// first `screen.rows` rows of `screen.cells`, and updates `shadow` and
// `state` to match. Of a valid shadow only the rows marked in
// `screen.written_rows` are compared, and of those only the columns in
// `screen.written_cols`. Cell content is sent as glyphs only,
// never as control codes; an alternate character set selected is left
// again by the end.
void render(const con::ConsoleState& screen, const Caps& caps, const Motions& motions,
            Shadow& shadow, OutState& state, std::string& out);

// Appends the notice that stands in for the picture on a terminal of
// `cols` x `rows`, smaller than the picture; the cursor and colours are then
// unknown.
void render_notice(const Caps& caps, int cols, int rows, OutState& state, std::string& out);

}  // namespace term
