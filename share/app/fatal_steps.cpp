#include "share/app/fatal_steps.h"

#include <cstdio>
#include <string>

#include "base/fatal.h"
#include "base/printable.h"
#include "share/screen/screen.h"
#include "share/table/scanner_file.h"
#include "sndblstr/sndblstr.h"

namespace {

void stop_devices() {
    if (sb.driver != nullptr) {
        sbSpeaker(0);
        sbClose();
    }
    reset_textscreen();
}

// Edits not yet saved go to a recovery file, never over the scanner file:
// the table may be in a state the user did not mean to keep.
void keep_edits(bool plain_report) {
    if (!table.changes_made) return;
    std::string error;
    std::string path = write_recovery_file(&error);
    // The plain report has no line end of its own; keep the note on a line
    // of its own.
    if (plain_report) std::fputc('\n', stderr);
    if (!path.empty())
        std::fprintf(stderr, "Unsaved changes were kept in %s\n", printable(path).c_str());
    else
        std::fprintf(stderr, "Unsaved changes could not be kept: %s\n", printable(error).c_str());
}

}  // namespace

void install_fatal_steps() {
    fatal_steps.stop_devices = stop_devices;
    fatal_steps.keep_edits = keep_edits;
}
