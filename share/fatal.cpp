#include "share/fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "share/printable.h"
#include "share/scanner_file.h"
#include "share/screen.h"
#include "sndblstr/sndblstr.h"

void fatal_exit(const char* message, int exit_code, bool use_perror, const std::string& detail) {
    // The report names the system error of the failure itself, not one that
    // the clean-up below may leave behind.
    const int saved_errno = errno;

    if (sb.driver != nullptr) {
        sbSpeaker(0);
        sbClose();
    }
    // Giving the terminal back leaves the alternate screen, which would take
    // anything printed before it along; so the report comes after.
    reset_textscreen();

    std::fflush(stdout);
    if (use_perror) {
        errno = saved_errno;
        std::perror(message);
    } else {
        std::fputs(message, stdout);
        std::fflush(stdout);
    }
    if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());

    // Edits not yet saved go to a recovery file, never over the scanner file:
    // the table may be in a state the user did not mean to keep.
    if (table.changes_made) {
        std::string error;
        std::string path = write_recovery_file(&error);
        // The plain report has no line end of its own; keep the note on a line
        // of its own.
        if (!use_perror) std::fputc('\n', stderr);
        if (!path.empty())
            std::fprintf(stderr, "Unsaved changes were kept in %s\n", printable(path).c_str());
        else
            std::fprintf(stderr, "Unsaved changes could not be kept: %s\n",
                         printable(error).c_str());
    }
    std::exit(exit_code);
}
