/*
 * Passes the command line through unchanged; tonegrid_main's result becomes the exit status.
 */
#include "share/lifecycle.h"

int main(int argc, char** argv) {
    return tonegrid_main(argc, argv);
}
