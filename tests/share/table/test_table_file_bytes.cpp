// Whole files read with a bound on their size.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>

#include "share/table/file_bytes.h"
#include "test_files.h"

namespace {

// Reads a real 200000-byte file through file_bytes::read_path with limits around its size and
// checks the returned bytes and the error text, then does the same for a missing file and a
// directory.
TEST(FileBytes, ReadsUpToTheBoundAndRefusesMore) {
    TempDir tmp{"tg_bytes"};
    const std::string big(200000, 'x');  // several of the reader's blocks
    spit(tmp / "big", big);
    struct Case {
        size_t limit;
        bool ok;
    };
    for (const Case& c : {Case{big.size(), true}, Case{big.size() + 1, true},
                          Case{big.size() - 1, false}, Case{10, false}}) {
        std::string out, error;
        EXPECT_EQ(file_bytes::read_path((tmp / "big").string(), 0, c.limit, &out, &error), c.ok)
            << c.limit;
        if (c.ok) {
            EXPECT_EQ(out, big);
        } else {
            // A refused file still leaves its first bytes in out, exactly limit of them: 199999
            // when the bound is one byte short, 10 when it is 10.
            EXPECT_EQ(error, file_bytes::kTooLarge);
            EXPECT_EQ(out.size(), c.limit);
        }
    }
}

TEST(FileBytes, MissingFileAndDirectoryAreErrors) {
    TempDir tmp{"tg_bytes"};
    std::string out, error;
    EXPECT_FALSE(file_bytes::read_path((tmp / "none").string(), 0, 100, &out, &error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(file_bytes::read_path(tmp.path().string(), O_NONBLOCK, 100, &out, &error));
    EXPECT_EQ(error, "Is a directory");
}

}  // namespace
