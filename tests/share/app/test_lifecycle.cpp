// tonegrid's start and end: the file name, loading the table, the save at exit,
// and the start-up exits of the program itself.
#include <gtest/gtest.h>

#include "share/table/scanner_messages.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "share/app/lifecycle.h"
#include "share/table/scanner_file.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Builds one record without its line end: the number padded to five columns, a blank, the
// frequency in ten, the two flags, and 47 blanks of comment. resize also cuts, so a number of more
// than five digits would lose its end.
std::string blank_line(int n) {
    std::string num = std::to_string(n);
    num.resize(5, ' ');
    return num + " 000.000    N N " + std::string(47, ' ');
}

// A scanner file of `count` blank records, `records` of them present.
std::string scanner_text(const std::string& count_line, int records, const char* eol = "\r\n") {
    // The count line is taken as given and not checked against the records, so a test can make the
    // two disagree.
    std::string s = count_line + eol;
    for (int n = 1; n <= records; ++n) s += blank_line(n) + eol;
    return s;
}

class LifecycleTest : public ::testing::Test {
  protected:
    // The table and save_ops are globals shared by the tests in this process, so an edit flag or a
    // failing rename left behind would leak into the next test. table_alloc needs no reset here,
    // as it is replaced only inside a death test's child.
    void TearDown() override {
        release_table();
        table.changes_made = 0;
        table.filename.clear();
        save_ops = {::write, ::fsync, ::close, ::rename};
    }
    std::vector<std::string> entries() { return file_names(dir); }
    TempDir tmp{"tg_lifecycle"};
    // Initialized from tmp, so it has to stay declared after it.
    const fs::path dir = tmp.path();
};

TEST(ScannerFileName, ExactlyOneArgumentNamesTheFile) {
    std::string long_name(200, 'n');
    struct {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"tonegrid"}, "default.scn"},
        {{"tonegrid", "radio.scn"}, "radio.scn"},
        {{"tonegrid", "a.scn", "b.scn"}, "default.scn"},
        {{"tonegrid", "a", "b", "c"}, "default.scn"},
        {{"tonegrid", "dir/" + long_name + ".scn"}, "dir/" + long_name + ".scn"},
    };
    // The loop takes c by non-const reference because argv needs writable pointers; they point
    // into c.args, which outlives the call. As in main, the count includes the program name and a
    // null pointer ends the array.
    for (auto& c : cases) {
        std::vector<char*> argv;
        for (auto& a : c.args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(scanner_file_name(int(c.args.size()), argv.data()), c.expected);
    }
}

TEST_F(LifecycleTest, LoadBuildsFileOrderAndClearsChanges) {
    fs::path file = dir / "radio.scn";
    spit(file, scanner_text("20", 20));
    // Set beforehand so that the 0 expected below can only come from the load.
    table.changes_made = 1;
    // -1 means that the table is loaded and the program can go on. A file that cannot be opened
    // gives 0 instead, the status the program then exits with.
    ASSERT_EQ(load_table(file), -1);
    EXPECT_EQ(table.filename, file.string());
    ASSERT_EQ(table.num_channels, 20);
    EXPECT_EQ(table.changes_made, 0);
    // Compares addresses: sorted points into data and holds no copies, so an edit through either
    // one reaches the same record.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(table.sorted[i], &table.data[i]);
    EXPECT_STREQ(table.sorted[19]->number, "20");
}

TEST_F(LifecycleTest, FileThatCannotBeOpenedGivesAdviceAndStatusZero) {
    // A directory exists under its name but must get the same advice as a missing file.
    fs::create_directory(dir / "adir");
    for (fs::path name : {dir / "missing.scn", dir / "adir"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(load_table(name), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Error opening scanner file:" + name.string() +
                      "\n"
                      "You can use 'chanmake' to generate a new scanner file\n"
                      "To use a specific file type 'tonegrid <scanner filename>'\n");
        EXPECT_EQ(table.data, nullptr);
    }
}

TEST_F(LifecycleTest, NoMemoryForTheDisplayOrderExits255) {
    // The threadsafe style runs the child by starting the test binary again, so the replaced
    // allocator and its call counter never touch this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::path file = dir / "radio.scn";
    spit(file, scanner_text("15", 15));
    auto second_allocation_fails = [&] {
        table_alloc = [](size_t bytes) -> void* {
            static int calls = 0;
            // The first allocation goes through and the second fails, which is the one for the
            // sorted array named in the message.
            if (++calls == 2) {
                errno = ENOMEM;
                return nullptr;
            }
            return std::malloc(bytes);
        };
        load_table(file);
        // Reached only if the load survives the failure; status 0 then fails the expectation of
        // 255.
        std::exit(0);
    };
    EXPECT_EXIT(second_allocation_fails(), testing::ExitedWithCode(255),
                "^Error allocating sorted array.  Exiting...: Cannot allocate memory\n$");
}

TEST_F(LifecycleTest, SaveAtExitOnlyWhenChanged) {
    fs::path file = dir / "radio.scn";
    std::string lf_only = scanner_text("15", 15, "\n");  // any rewrite would show
    spit(file, lf_only);
    ASSERT_EQ(load_table(file), -1);

    EXPECT_EQ(save_at_exit(), 0);
    EXPECT_EQ(slurp(file), lf_only);

    // Ten bytes fill the frequency field with its padding and no terminator. Index 3 is still
    // record 4, because loading leaves file order, hence the leading 4 in the text searched for
    // below.
    std::memcpy(table.sorted[3]->frequency, "146.5200  ", 10);
    table.changes_made = 1;
    EXPECT_EQ(save_at_exit(), 0);
    EXPECT_EQ(slurp(file), format_scanner());
    EXPECT_NE(slurp(file).find("4     146.5200   N N"), std::string::npos);
    EXPECT_EQ(entries(), std::vector<std::string>{"radio.scn"});
}

TEST_F(LifecycleTest, FailedSaveAtExitKeepsTheEditsInARecoveryFile) {
    fs::path file = dir / "radio.scn";
    std::string original = scanner_text("15", 15);
    spit(file, original);
    ASSERT_EQ(load_table(file), -1);
    std::memcpy(table.data[0].comment, "Edited", 6);
    table.changes_made = 1;
    // Every rename through save_ops fails from here on, so the original keeps its name and
    // content, and the recovery file cannot depend on that rename either.
    save_ops.rename = [](const char*, const char*) {
        errno = EROFS;
        return -1;
    };

    testing::internal::CaptureStderr();
    int status = save_at_exit();
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 255);
    fs::path recovery = file.string() + ".recovery";
    EXPECT_EQ(err, "Error saving scanner file " + file.string() + ": " + std::strerror(EROFS) +
                       "\nThe file is unchanged; your edits are in " + recovery.string() + "\n");
    EXPECT_EQ(slurp(file), original);
    // The recovery file holds the whole table as a normal save would have written it, not just the
    // edited record.
    EXPECT_EQ(slurp(recovery), format_scanner());
    EXPECT_NE(slurp(recovery).find("Edited"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The program itself, for the exits before the interactive phase.

RunResult run_tonegrid(const fs::path& cwd, const std::vector<std::string>& args) {
    // Running in cwd lets the cases use bare file names, which the program repeats in its messages
    // just as given.
    std::vector<std::string> argv = {TONEGRID_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(cwd, argv);
}

std::string advice(const std::string& name) {
    return "Error opening scanner file:" + name +
           "\nYou can use 'chanmake' to generate a new scanner file\n"
           "To use a specific file type 'tonegrid <scanner filename>'\n";
}

TEST_F(LifecycleTest, ProgramWithoutAUsableFileGivesAdvice) {
    fs::create_directory(dir / "adir");
    // default.scn does not exist in the directory, so the case with two arguments shows that
    // neither of them is opened, although one.scn is a good file.
    struct {
        std::vector<std::string> args;
        std::string name;
    } cases[] = {
        {{}, "default.scn"},
        {{"one.scn", "two.scn"}, "default.scn"},
        {{"missing.scn"}, "missing.scn"},
        {{"adir"}, "adir"},
    };
    spit(dir / "one.scn", scanner_text("15", 15));  // ignored: two arguments
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = run_tonegrid(dir, c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, advice(c.name));
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(LifecycleTest, ProgramRejectsMalformedFilesWithStatus255) {
    const std::string& small = kCountTooSmall;
    const std::string& large = kCountTooLarge;
    struct {
        const char* what;
        std::string content, out, err;
    } cases[] = {
        {"count 14", scanner_text("14", 14), small, ""},
        {"count 2001", scanner_text("2001", 15), large, ""},
        {"count too large to hold", scanner_text("99999999999", 15), large, ""},
        {"no count", scanner_text("channels", 15), small, ""},
        {"empty file", "", small, ""},
        {"truncated", scanner_text("0x14", 12), "",
         "Scanner file bad.scn ends early: found 12 of 20 channel records.\n"},
        {"long number", scanner_text("15", 15).replace(4, 5, "10000"), "",
         "Scanner file bad.scn, line 2: channel number longer than 4 characters.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        spit(dir / "bad.scn", c.content);
        RunResult r = run_tonegrid(dir, {"bad.scn"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // A rejected file must stay byte for byte as it was, and the directory must gain no
        // recovery or temporary file.
        EXPECT_EQ(slurp(dir / "bad.scn"), c.content);
        EXPECT_EQ(entries(), std::vector<std::string>{"bad.scn"});
    }
}

}  // namespace
