// Reading a whole file with a bound on its size.
#include "share/table/file_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/safe_open.h"

namespace file_bytes {

bool read_fd(int fd, size_t limit, std::string* out, std::string* error) {
    out->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        out->append(buf, size_t(n));
        if (out->size() > limit) {
            out->resize(limit);
            *error = kTooLarge;
            return false;
        }
    }
}

bool read_path(const std::string& path, int flags, size_t limit, std::string* out,
               std::string* error) {
    // Only a regular file is opened: a FIFO or a device would wait or never end.
    int fd = open_regular(path, O_RDONLY | flags, UINT64_MAX, *error);
    if (fd < 0) return false;
    bool ok = read_fd(fd, limit, out, error);
    close(fd);
    return ok;
}

}  // namespace file_bytes
