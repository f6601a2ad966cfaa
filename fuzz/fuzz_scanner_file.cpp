// The scanner file reader on any bytes, and the round trip of whatever it
// accepts: read(write(read(x))) == read(x), and the second write is the first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "share/table/scanner_file.h"

namespace {

bool read_from(const std::string& bytes, std::vector<channel_struct>* out) {
    // A copy with room for one byte, so that empty input opens too.
    std::vector<char> buf(bytes.begin(), bytes.end());
    buf.push_back('\0');
    FILE* f = fmemopen(buf.data(), bytes.size(), "rb");
    if (!f) return false;
    ScanResult r = read_scanner_checked(f, &table.num_channels);
    std::fclose(f);
    if (r.status != ScanStatus::ok) return false;
    out->assign(table.data, table.data + table.num_channels);
    return true;
}

bool same(const channel_struct& a, const channel_struct& b) {
    return std::memcmp(a.number, b.number, sizeof a.number) == 0 &&
           std::memcmp(a.frequency, b.frequency, sizeof a.frequency) == 0 &&
           std::memcmp(a.comment, b.comment, sizeof a.comment) == 0 && a.lockout == b.lockout &&
           a.delay == b.delay;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<channel_struct> first, second;
    if (!read_from(std::string(reinterpret_cast<const char*>(data), size), &first)) {
        release_table();
        return 0;
    }
    const std::string written = format_scanner();
    if (!read_from(written, &second)) {
        std::fprintf(stderr, "the writer's own file was refused\n");
        std::abort();
    }
    if (second.size() != first.size()) std::abort();
    for (size_t i = 0; i < first.size(); ++i) {
        if (!same(first[i], second[i])) {
            std::fprintf(stderr, "record %zu reads back differently\n", i);
            std::abort();
        }
    }
    if (format_scanner() != written) {
        std::fprintf(stderr, "the second write differs from the first\n");
        std::abort();
    }
    release_table();
    return 0;
}
