/*
 * Runs the decoding mode the command line asks for; an audio file goes first, so live decoding
 * starts only when no file is named.
 */
#include "decode/modes.h"

#include <cstdio>

#include "decode/file_mode.h"

namespace decode {

int start_mode(bool live_decode, const std::string& audio_file, const std::string& pages_path,
               const std::string& log_path, bool times) {
    if (!audio_file.empty()) {
        PageList pages;
        std::string err;
        // An empty path skips the read and leaves the list empty.
        if (!pages_path.empty() && !read_pages(pages_path, pages, err)) {
            std::fprintf(stderr, "tonegrid: pages file %s\n", err.c_str());
            return 1;
        }
        return decode_file(audio_file, pages, stdout, stderr);
    }
    if (live_decode) return start_live(pages_path, log_path, times);
    return -1;
}

}  // namespace decode
