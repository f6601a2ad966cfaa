// --convert's output appears whole or not at all: under a file size limit,
// when killed while it writes, and beside a file that is already there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "share/table/chirp_csv.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// A CHIRP CSV of 2000 rows: its scanner file is some 140 kB.
std::string big_csv() {
    // The scanner file starts with a 6-byte count line, 2000 and its line end, and has 70 bytes
    // per record: 6 + 2000 * 70 = 140006 bytes.
    std::string s = "Location,Name,Frequency\r\n";
    for (int i = 1; i <= 2000; ++i)
        s += std::to_string(i) + ",Channel " + std::to_string(i) + ",146.520000\r\n";
    return s;
}

class ConvertWhole : public ::testing::Test {
  protected:
    void SetUp() override {
        // The output gets a directory of its own, so listing it shows everything the writer left
        // there, temporary files included.
        fs::create_directory(out_dir);
        spit(in, big_csv());
    }
    // Members are initialised in the order they are declared, and each path below is built from an
    // earlier one, so tmp has to come first.
    TempDir tmp{"tg_convert_whole"};
    fs::path in = tmp / "in.csv";
    fs::path out_dir = tmp / "out";
    fs::path out = out_dir / "out.scn";
};

TEST_F(ConvertWhole, FileSizeLimitInAChildShellIsAClearFailure) {
    // The shell counts in blocks of 512 bytes, so the limits are 5120 and 51200 bytes, both well
    // below the whole file.
    for (const char* limit : {"10", "100"}) {  // blocks, cut mid-row either way
        SCOPED_TRACE(limit);
        // The argument after the command string becomes $0, so the path needs no quoting of its
        // own. The limit survives exec, and the status seen is the program's, not the shell's.
        RunResult r = run_program(tmp.path(), {"/bin/sh", "-c",
                                               std::string("ulimit -f ") + limit +
                                                   " && exec \"$0\" --convert in.csv out/out.scn",
                                               TONEGRID_BIN});
        EXPECT_EQ(r.status, 1) << r.err;  // not ended by SIGXFSZ
        EXPECT_EQ(r.err, "tonegrid: out/out.scn: File too large\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(file_names(out_dir).empty());
    }
    // Without the limit it is written, and a second run does not replace it.
    RunResult ok = run_program(tmp.path(), {TONEGRID_BIN, "--convert", "in.csv", "out/out.scn"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "2000 channels written to out/out.scn\n");
    const std::string whole = slurp(out);
    RunResult again = run_program(tmp.path(), {TONEGRID_BIN, "--convert", "in.csv", "out/out.scn"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "tonegrid: out/out.scn: File exists\n");
    EXPECT_EQ(slurp(out), whole);
    EXPECT_EQ(file_names(out_dir), std::vector<std::string>{"out.scn"});
}

// Killed at any moment, the writer leaves the whole file or nothing.
TEST_F(ConvertWhole, KilledWriterLeavesTheWholeFileOrNothing) {
    // The reference lies outside out_dir, where it would spoil the listing.
    ASSERT_EQ(chirp_csv::run_convert(in.string(), (tmp / "reference.scn").string()), 0);
    const std::string whole = slurp(tmp / "reference.scn");
    // The delays reach from an immediate kill to 50 ms, to catch the child before, during and
    // after its writing.
    for (long delay_us : {0L, 200L, 500L, 1000L, 2000L, 4000L, 8000L, 50000L}) {
        SCOPED_TRACE(delay_us);
        fs::remove(out);
        // Output still buffered at fork() would exist in both processes and could be printed
        // twice.
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(TONEGRID_BIN, TONEGRID_BIN, "--convert", in.c_str(), out.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only if execl() fails; _exit() keeps the child from running the test
            // program's exit handlers.
            _exit(127);
        }
        const timespec pause = {0, delay_us * 1000};
        nanosleep(&pause, nullptr);
        // A child that has already ended keeps its process number until waitpid(), so the signal
        // cannot hit another process.
        kill(pid, SIGKILL);
        int st = 0;
        waitpid(pid, &st, 0);
        const std::vector<std::string> names = file_names(out_dir);
        // Nothing written is a valid outcome. Otherwise the one name must be the final one, so a
        // leftover temporary file fails the test.
        if (names.empty()) continue;
        EXPECT_EQ(names, std::vector<std::string>{"out.scn"});
        EXPECT_EQ(slurp(out), whole);
    }
}

TEST_F(ConvertWhole, OutputThatExistsInAnyFormIsNeverReplaced) {
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
    };
    const Case cases[] = {
        {"a file", [](const fs::path& p) { spit(p, "kept"); }},
        {"a dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This removes a link itself, not its target, and accepts that nothing is there on the
        // first pass.
        fs::remove_all(out);
        c.make(out);
        EXPECT_EQ(chirp_csv::run_convert(in.string(), out.string()), 1);
        // A relative link target resolves from out_dir, so a file created through the dangling
        // link would appear as a second name.
        EXPECT_EQ(file_names(out_dir), std::vector<std::string>{"out.scn"});
        EXPECT_FALSE(fs::exists(tmp / "nowhere"));
    }
    // A missing parent directory is an error too, and the converter does not create it.
    EXPECT_EQ(chirp_csv::run_convert(in.string(), (tmp / "missing" / "out.scn").string()), 1);
    EXPECT_FALSE(fs::exists(tmp / "missing"));
}

}  // namespace
