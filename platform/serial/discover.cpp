/*
 * Finds a scanner's tty by its USB id and derives the baud rate from that id, reading sysfs
 * without opening the device. Both discover, which goes through all tty names, and baud_for_path,
 * which starts from one path, rely on usb_id_of to climb from a tty to its USB device.
 */
#include "platform/serial/discover.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace serial {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMakerVendor = "1965";
constexpr const char* kBridgeId = "10c4:ea60";

std::string first_word(const fs::path& file) {
    std::ifstream in(file);
    std::string word;
    in >> word;
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return word;
}

}  // namespace

std::string usb_id_of(const std::string& name, const DiscoverRoots& roots) {
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(roots.sysfs, ec);
    // Resolving the link matters: parent_path then climbs the real device tree, not class/tty.
    // This call also resets ec, so a failure on the root above does not count.
    fs::path dir = fs::canonical(fs::path(roots.sysfs) / "class" / "tty" / name / "device", ec);
    if (ec) return "";
    // The interface (ttyACM) or the bridge's port (ttyUSB) lies below the
    // USB device that holds the ids: a level or two up.
    for (int up = 0; up < 4 && dir.has_relative_path() && dir != root; ++up) {
        const std::string vendor = first_word(dir / "idVendor");
        const std::string product = first_word(dir / "idProduct");
        if (!vendor.empty() && !product.empty()) return vendor + ":" + product;
        dir = dir.parent_path();
    }
    return "";
}

int baud_for_usb_id(const std::string& usb_id) {
    return usb_id == kBridgeId ? kBridgeBaud : kScannerBaud;
}

std::optional<FoundDevice> discover(const DiscoverRoots& roots) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(roots.sysfs) / "class" / "tty", ec))
        names.push_back(e.path().filename().string());
    // Plain string order, so ttyUSB10 comes before ttyUSB2.
    std::sort(names.begin(), names.end());
    std::optional<FoundDevice> bridge;
    for (const std::string& name : names) {
        const std::string id = usb_id_of(name, roots);
        // The colon makes the whole vendor match, not just its first digits.
        const bool maker = id.rfind(std::string(kMakerVendor) + ":", 0) == 0;
        if (!maker && id != kBridgeId) continue;
        FoundDevice d{(fs::path(roots.dev) / name).string(), baud_for_usb_id(id), id};
        if (maker) return d;
        // Keeps the first bridge but goes on looking: a bridge at ttyUSB0 still yields to a
        // maker's device at ttyUSB1.
        if (!bridge) bridge = d;
    }
    return bridge;
}

int baud_for_path(const std::string& path, const DiscoverRoots& roots) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    const std::string name = (ec ? fs::path(path) : real).filename().string();
    return baud_for_usb_id(usb_id_of(name, roots));
}

}  // namespace serial
