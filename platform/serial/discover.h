// Finding the scanner among the serial devices through sysfs: the maker's
// own USB vendor (the BC125AT family speaks at 9600 baud), or the USB bridge
// an SR30C carries (57600 baud).
#pragma once

#include <optional>
#include <string>

namespace serial {

constexpr int kScannerBaud = 9600;  // the BC125AT, UBC125XLT and UBC126AT
constexpr int kBridgeBaud = 57600;  // the SR30C behind its CP210x bridge

// Where to look: the system's own by default; tests point both at a tree of
// their own.
struct DiscoverRoots {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
};

struct FoundDevice {
    std::string path;  // dev root / the tty's name
    int baud = kScannerBaud;
    std::string usb_id;  // "1965:0017"
};

// The USB vendor and product of tty `name` (such as "ttyACM0"), found above
// the tty's device in sysfs; "" when it has none (a built-in port, a pty).
std::string usb_id_of(const std::string& name, const DiscoverRoots& roots);

// The rate for a device of this USB id: the bridge's for the SR30C's bridge,
// else the family's.
int baud_for_usb_id(const std::string& usb_id);

// The first scanner found, the maker's devices before bridges, each kind in
// name order; nothing when there is none.
std::optional<FoundDevice> discover(const DiscoverRoots& roots = {});

// The rate for a device given by path: from sysfs when the path names a tty
// it knows (following a symbolic link such as /dev/serial/by-id/...), else
// the family's.
int baud_for_path(const std::string& path, const DiscoverRoots& roots = {});

}  // namespace serial
