// The serial port on a pseudo-terminal: the test holds the other side and
// plays the scanner byte by byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/serial/discover.h"
#include "platform/serial/serial_port.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// A pseudo-terminal whose other side the test writes and reads.
struct Pty {
    // Set to -1 by hang_up, so the destructor does not close the same number twice.
    int master = -1;
    std::string path;
    Pty() {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
        // terminal. The other side can be opened by its path once grantpt and unlockpt have run,
        // so both come before the path is handed out.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        // ptsname may return a static buffer that its next call overwrites; the string takes a
        // copy at once.
        path = ptsname(master);
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
    void say(const std::string& s) const {
        // A failed ASSERT returns from say alone, and the calling test runs on.
        ASSERT_EQ(write(master, s.data(), s.size()), ssize_t(s.size()));
    }
    std::string heard() const {
        char buf[512];
        // One blocking read of at most 512 bytes: call it after the port has sent something, or
        // the test waits here.
        ssize_t n = read(master, buf, sizeof buf);
        return n > 0 ? std::string(buf, size_t(n)) : "";
    }
    void hang_up() {
        // Closing the master is what the port sees as the line going away.
        close(master);
        master = -1;
    }
};

class SerialPort : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(serial::open_port(pty.path, 9600, &port).error, serial::OpenError::none);
        // Keeps the tests that wait for a missing answer short; the exchange calls below pass no
        // timeout of their own.
        port.timeout_ms = 100;
    }
    // Declared before port and so destroyed after it: the other side is still there while port is
    // torn down.
    Pty pty;
    serial::Port port;
};

TEST_F(SerialPort, SendsTheCommandWithACrAndReadsTheAnswerUpToItsCr) {
    ASSERT_EQ(serial::send_line(port, "MDL"), serial::IoStatus::ok);
    EXPECT_EQ(pty.heard(), "MDL\r");
    // Both answers go out in one write, so the first read_line can receive bytes beyond its own
    // CR.
    pty.say("MDL,BC125AT\rVER,Version 1.06.06\r\n");
    std::string answer;
    ASSERT_EQ(serial::read_line(port, &answer, 100), serial::IoStatus::ok);
    EXPECT_EQ(answer, "MDL,BC125AT");
    // The second answer, already read with the first, comes from the buffer;
    // a LF after a CR belongs to no answer.
    ASSERT_EQ(serial::read_line(port, &answer, 100), serial::IoStatus::ok);
    EXPECT_EQ(answer, "VER,Version 1.06.06");
}

TEST_F(SerialPort, ALineWithoutEndIsATimeoutAndALineTooLongIsNoAnswer) {
    std::string answer;
    pty.say("CIN,1,half");
    EXPECT_EQ(serial::read_line(port, &answer, 50), serial::IoStatus::timeout);
    // Clears what is left of the unfinished answer, so that the x's below stand alone.
    serial::drop_input(port);
    // Ten characters over the limit and no CR: the line is both too long and unfinished, and
    // overlong must be the status reported, not timeout.
    pty.say(std::string(serial::kMaxAnswer + 10, 'x'));
    EXPECT_EQ(serial::read_line(port, &answer, 200), serial::IoStatus::overlong);
}

TEST_F(SerialPort, NoAnswerSendsTheCommandOnceMoreThenFails) {
    std::string answer;
    int attempts = 0;
    EXPECT_EQ(serial::exchange(port, "PRG", &answer, &attempts), serial::IoStatus::timeout);
    // One first try and one repeat, each of which ran out of time.
    EXPECT_EQ(attempts, 2);
    // Both commands were written before this read, so a single read returns all eight bytes.
    EXPECT_EQ(pty.heard(), "PRG\rPRG\r");
}

TEST_F(SerialPort, AStaleAnswerIsDroppedBeforeTheNextCommand) {
    pty.say("CIN,OK\r");
    // Gives the late answer time to reach the port's side. If it came in after exchange had
    // dropped its input, it would be read as the answer to MDL.
    usleep(20000);
    std::string answer;
    // The exchange drops the late answer, so the one it reads is its own:
    // with nothing else coming it times out rather than take the stale one.
    EXPECT_EQ(serial::exchange(port, "MDL", &answer), serial::IoStatus::timeout);
}

TEST_F(SerialPort, TheOtherSideGoneIsLostNotATimeout) {
    pty.hang_up();
    std::string answer;
    // The long timeout is there to be cut short: a closed line has to be told apart from a scanner
    // that is merely slow.
    EXPECT_EQ(serial::read_line(port, &answer, 1000), serial::IoStatus::lost);
    EXPECT_EQ(serial::exchange(port, "MDL", &answer), serial::IoStatus::lost);
}

TEST_F(SerialPort, ASecondOpenerIsToldBusy) {
    serial::Port second;
    const serial::OpenResult r = serial::open_port(pty.path, 9600, &second);
    EXPECT_EQ(r.error, serial::OpenError::busy);
    // A refused open leaves no descriptor in the caller's port.
    EXPECT_EQ(second.fd, -1);
    // Once the first holder closes, the same path opens again, so the busy state ends with the
    // port.
    serial::close_port(&port);
    EXPECT_EQ(serial::open_port(pty.path, 9600, &second).error, serial::OpenError::none);
}

TEST(SerialOpen, EachFailureHasItsKindAndAdvice) {
    TempDir dir;
    const fs::path plain = dir.write("plain", "not a tty");
    // The plain file appears twice: at 9600 baud it is not_a_tty, at 1234 bad_rate. An unsupported
    // rate is therefore reported ahead of the kind of file.
    struct Case {
        std::string path;
        int baud;
        serial::OpenError want;
    } cases[] = {
        {(dir / "absent").string(), 9600, serial::OpenError::not_found},
        {plain.string(), 9600, serial::OpenError::not_a_tty},
        {"/dev/null", 9600, serial::OpenError::not_a_tty},
        {plain.string(), 1234, serial::OpenError::bad_rate},
    };
    for (const Case& c : cases) {
        serial::Port p;
        EXPECT_EQ(serial::open_port(c.path, c.baud, &p).error, c.want) << c.path;
        EXPECT_EQ(p.fd, -1);
        EXPECT_FALSE(serial::advice(c.want).empty());
    }
    // No case above provokes a permission error; its advice is checked directly and has to name
    // the dialout group.
    EXPECT_NE(serial::advice(serial::OpenError::permission).find("dialout"), std::string::npos);
}

// A sysfs tree of our own: class/tty/NAME/device links into devices/, with
// the USB ids a level or two above the tty's interface.
void add_tty(const TempDir& root, const std::string& name, const std::string& vendor,
             const std::string& product) {
    // For ttyUSB0 the ids lie in devices/usb-ttyUSB0 and the interface is the directory 1-1:1.0
    // below it. An empty vendor writes no id files, which stands for a port that is not on USB.
    const fs::path usb = root / "devices" / ("usb-" + name);
    fs::create_directories(usb / "1-1:1.0");
    if (!vendor.empty()) {
        root.write("devices/usb-" + name + "/idVendor", vendor + "\n");
        root.write("devices/usb-" + name + "/idProduct", product + "\n");
    }
    fs::create_directories(root / "class" / "tty" / name);
    // The link leads to the interface, not to the directory with the ids, so a lookup has to climb
    // from the link's target to find them.
    fs::create_directory_symlink(usb / "1-1:1.0", root / "class" / "tty" / name / "device");
}

TEST(SerialDiscover, TheMakersDeviceBeforeABridgeAndNothingElse) {
    TempDir sys;
    // The sysfs root is the test's own tree, while the paths expected below are still built under
    // /dev.
    serial::DiscoverRoots roots{sys.path().string(), "/dev"};
    EXPECT_FALSE(serial::discover(roots));
    add_tty(sys, "ttyS0", "", "");
    add_tty(sys, "ttyACM3", "0403", "6001");  // another maker's
    EXPECT_FALSE(serial::discover(roots));
    add_tty(sys, "ttyUSB0", "10c4", "ea60");
    auto found = serial::discover(roots);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, "/dev/ttyUSB0");
    EXPECT_EQ(found->baud, serial::kBridgeBaud);
    // Added last, yet it wins over the bridge found before: the choice goes by USB id, not by
    // which device was there first.
    add_tty(sys, "ttyACM1", "1965", "0017");
    found = serial::discover(roots);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, "/dev/ttyACM1");
    EXPECT_EQ(found->baud, serial::kScannerBaud);
    EXPECT_EQ(found->usb_id, "1965:0017");
    EXPECT_EQ(serial::usb_id_of("ttyS0", roots), "");
    EXPECT_EQ(serial::baud_for_path("/dev/ttyUSB0", roots), serial::kBridgeBaud);
    // A path without an entry in the tree gets the scanner's rate.
    EXPECT_EQ(serial::baud_for_path("/dev/pts/7", roots), serial::kScannerBaud);
}

}  // namespace
