// sbOpen runs in a forked child whose standard output and error are caught
// whole, so each message is checked exactly, with what came before it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/printable.h"
#include "platform/voice/test_voice_util.h"
#include "sndblstr/sbhint.h"
#include "sndblstr/sndblstr.h"

namespace {

// exit_code stays -1 when the child was ended by a signal. A normal exit lies in 0 to 255, so the
// two cannot be confused; 255 is also what exit(-1) looks like to the parent.
struct Outcome {
    int exit_code = -1;
    std::string out, err;
};

// Reads until every write end of the pipe is closed, or until an error, and then closes fd itself,
// so the caller must not use it again.
std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

// Runs sbOpen with SOUND and BLASTER set as given (nullopt: unset). When
// sbOpen returns, the child prints "<returned>" and closes the driver.
Outcome run_sbopen(const std::optional<std::string>& sound,
                   const std::optional<std::string>& blaster) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    // Text still waiting in the stdio buffers would be copied by fork, and the child would later
    // flush it into the captured pipes.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Descriptors 1 and 2 now carry the pipes, so the child needs none of the four originals.
        close(out[0]), close(out[1]), close(err[0]), close(err[1]);
        // Set in the child, so the environment of the test process stays as it was and no test
        // affects the next.
        if (sound)
            setenv("SOUND", sound->c_str(), 1);
        else
            unsetenv("SOUND");
        if (blaster)
            setenv("BLASTER", blaster->c_str(), 1);
        else
            unsetenv("BLASTER");
        // On a fault sbOpen is expected to end the process itself; the exact comparison of the
        // output then fails if "<returned>" shows up.
        sbOpen();
        std::printf("<returned>");
        sbClose();
        // _exit does not flush stdio, and output to a pipe is buffered, so "<returned>" would be
        // lost without this. _exit is used so that the child does not run the test program's exit
        // handlers.
        std::fflush(nullptr);
        _exit(0);
    }
    // The parent has to drop its own write ends first, or drain would never see the end of the
    // file and would hang.
    close(out[1]);
    close(err[1]);
    Outcome o;
    o.out = drain(out[0]);
    o.err = drain(err[0]);
    int status = 0;
    // Waiting comes after reading: a child with more output than a pipe holds blocks until someone
    // reads, and waiting first would then never end.
    waitpid(pid, &status, 0);
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

// The source path is relative to the directory in SOUND, so it finds the rec/cd.wav that the
// fixture writes. The blaster line is what BLASTER gets compared with.
const char* kGoodDriver =
    "version 2.10\n"
    "type 6\n"
    "blaster A220 I5 D1 H5 T6\n"
    "source 1 file rec/cd.wav\n";
// Has no newline at the end, because each message that may follow begins with its own. After a
// good start "<returned>" therefore comes directly behind the "6.".
const char* kBanner = "\nCT-VOICE.DRV version 2.10.\nSound Blaster card type: 6.";

// Gives each test a scratch directory to use as SOUND, with a usable recording source but no
// driver file yet. Faults with SOUND or with opening the driver file show up before the version
// and type are printed, later ones after, so the expected output also tells how far sbOpen got.
class SbOpen : public ::testing::Test {
  protected:
    // This also makes the rec directory, which the test that puts a FIFO there relies on.
    void SetUp() override { write_wav_u8(dir / "rec/cd.wav", 11000, test_pattern(500)); }
    void driver_file(const std::string& text) { dir.write("drv/CT-VOICE.DRV", text); }
    TempDir dir{"tg_voice"};
    // Must stay below dir: members are initialised in the order of declaration, and this one reads
    // dir.
    const std::string root = dir.path().string();
};

TEST_F(SbOpen, SoundMissing) {
    Outcome o = run_sbopen(std::nullopt, "A220 I5 D1 H5 T6");
    EXPECT_EQ(o.out, "\nThe SOUND environment variable could not be found.\n");
    EXPECT_EQ(o.exit_code, 255);
}

TEST_F(SbOpen, DriverFileMissingNamesTheFullPath) {
    // With and without a trailing separator the same path is tried.
    for (const std::string& sound : {root, root + "/"}) {
        Outcome o = run_sbopen(sound, "A220 I5 D1 H5 T6");
        EXPECT_EQ(o.out, "\nCould not open " + root + "/drv/CT-VOICE.DRV.\n") << sound;
        EXPECT_EQ(o.exit_code, 255);
    }
    Outcome o = run_sbopen("", "A220");
    EXPECT_EQ(o.out, "\nCould not open /drv/CT-VOICE.DRV.\n");
}

TEST_F(SbOpen, DriverPathThatIsADirectoryCannotBeOpened) {
    // Linux lets a directory be opened for reading, so a successful open alone does not prove that
    // there is a driver file.
    std::filesystem::create_directories(dir / "drv/CT-VOICE.DRV");
    Outcome o = run_sbopen(root, "A220 I5 D1 H5 T6");
    EXPECT_EQ(o.out, "\nCould not open " + root + "/drv/CT-VOICE.DRV.\n");
    EXPECT_EQ(o.exit_code, 255);
}

// Only a regular driver file of at most 1 MiB is read: a FIFO would hold the
// start-up in open() for ever, /dev/zero would fill the memory.
TEST_F(SbOpen, DriverFileThatIsNoShortRegularFileIsRefused) {
    namespace fs = std::filesystem;
    const std::string path = root + "/drv/CT-VOICE.DRV";
    const std::string refused = "\nCould not open " + path + ".\n";
    // Each row puts another kind of file at the same path. resize_file extends the good driver
    // text with zero bytes to 1048577, one byte over the limit, so the size is what gets it
    // refused.
    struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); }},
        {"a regular file over 1 MiB",
         [&] {
             driver_file(kGoodDriver);
             fs::resize_file(path, (1 << 20) + 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(root + "/drv");
        // Clears what the row before left, as mkfifo and create_symlink fail on a name that
        // exists. For the link, remove deletes the link itself and not its target.
        fs::remove(path);
        c.make();
        Outcome o = run_sbopen(root, "A220 I5 D1 H5 T6");
        EXPECT_EQ(o.out, refused);
        EXPECT_EQ(o.exit_code, 255);
    }
    // Exactly 1 MiB is still a driver file (a faulty one: padding is no key).
    fs::remove(path);
    // Newlines fill the text up to exactly 1048576 bytes. Blank lines do no harm, so the card
    // opens just as with the plain driver text.
    driver_file(std::string(kGoodDriver) + std::string((1 << 20) - std::strlen(kGoodDriver), '\n'));
    ASSERT_EQ(fs::file_size(path), size_t(1) << 20);
    Outcome o = run_sbopen(root, "A220 I5 D1 H5 T6");
    EXPECT_EQ(o.out, std::string(kBanner) + "<returned>");
}

// The line after "Error N initializing your Sound Blaster.": what failed and
// what to try.
std::string card_advice(const std::string& driver_file, const std::string& reason) {
    // The reason is the same text the "voice driver:" line shows, so callers build it once and
    // expect it twice on standard error.
    return "tonegrid: " + driver_file + " could not ready the card: " + reason +
           "; 'tonegrid --sound-setup' writes a driver file for the devices here that can "
           "record, or start with --no-sound to edit lists without sound.\n";
}

// A recording source that is a FIFO would block the card's start-up in
// open(): it is refused as the driver's init error, naming the reason.
TEST_F(SbOpen, RecordingSourceThatIsAFifoIsRefused) {
    ASSERT_EQ(mkfifo((root + "/rec/fifo.wav").c_str(), 0600), 0);
    driver_file("version 2.10\ntype 6\nblaster A220\nsource 1 file rec/fifo.wav\n");
    Outcome o = run_sbopen(root, "A220");
    EXPECT_EQ(o.out, std::string(kBanner) + "\nError 2 initializing your Sound Blaster.\n");
    // The driver file names the source relative to SOUND, but the message shows the full path.
    const std::string reason =
        "recording source 1: cannot open \"" + root + "/rec/fifo.wav\": not a regular file";
    EXPECT_EQ(o.err,
              "\nvoice driver: " + reason + "\n" + card_advice(root + "/drv/CT-VOICE.DRV", reason));
    EXPECT_EQ(o.exit_code, 255);
}

TEST_F(SbOpen, SoundOfAnyLengthIsSafe) {
    // Longer than the 4096 bytes Linux allows for a path, so the open must fail, and the message
    // must still show the whole name uncut.
    std::string sound = "/tmp/" + std::string(5000, 'x');
    Outcome o = run_sbopen(sound, "A220");
    EXPECT_EQ(o.out, "\nCould not open " + sound + "/drv/CT-VOICE.DRV.\n");
    EXPECT_EQ(o.exit_code, 255);
}

TEST_F(SbOpen, BlasterMissingAfterVersionAndType) {
    driver_file(kGoodDriver);
    Outcome o = run_sbopen(root, std::nullopt);
    EXPECT_EQ(o.out, std::string(kBanner) + "\nCould not find the BLASTER environment variable.\n");
    EXPECT_EQ(o.exit_code, 255);
}

TEST_F(SbOpen, BlasterThatDoesNotMatch) {
    driver_file(kGoodDriver);
    const std::string mismatch =
        std::string(kBanner) + "\nThe BLASTER environment variable does not match your hardware.\n";
    // The rows differ from the driver's blaster line in a value, in fields left out, or by a long
    // tail of junk. An additional well-formed field is no mismatch: the driver table below has a
    // row with P330 that opens.
    for (const std::string& blaster :
         {std::string("A240 I5 D1 H5 T6"), std::string("A220 I5 D1"), std::string(""),
          std::string("A220 I5 D1 H5 T6 ") + std::string(100000, '!')}) {
        Outcome o = run_sbopen(root, blaster);
        // Cut to 40 characters so that a failure does not print the 100000-character value.
        EXPECT_EQ(o.out, mismatch) << blaster.substr(0, 40);
        EXPECT_EQ(o.exit_code, 255);
    }
}

// The message stays alone on standard output; one line on standard
// error says what to set, where the installed driver file is, and how to
// write one for this machine.
TEST_F(SbOpen, SetUpFaultsAddOneHintOnStandardError) {
    // Asked for at run time, so the test holds for whatever prefix the program was built with;
    // just the ending is fixed, at the end of this test.
    const std::string installed = installed_sound_dir();
    const std::string where = " (installed: " + installed +
                              "), or run 'tonegrid --sound-setup' to write one for this machine.\n";
    Outcome o = run_sbopen(std::nullopt, "A220");
    EXPECT_EQ(o.out, "\nThe SOUND environment variable could not be found.\n");
    // Drops the newline that ends where, because for a missing SOUND the advice about --no-sound
    // continues on the same line.
    EXPECT_EQ(o.err, "tonegrid: set SOUND to the directory above drv/CT-VOICE.DRV" +
                         where.substr(0, where.size() - 1) +
                         " To edit lists without a sound card: tonegrid --no-sound\n");

    o = run_sbopen(root, "A220");
    EXPECT_EQ(o.out, "\nCould not open " + root + "/drv/CT-VOICE.DRV.\n");
    EXPECT_EQ(o.err, "tonegrid: " + root +
                         "/drv/CT-VOICE.DRV: No such file or directory; set SOUND to the "
                         "directory above drv/CT-VOICE.DRV" +
                         where);

    // A directory in place of the file gives the same message on standard output, so the reason on
    // standard error is what tells the two apart.
    std::filesystem::create_directories(dir / "drv/CT-VOICE.DRV");
    o = run_sbopen(root, "A220");
    EXPECT_NE(o.err.find("/drv/CT-VOICE.DRV: Is a directory; "), std::string::npos) << o.err;
    // The empty directory has to go before driver_file can write a file under that name.
    std::filesystem::remove(dir / "drv/CT-VOICE.DRV");

    driver_file(kGoodDriver);
    o = run_sbopen(root, std::nullopt);
    EXPECT_EQ(o.out, std::string(kBanner) + "\nCould not find the BLASTER environment variable.\n");
    // The suggested value is the text of the driver file's own blaster line, so it can be pasted
    // into a shell as it stands.
    EXPECT_EQ(o.err, "tonegrid: set BLASTER to the fields of the blaster line in " + root +
                         "/drv/CT-VOICE.DRV: export BLASTER=\"A220 I5 D1 H5 T6\" (installed "
                         "driver directory: " +
                         installed +
                         "; 'tonegrid --sound-setup' writes a driver file for this machine).\n");
    EXPECT_EQ(o.exit_code, 255);
    // The installed directory is where make install puts the driver file.
    EXPECT_TRUE(installed.ends_with("/share/tonegrid/sound")) << installed;
}

// Driver files that open, or fail in the driver's own start-up. "{dir}" in
// the expected standard error stands for the scratch directory.
struct DriverCase {
    const char* name;
    std::string driver;      // the text of drv/CT-VOICE.DRV
    const char* sound_tail;  // follows the directory in SOUND
    const char* blaster;
    std::string out;
    std::string err;
    bool err_contains;  // err need only appear in standard error
    int exit_code;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; otherwise it
// would show the raw bytes of the struct.
void PrintTo(const DriverCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<DriverCase>& driver_cases() {
    // Error 1 stands for a driver file that cannot be used, error 2 for a recording source that
    // cannot be opened. The minor version is a whole number: 2.10 is printed as 2.10, not 2.1. The
    // binary row passes its length because the text holds a zero byte, at which a plain C string
    // would end after two bytes; no version or type is found in it, so both print as 0 before init
    // refuses it.
    static const std::vector<DriverCase> cases = {
        {"VersionIsPrintedInDecimal",
         "version 4.5\ntype 1\nblaster A220\nsource 1 file rec/cd.wav\n", "", "A220",
         "\nCT-VOICE.DRV version 4.5.\nSound Blaster card type: 1.<returned>", "", false, 0},
        {"ReadyCardLeavesOnlyVersionAndType", kGoodDriver, "/", "A220 I5 D1 H5 P330 T6",
         std::string(kBanner) + "<returned>", "", false, 0},
        {"InitErrorNamesTheSourceOnStandardError",
         "version 2.10\ntype 6\nblaster A220\nsource 1 file rec/gone.wav\n", "", "A220",
         std::string(kBanner) + "\nError 2 initializing your Sound Blaster.\n",
         "\nvoice driver: recording source 1: cannot open \"{dir}/rec/gone.wav\": No such file or "
         "directory\n" +
             card_advice("{dir}/drv/CT-VOICE.DRV",
                         "recording source 1: cannot open \"{dir}/rec/gone.wav\": No such file "
                         "or directory"),
         false, 255},
        {"FaultyDriverFileIsReportedByInit",
         "version 2.10\ntype 6\nblaster A220\nsorce 1 file rec/cd.wav\n", "", "A220",
         std::string(kBanner) + "\nError 1 initializing your Sound Blaster.\n",
         "\nvoice driver: {dir}/drv/CT-VOICE.DRV line 4: unknown key \"sorce\"\n" +
             card_advice("{dir}/drv/CT-VOICE.DRV",
                         "{dir}/drv/CT-VOICE.DRV line 4: unknown key \"sorce\""),
         false, 255},
        {"BinaryDriverFileIsNotRun", std::string("\xEB\x10\x00\x00CT-VOICE", 12), "", "A220",
         "\nCT-VOICE.DRV version 0.0.\nSound Blaster card type: 0."
         "\nError 1 initializing your Sound Blaster.\n",
         "binary data", true, 255},
    };
    return cases;
}

// Adds the parameter to the SbOpen fixture in a class of its own, so that the plain TEST_F tests
// can go on using SbOpen without one.
class SbOpenDriver : public SbOpen, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(SbOpenDriver, MessagesAndExitCode) {
    const DriverCase& c = GetParam();
    driver_file(c.driver);
    std::string err = c.err;
    // Replaces each "{dir}", three of them in the row for the missing source file. The search
    // restarts from the front, so the loop ends only because root does not contain "{dir}" itself.
    for (size_t at; (at = err.find("{dir}")) != std::string::npos;) err.replace(at, 5, root);
    Outcome o = run_sbopen(root + c.sound_tail, c.blaster);
    EXPECT_EQ(o.out, c.out);
    if (c.err_contains) {
        EXPECT_NE(o.err.find(err), std::string::npos) << o.err;
    } else {
        EXPECT_EQ(o.err, err);
    }
    EXPECT_EQ(o.exit_code, c.exit_code);
}

// The row name becomes the last part of the test name, as in
// DriverFiles/SbOpenDriver.MessagesAndExitCode/VersionIsPrintedInDecimal. GoogleTest wants such
// names unique and made of letters, digits and underscores, which is why the rows are named
// without spaces.
INSTANTIATE_TEST_SUITE_P(DriverFiles, SbOpenDriver, ::testing::ValuesIn(driver_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Names from the driver file or SOUND that hold escape sequences reach
// standard error only as printable text, in every message that shows them.
TEST_F(SbOpen, HostileNamesInMessagesAreMadePrintable) {
    // Two terminal sequences, one that sets the window title and ends in a bell, and one that
    // clears the screen.
    const std::string hostile = "\x1b]0;owned\a\x1b[2J";
    const std::string sounds = "sounds" + hostile;
    // A second SOUND directory whose own name holds the sequences. It needs its own recording
    // source, or the rows using it could fail over the missing file instead.
    write_wav_u8(dir / sounds / "rec/cd.wav", 11000, test_pattern(500));
    const struct {
        const char* name;
        std::string sound_tail;  // follows the directory in SOUND
        std::string driver;
        const char* blaster;
        // Built with printable(), the same conversion the messages must use. Just this part is
        // searched for, so the rest of the message is left open.
        std::string shown;  // the part of standard error that shows the name
    } cases[] = {
        {"a source file that cannot be opened", "",
         "version 2.10\ntype 6\nblaster A220\nsource 1 file \"rec/" + hostile + ".wav\"\n", "A220",
         "cannot open \"" + printable(root + "/rec/" + hostile + ".wav") + "\""},
        {"an ALSA capture device that cannot be opened", "",
         "version 2.10\ntype 6\nblaster A220\nsource 1 alsa \"" + hostile + "\"\n", "A220",
         "ALSA capture device \"" + printable(hostile) + "\""},
        {"a mixer device that cannot be opened", "",
         "version 2.10\ntype 6\nblaster A220\nsource 1 file rec/cd.wav\nmixer 1 \"" + hostile +
             "\" \"Capture\" on\n",
         "A220", "on \"" + printable(hostile) + "\""},
        {"a key that is none", "", "version 2.10\ntype 6\nblaster A220\n" + hostile + " 1\n",
         "A220", printable(hostile)},
        {"the driver file's own path", "/" + sounds,
         "version 2.10\ntype 6\nblaster A220\nsorce 1 file rec/cd.wav\n", "A220",
         printable(root + "/" + sounds + "/drv/CT-VOICE.DRV")},
        {"the driver file's path in the hint for BLASTER", "/" + sounds,
         "version 2.10\ntype 6\nblaster A220\nsource 1 file rec/cd.wav\n", nullptr,
         printable(root + "/" + sounds + "/drv/CT-VOICE.DRV")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path sound = root + c.sound_tail;
        std::filesystem::create_directories(sound / "drv");
        {
            // The inner block closes the stream, so the text is in the file before the child reads
            // it. driver_file() would not do here, because it writes below dir and two rows use
            // the second directory.
            std::ofstream f(sound / "drv/CT-VOICE.DRV", std::ios::binary);
            f << c.driver;
        }
        // A null blaster means unset. It has to be turned into nullopt here, since a std::string
        // cannot be made from a null pointer.
        const Outcome o = run_sbopen(
            sound.string(), c.blaster ? std::optional<std::string>(c.blaster) : std::nullopt);
        EXPECT_EQ(o.exit_code, 255);
        EXPECT_NE(o.err.find(c.shown), std::string::npos) << printable(o.err);
        // Neither stream may hold a raw escape or bell, the two control characters in the name.
        // Failure texts go through printable() too, so a failing test does not send them to the
        // terminal.
        for (const std::string* text : {&o.out, &o.err})
            EXPECT_EQ(text->find_first_of("\x1b\a"), std::string::npos) << printable(*text);
    }
}

}  // namespace
