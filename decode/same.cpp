#include "decode/same.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "decode/same_events.h"

namespace decode {

namespace {

// Mark is 25/132 of the sample rate and space 25/176: their phases repeat
// exactly every 132 and 176 samples, so the mixers are tables.
constexpr unsigned kMarkPeriod = 132, kSpacePeriod = 176;
// Below this energy of the correlators (the level of a tone one step of
// the 8-bit scale high) a sample decides nothing.
constexpr float kQuiet = 25.0f;
// How fast the bit timing follows the tones' changes between bits, and how
// fast the bit's length follows a sender (or a sound card) whose clock is
// off: without the second, runs of equal bits drift out of step.
constexpr double kTimingGain = 0.15, kRateGain = 0.005;
// The bit's length is kept within this share of its nominal one.
constexpr double kRateRange = 0.03;
// A burst ends when a byte's energy falls below this share of the level
// its preamble came in at.
constexpr float kDrop = 0.3f;
// Bit errors allowed in the 48 bits of the preamble's last two bytes and
// ZCZC or NNNN.
constexpr int kSyncErrors = 3;
// The bursts of one header lie at most this far apart (a second by the
// standard).
constexpr double kGroupGap = 2.5;
// The same header or end of message again within this time is the same.
constexpr double kRepeat = 30;

constexpr uint64_t pattern(const char (&word)[5]) {
    uint64_t p = 0xABAB;
    for (int i = 0; i < 4; ++i) p |= uint64_t(uint8_t(word[i])) << (16 + 8 * i);
    return p;
}
constexpr uint64_t kZczc = pattern("ZCZC"), kNnnn = pattern("NNNN");

struct Mixers {
    std::array<std::complex<float>, kMarkPeriod> mark;
    std::array<std::complex<float>, kSpacePeriod> space;
    Mixers() {
        for (unsigned i = 0; i < kMarkPeriod; ++i)
            mark[i] = std::polar(1.0f, float(-2 * M_PI * 25 * i / kMarkPeriod));
        for (unsigned i = 0; i < kSpacePeriod; ++i)
            space[i] = std::polar(1.0f, float(-2 * M_PI * 25 * i / kSpacePeriod));
    }
};

const Mixers& mixers() {
    static const Mixers m;
    return m;
}

double now(const SameState& s) {
    return double(s.samples) / kSameRate;
}

void close_group(SameState& s) {
    std::vector<SameBurst> g;
    g.swap(s.group);
    if (g.empty()) return;
    const double start = g.front().start;
    if (g.front().eom) {
        if ((g.size() < 2 && !g.front().exact) || start - s.last_eom_at < kRepeat) return;
        s.last_eom_at = start;
        s.reports.push_back({SameReport::EOM, start, {}});
        return;
    }
    // Two of the three at least, as the standard asks of a receiver.
    if (g.size() < 2) return;
    SameHeader h;
    if (!parse_same_header(same_vote(g), h)) return;
    if (h.text == s.last_header && start - s.last_header_at < kRepeat) return;
    s.last_header = h.text;
    s.last_header_at = start;
    s.reports.push_back({SameReport::ALERT, start, std::move(h)});
}

void end_burst(SameState& s) {
    s.reading = false;
    s.reg = 0;
    s.burst.end = now(s);
    s.group.push_back(std::move(s.burst));
    s.burst = SameBurst{};
    if (s.group.size() == 3) close_group(s);
}

void begin_burst(SameState& s, bool eom, bool exact) {
    SameBurst b;
    b.eom = eom;
    b.exact = exact;
    // The sixteen bytes of preamble and four of ZCZC or NNNN lie behind.
    b.start = std::max(0.0, now(s) - 20 * 8 * kSameBit / kSameRate);
    if (!s.group.empty() && (s.group.back().eom != eom || b.start - s.group.back().end > kGroupGap))
        close_group(s);
    s.burst = std::move(b);
    s.reading = true;
    s.bit = 0;
    s.byte_level = 0;
    s.burst_level = s.level;
    if (eom) end_burst(s);
}

void read_bit(SameState& s, float d, float e) {
    s.soft_byte[size_t(s.bit)] = d;
    s.byte_level += e;
    if (++s.bit < 8) return;
    s.bit = 0;
    const float mean = s.byte_level / 8;
    s.byte_level = 0;
    if (mean < kDrop * s.burst_level) {
        end_burst(s);
        return;
    }
    uint8_t byte = 0;
    for (unsigned k = 0; k < 8; ++k)
        if (s.soft_byte[k] > 0) byte = uint8_t(byte | (1u << k));
    s.burst.bytes.push_back(byte);
    s.burst.soft.push_back(s.soft_byte);
    if (s.burst.bytes.size() >= kSameMaxHeader) end_burst(s);
}

void take_bit(SameState& s, float d, float e) {
    s.level += 0.05f * (e - s.level);
    const uint64_t b = d > 0 ? 1 : 0;
    s.reg = (s.reg >> 1) | (b << 63);
    if (s.reading) {
        read_bit(s, d, e);
        return;
    }
    const uint64_t tail = s.reg >> 16;
    const int ez = std::popcount(tail ^ kZczc), en = std::popcount(tail ^ kNnnn);
    if (std::min(ez, en) <= kSyncErrors) begin_burst(s, en < ez, std::min(ez, en) == 0);
}

// The correlators summed afresh now and then, so that rounding cannot
// build up in the running sums.
void refresh(SameState& s) {
    s.since_refresh = 0;
    s.sum_mark = s.sum_space = {};
    for (int i = 0; i < kSameWindow; ++i) {
        s.sum_mark += s.ring_mark[size_t(i)];
        s.sum_space += s.ring_space[size_t(i)];
    }
}

// The decision changed sign between the last sample and this one: half a
// bit after a bit's end, where the bit timing is pulled to.
void follow_timing(SameState& s, float d) {
    const double at = s.phase - 1 + s.prev_soft / (s.prev_soft - d);
    const double err = std::remainder(at - s.bit_length / 2, s.bit_length);
    s.phase -= kTimingGain * err;
    s.bit_length = std::clamp(s.bit_length + kRateGain * err, kSameBit * (1 - kRateRange),
                              kSameBit * (1 + kRateRange));
}

void sample(SameState& s, float x) {
    const Mixers& mx = mixers();
    const std::complex<float> m = x * mx.mark[s.mark_at], sp = x * mx.space[s.space_at];
    if (++s.mark_at == kMarkPeriod) s.mark_at = 0;
    if (++s.space_at == kSpacePeriod) s.space_at = 0;
    s.sum_mark += m - s.ring_mark[s.ring_at];
    s.sum_space += sp - s.ring_space[s.ring_at];
    s.ring_mark[s.ring_at] = m;
    s.ring_space[s.ring_at] = sp;
    if (++s.ring_at == kSameWindow) s.ring_at = 0;
    if (++s.since_refresh == 4096) refresh(s);
    ++s.samples;
    const float pm = std::norm(s.sum_mark), ps = std::norm(s.sum_space), e = pm + ps;
    const float d = e > kQuiet ? (pm - ps) / e : 0.0f;
    s.phase += 1;
    if (d != 0 && s.prev_soft != 0 && (d > 0) != (s.prev_soft > 0)) follow_timing(s, d);
    s.prev_soft = d;
    if (s.phase >= s.bit_length) {
        s.phase -= s.bit_length;
        take_bit(s, d, e);
    }
}

// Byte i as two of the bursts that reach it read it, or when no two agree,
// each bit by the sum of their decisions.
uint8_t vote_byte(const std::vector<SameBurst>& bursts, size_t i) {
    std::vector<const SameBurst*> have;
    for (const SameBurst& b : bursts)
        if (i < b.bytes.size()) have.push_back(&b);
    if (have.size() == 1) return have[0]->bytes[i];
    for (size_t a = 0; a < have.size(); ++a)
        for (size_t b = a + 1; b < have.size(); ++b)
            if (have[a]->bytes[i] == have[b]->bytes[i]) return have[a]->bytes[i];
    uint8_t byte = 0;
    for (unsigned k = 0; k < 8; ++k) {
        float sum = 0;
        for (const SameBurst* b : have) sum += b->soft[i][k];
        if (sum > 0) byte = uint8_t(byte | (1u << k));
    }
    return byte;
}

}  // namespace

std::string same_vote(const std::vector<SameBurst>& bursts) {
    std::vector<size_t> lengths;
    for (const SameBurst& b : bursts) lengths.push_back(b.bytes.size());
    std::sort(lengths.begin(), lengths.end(), std::greater<>());
    const size_t n = lengths.empty() ? 0 : lengths[std::min<size_t>(1, lengths.size() - 1)];
    std::string out = "ZCZC";
    for (size_t i = 0; i < n; ++i) out += char(vote_byte(bursts, i));
    return out;
}

void same_feed(SameState& s, const uint8_t* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) sample(s, float(samples[i]) - 128.0f);
    if (!s.reading && !s.group.empty() && now(s) - s.group.back().end > kGroupGap) close_group(s);
}

void same_finish(SameState& s) {
    if (s.reading) end_burst(s);
    close_group(s);
}

}  // namespace decode
