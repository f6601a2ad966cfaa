#include "base/fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

FatalSteps fatal_steps;

void fatal_exit(const char* message, int exit_code, bool use_perror, const std::string& detail) {
    // The report names the system error of the failure itself, not one that
    // the clean-up below may leave behind.
    const int saved_errno = errno;

    // Giving the terminal back leaves the alternate screen, which would take
    // anything printed before it along; so the report comes after.
    if (fatal_steps.stop_devices != nullptr) fatal_steps.stop_devices();

    std::fflush(stdout);
    if (use_perror) {
        errno = saved_errno;
        std::perror(message);
    } else {
        std::fputs(message, stdout);
        std::fflush(stdout);
    }
    if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());

    if (fatal_steps.keep_edits != nullptr) fatal_steps.keep_edits(!use_perror);
    std::exit(exit_code);
}
