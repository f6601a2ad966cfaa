// Saving by the rename way: the file fully replaced or left as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "share/table/scanner_file.h"
#include "share/table/table_fixture.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

TEST_F(SafeSaveTest, ReplacesTheFileAndKeepsItsPermissions) {
    std::string error;
    ASSERT_TRUE(save_scanner_file(target, &error)) << error;
    EXPECT_EQ(slurp(target), format_scanner());
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
    // A single entry also shows that no temporary file outlived the save.
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"radio.scn"});
}

TEST_F(SafeSaveTest, ShortWritesStillWriteEverything) {
    // Takes at most 7 bytes a call, as write() is allowed to. A 20-byte text needs calls that take
    // 7, 7 and 6, so the save has to go on from the returned count until nothing is left.
    save_ops.write = [](int fd, const void* buf, size_t n) {
        return ::write(fd, buf, n < 7 ? n : 7);
    };
    std::string error;
    ASSERT_TRUE(save_scanner_file(target, &error)) << error;
    EXPECT_EQ(slurp(target), format_scanner());
}

TEST_F(SafeSaveTest, SymbolicLinkIsFollowedAndStaysALink) {
    fs::create_directory(dir / "sub");
    fs::rename(target, dir / "sub" / "real.scn");
    fs::create_symlink("sub/real.scn", target);
    // link2.scn leads to radio.scn, which leads to sub/real.scn. A rename onto either link would
    // put a plain file in its place and leave real.scn with the old table.
    fs::create_symlink("radio.scn", dir / "link2.scn");  // a chain of two
    std::string error;
    ASSERT_TRUE(save_scanner_file(dir / "link2.scn", &error)) << error;
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_TRUE(fs::is_symlink(dir / "link2.scn"));
    EXPECT_EQ(slurp(dir / "sub" / "real.scn"), format_scanner());
    EXPECT_EQ(fs::status(dir / "sub" / "real.scn").permissions(), fs::perms(0640));
}

TEST_F(SafeSaveTest, NewFileIsCreated) {
    std::string error;
    ASSERT_TRUE(save_scanner_file(dir / "new.scn", &error)) << error;
    EXPECT_EQ(slurp(dir / "new.scn"), format_scanner());
}

// Each step that can fail leaves the old file exactly as it was and no
// temporary file behind, and reports the system's reason.
TEST_F(SafeSaveTest, FailureAtAnyStepLeavesTheOldFileIntact) {
    // Each row swaps one step for a failing one and keeps the real calls for the others, in the
    // order write, fsync, close, rename.
    struct {
        const char* step;
        SaveOps ops;
        int err;
    } cases[] = {
        {"write",
         {[](int, const void*, size_t) -> ssize_t {
              errno = ENOSPC;
              return -1;
          },
          ::fsync, ::close, ::rename},
         ENOSPC},
        {"write after some bytes",
         {[](int fd, const void* buf, size_t n) -> ssize_t {
              // The counter lives on between calls: odd calls write half, even calls fail. For
              // 1000 bytes, 500 reach the temporary file and the call for the rest gets EDQUOT, so
              // a partly written file has to be cleaned up.
              static int calls = 0;
              if (++calls % 2 == 0) {
                  errno = EDQUOT;
                  return -1;
              }
              return ::write(fd, buf, n / 2);
          },
          ::fsync, ::close, ::rename},
         EDQUOT},
        {"flush to disk",
         {::write,
          [](int) {
              errno = EIO;
              return -1;
          },
          ::close, ::rename},
         EIO},
        {"close",
         {::write, ::fsync,
          [](int fd) {
              ::close(fd);
              // The descriptor is really closed by now. Only the result is false, so the failing
              // case leaks nothing.
              errno = EIO;
              return -1;
          },
          ::rename},
         EIO},
        {"rename",
         {::write, ::fsync, ::close,
          [](const char*, const char*) {
              errno = EXDEV;
              return -1;
          }},
         EXDEV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        save_ops = c.ops;
        std::string error;
        EXPECT_FALSE(save_scanner_file(target, &error));
        // The message is the bare system text with nothing added, since the old file was never
        // touched and there is no backup to name.
        EXPECT_EQ(error, std::strerror(c.err));
        EXPECT_EQ(slurp(target), old_content);
        EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
        EXPECT_EQ(dir_entries(), std::vector<std::string>{"radio.scn"});
    }
}

// A real write failure, no seam: the file size limit makes write() fail.
TEST_F(SafeSaveTest, RealWriteFailureFromTheFileSizeLimit) {
    // The threadsafe style runs the death test in a freshly executed copy of the program, so the
    // limit and the ignored signal never reach the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto limited_save = [this] {
        // By default SIGXFSZ kills the process at the limit. Ignored, it lets write() return
        // EFBIG, which the save can report.
        signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit of 100 bytes: a write that crosses it is cut short there, and the
        // next one fails.
        struct rlimit lim = {100, 100};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::string error;
        bool ok = save_scanner_file(target, &error);
        bool intact = slurp(target) == old_content && dir_entries().size() == 1;
        // EXPECT_EXIT matches its pattern against stderr, while the exit code tells whether the
        // save failed and left the old file alone.
        std::fprintf(stderr, "%s", error.c_str());
        std::exit(!ok && intact ? 0 : 1);
    };
    EXPECT_EXIT(limited_save(), testing::ExitedWithCode(0), "File too large");
}

TEST_F(SafeSaveTest, MissingDirectoryIsReported) {
    std::string error;
    EXPECT_FALSE(save_scanner_file(dir / "nodir" / "x.scn", &error));
    EXPECT_EQ(error, std::strerror(ENOENT));
}

}  // namespace
