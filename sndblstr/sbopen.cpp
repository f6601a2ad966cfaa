#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/voice_driver.h"
#include "sndblstr/sbhint.h"
#include "sndblstr/sndblstr.h"

namespace {

[[noreturn]] void fail() {
    std::exit(255);
}

// The whole file; false when it cannot be read.
bool read_whole(std::FILE* f, std::vector<uint8_t>& bytes) {
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    return !std::ferror(f);
}

}  // namespace

void sbOpen() {
    const char* vp = std::getenv("SOUND");
    if (!vp) {
        std::printf("\nThe SOUND environment variable could not be found.\n");
        print_setup_hint(SetupFault::kNoSound, "", "", nullptr, 0);
        fail();
    }
    std::string dir = vp;
    if (dir.empty() || dir.back() != '/') dir += '/';
    const std::string path = dir + "drv/CT-VOICE.DRV";

    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> bytes;
    // A directory opens but cannot be read: to the user it is the same fault.
    bool ok = f && read_whole(f, bytes);
    const int open_errno = errno;
    if (f) std::fclose(f);
    if (!ok) {
        std::printf("\nCould not open %s.\n", path.c_str());
        print_setup_hint(SetupFault::kNoDriverFile, path, std::strerror(open_errno), nullptr, 0);
        fail();
    }
    sb.driver_mem = std::make_unique<uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), sb.driver_mem.get());
    sb.image = sb.driver_mem.get();
    sb.image_length = bytes.size();
    // Our driver reads the image as a description of the card; nothing in it is run.
    sb.driver = voice_driver_attach(sb.image, sb.image_length, dir, path);

    DriverRegs r;
    r.bx = SB_VERSION;
    const uint16_t ver = sb_call(r);
    std::printf("\nCT-VOICE.DRV version %u.%u.", static_cast<unsigned>(ver >> 8),
                static_cast<unsigned>(ver & 0xFF));
    std::printf("\nSound Blaster card type: %d.", sbGetType());

    vp = std::getenv("BLASTER");
    if (!vp) {
        std::printf("\nCould not find the BLASTER environment variable.\n");
        print_setup_hint(SetupFault::kNoBlaster, path, "", sb.image, sb.image_length);
        fail();
    }
    std::string var = vp;  // a copy of any length, handed to the driver
    r = DriverRegs{};
    r.bx = SB_SETTINGS;
    r.ds_si = r.es_di = var.data();
    if (sb_call(r) != 0) {
        std::printf("\nThe BLASTER environment variable does not match your hardware.\n");
        fail();
    }
    // The driver reports on standard error why the card cannot be readied:
    // the lines so far must be out first.
    std::fflush(stdout);
    const int err = sbInit();
    if (err != 0) {
        std::printf("\nError %d initializing your Sound Blaster.\n", err);
        fail();
    }
}
