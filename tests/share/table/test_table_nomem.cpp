// The reader when memory runs out inside it: the program's own message, never an
// uncaught exception. operator new is replaced for this test program so that
// it can be made to fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "share/table/scanner_file.h"

namespace {
bool fail_new = false;  // the next allocation fails
}  // namespace

void* operator new(size_t n) {
    if (fail_new) {
        fail_new = false;  // the next one: what the reader freed is there again
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The replaced new takes its memory from malloc, so free is the match; GCC
// sees only the names when it inlines these into an optimised build.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

TEST(ReaderWithoutMemory, EndsWithTheAllocationMessage) {
    std::string text = "15\r\n";
    for (int n = 1; n <= 15; ++n) {
        std::string num = std::to_string(n);
        num.resize(5, ' ');
        text += num + " 000.000    N N " + std::string(47, ' ') + "\r\n";
    }
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    int16_t count = 0;
    ScanResult r;
    fail_new = true;  // the reader's own look-ahead buffer is the first to ask
    try {
        r = read_scanner_checked(f, &count);
    } catch (...) {
        fail_new = false;
        std::fclose(f);
        FAIL() << "an exception left the reader";
    }
    fail_new = false;
    std::fclose(f);
    EXPECT_EQ(r.status, ScanStatus::no_memory);
    EXPECT_EQ(r.message, "Error allocating data array.  Exiting...");
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(table.data, nullptr);
    EXPECT_EQ(count, 0);
}

}  // namespace
