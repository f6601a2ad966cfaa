// A channel's details: the tone tables in the order scanners number them,
// the tone codes, the text of each detail and the notes line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "share/table/channel_details.h"
#include "share/table/scanner_file.h"
#include "table_fixture.h"

namespace {

using namespace channel_details;

// Parses text that a test expects to be valid. It uses EXPECT because ASSERT needs a function that
// returns void, so after a failure the caller goes on with whatever d holds.
Details tone(const std::string& text) {
    Details d;
    EXPECT_TRUE(parse_tone(text, &d)) << text;
    return d;
}

TEST(ChannelDetails, ToneTablesHoldTheStandardTonesInOrder) {
    EXPECT_EQ(ctcss_text(0), "67.0");
    // An entry from the middle, so a tone missing early in the table shows up as a shift.
    EXPECT_EQ(ctcss_text(16), "114.8");
    EXPECT_EQ(ctcss_text(49), "254.1");
    EXPECT_EQ(dcs_text(0), "023");
    EXPECT_EQ(dcs_text(103), "754");
    for (size_t i = 1; i < CTCSS_TONES.size(); ++i) EXPECT_LT(CTCSS_TONES[i - 1], CTCSS_TONES[i]);
    // Codes are kept as numbers whose decimal digits are the code's own digits, "023" as 23, so
    // numeric order is also code order. Strictly rising values rule out duplicates as well.
    for (size_t i = 1; i < DCS_CODES.size(); ++i) EXPECT_LT(DCS_CODES[i - 1], DCS_CODES[i]);
    // DCS codes are octal: no digit 8 or 9.
    for (uint16_t code : DCS_CODES)
        EXPECT_EQ(std::to_string(code).find_first_of("89"), std::string::npos) << code;
}

TEST(ChannelDetails, ScannerToneCodesNumberTheTablesAndComeBack) {
    // A CTCSS tone's code is 64 plus its index, so 114.8 at index 16 gives 80 and the last, index
    // 49, gives 113. DCS codes start at 128 in the same way, and "754" at index 103 gives 231.
    // None, search and no tone have codes of their own.
    struct Case {
        const char* tone;
        int code;
    } cases[] = {{"none", 0},   {"67.0", 64},  {"114.8", 80},   {"254.1", 113},  {"D023", 128},
                 {"D155", 155}, {"D754", 231}, {"search", 127}, {"no tone", 240}};
    for (const Case& c : cases) {
        const Details d = tone(c.tone);
        EXPECT_EQ(scanner_tone_code(d), c.code) << c.tone;
        Details back;
        back.tone = ToneKind::transmit;  // replaced, whatever it was
        ASSERT_TRUE(from_scanner_tone_code(c.code, &back)) << c.code;
        EXPECT_EQ(tone_text(back), tone_text(d)) << c.code;
        EXPECT_TRUE(back.tone_known) << c.code;
    }
    // CHIRP's Tone is not sent by a scanner; a tone of another kind has no code.
    Details transmit = tone("88.5");
    transmit.tone = ToneKind::transmit;
    // Gives 0, the same code as no tone setting at all, while a tone of another kind gives -1.
    EXPECT_EQ(scanner_tone_code(transmit), 0);
    Details other;
    other.tone = ToneKind::other;
    EXPECT_EQ(scanner_tone_code(other), -1);
    // Mostly values just outside the valid ranges: 63 and 114 around the CTCSS codes, 232 after
    // the last DCS code, 239 and 241 around 240.
    for (int code : {-1, 1, 63, 114, 126, 232, 239, 241}) {
        Details d = tone("100.0");
        EXPECT_FALSE(from_scanner_tone_code(code, &d)) << code;
        EXPECT_EQ(tone_text(d), "TSQL 100.0") << "left as it was";
    }
}

TEST(ChannelDetails, TypedTonesPickOnlyStandardOnes) {
    // Input is matched exactly, not rounded or cut: 114.85 does not become 114.8, nor D1555 D155.
    // "1e2" is refused although 100.0 is a standard tone.
    struct Case {
        const char* typed;
        bool ok;
        const char* shown;
    } cases[] = {
        {"114.8", true, "TSQL 114.8"},
        {" 114.80 ", true, "TSQL 114.8"},
        {"67", true, "TSQL 67.0"},
        {"D155", true, "DTCS 155"},
        {"d 23", true, "DTCS 023"},
        {"D754", true, "DTCS 754"},
        {"none", true, ""},
        {"", true, ""},
        {"Search", true, "Search"},
        {"no tone", true, "No tone"},
        {"114.7", false, ""},
        {"114.85", false, ""},
        {"D157", false, ""},
        {"D1555", false, ""},
        {"D", false, ""},
        {"x", false, ""},
        {"1e2", false, ""},
    };
    for (const Case& c : cases) {
        Details d;
        d.priority = true;  // only the tone changes
        EXPECT_EQ(parse_tone(c.typed, &d), c.ok) << c.typed;
        // Empty text is a valid answer meaning no tone, so it makes the tone known; rejected text
        // leaves it unknown.
        EXPECT_EQ(d.tone_known, c.ok) << c.typed;
        if (c.ok) {
            EXPECT_EQ(tone_text(d), c.shown) << c.typed;
        }
        EXPECT_TRUE(d.priority);
    }
}

// The steps form a ring: none, the CTCSS tones, the DCS codes, then none again. Stepping back from
// none therefore lands on DTCS 754, and stepping on from 254.1 crosses into the codes.
TEST(ChannelDetails, StepsThroughNoneTheTonesAndTheCodes) {
    Details d;
    step_tone(&d, 1);
    EXPECT_EQ(tone_text(d), "TSQL 67.0");
    step_tone(&d, -1);
    EXPECT_EQ(tone_text(d), "");
    step_tone(&d, -1);
    EXPECT_EQ(tone_text(d), "DTCS 754");
    d = tone("254.1");
    step_tone(&d, 1);
    EXPECT_EQ(tone_text(d), "DTCS 023");
    // CHIRP's Tone and the scanner's own step from none.
    for (ToneKind kind : {ToneKind::transmit, ToneKind::search, ToneKind::no_tone}) {
        // Only the kind changes; d keeps whatever the earlier steps left in it, and the step must
        // not start from that.
        d.tone = kind;
        step_tone(&d, 1);
        EXPECT_EQ(tone_text(d), "TSQL 67.0");
    }
    Details unknown;
    step_tone(&unknown, 1);
    EXPECT_TRUE(unknown.tone_known);
}

TEST(ChannelDetails, BanksOfFiftyAndTheNotesLine) {
    // Channels 1 to 50 are bank 1 and 51 starts bank 2; channel 0 belongs to no bank and gives 0.
    EXPECT_EQ(bank_of(1), 1);
    EXPECT_EQ(bank_of(50), 1);
    EXPECT_EQ(bank_of(51), 2);
    EXPECT_EQ(bank_of(500), 10);
    EXPECT_EQ(bank_of(0), 0);
    Details d = tone("114.8");
    d.mode = Mode::nfm;
    d.priority = true;
    EXPECT_EQ(summary("12", d), "Ch 12  NFM  TSQL 114.8  Pri");
    EXPECT_EQ(summary("7", tone("D155")), "Ch 7  DTCS 155");
    // Without any details the line is empty, even though a channel number was given.
    EXPECT_EQ(summary("7", Details{}), "");
}

TEST(ChannelDetails, OtherDetailsReadAndWriteTheirText) {
    Details d;
    EXPECT_TRUE(parse_delay("-5", &d));
    EXPECT_EQ(delay_text(d), "-5 s");
    EXPECT_TRUE(parse_delay("2 s", &d));
    EXPECT_EQ(delay_text(d), "2 s");
    // Delays are whole seconds within a limit, so 31 and 2.5 are both refused.
    EXPECT_FALSE(parse_delay("31", &d));
    EXPECT_FALSE(parse_delay("2.5", &d));
    // Empty text is accepted and clears the delay back to unknown.
    EXPECT_TRUE(parse_delay("", &d));
    EXPECT_FALSE(d.delay_known);
    int64_t hz = 0;
    EXPECT_TRUE(parse_offset("0.6", &hz));
    EXPECT_EQ(offset_text(hz), "0.600000");
    // Seven decimals are finer than the six an offset is shown with, and the next value does not
    // fit in 64 bits.
    EXPECT_FALSE(parse_offset("0.0000001", &hz));
    EXPECT_FALSE(parse_offset("99999999999999999999", &hz));
    uint32_t step = 0;
    EXPECT_TRUE(parse_step("12.5", &step));
    EXPECT_EQ(step_text(step), "12.50");
    EXPECT_TRUE(parse_step("8.33", &step));
    // Steps are held in hundredths: 8.33 becomes 833.
    EXPECT_EQ(step, 833u);
    EXPECT_FALSE(parse_step("0", &step));
    Duplex x = Duplex::none;
    EXPECT_TRUE(parse_duplex("split", &x));
    EXPECT_EQ(x, Duplex::split);
    EXPECT_FALSE(parse_duplex("both", &x));
    Mode m = Mode::none;
    EXPECT_TRUE(parse_mode("nfm", &m));
    EXPECT_EQ(m, Mode::nfm);
    EXPECT_FALSE(parse_mode("WFM", &m));
}

// The scanner file reader gives every record empty details, whatever the
// memory held before.
TEST_F(TableTest, ScannerFileRecordsCarryNoDetails) {
    void* (*const kept)(size_t) = table_alloc;
    // Fills new memory with 0xA5, so a detail the reader forgot to set would differ from an empty
    // one instead of passing by luck on zeroed memory.
    table_alloc = [](size_t bytes) {
        void* p = std::malloc(bytes);
        if (p) std::memset(p, 0xA5, bytes);
        return p;
    };
    load(file_with(15, {rec_line("1", "146.520", false, false, "Calling")}, "\r\n"));
    // table_alloc is global, so the original has to be put back for the tests that run later.
    table_alloc = kept;
    for (int i = 0; i < table.num_channels; ++i)
        EXPECT_EQ(table.data[i].details, ChannelDetails{}) << i;
}

}  // namespace
