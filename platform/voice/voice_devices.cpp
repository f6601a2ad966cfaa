/*
 * Finds the ALSA devices on this machine and tests which of them can record. list_capture_devices
 * collects names from ALSA's hints and then from the cards themselves; add() keeps the first entry
 * of a name, so a hint's description wins. can_record opens a device and tries the recording
 * format, and recording_devices filters the list through it with standard error turned to
 * /dev/null meanwhile. Two effects reach the whole process: the silent ALSA error handler stays
 * installed, and other threads' error output is lost during the probe.
 */
#include "platform/voice/voice_devices.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>

namespace voice {
namespace {

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// ALSA's descriptions run over several lines ("HDA Intel PCH\nALC892 Analog").
std::string one_line(const char* text) {
    std::string s = text ? text : "";
    // The replacement holds no newline, so each pass removes one and the loop ends.
    for (size_t at; (at = s.find('\n')) != std::string::npos;) s.replace(at, 1, ", ");
    return s;
}

void add(std::vector<CaptureDevice>& devices, std::string name, std::string description) {
    for (const CaptureDevice& d : devices)
        if (d.name == name) return;
    devices.push_back({std::move(name), std::move(description)});
}

}  // namespace

std::vector<CaptureDevice> list_capture_devices() {
    // A card that cannot be asked prints ALSA's own complaints; we only list.
    snd_lib_error_set_handler(quiet_alsa);
    std::vector<CaptureDevice> devices;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) == 0) {
        for (void** h = hints; *h; ++h) {
            char* name = snd_device_name_get_hint(*h, "NAME");
            char* desc = snd_device_name_get_hint(*h, "DESC");
            char* ioid = snd_device_name_get_hint(*h, "IOID");
            // No IOID: the device both plays and records.
            if (name && (!ioid || std::string(ioid) == "Input")) add(devices, name, one_line(desc));
            // The hint strings are allocated for the caller; those absent are null, which free
            // accepts.
            free(name);
            free(desc);
            free(ioid);
        }
        snd_device_name_free_hint(hints);
    }
    for (int card = -1; snd_card_next(&card) == 0 && card >= 0;) {
        snd_ctl_t* ctl = nullptr;
        const std::string hw = "hw:" + std::to_string(card);
        // card keeps its number, so the loop moves on to the next card when this one does not
        // open.
        if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0) continue;
        snd_ctl_card_info_t* info;
        // The alloca macros take stack space that lasts until the function returns, so nothing is
        // freed here.
        snd_ctl_card_info_alloca(&info);
        std::string card_name = snd_ctl_card_info(ctl, info) >= 0 ? snd_ctl_card_info_get_name(info)
                                                                  : "card " + std::to_string(card);
        for (int dev = -1; snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0;) {
            snd_pcm_info_t* pcm;
            snd_pcm_info_alloca(&pcm);
            snd_pcm_info_set_device(pcm, static_cast<unsigned>(dev));
            snd_pcm_info_set_subdevice(pcm, 0);
            snd_pcm_info_set_stream(pcm, SND_PCM_STREAM_CAPTURE);
            if (snd_ctl_pcm_info(ctl, pcm) < 0) continue;  // no capture on this device
            // plughw converts rate and format, so hardware without 8-bit mono at 11000 Hz can
            // still pass can_record.
            add(devices, "plughw:" + std::to_string(card) + "," + std::to_string(dev),
                card_name + ", " + snd_pcm_info_get_name(pcm));
        }
        snd_ctl_close(ctl);
    }
    return devices;
}

bool can_record(const std::string& name) {
    if (name == "null") return false;
    snd_lib_error_set_handler(quiet_alsa);
    snd_pcm_t* pcm = nullptr;
    // Non-blocking, so a device in use fails at once instead of holding up the probe, and counts
    // as unable to record.
    if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0)
        return false;
    constexpr unsigned kRate = 11000, kLatencyUs = 100000;
    const bool ok = snd_pcm_set_params(pcm, SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                       kRate, 1, kLatencyUs) == 0;
    snd_pcm_close(pcm);
    return ok;
}

std::vector<CaptureDevice> recording_devices() {
    // Some plugins' libraries (JACK's) write to standard error themselves,
    // and would start a server to answer: a probe does neither.
    setenv("JACK_NO_START_SERVER", "1", 0);
    // Pending text goes out before the descriptor is redirected, or it would end in /dev/null.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Redirected only when the original was saved, since it could not be restored otherwise.
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    std::vector<CaptureDevice> devices;
    for (CaptureDevice& d : list_capture_devices())
        if (can_record(d.name)) devices.push_back(std::move(d));
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    if (null >= 0) close(null);
    return devices;
}

}  // namespace voice
