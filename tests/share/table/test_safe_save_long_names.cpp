// Scanner files with names as long as the file system takes: saving, the
// recovery file and the stale-file clean-up all make names that fit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "share/table/scanner_file.h"
#include "share/table/table_fixture.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kNameMax = 255;

// File names of 200 to 255 bytes, ASCII and two-byte UTF-8, with and
// without an extension.
std::vector<std::string> long_names() {
    std::vector<std::string> names;
    for (size_t len : {200, 230, 246, 250, 254, 255})
        names.push_back(std::string(len - 4, 'M') + ".scn");
    std::string accents;
    while (accents.size() + 2 <= 250) accents += "\xC3\xA9";  // 125 of U+00E9
    names.push_back(accents);
    names.push_back(std::string(255, 'x'));
    return names;
}

pid_t gone_pid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

class LongNames : public SafeSaveTest {
  protected:
    void use(const std::string& name) {
        fs::remove(target);
        target = dir / name;
        spit(target, old_content);
        table.filename = target.string();
    }
};

TEST_F(LongNames, SaveReplacesTheFileAndLeavesNothingElse) {
    for (const std::string& name : long_names()) {
        SCOPED_TRACE(name.size());
        use(name);
        std::string error;
        ASSERT_TRUE(save_scanner_file(target, &error)) << error;
        EXPECT_EQ(slurp(target), format_scanner());
        EXPECT_EQ(dir_entries(), std::vector<std::string>{name});
    }
}

TEST_F(LongNames, RecoveryFileGoesBesideWithANameThatFits) {
    for (const std::string& name : long_names()) {
        SCOPED_TRACE(name.size());
        use(name);
        std::string error;
        const std::string first = write_recovery_file(&error);
        const std::string second = write_recovery_file(&error);
        for (const std::string& path : {first, second}) {
            ASSERT_FALSE(path.empty()) << error;
            EXPECT_EQ(fs::path(path).parent_path(), dir);
            const std::string base = fs::path(path).filename();
            EXPECT_LE(base.size(), kNameMax);
            EXPECT_EQ(base.compare(0, 100, name, 0, 100), 0) << base;  // recognisably this file's
            EXPECT_EQ(slurp(path), format_scanner());
        }
        EXPECT_NE(first, second);
        EXPECT_EQ(second, first + ".1");
        EXPECT_EQ(slurp(target), old_content);
        fs::remove(first);
        fs::remove(second);
    }
}

// Two long names alike in their first 200 bytes get different recovery names.
TEST_F(LongNames, RecoveryNamesOfNamesAlikeAtTheStartDiffer) {
    const std::string stem(240, 'M');
    std::vector<std::string> paths;
    for (const std::string& name : {stem + "a.scn", stem + "b.scn"}) {
        use(name);
        std::string error;
        paths.push_back(write_recovery_file(&error));
        ASSERT_FALSE(paths.back().empty()) << error;
    }
    EXPECT_NE(paths[0], paths[1]);
    for (const std::string& p : paths) EXPECT_EQ(fs::path(p).parent_path(), dir);
    EXPECT_EQ(paths[0].find(".recovery."), std::string::npos);
}

// A recovery file that cannot go beside the file goes to the state
// directory ($XDG_STATE_HOME, else ~/.local/state), made when missing,
// before /tmp; $TMPDIR, when set, comes first.
TEST_F(LongNames, RecoveryFileElsewhereGoesToTheStateDirectory) {
    struct Case {
        std::optional<std::string> xdg, home;
        std::string expected_dir;
    };
    const std::string d = dir.string();
    const std::vector<Case> cases = {
        {d + "/xdg", d + "/home", d + "/xdg/tonegrid/recovery"},
        {std::nullopt, d + "/home", d + "/home/.local/state/tonegrid/recovery"},
        {"relative/ignored", d + "/home", d + "/home/.local/state/tonegrid/recovery"},
    };
    for (const Case& c : cases) {
        for (const std::string& name : {std::string("radio.scn"), std::string(250, 'M')}) {
            table.filename = d + "/gone/" + name;
            ScopedEnv tmpdir("TMPDIR", std::nullopt);
            ScopedEnv xdg("XDG_STATE_HOME", c.xdg);
            ScopedEnv home("HOME", c.home);
            std::string error;
            const std::string path = write_recovery_file(&error);
            ASSERT_FALSE(path.empty()) << error;
            EXPECT_EQ(fs::path(path).parent_path(), c.expected_dir);
            EXPECT_EQ(fs::path(path).filename().string().compare(0, 9, name, 0, 9), 0) << path;
            EXPECT_EQ(slurp(path), format_scanner());
            EXPECT_EQ(fs::status(c.expected_dir).permissions() & fs::perms::all,
                      fs::perms::owner_all);
            fs::remove(path);
        }
    }
}

// A temporary file left by a killed save of a long name is found again.
TEST_F(LongNames, StaleTemporaryFileOfALongNameIsRemoved) {
    static std::vector<std::string>* names;
    static fs::path watched;
    for (const std::string& name : long_names()) {
        SCOPED_TRACE(name.size());
        use(name);
        std::vector<std::string> seen;
        names = &seen;
        watched = dir;
        save_ops.fsync = [](int fd) {
            for (const auto& e : fs::directory_iterator(watched))
                names->push_back(e.path().filename());
            return ::fsync(fd);
        };
        std::string error;
        ASSERT_TRUE(save_scanner_file(target, &error)) << error;
        save_ops.fsync = ::fsync;
        std::string temp;
        for (const std::string& n : seen)
            if (n != name) temp = n;
        ASSERT_FALSE(temp.empty());
        EXPECT_LE(temp.size(), kNameMax);
        // The same name as a process that is gone would have left it.
        const std::string pid = "." + std::to_string(getpid()) + ".";
        const size_t at = temp.find(".tonegrid" + pid);
        ASSERT_NE(at, std::string::npos) << temp;
        std::string stale = temp;
        stale.replace(at + 9, pid.size(), "." + std::to_string(gone_pid()) + ".");
        spit(dir / stale, "left by a killed save");
        EXPECT_EQ(remove_stale_temp_files(target), 1);
        EXPECT_EQ(dir_entries(), std::vector<std::string>{name});
    }
}

// Where even a cut name cannot be made beside the file (here a path past
// PATH_MAX), the file is rewritten in place, its backup elsewhere.
TEST_F(LongNames, NoRoomForATemporaryNameSavesInPlace) {
    fs::path deep = dir;
    while (deep.string().size() < 3850)
        deep /= std::string(std::min<size_t>(200, 3850 - deep.string().size()), 'd');
    fs::create_directories(deep);
    fs::create_directory(dir / "tmp");
    target = deep / std::string(230, 'M');
    ASSERT_LT(target.string().size(), size_t(4096));
    spit(target, old_content);
    struct stat before {};
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    std::string error;
    {
        ScopedEnv tmpdir("TMPDIR", (dir / "tmp").string());
        ASSERT_TRUE(save_scanner_file(target, &error)) << error;
    }
    EXPECT_EQ(slurp(target), format_scanner());
    struct stat after {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // rewritten, not replaced
    EXPECT_EQ(file_names(deep).size(), 1u);
    EXPECT_TRUE(file_names(dir / "tmp").empty());
}

}  // namespace
