/*
 * Feeds each block of sound to both the touch-tone and the tone decoder and merges their events;
 * call finish before the last take, as closing an open line adds an event.
 */
#include "decode/decoder.h"

namespace decode {

void Decoder::feed(const uint8_t* s, size_t n) {
    samples += n;
    dtmf_feed(dtmf, s, n);
    tones_feed(tones, s, n);
}

void Decoder::feed(const float* s, size_t n) {
    samples += n;
    dtmf_feed(dtmf, s, n);
    tones_feed(tones, s, n);
}

void Decoder::finish() {
    dtmf_finish(dtmf);
    tones_finish(tones);
}

std::vector<Event> Decoder::take() {
    std::vector<Event> out;
    out.swap(dtmf.events);
    for (Event& e : tones.events) {
        if (e.kind == Event::PAGE)
            if (const Page* p = match_page(pages, e.a_hz, e.b_hz)) e.name = p->name;
        out.push_back(std::move(e));
    }
    // The loop only moved the events out; without this their emptied shells would be returned
    // again.
    tones.events.clear();
    return out;
}

// A copy: the line stays open and take still delivers it once closed.
std::optional<Event> Decoder::open_line() const {
    if (dtmf.line.empty()) return std::nullopt;
    Event e;
    e.kind = Event::DTMF;
    e.start = dtmf.line_start;
    e.digits = dtmf.line;
    e.a_s = dtmf.line_end - dtmf.line_start;
    return e;
}

}  // namespace decode
