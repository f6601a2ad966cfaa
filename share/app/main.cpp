#include <cerrno>
#include <new>

#include "base/fatal.h"
#include "share/app/lifecycle.h"

int main(int argc, char** argv) {
    try {
        return tonegrid_main(argc, argv);
    } catch (const std::bad_alloc&) {
        // Never an uncaught exception: the terminal back, the driver closed,
        // unsaved edits kept, and the reason said.
        errno = ENOMEM;
        fatal_exit("tonegrid: out of memory", 255);
    }
}
