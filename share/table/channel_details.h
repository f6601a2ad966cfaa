// A channel's details beyond the classic fields: what a scanner or a CHIRP
// CSV knows of it (mode, tone, delay time, priority, and CHIRP's duplex,
// offset and tuning step). A record of all zeros knows nothing, so a
// value-initialised channel carries no details.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace channel_details {

// `other` is a mode the file names that the list below does not hold (the
// file keeps its text until the mode is changed).
enum class Mode : uint8_t { none, fm, nfm, am, automatic, other };

// The squelch tone: CTCSS (CHIRP's TSQL) or DCS (DTCS); `transmit` is CHIRP's
// Tone, a tone sent but not listened for; `other` a tone mode the file names
// that the window does not offer (Cross, TSQL-R, DTCS-R). `search` and
// `no_tone` are the scanner's own: its tone search, and its squelch that
// opens only for a signal without a tone. CHIRP has neither.
enum class ToneKind : uint8_t { none, ctcss, dcs, transmit, other, search, no_tone };

enum class Duplex : uint8_t { none, plus, minus, split, off };

// What is not known is left as the scanner has it when the table is written
// to one: a mode of none, a tone or priority not known, a delay not known.
struct Details {
    Mode mode = Mode::none;
    ToneKind tone = ToneKind::none;
    uint8_t tone_index = 0;   // into CTCSS_TONES (ctcss, transmit) or DCS_CODES (dcs)
    bool tone_known = false;  // set with the tone: a tone of none is then "no tone" for sure
    bool delay_known = false;
    int8_t delay_seconds = 0;  // the scanner's delay time; negative: before the signal ends
    bool priority_known = false;
    bool priority = false;
    Duplex duplex = Duplex::none;
    int64_t offset_hz = 0;
    uint32_t step_10hz = 0;  // tuning step in units of 10 Hz (5.00 kHz is 500); 0 not known

    bool operator==(const Details&) const = default;
};

// The 50 standard CTCSS tones in tenths of a hertz, in the standard order,
// and the 104 standard DCS codes as their octal digits read in decimal (023
// is 23), in order. Scanners number tones by their place in these lists.
extern const std::array<uint16_t, 50> CTCSS_TONES;
extern const std::array<uint16_t, 104> DCS_CODES;

// The tone code of the Uniden-style protocol: 0 none (and CHIRP's Tone,
// which the scanner does not send), 64 + place for a CTCSS tone, 128 + place
// for a DCS code, 127 the tone search, 240 no tone; -1 for another tone. And
// back (false for codes that name no tone, which leave *d unchanged).
int scanner_tone_code(const Details& d);
bool from_scanner_tone_code(int code, Details* d);

// Sets the priority, known from now on.
void set_priority(Details* d, bool on);

// The bank a channel number lies in, 50 channels each (1-50 bank 1); 0 for
// a number below 1.
int bank_of(long number);

// "FM", "NFM", "AM", "Auto"; "" for none, "other" for other.
std::string mode_text(Mode m);
// A mode by name, in any case; false when it names none of the four.
bool parse_mode(const std::string& text, Mode* m);

std::string ctcss_text(int index);  // "114.8"
std::string dcs_text(int index);    // "155"
// "TSQL 114.8", "DTCS 155", "Tone 88.5", "Search", "No tone", "other", or
// "" for none.
std::string tone_text(const Details& d);
// "114.8" (or "114.80") a CTCSS tone, "D155" (d, and an optional blank) a
// DCS code, "none" or "" no tone, "search" and "no tone" the scanner's own;
// false for anything else, leaving *d as it was.
bool parse_tone(const std::string& text, Details* d);
// The tone one place on (+1) or back (-1) in the list none, the CTCSS tones,
// the DCS codes; a tone outside that list steps from none.
void step_tone(Details* d, int by);

std::string duplex_text(Duplex x);  // "", "+", "-", "split", "off"
bool parse_duplex(const std::string& text, Duplex* x);

std::string offset_text(int64_t hz);  // MHz with six decimals: "0.600000"
bool parse_offset(const std::string& text, int64_t* hz);

std::string step_text(uint32_t step_10hz);  // kHz with two decimals: "12.50"; "" when 0
bool parse_step(const std::string& text, uint32_t* step_10hz);
// Steps CHIRP offers, in order, in units of 10 Hz.
extern const std::array<uint32_t, 11> TUNING_STEPS;

// The delay time as "2 s", or "" when not known.
std::string delay_text(const Details& d);
bool parse_delay(const std::string& text, Details* d);
// The delay times a scanner offers, in order.
extern const std::array<int8_t, 8> DELAY_TIMES;

// One line for the notes rows: "Ch 12  NFM  TSQL 114.8  Pri"; "" when the
// details hold no mode, tone or priority.
std::string summary(const std::string& number, const Details& d);

}  // namespace channel_details

using ChannelDetails = channel_details::Details;
