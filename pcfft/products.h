// The twiddle factors and the complex products of a stage's butterflies.
// Internal to pcfft.
#pragma once

#include "pcfft/fpenv.h"

namespace pcfft_products {

// One running twiddle factor, in extended precision as the recurrence made it.
struct Twiddle {
    // Each part as the exact sum of two doubles: loading both and adding
    // them on the x87 gives the extended value in two cheap instructions,
    // where an 80-bit load is a slow microcoded one.
    double rh, rl, ih, il;
    // Both parts are 0, 1 or -1 (1 at the start of every stage, -i or +i in
    // the second): the products are then exact in single precision too.
    bool trivial;
    float fr, fi;
};

// A twiddle part from its two halves; the sum is exact in extended
// precision (the low half holds the 11 bits a double lacks).
inline long double joined(double hi, double lo) {
    return static_cast<long double>(hi) + lo;
}

#ifdef TG_PACKED
// The products of one stage (half-size h >= 4, `blocks` groups of 2h
// elements): for the butterfly m of block b, the upper element times the
// twiddle factor w[m], rounded to single as the extended product would be,
// into tr, ti at b * h + m. cr, ci hold the parts rounded to double.
void stage_products(const float* re, const float* im, unsigned h, unsigned blocks, const Twiddle* w,
                    const double* cr, const double* ci, float* tr, float* ti);

// For the tests: run the products with SSE2 only even where the processor
// has AVX2 (false), or let it choose again (true). Both give the same bits.
void allow_wide(bool allow);
// Whether this processor has the wide route at all.
bool has_wide();
#endif

}  // namespace pcfft_products
