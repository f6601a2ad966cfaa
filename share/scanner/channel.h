// A scanner channel with every field the scanner keeps, and the words of the
// scanner's protocol for it: the commands that read, set and empty a channel,
// the field ranges, the tone tables and the bands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scanner {

constexpr int kChannels = 500;
constexpr int kBanks = 10;
constexpr int kPerBank = kChannels / kBanks;
constexpr size_t kNameMax = 16;

enum class Mode { automatic, am, fm, nfm };

// Tone codes (TQ) outside the two tables.
constexpr int kToneNone = 0;
constexpr int kToneSearch = 127;
constexpr int kNoTone = 240;

// One memory channel as the scanner holds it, in the words of its protocol.
// The table holds the same as a record whose details carry what the classic
// fields cannot (channel_files.h), so that a channel goes back as it came.
struct Channel {
    int index = 0;      // 1 to 500
    std::string name;   // up to 16 printable ASCII characters, no comma
    uint32_t freq = 0;  // in units of 100 Hz; 0 is an empty channel
    Mode mode = Mode::automatic;
    int tone = kToneNone;  // TQ: 0, 64-113 CTCSS, 128-231 DCS, 127 search, 240 no tone
    int delay = 2;         // seconds: -10, -5, 0 to 5
    bool lockout = false;
    bool priority = false;

    bool empty() const { return freq == 0; }
    bool operator==(const Channel&) const = default;
};

// Whether the scanner would hold the same thing: every empty channel is alike.
bool same_content(const Channel& a, const Channel& b);

// The bank (1 to 10) that holds channel `index`.
inline int bank_of(int index) {
    return (index - 1) / kPerBank + 1;
}

bool in_band(uint32_t freq);
bool valid_delay(int seconds);

// The CTCSS tone of code `tq` in tenths of Hz, or -1; and back.
int ctcss_tenths(int tq);
int ctcss_code(int tenths);
// The DCS code of `tq` as its three octal digits read as decimal (23 for
// 023), or -1; and back.
int dcs_number(int tq);
int dcs_code(int number);

// "CTCSS 100.0 Hz", "DCS 023", "tone search", "no tone", or "" for none.
std::string tone_words(int tq);

std::string_view mode_word(Mode m);  // AUTO, AM, FM, NFM
bool parse_mode_word(std::string_view w, Mode* m);

// 146.5200 for 01465200: MHz with the scanner's four decimals.
std::string freq_mhz(uint32_t freq);

// Why the scanner would refuse `c` (index, band, tone, delay, name), or "".
std::string why_unwritable(const Channel& c);

// The commands and the answers.
std::string read_command(int index);        // CIN,i
std::string set_command(const Channel& c);  // CIN,i,NAME,FRQ,MOD,TQ,DLY,LOUT,PRI
std::string clear_command(int index);       // DCH,i

// Reads a CIN answer for channel `index`; false when it is not one (a field
// missing or out of range, another channel's number).
bool parse_channel(std::string_view answer, int index, Channel* c);

// One channel in a line for people: "146.5200 MHz FM CTCSS 100.0 Hz delay 2 s
// "NAME"", or "empty". The name goes through printable().
std::string describe(const Channel& c);

}  // namespace scanner
