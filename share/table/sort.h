// The display orders of the channel list.
#pragma once

#include <cstdint>

#include "share/table/scanner_file.h"

struct SortState {
    char comment_a[51] = {};
    char comment_b[51] = {};
    int16_t temp_store = 0;
};

extern SortState sort_state;

// Each pending range takes two slots, so 100 ranges fit. Slots count from 1, which is why the
// allocation is NSTACK + 1 ints.
constexpr int NSTACK = 200;

void restore_file_order();
void sort_by_freq();
void sort_by_comment();
int16_t freq_strcmp(const channel_struct* a, const channel_struct* b);
// Equal channel numbers end the program instead of returning 0.
int16_t freq_numcmp(const channel_struct* a, const channel_struct* b);
int16_t comment_cmp(const channel_struct* a, const channel_struct* b);
