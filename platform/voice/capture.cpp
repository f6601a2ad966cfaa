// Which recording source a driver file's entry opens, and the stand-in for
// ALSA that tests set.
#include <mutex>
#include <utility>

#include "platform/voice/common.h"
#include "platform/voice/voice_io.h"
#include "platform/voice/voice_reopen.h"

namespace voice {
namespace {

std::mutex opener_mutex;
AlsaCaptureOpener alsa_opener;

}  // namespace

AlsaCaptureOpener set_alsa_capture_opener(AlsaCaptureOpener opener) {
    std::lock_guard lk(opener_mutex);
    std::swap(alsa_opener, opener);
    return opener;
}

std::unique_ptr<CaptureSource> open_capture(const SourceDesc& desc, unsigned rate,
                                            std::string& err) {
    switch (desc.kind) {
        case SourceDesc::kAlsa: {
            AlsaCaptureOpener opener;
            {
                std::lock_guard lk(opener_mutex);
                opener = alsa_opener;
            }
            auto first = opener ? opener(desc, rate, err) : open_alsa(desc, rate, err);
            if (!first) return nullptr;
            // A device can go away under a running recording (its sound
            // server restarted): it is opened again before the recording fails.
            Reopener reopen = [opener, desc, rate](std::string& e) {
                return opener ? opener(desc, rate, e) : open_alsa(desc, rate, e);
            };
            return make_reopening_capture(std::move(first), std::move(reopen), rate,
                                          capture_health(), capture_reopen_timing());
        }
        case SourceDesc::kFile:
            return open_file(desc, rate, err);
        case SourceDesc::kNone:
            break;
    }
    err = "the driver file gives no input for it";
    return nullptr;
}

}  // namespace voice
