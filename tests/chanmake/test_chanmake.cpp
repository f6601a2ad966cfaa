// chanmake's dialogue, run as a process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Runs chanmake in `cwd` with `input` on standard input; `fsize_limit` > 0
// caps the size of files it may write.
RunResult run_chanmake(const fs::path& cwd, const std::string& input, long fsize_limit = 0) {
    return run_program(cwd, {CHANMAKE_BIN}, input, fsize_limit);
}

// The blank file, built from the format description independently of chanmake.
std::string blank_file(int count) {
    std::string s = std::to_string(count) + "\r\n";
    for (int i = 1; i <= count; ++i) {
        std::string num = std::to_string(i);
        // The number is padded on the right to five characters, so 15 becomes "15" and three
        // spaces. resize would also cut a longer number, but counts here stop at 2000.
        num.resize(5, ' ');
        s += num + " 000.000    N N " + std::string(47, ' ') + "\r\n";
    }
    return s;
}

// The tests compare output exactly, so a change to the program's wording must be made here too.
// The prompt ends without a newline, and the next prompt or message follows its colon directly.
const std::string kIntro =
    "This program allows you to create a blank scanner file.\n"
    "You can specify the number of channels your wish to have in the scanner file.\n\n"
    "Number of channels (15 - 2000):";
const std::string kNamePrompt = "Enter the desired filename:";

// Tests compare whole directory listings, so each starts from a fixture of its own. `tmp` must
// stay declared above `dir`, because members are initialised in the order of declaration and `dir`
// takes its path from `tmp`.
class ChanmakeTest : public ::testing::Test {
  protected:
    std::vector<std::string> entries() { return file_names(dir); }
    TempDir tmp{"tg_chanmake"};
    const fs::path dir = tmp.path();
};

// The count is read with C's prefixes, so 0x20 gives 32 and 020 gives 16, and a plus sign is
// allowed. Blanks and newlines before either answer are skipped, the two answers may share a line,
// and the last newline may be missing.
TEST_F(ChanmakeTest, WritesBlankFilesForAcceptedCounts) {
    struct {
        const char* input;
        const char* file;
        int count;
    } cases[] = {
        {"15\nnew.scn\n", "new.scn", 15},
        {"2000\nbig.scn\n", "big.scn", 2000},
        {"0x20\nhex.scn\n", "hex.scn", 32},
        {"020\noct.scn\n", "oct.scn", 16},
        {"+17 plus.scn", "plus.scn", 17},
        {"  \n\n\t 15\n\n   spaced.scn   \n", "spaced.scn", 15},
        {"15 oneline.scn\n", "oneline.scn", 15},
        {"15 abcdefghijklmnopq\n", "abcdefghijklmnopq", 15},  // the whole name, not 12
        {"100 myscanner.scn\n", "myscanner.scn", 100},
        {"15\nnoext", "noext", 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        RunResult r = run_chanmake(dir, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kIntro + kNamePrompt);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(entries(), std::vector<std::string>{c.file});
        EXPECT_EQ(slurp(dir / c.file), blank_file(c.count));
        // The cases share one directory, so the file must go before the next case's listing is
        // compared.
        fs::remove(dir / c.file);
    }
}

TEST_F(ChanmakeTest, FifteenChannelsMakeSixteenLines) {
    RunResult r = run_chanmake(dir, "15\nfifteen.scn\n");
    ASSERT_EQ(r.status, 0);
    std::string bytes = slurp(dir / "fifteen.scn");
    std::vector<std::string> lines;
    // Each pass takes the text up to the next CR LF and moves two bytes past it. Text after the
    // last CR LF would not be collected, so the count below is of properly ended lines.
    for (size_t at = 0, eol; (eol = bytes.find("\r\n", at)) != std::string::npos; at = eol + 2)
        lines.push_back(bytes.substr(at, eol - at));
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0], "15");
    EXPECT_EQ(lines[15].substr(0, 13), "15    000.000");
    // Five characters of number, sixteen of fixed fields and 47 spaces make 68, without the line
    // end.
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 68u);
}

// A refused count ends the run with status 1 before the name is asked for. Text with no number
// counts as too few. 08 is taken as octal and stops at the 8, leaving 0, and 65556 is 65536 + 20,
// which a count cut to 16 bits would let through as 20.
TEST_F(ChanmakeTest, RefusesCountsOutOfRange) {
    const std::string few = "There must be at least 15 channels.\n";
    const std::string many = "There can be no more than 2000 channels.\n";
    struct {
        const char* input;
        const std::string& message;
    } cases[] = {
        {"14\nx.scn\n", few},  {"2001\nx.scn\n", many},
        {"abc\nx.scn\n", few}, {"", few},
        {"\n\n  \n", few},     {"-20 x.scn", few},
        {"0 x.scn", few},      {"99999999999 x.scn", many},
        {"65556 x.scn", many}, {"08 x.scn", few},
        {"0x x.scn", few},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        RunResult r = run_chanmake(dir, c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kIntro + c.message);
        EXPECT_TRUE(entries().empty());
    }
}

// Two steps decide the outcome: a file the probe can open is reported as existing, and whatever
// the probe misses must then get past an exclusive create. A directory cannot be opened for update
// and its name is taken, so it ends in the second message.
TEST_F(ChanmakeTest, NeverTouchesAnExistingFile) {
    const std::string exists = "A file with that name already exists.";
    const std::string cannot = "Error creating file.";
    spit(dir / "old.scn", "keep me\n");
    spit(dir / "readonly.scn", "read only\n");
    chmod((dir / "readonly.scn").c_str(), 0444);
    fs::create_directory(dir / "adir");
    // The target is relative to the link's own directory, so a create that followed the link would
    // make nowhere.scn in `dir`, which is checked for below.
    fs::create_symlink("nowhere.scn", dir / "dangling");
    // Nothing holds the other end of this pipe, so a plain open for reading alone or writing alone
    // would wait and the run would hang.
    mkfifo((dir / "fifo").c_str(), 0600);
    struct {
        const char* input;
        const std::string& message;
    } cases[] = {
        {"15\nold.scn\n", exists},
        // Root may open it for update, so the probe finds it; others cannot,
        // and the exclusive create refuses it. Either way it stays as it is.
        {"15\nreadonly.scn\n", geteuid() == 0 ? exists : cannot},
        {"15\nadir\n", cannot},
        {"15\ndangling\n", cannot},  // the link's target is not created
        {"15\nfifo\n", exists},
        {"15\nnodir/x.scn\n", cannot},
        {"15\n", cannot},  // no name at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        RunResult r = run_chanmake(dir, c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kIntro + kNamePrompt + c.message);
    }
    EXPECT_EQ(slurp(dir / "old.scn"), "keep me\n");
    EXPECT_EQ(slurp(dir / "readonly.scn"), "read only\n");
    EXPECT_TRUE(fs::is_empty(dir / "adir"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_FALSE(fs::exists(dir / "nowhere.scn"));
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"adir", "dangling", "fifo", "old.scn", "readonly.scn"}));
}

// The name is taken whole: a long name, a relative or absolute path, and a
// name as long as the system allows make exactly that file, which tonegrid
// then finds under the same name.
TEST_F(ChanmakeTest, LongNamesAndPathsAreTakenWhole) {
    fs::create_directories(dir / "scanners/uniden");
    const std::string longest(255, 'n');  // NAME_MAX
    struct {
        std::string typed;
        fs::path made;
    } cases[] = {
        {"scanners/uniden/bc125at-county-fire.scn",
         dir / "scanners/uniden/bc125at-county-fire.scn"},
        {"./scanners/second.scn", dir / "scanners/second.scn"},
        {(dir / "scanners/absolute-path-name.scn").string(),
         dir / "scanners/absolute-path-name.scn"},
        {longest, dir / longest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 60));
        RunResult r = run_chanmake(dir, "15\n" + c.typed + "\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kIntro + kNamePrompt);
        EXPECT_EQ(slurp(c.made), blank_file(15));
    }
    // Nothing was made under a cut name.
    EXPECT_EQ(entries(), (std::vector<std::string>{longest, "scanners"}));
    EXPECT_EQ(file_names(dir / "scanners"),
              (std::vector<std::string>{"absolute-path-name.scn", "second.scn", "uniden"}));
    // A name too long for the system is refused, not cut.
    RunResult r = run_chanmake(dir, "15\n" + longest + "n\n");
    EXPECT_EQ(r.out, kIntro + kNamePrompt + "Error creating file.");
    EXPECT_EQ(r.status, 1);
}

TEST_F(ChanmakeTest, SecondRunWithTheSameNameLeavesTheFirstFile) {
    ASSERT_EQ(run_chanmake(dir, "20 twice.scn").status, 0);
    RunResult r = run_chanmake(dir, "40 twice.scn");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kIntro + kNamePrompt + "A file with that name already exists.");
    // The two runs ask for different counts, so an overwrite would show as 40 channels.
    EXPECT_EQ(slurp(dir / "twice.scn"), blank_file(20));
}

// A write that fails (here the file size limit) is reported, and the partial
// file it made is removed rather than left looking like a scanner file.
TEST_F(ChanmakeTest, WriteFailureIsReportedAndLeavesNoFile) {
    // 2000 lines of 70 bytes and a 6-byte count line make 140006 bytes, far over the limit of
    // 4096. Passing the limit raises SIGXFSZ, which by default ends the process, so status 1 and
    // the message need the write to fail with an error instead.
    RunResult r = run_chanmake(dir, "2000 full.scn", 4096);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kIntro + kNamePrompt);
    EXPECT_EQ(r.err, "Error writing file full.scn: File too large\n");
    EXPECT_TRUE(entries().empty());
}

}  // namespace

namespace {

// The runs get full answers on standard input, so a dialogue started by mistake would create
// x.scn, and the listing after the refusals would show it.
TEST_F(ChanmakeTest, HelpVersionAndUnknownOptions) {
    RunResult help = run_program(dir, {CHANMAKE_BIN, "--help"}, "15 x.scn\n");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: chanmake [OPTION]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_LE(std::count(help.out.begin(), help.out.end(), '\n'), 24) << "one screen";
    EXPECT_EQ(help.err, "");

    RunResult version = run_program(dir, {CHANMAKE_BIN, "--version"}, "15 x.scn\n");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("chanmake ", 0), 0u);
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);

    const std::string tail =
        "\nusage: chanmake [OPTION]\nTry 'chanmake --help' for more information.\n";
    // A bad option is refused even after a valid --help, an unknown one is named without its
    // value, and control characters are written as visible escapes so that they do not reach the
    // terminal. Status 2 sets these refusals apart from the dialogue's status 1.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {{"--bogus"}, "chanmake: unknown option '--bogus'" + tail},
        {{"--help", "--count=15"}, "chanmake: unknown option '--count'" + tail},
        {{"--help=yes"}, "chanmake: option '--help' takes no value" + tail},
        {{"--\x1b]0;x\x07"}, "chanmake: unknown option '--\\e]0;x\\x07'" + tail},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> argv = {CHANMAKE_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = run_program(dir, argv, "15 x.scn\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(entries().empty()) << "no dialogue, no file";

    // Other arguments are no options: the dialogue runs as without them.
    RunResult plain = run_program(dir, {CHANMAKE_BIN, "-h", "--", "name.scn"}, "15 new.scn\n");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, kIntro + kNamePrompt);
    EXPECT_EQ(entries(), std::vector<std::string>{"new.scn"});
}

}  // namespace
