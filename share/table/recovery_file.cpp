// The recovery file: the table written to a new file when it cannot be saved.
#include "share/table/recovery_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "share/table/safe_save_internal.h"
#include "share/table/scanner_file.h"

using safe_save::base_of;
using safe_save::reason;
using safe_save::write_all_and_close;

std::string write_recovery_file(std::string* error) {
    std::string name = table.filename.empty() ? "tonegrid.scn" : table.filename;
    std::vector<std::string> bases = {name};
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir) bases.push_back(std::string(tmpdir) + "/" + base_of(name));
    bases.push_back("/tmp/" + base_of(name));

    std::string text = format_table();
    *error = "no place to write it";
    for (const std::string& base : bases) {
        for (int i = 0; i < 100; ++i) {
            std::string path = base + ".recovery";
            if (i > 0) {
                path += '.';
                path += std::to_string(i);
            }
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                *error = reason();
                break;  // this directory will not take it; try the next
            }
            if (write_all_and_close(fd, text, error)) return path;
            unlink(path.c_str());
            break;
        }
    }
    return "";
}
