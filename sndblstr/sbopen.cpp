#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/printable.h"
#include "platform/voice/voice_regs.h"
#include "sndblstr/sbhint.h"
#include "sndblstr/sndblstr.h"

namespace {

[[noreturn]] void fail() {
    std::exit(255);
}

// A driver file is a short text; anything larger is not one.
constexpr size_t kDriverFileMax = 1 << 20;

// The whole file; false, with the reason, when it cannot be read. Only a
// regular file of at most kDriverFileMax bytes is read: a FIFO would block
// the start-up in open() or read(), a device such as /dev/zero would never end.
bool read_whole(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (!ok)
        reason = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        ok = false, reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    else if (size_t(st.st_size) > kDriverFileMax)
        ok = false, reason = "larger than 1 MiB";
    try {
        uint8_t chunk[4096];
        // One byte past the limit tells a file that grew since fstat.
        while (ok && bytes.size() <= kDriverFileMax) {
            ssize_t n = read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false, reason = std::strerror(errno);
            if (n <= 0) break;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
    } catch (const std::bad_alloc&) {
        ok = false, reason = "out of memory";
    }
    close(fd);
    if (ok && bytes.size() > kDriverFileMax) ok = false, reason = "larger than 1 MiB";
    return ok;
}

}  // namespace

void sbOpen() {
    const char* vp = std::getenv("SOUND");
    if (!vp) {
        std::printf("\nThe SOUND environment variable could not be found.\n");
        print_setup_hint(SetupFault::kNoSound, "", "", nullptr, 0);
        fail();
    }
    std::string dir = vp;
    if (dir.empty() || dir.back() != '/') dir += '/';
    const std::string path = dir + "drv/CT-VOICE.DRV";

    std::vector<uint8_t> bytes;
    std::string reason;
    // A directory, a FIFO or a huge file: to the user it is the same fault,
    // and the hint on standard error says which.
    if (!read_whole(path, bytes, reason)) {
        std::printf("\nCould not open %s.\n", printable(path).c_str());
        print_setup_hint(SetupFault::kNoDriverFile, path, reason, nullptr, 0);
        fail();
    }
    sb.driver_mem.reset(new (std::nothrow) uint8_t[bytes.size() + 1]());
    if (!sb.driver_mem) {
        std::printf("\nCould not open %s.\n", printable(path).c_str());
        print_setup_hint(SetupFault::kNoDriverFile, path, "out of memory", nullptr, 0);
        fail();
    }
    std::copy(bytes.begin(), bytes.end(), sb.driver_mem.get());
    sb.image = sb.driver_mem.get();
    sb.image_length = bytes.size();
    // Our driver reads the image as a description of the card; nothing in it is run.
    sb.driver = voice_driver_attach(sb.image, sb.image_length, dir, path);

    DriverRegs r;
    r.bx = SB_VERSION;
    const uint16_t ver = sb_call(r);
    std::printf("\nCT-VOICE.DRV version %u.%u.", static_cast<unsigned>(ver >> 8),
                static_cast<unsigned>(ver & 0xFF));
    std::printf("\nSound Blaster card type: %d.", sbGetType());

    vp = std::getenv("BLASTER");
    if (!vp) {
        std::printf("\nCould not find the BLASTER environment variable.\n");
        print_setup_hint(SetupFault::kNoBlaster, path, "", sb.image, sb.image_length);
        fail();
    }
    std::string var = vp;  // a copy of any length, handed to the driver
    r = DriverRegs{};
    r.bx = SB_SETTINGS;
    r.ds_si = r.es_di = var.data();
    if (sb_call(r) != 0) {
        std::printf("\nThe BLASTER environment variable does not match your hardware.\n");
        fail();
    }
    // The driver reports on standard error why the card cannot be readied:
    // the lines so far must be out first.
    std::fflush(stdout);
    const int err = sbInit();
    if (err != 0) {
        std::printf("\nError %d initializing your Sound Blaster.\n", err);
        print_setup_hint(SetupFault::kCardNotReady, path, sbLastError(), nullptr, 0);
        fail();
    }
}
