// What comes from outside, as a user hands it to tonegrid: names holding
// escape sequences reach the terminal escaped, and files that are no regular
// file (a FIFO, a device, a directory) or far too big are refused at once.
// Each command runs as a child with a time limit, so a hang fails the case
// instead of stopping the tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"

namespace {

// The defaults describe a child that never started: status stays -1, which no exit code can equal,
// so a failed fork fails the status check.
struct Ran {
    bool hung = false;
    int status = -1;
    std::string out, err;
};

// Runs tonegrid with `args` in `cwd` and `env` ("NAME=VALUE") added to its
// environment, standard input from /dev/null; a child still running after
// 10 s is killed and reported as hung.
Ran run_tonegrid(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}) {
    // ptrs points into the strings of argv, so argv must not change once the pointers are taken.
    // The closing null pointer is how execv finds the end of the list.
    std::vector<std::string> argv = {TONEGRID_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> ptrs;
    for (auto& a : argv) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    // The child opens these paths after its chdir, so cwd has to be absolute. The names are the
    // same for each run, so two runs must not overlap in one directory.
    const auto out = cwd / ".out", err = cwd / ".err";
    Ran r;
    const pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        // _exit leaves without running the exit handlers and stdio flushes the child inherited
        // from the test process.
        if (chdir(cwd.c_str()) != 0) _exit(127);
        // putenv keeps the pointer instead of copying; the strings in env outlive the call to
        // execv. Only the child's environment changes.
        for (const auto& v : env) putenv(const_cast<char*>(v.c_str()));
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        execv(ptrs[0], ptrs.data());
        // Reached only when execv fails; 127 is also what a shell reports for a command it can't
        // run.
        _exit(127);
    }
    int st = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // With WNOHANG, waitpid gives 0 while the child still runs, so the loop polls every 10 ms and
    // can watch the deadline.
    while (waitpid(pid, &st, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            // SIGKILL can't be caught, so this blocking wait returns soon. It reaps the child and
            // fills st for the status below.
            waitpid(pid, &st, 0);
            r.hung = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Death by a signal is told as a shell does: SIGKILL, 9, becomes 137, which stays apart from
    // the 0 and 1 the cases expect.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp(out);
    r.err = slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

// Appends the low n bytes of v, lowest first: 0x1234 with n = 2 gives 34 12. n may be at most 4,
// as a 32-bit value can't be shifted by 32 or more.
void le(std::string& o, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) o += char((v >> (8 * i)) & 0xFF);
}

// A mono 16-bit WAV at 11000 Hz: a page of 600.9 Hz (1 s) then 788.5 Hz
// (3 s) from 0.5 s, 6 s in all.
std::string page_wav() {
    const int rate = 11000;
    std::string pcm;
    for (int i = 0; i < 6 * rate; ++i) {
        const double t = double(i) / rate;
        // 0 Hz stands for silence: the first half second and the last 1.5 s.
        const double hz = t < 0.5 ? 0 : t < 1.5 ? 600.9 : t < 4.5 ? 788.5 : 0;
        const double v = hz > 0 ? 0.4 * std::sin(2 * M_PI * hz * t) : 0;
        // The peak is 0.4 * 32000 = 12800, well inside 16 bits. Going through uint16_t keeps the
        // two's complement bits of a negative sample: -1 is stored as FF FF.
        le(pcm, uint32_t(uint16_t(int16_t(std::lround(v * 32000)))), 2);
    }
    std::string o = "RIFF";
    // The RIFF size leaves out its own 8 bytes: 36 header bytes plus 66000 samples of 2 bytes make
    // 132036, in a file of 132044.
    le(o, uint32_t(36 + pcm.size()), 4);
    o += "WAVEfmt ";
    // Two 16-bit fields share one 32-bit value, the first in the low half: 1 | 1 << 16 is PCM with
    // one channel, 2 | 16 << 16 is 2 bytes a frame at 16 bits.
    for (uint32_t v : {16u, 1u | 1u << 16, uint32_t(rate), uint32_t(rate * 2), 2u | 16u << 16})
        le(o, v, 4);
    o += "data";
    le(o, uint32_t(pcm.size()), 4);
    return o + pcm;
}

class E2EOutside : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp.write("rec.wav", page_wav());
        // Nothing opens the other end, so a plain blocking open of this FIFO would wait until the
        // time limit.
        ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
        std::filesystem::create_directory(tmp / "dir");
    }
    // ftruncate sets the length without writing data, so even a huge file takes next to no space
    // where the file system supports holes. A failed ASSERT leaves only this helper, not the test
    // that called it.
    void sparse(const std::string& name, off_t size) const {
        const int fd = open((tmp / name).c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    TempDir tmp{"tg_e2e_outside"};
};

// One command and what it must give. An empty out or err means that stream has to stay quiet;
// check holds the exact rules.
struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // what standard output holds
    std::string err;  // what standard error starts with
};

void check(const std::filesystem::path& dir, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Ran r = run_tonegrid(dir, c.args);
        EXPECT_FALSE(r.hung) << "killed after 10 s";
        // A killed child's status and partial output would only add misleading failures.
        if (r.hung) continue;
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
        // Searching for an empty string always succeeds, so this comparison is what makes an empty
        // c.out demand no output.
        EXPECT_EQ(r.out.empty(), c.out.empty()) << r.out;
        // Exactly one line is wanted, so a case may give just the start of a message and still
        // rule out further lines.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.err.empty() ? 0 : 1) << r.err;
        // The checks above could pass with a second, raw copy of the name elsewhere in the output;
        // this search covers both streams whole.
        for (char raw : {'\x1b', '\x07'}) EXPECT_EQ((r.out + r.err).find(raw), std::string::npos);
    }
}

TEST_F(E2EOutside, AHostileNameIsEscapedInEveryMessageThatShowsIt) {
    // Printed raw, h would set the title of many terminals; e is the same name as it should be
    // shown, ESC as \e and BEL as \x07.
    const std::string h = "x\x1b]0;PWNED\x07", e = "x\\e]0;PWNED\\x07";
    tmp.write(h + ".wav", "not a sound file at all");
    // Keeps the 44 header bytes and 5 s of samples, 110044 bytes, while the header still promises
    // 6 s. The second tone ends at 4.5 s, so the page itself is whole.
    tmp.write(h + "-cut.wav", page_wav().substr(0, 44 + 11000 * 2 * 5));
    std::filesystem::create_directory(tmp / (h + "-dir"));
    ASSERT_EQ(mkfifo((tmp / (h + "-fifo")).c_str(), 0600), 0);
    tmp.write(h + ".bad", "Station 4,600.9\n");
    tmp.write("pages", h + " 4,600.9,788.5\n");
    const std::string cannot = "tonegrid: cannot open ", pages = "tonegrid: pages file ";
    // Has to run before the driver files are written below: they go under a directory named h,
    // while the first case needs h not to exist.
    check(tmp.path(),
          {
              {{"--decode-file", h}, 1, "", cannot + e + ": No such file or directory\n"},
              {{"--decode-file", h + ".wav"}, 1, "", "tonegrid: cannot read " + e + ".wav: "},
              {{"--decode-file", h + "-dir"}, 1, "", cannot + e + "-dir: Is a directory\n"},
              {{"--decode-file", h + "-fifo"},
               1,
               "",
               cannot + e + "-fifo: not a regular file (a FIFO)\n"},
              {{"--decode-file", h + "-cut.wav"},
               0,
               " page 600.9/788.5 1.00/3.00\n",
               "tonegrid: " + e +
                   "-cut.wav ended early: its header gives 6.00 s of sound, "
                   "the file holds 5.00 s\n"},
              {{"--decode-file", "rec.wav", "--pages", h},
               1,
               "",
               pages + e + ": No such file or directory\n"},
              {{"--decode-file", "rec.wav", "--pages", h + ".bad"},
               1,
               "",
               pages + e + ".bad:1: expected NAME,A_HZ,B_HZ\n"},
              {{"--decode", "--pages", h + "-dir"}, 1, "", pages + e + "-dir: Is a directory\n"},
              {{"--decode", "--log", "nodir/" + h},
               1,
               "",
               "tonegrid: cannot open log file nodir/" + e + ": No such file or directory\n"},
              {{"--decode", "--log", h + "-fifo"},
               1,
               "",
               "tonegrid: cannot open log file " + e + "-fifo: a FIFO that no program reads\n"},
              {{h + "-fifo"}, 0, "Error opening scanner file:" + e + "-fifo\n", ""},
          });
    // A page's name on the lines of --decode-file.
    const Ran r = run_tonegrid(tmp.path(), {"--decode-file", "rec.wav", "--pages", "pages"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(" 1.00/3.00 " + e + " 4\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);

    // The driver file's own path, a key in it, and a source's file name.
    tmp.write(h + "/drv/CT-VOICE.DRV", "g\x1b[6n 1\n");
    // The recording named for source 1 exists in the test's directory but not in snd, where the
    // expected message shows it being looked for.
    tmp.write("snd/drv/CT-VOICE.DRV",
              "version 2.10\ntype 6\nblaster A220 I5 D1 H5 T6\nsource 1 file " + h +
                  ".wav\nsource 2 file a.wav\nsource 3 file a.wav\noutput none\n");
    tmp.write("demo.scn", slurp(std::string(SOURCE_DIR) + "/demo/demo.scn"));
    const struct {
        std::string sound, err;
    } drivers[] = {
        {h, "voice driver: " + e + "/drv/CT-VOICE.DRV line 1: unknown key \"g\\e[6n\"\n"},
        {"snd", "voice driver: recording source 1: cannot open \"snd/" + e +
                    ".wav\": No such file or directory\n"},
    };
    for (const auto& d : drivers) {
        SCOPED_TRACE(d.err);
        // SOUND is a relative path here, which works because the child runs in the test's
        // directory.
        const Ran v = run_tonegrid(tmp.path(), {"demo.scn"},
                                   {"SOUND=" + d.sound, "BLASTER=A220 I5 D1 H5 T6"});
        EXPECT_FALSE(v.hung);
        // Looked for anywhere in standard error, so other lines may stand around it, unlike in
        // check.
        EXPECT_NE(v.err.find(d.err), std::string::npos) << v.err;
        for (char raw : {'\x1b', '\x07'}) EXPECT_EQ((v.out + v.err).find(raw), std::string::npos);
    }
}

TEST_F(E2EOutside, NoRegularFileOrAHugeOneIsRefusedAtOnce) {
    // 1 TiB against the 64 GiB limit, and below it 2 MiB against 1 MiB. The cast comes before the
    // shift because a 32-bit int can't be shifted by 40.
    sparse("huge.wav", off_t(1) << 40);
    sparse("huge.txt", off_t(2) << 20);
    const std::string cannot = "tonegrid: cannot open ", pages = "tonegrid: pages file ";
    // /dev/zero never comes to an end and the FIFO has no writer, so a read of either would run
    // into the time limit. The last two cases open the name as a scanner file, where the message
    // goes to standard output and the status is 0.
    check(
        tmp.path(),
        {
            {{"--decode-file", "fifo"}, 1, "", cannot + "fifo: not a regular file (a FIFO)\n"},
            {{"--decode-file", "/dev/zero"},
             1,
             "",
             cannot + "/dev/zero: not a regular file (a character device)\n"},
            {{"--decode-file", "dir"}, 1, "", cannot + "dir: Is a directory\n"},
            {{"--decode-file", "huge.wav"}, 1, "", cannot + "huge.wav: larger than 64 GiB\n"},
            {{"--decode-file", "rec.wav", "--pages", "fifo"},
             1,
             "",
             pages + "fifo: not a regular file (a FIFO)\n"},
            {{"--decode-file", "rec.wav", "--pages", "/dev/zero"},
             1,
             "",
             pages + "/dev/zero: not a regular file (a character device)\n"},
            {{"--decode-file", "rec.wav", "--pages", "dir"},
             1,
             "",
             pages + "dir: Is a directory\n"},
            {{"--decode-file", "rec.wav", "--pages", "huge.txt"},
             1,
             "",
             pages + "huge.txt: larger than 1 MiB\n"},
            {{"--decode", "--pages", "fifo"}, 1, "", pages + "fifo: not a regular file (a FIFO)\n"},
            {{"--decode", "--log", "fifo"},
             1,
             "",
             "tonegrid: cannot open log file fifo: a FIFO that no program reads\n"},
            {{"--decode", "--log", "dir"},
             1,
             "",
             "tonegrid: cannot open log file dir: Is a directory\n"},
            {{"--convert", "fifo", "out.scn"},
             1,
             "",
             "tonegrid: fifo: not a regular file (a FIFO)\n"},
            {{"--convert", "/dev/zero", "out.csv"},
             1,
             "",
             "tonegrid: /dev/zero: not a regular file (a character device)\n"},
            {{"fifo"}, 0, "Error opening scanner file:fifo\n", ""},
            {{"/dev/zero"}, 0, "Error opening scanner file:/dev/zero\n", ""},
        });
}

}  // namespace
