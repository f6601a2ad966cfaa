// A serial line to a scanner: opened for us alone, raw 8N1 at a given rate
// with no flow control, and one command line out, one answer line back.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace serial {

// Why a device could not be opened; each says what to check.
enum class OpenError {
    none,
    not_found,   // no such device: the cable, the scanner switched on
    permission,  // not allowed: the dialout group
    busy,        // another program has it open
    not_a_tty,   // a file or device that is no serial line
    bad_rate,    // a rate the line cannot be set to
    other,
};

struct OpenResult {
    OpenError error = OpenError::none;
    std::string reason;  // the system's words for it; never outside text
};

// One open line. Owns its descriptor; moved, never copied.
struct Port {
    int fd = -1;
    int timeout_ms = 1000;  // for each answer
    std::string pending;    // bytes read past the last answer's CR

    Port() = default;
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    Port(Port&& o) noexcept : fd(o.fd), timeout_ms(o.timeout_ms), pending(std::move(o.pending)) {
        o.fd = -1;
    }
    Port& operator=(Port&& o) noexcept;
    ~Port();
};

// Opens `path` exclusively: a second opener, in this process or another, is
// told `busy` (an advisory lock, which holds for root too, and the line's
// own exclusive mode). Then raw 8N1 at `baud`, no flow control, receiver on,
// modem lines ignored, and anything waiting in the line dropped.
OpenResult open_port(const std::string& path, int baud, Port* port);

void close_port(Port* port);

// The advice for an open error, without the device's name.
std::string advice(OpenError e);

enum class IoStatus {
    ok,
    timeout,   // no complete answer in time
    lost,      // the device went away (unplugged, hung up)
    overlong,  // more than kMaxAnswer bytes without a CR: no answer of the scanner's
};

// The longest answer taken; the scanner's longest (CIN) is under 60 bytes.
constexpr size_t kMaxAnswer = 256;

// Sends `command` and a CR.
IoStatus send_line(Port& port, std::string_view command);

// Reads one answer up to its CR (a LF is passed over) within `timeout_ms`,
// however steadily bytes arrive.
IoStatus read_line(Port& port, std::string* answer, int timeout_ms);

// Drops what the line holds unread: the late answer to an earlier command.
void drop_input(Port& port);

// One command and its answer: anything stale dropped, the command sent, the
// answer read; with no answer in time the command is sent once more.
// `attempts` (may be null) receives how many times it was sent.
IoStatus exchange(Port& port, std::string_view command, std::string* answer,
                  int* attempts = nullptr);

}  // namespace serial
