// Files named on the command line: only regular files of a bounded size are
// read, and a log opens at once or fails at once, whatever kind of file the
// name leads to. A hang here would be the fault, so every case runs under an
// alarm that ends the test program instead.
#include "base/safe_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "test_files.h"

namespace {

// Ends the test program (SIGALRM) if a case blocks for 10 s.
struct HangGuard {
    // A process has one alarm, so guards must not overlap: a second would reset the first, and the
    // end of either cancels both.
    HangGuard() { alarm(10); }
    ~HangGuard() { alarm(0); }
    // A copy's destructor would cancel the alarm while the first guard still counts on it.
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
};

// Sets up one file of each kind an opener may meet, afresh for each test, since gtest builds a new
// fixture object every time.
class SafeOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp.write("small.txt", "one\ntwo\n");
        // Exactly the 1024-byte bound used below, so the limit itself is shown to be allowed.
        tmp.write("exact", std::string(1024, 'x'));
        // Nothing holds the other end, so a plain blocking open of this FIFO would wait for ever.
        ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
        std::filesystem::create_directory(tmp / "dir");
        // A sparse file far past any bound, as a mistaken name might be.
        const int fd = open((tmp / "huge").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // Sets the length to 1 TiB without writing data, so the file takes almost no disk space.
        // The file system must allow files of that size.
        ASSERT_EQ(ftruncate(fd, off_t(1) << 40), 0);
        close(fd);
    }
    std::string at(const std::string& name) const {
        // Absolute names such as /dev/zero are used as they are; others are looked up in the
        // temporary directory.
        return name[0] == '/' ? name : (tmp / name).string();
    }
    TempDir tmp{"tg_safe_open"};
};

TEST_F(SafeOpen, OnlyARegularFileWithinTheBoundIsRead) {
    const struct {
        std::string name, why;
    } cases[] = {
        {"small.txt", ""},
        {"exact", ""},
        {"missing", "No such file or directory"},
        {"dir", "Is a directory"},
        {"fifo", "not a regular file (a FIFO)"},
        {"/dev/zero", "not a regular file (a character device)"},
        {"/dev/null", "not a regular file (a character device)"},
        {"huge", "larger than 1 KiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HangGuard guard;
        std::string why = "unset";
        const int fd = open_input(at(c.name), 1024, why);
        EXPECT_EQ(fd >= 0, c.why.empty());
        if (fd >= 0) {
            // The descriptor must come back in blocking mode, and closed on exec so that child
            // programs do not inherit it.
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "read as any file is";
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            close(fd);
        } else {
            EXPECT_EQ(why, c.why);
        }
        std::string text = "unset";
        // Cleared because the check below also covers success, where why has to be empty.
        why.clear();
        const bool read = read_input(at(c.name), 1024, text, why);
        EXPECT_EQ(read, c.why.empty());
        EXPECT_EQ(why, c.why);
        // slurp is called only after a successful read. Reading /dev/zero or the FIFO here would
        // itself hang the test.
        EXPECT_EQ(text, read ? slurp(at(c.name)) : "unset") << "nothing given on a failure";
    }
    // One byte past the bound is refused.
    std::string text, why;
    // The file holds 1024 bytes. As 1023 is no whole number of KiB, the message gives the bound in
    // bytes.
    EXPECT_FALSE(read_input(at("exact"), 1023, text, why));
    EXPECT_EQ(why, "larger than 1023 bytes");
}

TEST_F(SafeOpen, ALogOpensAtOnceOrFailsAtOnce) {
    tmp.write("old.csv", "earlier line\n");
    // Logs follow other rules than input: /dev/null is accepted here though read_input refuses it,
    // and a FIFO is refused only while nothing reads it.
    const struct {
        std::string name, why;
    } cases[] = {
        {"new.csv", ""},           {"old.csv", ""},
        {"/dev/null", ""},         {"fifo", "a FIFO that no program reads"},
        {"dir", "Is a directory"}, {"no/such/dir.csv", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HangGuard guard;
        std::string why;
        std::FILE* f = open_log(at(c.name), why);
        EXPECT_EQ(f != nullptr, c.why.empty());
        EXPECT_EQ(why, c.why);
        if (!f) continue;
        EXPECT_EQ(fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0) << "writes wait as on any file";
        EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);
        // The line may sit in the stdio buffer until fclose, so both results are checked before
        // the files are compared below.
        EXPECT_GE(std::fputs("a line\n", f), 0);
        EXPECT_EQ(std::fclose(f), 0);
    }
    EXPECT_EQ(slurp(at("new.csv")), "a line\n");
    EXPECT_EQ(slurp(at("old.csv")), "earlier line\na line\n") << "appended, never truncated";
    // The failed open must not have created the missing directory.
    EXPECT_FALSE(std::filesystem::exists(at("no")));
}

TEST_F(SafeOpen, ALogOnAFifoWithAReaderReachesIt) {
    HangGuard guard;
    // The reader has to be there before open_log, or the FIFO is refused as in the test above.
    // O_NONBLOCK lets this open return with no writer yet.
    const int reader = open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string why;
    std::FILE* f = open_log(at("fifo"), why);
    ASSERT_NE(f, nullptr) << why;
    ASSERT_GE(std::fputs("2026-12-22T09:14:03.250+01:00,dtmf,5,0.10,\n", f), 0);
    // Without the flush the line would still be in the stdio buffer, and the non-blocking read
    // would find nothing.
    ASSERT_EQ(std::fflush(f), 0);
    char buf[128] = {};
    const ssize_t n = read(reader, buf, sizeof buf - 1);
    // A failed read gives -1, which as a size would be huge, so it counts as an empty string.
    EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0),
              "2026-12-22T09:14:03.250+01:00,dtmf,5,0.10,\n");
    std::fclose(f);
    close(reader);
}

// A unit is used only when it divides the size evenly: 1536 is one and a half KiB, so it stays in
// bytes.
TEST(SafeOpenWords, BoundsInTheirLargestWholeUnit) {
    EXPECT_EQ(size_words(1000), "1000 bytes");
    EXPECT_EQ(size_words(1024), "1 KiB");
    EXPECT_EQ(size_words(1536), "1536 bytes");
    EXPECT_EQ(size_words(uint64_t(1) << 20), "1 MiB");
    // Widened before the shift because 64 << 30 is 2 to the 36th, too large for a 32-bit int.
    EXPECT_EQ(size_words(uint64_t(64) << 30), "64 GiB");
    EXPECT_EQ(size_words(uint64_t(3) << 40), "3 TiB");
}

}  // namespace
