// The recovery file: a new file next to the scanner file or in the
// temporary directory, never one that exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "share/table/scanner_file.h"
#include "share/table/table_fixture.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

TEST_F(SafeSaveTest, RecoveryFileNextToTheScannerFileNeverReplacesOne) {
    // write_recovery_file takes no path: it names its file after table.filename, which therefore
    // has to be set first.
    table.filename = target.string();
    std::string error;
    std::string first = write_recovery_file(&error);
    ASSERT_EQ(first, target.string() + ".recovery") << error;
    EXPECT_EQ(slurp(first), format_scanner());

    // The name now holds foreign text, so a second recovery that reused it would show. The next
    // one has to move on to ".recovery.1".
    spit(first, "someone's older recovery");
    std::string second = write_recovery_file(&error);
    EXPECT_EQ(second, target.string() + ".recovery.1");
    EXPECT_EQ(slurp(second), format_scanner());
    EXPECT_EQ(slurp(first), "someone's older recovery");
    EXPECT_EQ(slurp(target), old_content);
}

TEST_F(SafeSaveTest, RecoveryFallsBackToTheTemporaryDirectory) {
    fs::create_directory(dir / "tmp");
    // "gone" is never created, so no file can be made beside this name and only the directory in
    // TMPDIR is left to take it.
    table.filename = (dir / "gone" / "radio.scn").string();
    std::string error;
    std::string path;
    {
        ScopedEnv tmpdir("TMPDIR", (dir / "tmp").string());
        path = write_recovery_file(&error);
    }
    EXPECT_EQ(path, (dir / "tmp" / "radio.scn.recovery").string()) << error;
    EXPECT_EQ(slurp(path), format_scanner());
}

}  // namespace
