#include "share/table/sort.h"

#include <cerrno>

#include <locale.h>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/fatal.h"

SortState sort_state;

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A bounded, terminated copy of a record field: the key is read from the text
// as it stands, even if a terminator went missing.
template <size_t N>
void copy_field(char (&dst)[N], const char* src, size_t field_size) {
    size_t n = strnlen(src, field_size < N ? field_size : N - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// The frequency text read as a single-precision decimal: leading white space
// skipped, an optional sign, digits with an optional point, an optional
// exponent; anything after the number is ignored. Only plain decimal notation
// counts (no "inf", "nan" or hex), and the reading ignores the user's locale,
// so every text has one fixed value and the order stays strict. A text with no
// number reads as 0.
float read_frequency(const channel_struct* r) {
    char text[sizeof r->frequency + 1];
    copy_field(text, r->frequency, sizeof r->frequency);
    const char* p = text;
    while (is_space(*p)) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    int digits = 0;
    while (is_digit(*p)) ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (is_digit(*p)) ++p, ++digits;
    }
    if (digits == 0) return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (is_digit(*q)) {
            while (is_digit(*q)) ++q;
            p = q;
        }
    }
    char number[sizeof text];
    std::memcpy(number, start, static_cast<size_t>(p - start));
    number[p - start] = '\0';
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c_locale == static_cast<locale_t>(nullptr)) return std::strtof(number, nullptr);
    return strtof_l(number, nullptr, c_locale);
}

float frequency_key(const channel_struct* r) {
    float f = read_frequency(r);
    return f == 0.0f ? 9999.0f : f;
}

// The channel number read like scanf's %i: optional sign, decimal, octal after
// a leading 0, hexadecimal after 0x. A text with no integer reads as 0.
long number_key(const channel_struct* r) {
    char text[sizeof r->number + 1];
    copy_field(text, r->number, sizeof r->number);
    return std::strtol(text, nullptr, 0);
}

// Prepares one comment key: blank comments become twelve 0xFE so that they
// sort after all others.
void comment_key(char (&key)[51], const channel_struct* r) {
    copy_field(key, r->comment, sizeof r->comment);
    static const char blank47[] = "                                               ";
    static_assert(sizeof blank47 == 48);
    if (std::strcmp(key, blank47) == 0) {
        std::memset(key, 0xFE, 12);
        key[12] = '\0';
    }
}

int fold(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

// The range stack of the sort in progress. Held here rather than only on the
// stack so that it stays reachable when a comparison ends the program.
int* istack = nullptr;

using Cmp = int16_t (*)(const channel_struct*, const channel_struct*);

// The ranges of sorted[] a quicksort works on, with positions counted from
// 1, as in the range stack.
class Ranges {
  public:
    Ranges(channel_struct** base, Cmp cmp) : base_(base), cmp_(cmp) {}

    // Straight insertion of [l, ir].
    void insertion(int l, int ir) {
        for (int j = l + 1; j <= ir; ++j) {
            channel_struct* a_ptr = at(j);
            int i = j - 1;
            for (; i >= 1; --i) {
                if (cmp_(at(i), a_ptr) <= 0) break;
                at(i + 1) = at(i);
            }
            at(i + 1) = a_ptr;
        }
    }

    // Partitions [l, ir] around the median of three; the pivot ends at *j and
    // the upper part starts at *i.
    void partition(int l, int ir, int* i_out, int* j_out) {
        int k = (l + ir) / 2;
        swap(k, l + 1);
        if (cmp_(at(l + 1), at(ir)) > 0) swap(l + 1, ir);
        if (cmp_(at(l), at(ir)) > 0) swap(l, ir);
        if (cmp_(at(l + 1), at(l)) > 0) swap(l + 1, l);
        int i = l + 1, j = ir;
        channel_struct* a_ptr = at(l);
        for (;;) {
            do ++i;
            while (cmp_(at(i), a_ptr) < 0);
            do --j;
            while (cmp_(at(j), a_ptr) > 0);
            if (j < i) break;
            swap(i, j);
        }
        at(l) = at(j);
        at(j) = a_ptr;
        *i_out = i;
        *j_out = j;
    }

  private:
    channel_struct*& at(int pos) { return base_[pos - 1]; }
    void swap(int x, int y) {
        channel_struct* t = at(x);
        at(x) = at(y);
        at(y) = t;
    }

    channel_struct** base_;
    Cmp cmp_;
};

void allocate_stack() {
    istack = new (std::nothrow) int[NSTACK + 1];
    if (istack == nullptr) {
        errno = ENOMEM;  // the report names the reason; new does not set it
        fatal_exit("Error allocating istack array during quicksort.  Exiting...", 255);
    }
}

// After a partition: the larger part goes on the stack, the smaller is
// sorted next.
void push_larger(int i, int j, int* l, int* ir, int* jstack) {
    *jstack += 2;
    if (*jstack > NSTACK) {
        errno = EINVAL;
        fatal_exit("NSTACK too small in quicksort.", 0);
    }
    if (*ir - i + 1 >= j - *l) {
        istack[*jstack] = *ir;
        istack[*jstack - 1] = i;
        *ir = j - 1;
    } else {
        istack[*jstack] = j - 1;
        istack[*jstack - 1] = *l;
        *l = i;
    }
}

// Quicksort of sorted[0..n-1] with an explicit stack of pending ranges,
// median-of-three pivots and straight insertion for short ranges.
void quicksort(Cmp cmp) {
    const int n = table.num_channels;
    if (n < 2 || table.sorted == nullptr) return;
    Ranges ranges(table.sorted, cmp);
    allocate_stack();

    int l = 1, ir = n, jstack = 0;
    for (;;) {
        if (ir - l < 7) {
            ranges.insertion(l, ir);
            if (jstack == 0) break;
            ir = istack[jstack];
            l = istack[jstack - 1];
            jstack -= 2;
        } else {
            int i = 0, j = 0;
            ranges.partition(l, ir, &i, &j);
            push_larger(i, j, &l, &ir, &jstack);
        }
    }
    delete[] istack;
    istack = nullptr;
}

}  // namespace

void restore_file_order() {
    for (int i = 0; i < table.num_channels; ++i) table.sorted[i] = &table.data[i];
}

void sort_by_freq() {
    quicksort(freq_strcmp);
}

void sort_by_comment() {
    quicksort(comment_cmp);
}

int16_t freq_numcmp(const channel_struct* a, const channel_struct* b) {
    long ka = number_key(a), kb = number_key(b);
    if (ka > kb) return 1;
    if (ka < kb) return -1;
    // The report's reason is the data itself, not a leftover system error.
    errno = EINVAL;
    fatal_exit("Two entries with same channel number.", 0);
}

int16_t freq_strcmp(const channel_struct* a, const channel_struct* b) {
    float ka = frequency_key(a), kb = frequency_key(b);
    if (ka > kb) return 1;
    if (ka < kb) return -1;
    return freq_numcmp(a, b) > 0 ? 1 : -1;
}

int16_t comment_cmp(const channel_struct* a, const channel_struct* b) {
    comment_key(sort_state.comment_a, a);
    comment_key(sort_state.comment_b, b);
    const auto* pa = reinterpret_cast<const unsigned char*>(sort_state.comment_a);
    const auto* pb = reinterpret_cast<const unsigned char*>(sort_state.comment_b);
    int diff = 0;
    for (size_t i = 0;; ++i) {
        diff = fold(pa[i]) - fold(pb[i]);
        if (diff != 0 || pa[i] == '\0') break;
    }
    sort_state.temp_store = static_cast<int16_t>(diff);
    if (sort_state.temp_store != 0) return sort_state.temp_store;
    return freq_strcmp(a, b) > 0 ? 1 : -1;
}
