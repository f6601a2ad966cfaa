// Setting a recording source's ALSA mixer control.
#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "platform/voice/common.h"
#include "platform/voice/voice_io.h"

namespace voice {

namespace {

// Opens the simple controls of the mixer `device`; null with `e` set when
// that fails.
snd_mixer_t* open_mixer(const std::string& device, int& e) {
    snd_mixer_t* mixer = nullptr;
    e = snd_mixer_open(&mixer, 0);
    if (e >= 0 && (e = snd_mixer_attach(mixer, device.c_str())) >= 0 &&
        (e = snd_mixer_selem_register(mixer, nullptr, nullptr)) >= 0)
        e = snd_mixer_load(mixer);
    if (e < 0 && mixer) {
        snd_mixer_close(mixer);
        mixer = nullptr;
    }
    return mixer;
}

// The index of the enumerated control's item named `value` (in any case), or
// -1.
int enum_item(snd_mixer_elem_t* elem, const std::string& value) {
    const int items = snd_mixer_selem_get_enum_items(elem);
    for (int i = 0; i < items; ++i) {
        char name[128] = "";
        if (snd_mixer_selem_get_enum_item_name(elem, static_cast<unsigned>(i), sizeof name, name) >=
                0 &&
            strcasecmp(name, value.c_str()) == 0)
            return i;
    }
    return -1;
}

// Selects `item` on every capture channel of the control (the first always).
int set_enum_item(snd_mixer_elem_t* elem, int item) {
    int e = 0;
    for (int c = 0; c <= SND_MIXER_SCHN_LAST && e >= 0; ++c) {
        auto chn = static_cast<snd_mixer_selem_channel_id_t>(c);
        if (c == 0 || snd_mixer_selem_has_capture_channel(elem, chn))
            e = snd_mixer_selem_set_enum_item(elem, chn, static_cast<unsigned>(item));
    }
    return e;
}

// Sets the capture volume to `value` ("NN%") of the control's range.
int set_volume(snd_mixer_elem_t* elem, const std::string& value) {
    long lo = 0, hi = 0;
    long pct = std::clamp(std::atol(value.c_str()), 0L, 100L);
    snd_mixer_selem_get_capture_volume_range(elem, &lo, &hi);
    return snd_mixer_selem_set_capture_volume_all(elem, lo + (hi - lo) * pct / 100);
}

// Sets the control `elem` (called `where` in messages) to `value`.
bool set_control(snd_mixer_elem_t* elem, const std::string& value, const std::string& where,
                 std::string& err) {
    int e = 0;
    if (snd_mixer_selem_is_enumerated(elem)) {
        const int item = enum_item(elem, value);
        if (item < 0) {
            err = where + " has no item " + quoted(value);
            return false;
        }
        e = set_enum_item(elem, item);
    } else if (snd_mixer_selem_has_capture_switch(elem) && (value == "on" || value == "off")) {
        e = snd_mixer_selem_set_capture_switch_all(elem, value == "on");
    } else if (snd_mixer_selem_has_capture_volume(elem) && !value.empty() && value.back() == '%') {
        e = set_volume(elem, value);
    } else {
        err = where + " takes no value " + quoted(value);
        return false;
    }
    if (e < 0) err = "cannot set " + where + ": " + snd_strerror(e);
    return e >= 0;
}

}  // namespace

bool apply_mixer(const SourceDesc& desc, std::string& err) {
    if (!desc.has_mixer()) return true;
    silence_alsa();
    const std::string where =
        "mixer control " + quoted(desc.mixer_control) + " on " + quoted(desc.mixer_device);
    int e = 0;
    snd_mixer_t* mixer = open_mixer(desc.mixer_device, e);
    if (!mixer) {
        err = "cannot open " + where + ": " + snd_strerror(e);
        return false;
    }
    snd_mixer_selem_id_t* sid;
    snd_mixer_selem_id_alloca(&sid);
    snd_mixer_selem_id_set_name(sid, desc.mixer_control.c_str());
    snd_mixer_selem_id_set_index(sid, 0);
    snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer, sid);
    bool ok = false;
    if (!elem) {
        err = "no " + where;
    } else {
        ok = set_control(elem, desc.mixer_value, where, err);
    }
    snd_mixer_close(mixer);
    return ok;
}

}  // namespace voice
