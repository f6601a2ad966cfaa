// The driver file parser and the BLASTER matcher on any text: no crash, and
// a well-formed BLASTER text always matches the fields read from itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/voice/voice_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    voice::DriverConfig cfg = voice::parse_driver_file(text, "/base/");
    for (const voice::SourceDesc& src : cfg.sources)
        if (src.kind == voice::SourceDesc::kFile && src.name.empty()) std::abort();
    int m = voice::match_blaster(text, cfg.blaster);
    if (m < 0 || m > 2) std::abort();
    std::vector<voice::BlasterField> fields;
    if (voice::parse_blaster(text, fields) && voice::match_blaster(text, fields) != 0) std::abort();
    return 0;
}
