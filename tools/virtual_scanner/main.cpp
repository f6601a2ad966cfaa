// tonegrid-virtual-scanner: a BC125AT on a pseudo-terminal, for trying the
// scanner commands and keys without the radio. Prints the device to give
// tonegrid, then answers until interrupted.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/virtual_scanner/virtual_scanner.h"

namespace {

const char* const kUsage =
    "usage: tonegrid-virtual-scanner [--baud N] [--model NAME] [--fill] [--fault "
    "KIND:ACTION[:AFTER[:TIMES]]]...\n"
    "  Plays a BC125AT on a pseudo-terminal and prints its device path.\n"
    "  --baud N    pace the answers as N baud would (default: at once)\n"
    "  --fill      start with a few channels stored\n"
    "  --fault     KIND is MDL, VER, PRG, EPG, DCH, CIN? (read), CIN= (set) or *;\n"
    "              ACTION is err, ng, silent, garble, store_other or hangup;\n"
    "              the first AFTER such commands pass, then TIMES are hit (-1: all)\n";

// Writes straight into the scanner's memory, so the checks a CIN set goes through are not applied
// here. Frequencies are eight digits in units of 100 Hz: "01465200" is 146.52 MHz.
void fill(vscan::VirtualScanner& v) {
    v.set_channel(1, {"Calling", "01465200", "FM", "0", "2", "0", "0"});
    v.set_channel(2, {"Tower", "01181000", "AM", "0", "0", "0", "1"});
    v.set_channel(3, {"Repeater", "01469400", "NFM", "76", "2", "0", "0"});
    v.set_channel(51, {"Marine 16", "01568000", "FM", "0", "5", "1", "0"});
}

}  // namespace

int main(int argc, char** argv) {
    vscan::Knobs knobs;
    bool filled = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but comes last matches no branch below, so it ends in the
        // usage text and status 2.
        const bool has_value = i + 1 < argc;
        vscan::Fault f;
        if (a == "--baud" && has_value) {
            knobs.baud = std::atoi(argv[++i]);
        } else if (a == "--model" && has_value) {
            knobs.model = argv[++i];
        } else if (a == "--fault" && has_value && vscan::parse_fault(argv[i + 1], &f)) {
            knobs.faults.push_back(f);
            ++i;
        } else if (a == "--fill") {
            filled = true;
        } else {
            std::fputs(kUsage, a == "--help" ? stdout : stderr);
            return a == "--help" ? 0 : 2;
        }
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before the server's thread starts
    vscan::VirtualScanner scanner(knobs);
    if (filled) fill(scanner);
    // The flush matters when stdout is a pipe: the path would otherwise sit in the buffer while
    // the program waits below.
    std::printf("%s\n", scanner.path().c_str());
    std::fflush(stdout);
    int sig = 0;
    // The signals stay blocked, so one that came earlier is still pending and is taken here.
    // Returning normally then runs the scanner's destructor, which joins its thread and closes the
    // line.
    sigwait(&set, &sig);
    return 0;
}
