// Setting a recording source's ALSA mixer control.
#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "platform/voice/common.h"
#include "platform/voice/voice_io.h"

namespace voice {

bool apply_mixer(const SourceDesc& desc, std::string& err) {
    if (!desc.has_mixer()) return true;
    silence_alsa();
    const std::string where =
        "mixer control " + quoted(desc.mixer_control) + " on " + quoted(desc.mixer_device);
    snd_mixer_t* mixer = nullptr;
    int e = snd_mixer_open(&mixer, 0);
    if (e >= 0 && (e = snd_mixer_attach(mixer, desc.mixer_device.c_str())) >= 0 &&
        (e = snd_mixer_selem_register(mixer, nullptr, nullptr)) >= 0)
        e = snd_mixer_load(mixer);
    if (e < 0) {
        if (mixer) snd_mixer_close(mixer);
        err = "cannot open " + where + ": " + snd_strerror(e);
        return false;
    }
    snd_mixer_selem_id_t* sid;
    snd_mixer_selem_id_alloca(&sid);
    snd_mixer_selem_id_set_name(sid, desc.mixer_control.c_str());
    snd_mixer_selem_id_set_index(sid, 0);
    snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer, sid);
    const std::string& v = desc.mixer_value;
    bool ok = false;
    if (!elem) {
        err = "no " + where;
    } else if (snd_mixer_selem_is_enumerated(elem)) {
        int item = -1, items = snd_mixer_selem_get_enum_items(elem);
        for (int i = 0; i < items && item < 0; ++i) {
            char name[128] = "";
            if (snd_mixer_selem_get_enum_item_name(elem, static_cast<unsigned>(i), sizeof name,
                                                   name) >= 0 &&
                strcasecmp(name, v.c_str()) == 0)
                item = i;
        }
        if (item < 0) {
            err = where + " has no item " + quoted(v);
        } else {
            e = 0;
            for (int c = 0; c <= SND_MIXER_SCHN_LAST && e >= 0; ++c) {
                auto chn = static_cast<snd_mixer_selem_channel_id_t>(c);
                if (c == 0 || snd_mixer_selem_has_capture_channel(elem, chn))
                    e = snd_mixer_selem_set_enum_item(elem, chn, static_cast<unsigned>(item));
            }
            ok = e >= 0;
            if (!ok) err = "cannot set " + where + ": " + snd_strerror(e);
        }
    } else if (snd_mixer_selem_has_capture_switch(elem) && (v == "on" || v == "off")) {
        e = snd_mixer_selem_set_capture_switch_all(elem, v == "on");
        ok = e >= 0;
        if (!ok) err = "cannot set " + where + ": " + snd_strerror(e);
    } else if (snd_mixer_selem_has_capture_volume(elem) && !v.empty() && v.back() == '%') {
        long lo = 0, hi = 0;
        long pct = std::clamp(std::atol(v.c_str()), 0L, 100L);
        snd_mixer_selem_get_capture_volume_range(elem, &lo, &hi);
        e = snd_mixer_selem_set_capture_volume_all(elem, lo + (hi - lo) * pct / 100);
        ok = e >= 0;
        if (!ok) err = "cannot set " + where + ": " + snd_strerror(e);
    } else {
        err = where + " takes no value " + quoted(v);
    }
    snd_mixer_close(mixer);
    return ok;
}

}  // namespace voice
