// chanmake: asks for a channel count and a file name and writes a new scanner
// file of blank channels numbered from 1. It never changes an existing file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/printable.h"

#ifndef TONEGRID_VERSION
#define TONEGRID_VERSION "unknown"
#endif

namespace {

const char USAGE_LINE[] = "usage: chanmake [OPTION]";
const char USAGE_TEXT[] =
    "usage: chanmake [OPTION]\n"
    "Writes a new scanner file of blank channels for tonegrid, asking for the\n"
    "number of channels (15 to 2000) and the file name on standard input.\n"
    "\n"
    "Options:\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "An existing file is never changed. See chanmake(1).\n";

// The options, refused when unknown. Other arguments are ignored, as the
// dialogue takes none. Returns -1 to go on with the dialogue, or the exit
// status.
int read_arguments(int argc, char** argv) {
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() <= 2 || arg.compare(0, 2, "--") != 0) continue;
        if (arg == "--help" || arg == "--version") {
            (arg == "--help" ? help : version) = true;
            continue;
        }
        const std::string name = arg.substr(0, arg.find('='));
        const std::string why = name == "--help" || name == "--version"
                                    ? "option '" + name + "' takes no value"
                                    : "unknown option '" + name + "'";
        std::fprintf(stderr, "chanmake: %s\n%s\nTry 'chanmake --help' for more information.\n",
                     printable(why).c_str(), USAGE_LINE);
        return 2;
    }
    if (help) {
        std::fputs(USAGE_TEXT, stdout);
        return 0;
    }
    if (version) {
        std::printf("chanmake %s\n", TONEGRID_VERSION);
        return 0;
    }
    return -1;
}

int16_t num_channels = 0;
std::string filename;  // the whole word typed, path and all
FILE* datafile = nullptr;

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int skip_space() {
    int c;
    while ((c = std::getchar()) != EOF && is_space(c)) {
    }
    return c;
}

int digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// Reads an integer the way %i does (sign, decimal, octal after 0, hex after
// 0x), saturating rather than wrapping; leaves `out` alone when there is none.
void read_count(int16_t* out) {
    int c = skip_space();
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::getchar();
    }
    int base = 10;
    bool any = false;
    if (c == '0') {
        any = true;
        base = 8;
        c = std::getchar();
        if (c == 'x' || c == 'X') {
            int d = std::getchar();
            if (digit_value(d) < 16) {
                base = 16;
                c = d;
            } else {
                if (d != EOF) std::ungetc(d, stdin);
                *out = 0;  // "0x" with no digit after it reads as the 0 alone
                return;
            }
        }
    }
    long long v = 0;
    while (digit_value(c) < base) {
        int d = digit_value(c);
        v = v > (LLONG_MAX - d) / base ? LLONG_MAX : v * base + d;
        any = true;
        c = std::getchar();
    }
    if (c != EOF) std::ungetc(c, stdin);
    if (!any) return;
    if (negative) v = -v;
    *out = int16_t(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

// One word, whole: a name cut to the 12 characters of 8.3 names would make
// another file than the one asked for (and a path would lose its file name).
void read_name(std::string* out) {
    int c = skip_space();
    while (c != EOF && !is_space(c)) {
        *out += char(c);
        c = std::getchar();
    }
}

// The blank table, byte for byte as tonegrid's writer produces it.
void save_scanner() {
    std::fprintf(datafile, "%d\r\n", num_channels);
    for (int i = 1; i <= num_channels; ++i) {
        std::fprintf(datafile, "%-5d %-10s %s %s %-47s\r\n", i, "000.000", "N", "N", "");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const int status = read_arguments(argc, argv); status >= 0) return status;
    std::printf("This program allows you to create a blank scanner file.\n");
    std::printf(
        "You can specify the number of channels your wish to have in the scanner file.\n\n");
    std::printf("Number of channels (15 - 2000):");
    std::fflush(stdout);
    read_count(&num_channels);
    if (num_channels < 15) {
        std::printf("There must be at least 15 channels.\n");
        return 1;
    }
    if (num_channels > 2000) {
        std::printf("There can be no more than 2000 channels.\n");
        return 1;
    }

    std::printf("Enter the desired filename:");
    std::fflush(stdout);
    read_name(&filename);

    // The probe: a file we can open for update is one the user might lose.
    int probe = open(filename.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe >= 0) {
        close(probe);
        std::printf("A file with that name already exists.");
        return 1;
    }
    // Created exclusively: whatever else exists under the name stays as it is.
    int fd = open(filename.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || !(datafile = fdopen(fd, "wb"))) {
        if (fd >= 0) {
            close(fd);
            unlink(filename.c_str());
        }
        std::printf("Error creating file.");
        return 1;
    }
    save_scanner();
    bool ok = std::fflush(datafile) == 0 && !std::ferror(datafile);
    int saved_errno = errno;
    if (std::fclose(datafile) != 0 && ok) {
        ok = false;
        saved_errno = errno;
    }
    if (!ok) {
        // A partial file would look like a scanner file; remove what we made.
        unlink(filename.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "Error writing file %s: %s\n", printable(filename).c_str(),
                     std::strerror(saved_errno));
        return 1;
    }
    return 0;
}
