#include "share/screen/bars.h"

#include <cassert>

#include "platform/terminal/console.h"
#include "share/screen/layout.h"

namespace {

constexpr char FULL[] = "\xDB";
constexpr char HALF[] = "\xDC";  // lower half block
constexpr char BLANK[] = " ";
constexpr int BOTTOM_ROW = 15;   // panel window rows 1 (top) to 15
constexpr int FIRST_COLUMN = 6;  // window column of band 0

void put(int x, int y, const char* glyph) {
    con::gotoxy(x, y);
    con::cputs(glyph);
}

int band_colour(int band) {
    const int c = band % 16;
    return c == con::BLACK ? con::RED : c;  // black would not show: red instead
}

}  // namespace

// Draws only the difference between the levels on screen (fftold) and the new
// ones, in half cells: a level L is L/2 full blocks from the bottom, topped by
// a lower half block when L is odd.
void display_fft(const int16_t* fft, const int16_t* fftold) {
    layout::set_window(layout::SPECTRUM_WINDOW);
    con::textbackground(con::BLACK);
    for (int b = 0; b < 32; ++b) {
        con::textcolor(band_colour(b));
        const int old = fftold[b];
        const int x = b + FIRST_COLUMN;
        assert(old >= 0 && old <= 30 && fft[b] >= 0 && fft[b] <= 30);
        int n = fft[b] - old;
        int y = BOTTOM_ROW - old / 2;  // the half cell on top, or the empty cell above
        if (n > 0) {
            if (old % 2) {
                put(x, y, FULL);
                --n;
                --y;
            }
            for (int k = n / 2; k > 0; --k) {
                put(x, y, FULL);
                --y;
            }
            if (n % 2) put(x, y, HALF);
        } else if (n < 0) {
            n = -n;
            if (old % 2) {
                put(x, y, BLANK);
                --n;
            }
            ++y;  // the topmost full cell
            for (int k = n / 2; k > 0; --k) {
                put(x, y, BLANK);
                ++y;
            }
            if (n % 2) put(x, y, HALF);
        }
    }
}
