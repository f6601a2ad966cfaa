#include "share/app/decoded_note.h"

#include <array>
#include <string>

#include "decode/live.h"
#include "share/app/alert_command.h"
#include "share/screen/notes.h"

namespace {

// --on-alert for the alerts the pass found; true when whether it failed
// changed.
bool run_for_alerts() {
    reap_alert_commands(alert_command);
    const std::string before = alert_command.error;
    for (const std::string& header : decode::live.new_headers)
        run_alert_command(alert_command, header);
    decode::live.new_headers.clear();
    return alert_command.error != before;
}

}  // namespace

void decode_pass(const unsigned char* buffer, size_t n, bool recorded) {
    if (!decode::live.on) return;
    decode::live.width = size_t(notes::WIDTH);
    const bool changed = decode::live_pass(buffer, n, recorded);
    if (!run_for_alerts() && !changed) return;
    const std::array<std::string, 3> rows = decode::live_rows(decode::live);
    notes::Rows r;
    for (size_t i = 0; i < r.size(); ++i) r[i] = rows[i];
    // A command that failed keeps the bottom row until one starts again.
    if (!alert_command.error.empty())
        r[2] = ("Alert command failed: " + alert_command.error).substr(0, size_t(notes::WIDTH));
    notes::show(notes::TONES, r);
}
