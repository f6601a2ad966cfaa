/*
 * Opens a tty for exclusive raw use and carries out command and answer exchanges over it. A Port
 * must be opened by open_port first; exchange then empties the input, sends the line and reads up
 * to a CR, trying a second time when the first gives no usable answer. The descriptor is
 * non-blocking, so sending and reading each loop over poll against a deadline of their own. Bytes
 * read beyond one answer stay in the port's pending buffer, which read_line looks at before it
 * reads more.
 */
#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace serial {

namespace {

// Termios takes speed constants, not plain numbers, so a rate missing from the table is refused
// and *s is left alone.
bool speed_of(int baud, speed_t* s) {
    struct Rate {
        int baud;
        speed_t speed;
    };
    static const Rate kRates[] = {{1200, B1200},   {2400, B2400},     {4800, B4800},
                                  {9600, B9600},   {19200, B19200},   {38400, B38400},
                                  {57600, B57600}, {115200, B115200}, {230400, B230400}};
    const auto* r = std::find_if(std::begin(kRates), std::end(kRates),
                                 [baud](const Rate& x) { return x.baud == baud; });
    if (r == std::end(kRates)) return false;
    *s = r->speed;
    return true;
}

OpenError error_of_errno(int e) {
    switch (e) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return OpenError::not_found;
        case EACCES:
        case EPERM:
            return OpenError::permission;
        case EBUSY:
        case EWOULDBLOCK:
            return OpenError::busy;
        case ENOTTY:
            return OpenError::not_a_tty;
        default:
            return OpenError::other;
    }
}

OpenResult failed(OpenError e, int err) {
    return OpenResult{e, std::strerror(err)};
}

// Raw 8N1, no flow control of either kind, modem lines ignored.
bool make_raw(int fd, speed_t speed) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= tcflag_t(CS8 | CLOCAL | CREAD);
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    // One byte at least: with VMIN 0 an empty read would return 0, which
    // must mean a hang-up here (the descriptor is non-blocking anyway).
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // These change only the local copy; the line itself changes at tcsetattr.
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// Monotonic, so setting the system clock cannot stretch or cut a deadline. 12 s and 345678901 ns
// give 12345.
long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

bool gone(int e) {
    return e == EIO || e == ENODEV || e == ENXIO || e == EBADF || e == EPIPE;
}

}  // namespace

Port& Port::operator=(Port&& o) noexcept {
    if (this != &o) {
        // Our own line is closed first, as its descriptor would otherwise leak; o then gives up
        // its own, so that its destructor does not close the line we took.
        close_port(this);
        fd = o.fd;
        timeout_ms = o.timeout_ms;
        pending = std::move(o.pending);
        o.fd = -1;
    }
    return *this;
}

Port::~Port() {
    close_port(this);
}

OpenResult open_port(const std::string& path, int baud, Port* port) {
    // Comes before any check, so after a failed open the port is closed, whatever it held before.
    close_port(port);
    speed_t speed{};
    if (!speed_of(baud, &speed)) return OpenResult{OpenError::bad_rate, "unsupported rate"};
    // Not waiting for a carrier, and never our controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed(error_of_errno(errno), errno);
    if (!isatty(fd)) {
        close(fd);
        return failed(OpenError::not_a_tty, ENOTTY);
    }
    // The lock belongs to this one opening of the device, so a second open in the same process
    // conflicts too. It is taken before the line is touched: an opener that is refused changes no
    // settings under the holder.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        close(fd);
        return failed(e == EWOULDBLOCK ? OpenError::busy : OpenError::other, e);
    }
    if (ioctl(fd, TIOCEXCL) != 0 || !make_raw(fd, speed)) {
        // Saved because close may overwrite errno.
        const int e = errno;
        close(fd);
        return failed(e == EINVAL ? OpenError::bad_rate : error_of_errno(e), e);
    }
    tcflush(fd, TCIOFLUSH);
    port->fd = fd;
    return OpenResult{};
}

void close_port(Port* port) {
    port->pending.clear();
    if (port->fd < 0) return;
    // Exclusive mode belongs to the tty, not to this descriptor, and would outlast the close if
    // another descriptor kept the tty open.
    ioctl(port->fd, TIOCNXCL);
    close(port->fd);  // the lock goes with it
    port->fd = -1;
}

std::string advice(OpenError e) {
    switch (e) {
        case OpenError::none:
            return "";
        case OpenError::not_found:
            return "check the USB cable and that the scanner is switched on";
        case OpenError::permission:
            return "add yourself to the dialout group (sudo adduser $USER dialout), then log in "
                   "again";
        case OpenError::busy:
            return "in use by another program; close it and try again";
        case OpenError::not_a_tty:
            return "not a serial device; give the scanner's device, such as /dev/ttyACM0, or auto";
        case OpenError::bad_rate:
            return "the line does not take the scanner's rate";
        case OpenError::other:
            return "check the cable and the device name";
    }
    return "";
}

IoStatus send_line(Port& port, std::string_view command) {
    std::string line(command);
    line += '\r';
    size_t done = 0;
    const long deadline = now_ms() + port.timeout_ms;
    while (done < line.size()) {
        const ssize_t n = write(port.fd, line.data() + done, line.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return gone(errno) ? IoStatus::lost : IoStatus::timeout;
        // One deadline covers the whole line, however many partial writes it takes: with 1000 ms
        // allowed and 300 gone, poll waits 700 at most.
        const long left = deadline - now_ms();
        if (left <= 0) return IoStatus::timeout;
        pollfd p{port.fd, POLLOUT, 0};
        if (poll(&p, 1, int(left)) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return IoStatus::lost;
    }
    return IoStatus::ok;
}

namespace {

// Takes one answer out of what was read, if a CR has come.
bool take_line(Port& port, std::string* answer) {
    // With "\nOK\rMD" pending, the answer gains "OK" and "MD" stays for the next call. Without a
    // CR nothing is consumed.
    const size_t cr = port.pending.find('\r');
    if (cr == std::string::npos) return false;
    for (size_t i = 0; i < cr; ++i)
        if (port.pending[i] != '\n') *answer += port.pending[i];
    port.pending.erase(0, cr + 1);
    return true;
}

// Waits until the line has bytes or `left_ms` is over; false when the line is gone.
bool wait_readable(const Port& port, long left_ms) {
    pollfd p{port.fd, POLLIN, 0};
    const int r = poll(&p, 1, int(left_ms));
    // A hang-up with input still waiting counts as readable, so the last bytes are read before the
    // loss is reported. A timeout or a failed poll also gives true; the caller's deadline ends the
    // wait.
    return !(r > 0 && !(p.revents & POLLIN) && (p.revents & (POLLHUP | POLLERR | POLLNVAL)));
}

}  // namespace

IoStatus read_line(Port& port, std::string* answer, int timeout_ms) {
    answer->clear();
    const long deadline = now_ms() + timeout_ms;
    for (;;) {
        if (take_line(port, answer)) return IoStatus::ok;
        // Tested only when no CR is held: 256 bytes may still wait for more, 257 are thrown away.
        if (port.pending.size() > kMaxAnswer) {
            port.pending.clear();
            return IoStatus::overlong;
        }
        char buf[128];
        const ssize_t n = read(port.fd, buf, sizeof buf);
        if (n > 0) port.pending.append(buf, size_t(n));
        // Zero bytes from a non-blocking line is a hang-up, as is EIO.
        if (n == 0 || (n < 0 && gone(errno))) return IoStatus::lost;
        const long left = deadline - now_ms();
        // Looks once more, since the last read may have brought the CR just as time ran out.
        if (left <= 0) return take_line(port, answer) ? IoStatus::ok : IoStatus::timeout;
        // Waits only after a read that found nothing; after data the loop goes straight back to
        // look for a CR.
        if (n < 0 && errno != EINTR && !wait_readable(port, left)) return IoStatus::lost;
    }
}

void drop_input(Port& port) {
    port.pending.clear();
    // Clears the kernel's queue as well as our buffer, or a late answer could pass for the next
    // command's.
    tcflush(port.fd, TCIFLUSH);
}

IoStatus exchange(Port& port, std::string_view command, std::string* answer, int* attempts) {
    IoStatus st = IoStatus::timeout;
    // Only a timeout or an overlong answer earns the second attempt; a lost line returns at once.
    // Sending and reading may each use the full timeout, so at 1000 ms two attempts can take about
    // 4 seconds.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (attempts) *attempts = attempt;
        drop_input(port);
        st = send_line(port, command);
        if (st == IoStatus::ok) st = read_line(port, answer, port.timeout_ms);
        if (st != IoStatus::timeout && st != IoStatus::overlong) return st;
    }
    return st;
}

}  // namespace serial
