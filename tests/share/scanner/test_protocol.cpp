// The scanner's protocol: the record's commands and answers, the field
// ranges and tone tables, and a table of exchanges with the virtual scanner.
#include <gtest/gtest.h>

#include <algorithm>

#include "scanner_fixture.h"
#include "share/scanner/channel.h"

namespace {

using scanner::Channel;
using scanner::Mode;

// The defaults make a channel the scanner accepts, given a good index, name and frequency, so a
// case spells out what it is about. The arguments run in the order of Channel's fields.
Channel make(int index, const std::string& name, uint32_t freq, Mode mode = Mode::fm, int tone = 0,
             int delay = 2, bool lockout = false, bool priority = false) {
    return Channel{index, name, freq, mode, tone, delay, lockout, priority};
}

// CTCSS tones have codes 64 to 113 and are given in tenths of a hertz, so 1000 is 100.0 Hz. DCS
// has codes 128 to 231 and gives the printed digits as a plain number: 23 stands for 023. Codes
// just outside a table give -1.
TEST(ScannerProtocol, TheToneTablesRunInTheScannersOrder) {
    EXPECT_EQ(scanner::ctcss_tenths(64), 670);
    EXPECT_EQ(scanner::ctcss_tenths(76), 1000);
    EXPECT_EQ(scanner::ctcss_tenths(113), 2541);
    EXPECT_EQ(scanner::ctcss_tenths(63), -1);
    EXPECT_EQ(scanner::ctcss_tenths(114), -1);
    EXPECT_EQ(scanner::dcs_number(128), 23);
    EXPECT_EQ(scanner::dcs_number(231), 754);
    EXPECT_EQ(scanner::dcs_number(232), -1);
    // Going from code to tone and back must return the same code, which ties the two lookups to
    // one order.
    for (int tq = 64; tq <= 113; ++tq)
        EXPECT_EQ(scanner::ctcss_code(scanner::ctcss_tenths(tq)), tq);
    for (int tq = 128; tq <= 231; ++tq) EXPECT_EQ(scanner::dcs_code(scanner::dcs_number(tq)), tq);
    // Each table rises strictly: no tone twice, none out of place.
    for (int tq = 65; tq <= 113; ++tq)
        EXPECT_GT(scanner::ctcss_tenths(tq), scanner::ctcss_tenths(tq - 1));
    for (int tq = 129; tq <= 231; ++tq)
        EXPECT_GT(scanner::dcs_number(tq), scanner::dcs_number(tq - 1));
    // 100.1 Hz is not rounded to its neighbour 100.0 Hz, which has code 76.
    EXPECT_EQ(scanner::ctcss_code(1001), -1);
    EXPECT_EQ(scanner::dcs_code(24), -1);
}

TEST(ScannerProtocol, BandsAndBanks) {
    // Frequencies are in steps of 100 Hz, so 249999 and 250000 are the last step below 25 MHz and
    // the band's first. Both ends of a band belong to it: 540000 is in, 540001 is out.
    struct {
        uint32_t freq;
        bool in;
    } cases[] = {{249999, false},  {250000, true},   {540000, true},   {540001, false},
                 {1079999, false}, {1080000, true},  {1740000, true},  {1740001, false},
                 {2250000, true},  {3800000, true},  {3900000, false}, {4000000, true},
                 {5120000, true},  {5120001, false}, {8000000, false}};
    for (const auto& c : cases) EXPECT_EQ(scanner::in_band(c.freq), c.in) << c.freq;
    // A bank is 50 channels counted from 1, so 50 closes bank 1 and 51 opens bank 2.
    EXPECT_EQ(scanner::bank_of(1), 1);
    EXPECT_EQ(scanner::bank_of(50), 1);
    EXPECT_EQ(scanner::bank_of(51), 2);
    EXPECT_EQ(scanner::bank_of(500), 10);
}

TEST(ScannerProtocol, SetCommandsAndAnswersRoundTrip) {
    const Channel cases[] = {
        make(1, "Calling", 1465200),
        make(500, "", 4625625, Mode::nfm, 231, -10, true, true),
        make(77, "A B,C", 1181000, Mode::am, 64, 0),  // a comma no scanner name holds
        make(2, "0123456789ABCDEF", 250000, Mode::automatic, 240, 5),
    };
    // The frequency is filled with zeros to eight digits: 1465200 becomes 01465200. An empty name
    // leaves its field in place with nothing between the commas.
    EXPECT_EQ(scanner::set_command(cases[0]), "CIN,1,Calling,01465200,FM,0,2,0,0");
    EXPECT_EQ(scanner::set_command(cases[1]), "CIN,500,,04625625,NFM,231,-10,1,1");
    for (const Channel& c : cases) {
        // The scanner's answer to a read has the same form as the command that sets the channel,
        // so one can serve as the other here.
        std::string answer = scanner::set_command(c);
        Channel back;
        // Names are written without quoting, so the comma in "A B,C" makes ten fields of nine and
        // the answer must not parse.
        const bool fits = c.name.find(',') == std::string::npos;
        EXPECT_EQ(scanner::parse_channel(answer, c.index, &back), fits) << answer;
        if (fits) {
            EXPECT_EQ(back, c);
        }
    }
    EXPECT_EQ(scanner::read_command(12), "CIN,12");
    EXPECT_EQ(scanner::clear_command(12), "DCH,12");
}

TEST(ScannerProtocol, AnAnswerOutOfRangeIsNoChannel) {
    // Apart from the fault named beside it, each answer is in good form, so a parser that misses
    // one check accepts that line and fails the test.
    const char* bad[] = {
        "CIN,2,x,01465200,FM,0,2,0,0",                  // another channel's
        "CIN,1,x,1465200,FM,0,2,0,0",                   // seven digits
        "CIN,1,x,0146520A,FM,0,2,0,0",                  // not digits
        "CIN,1,x,01465200,WFM,0,2,0,0",                 // no such mode
        "CIN,1,x,01465200,FM,63,2,0,0",                 // no such tone code
        "CIN,1,x,01465200,FM,0,-3,0,0",                 // no such delay
        "CIN,1,x,01465200,FM,0,2,2,0",                  // a flag of 2
        "CIN,1,x,01465200,FM,0,2,0",                    // a field missing
        "CIN,1,01234567890123456,01465200,FM,0,2,0,0",  // 17 characters
        "CIN,1,a\x1b[2J,01465200,FM,0,2,0,0",           // a control character
        "CIN,1,x,01465200,FM,0,2,0,0,",                 // one field too many
    };
    for (const char* a : bad) {
        Channel c;
        // Channel 1 is the one asked for, which is why the answer for channel 2 is turned down.
        EXPECT_FALSE(scanner::parse_channel(a, 1, &c)) << a;
    }
}

TEST(ScannerProtocol, WhatTheScannerWouldRefuse) {
    // The index is checked even for an empty channel: 501 without a name or frequency is still
    // refused, while 7 is fine.
    struct {
        Channel c;
        std::string why;  // a word of the reason, or "" for none
    } cases[] = {
        {make(1, "ok", 1465200), ""},
        {make(0, "x", 1465200), "1 to 500"},
        {make(501, "x", 1465200), "1 to 500"},
        {make(501, "", 0), "1 to 500"},
        {make(7, "", 0), ""},  // an empty channel is always fine
        {make(1, "x", 1000000), "outside"},
        {make(1, "x", 1465200, Mode::fm, 114), "tone code 114"},
        {make(1, "x", 1465200, Mode::fm, 0, 7), "delay"},
        {make(1, "01234567890123456", 1465200), "longer"},
        {make(1, "a,b", 1465200), "lacks"},
    };
    for (const auto& c : cases) {
        const std::string why = scanner::why_unwritable(c.c);
        // Searching for an empty string succeeds in any text, so the cases without a reason must
        // be compared for equality.
        if (c.why.empty())
            EXPECT_EQ(why, "") << scanner::set_command(c.c);
        else
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

TEST(ScannerProtocol, DescribeShowsOutsideTextPrintable) {
    // A channel without a frequency is just "empty", although make() gives it a delay of 2.
    EXPECT_EQ(scanner::describe(make(1, "", 0)), "empty");
    EXPECT_EQ(scanner::describe(make(1, "Rep", 1469400, Mode::nfm, 76, 2, true)),
              "146.9400 MHz NFM CTCSS 100.0 Hz delay 2 s locked out \"Rep\"");
    // The escape character in the name comes out as a backslash and an e, so it cannot act on the
    // terminal that shows the text.
    EXPECT_EQ(scanner::describe(make(1, "a\x1b", 1469400, Mode::fm, 128, 0)),
              "146.9400 MHz FM DCS 023 delay 0 s \"a\\e\"");
}

// One exchange with the virtual scanner: a command and what comes back.
struct Exchange {
    std::string command;
    std::string answer;  // when the command goes through
    scanner::Fault fault;
};

using ScannerExchanges = ScannerFixture;

TEST_F(ScannerExchanges, TheScannersAnswersToEachCommand) {
    ASSERT_TRUE(connect());
    EXPECT_EQ(link.model, "BC125AT");
    // The rows run in order on one link and build on each other: CIN and DCH get NG until PRG,
    // CIN,5 reads back what the row before it set, and after DCH,5 it reads as an empty channel.
    // Moving a row can change the answers of those after it.
    const Exchange table[] = {
        {"VER", "VER,Version 1.06.06", scanner::Fault::none},
        {"CIN,1", "", scanner::Fault::ng},  // outside program mode
        {"DCH,1", "", scanner::Fault::ng},
        {"PRG", "PRG,OK", scanner::Fault::none},
        {"CIN,1", "CIN,1,,00000000,AUTO,0,2,0,0", scanner::Fault::none},
        {"CIN,0", "", scanner::Fault::err},
        {"CIN,501", "", scanner::Fault::err},
        {"CIN,5,Air,01181000,AM,0,0,0,0", "CIN,OK", scanner::Fault::none},
        {"CIN,5", "CIN,5,Air,01181000,AM,0,0,0,0", scanner::Fault::none},
        {"CIN,6,Out,01000000,FM,0,2,0,0", "", scanner::Fault::err},  // no band
        {"CIN,6,T,01465200,FM,114,2,0,0", "", scanner::Fault::err},  // no tone 114
        {"CIN,6,T,01465200,FM,0,6,0,0", "", scanner::Fault::err},    // no delay 6
        {"CIN,6,T,01465200,FM,0,2,0", "", scanner::Fault::err},      // eight fields
        {"DCH,5", "DCH,OK", scanner::Fault::none},
        {"CIN,5", "CIN,5,,00000000,AUTO,0,2,0,0", scanner::Fault::none},
        {"XYZ", "", scanner::Fault::err},
        {"EPG", "EPG,OK", scanner::Fault::none},
        {"CIN,5", "", scanner::Fault::ng},
    };
    for (const Exchange& e : table) {
        std::string answer;
        const scanner::Outcome o = scanner::command(link, e.command, &answer);
        EXPECT_EQ(o.fault, e.fault) << e.command;
        // A good outcome has no command in it; a failed one names the command that got the fault.
        EXPECT_EQ(o.command, o ? "" : e.command);
        if (o) {
            EXPECT_EQ(answer, e.answer) << e.command;
        }
    }
    EXPECT_FALSE(radio.in_program());
}

TEST_F(ScannerExchanges, FaultsAreToldWithTheCommandThatGotThem) {
    // Reads and sets share the word CIN, so the rules tell them apart: "CIN?" strikes the read
    // below and "CIN=" the set.
    radio.set_faults({{"CIN?", vscan::Action::garble, 0, -1},
                      {"DCH", vscan::Action::silent, 0, -1},
                      {"CIN=", vscan::Action::err, 0, 1}});
    ASSERT_TRUE(connect());
    ASSERT_TRUE(scanner::enter_program(link));
    Channel c;
    scanner::Outcome o = scanner::read_channel(link, 3, &c);
    EXPECT_EQ(o.fault, scanner::Fault::garbled);
    // count_of() matches by prefix, and a set of channel 3 begins with "CIN,3" too, so this count
    // has to come before set_channel() below.
    EXPECT_EQ(count_of("CIN,3"), 2);  // asked once more before giving up
    EXPECT_NE(scanner::describe(o).find("CIN,3"), std::string::npos);
    // The stray byte is shown as its hex code, not passed on raw.
    EXPECT_NE(scanner::describe(o).find("\\x01"), std::string::npos) << scanner::describe(o);
    o = scanner::clear_channel(link, 3);
    EXPECT_EQ(o.fault, scanner::Fault::timeout);
    // Silence is treated like a garbled answer: the command is sent a second time before the
    // timeout is reported.
    EXPECT_EQ(count_of("DCH,3"), 2);
    EXPECT_NE(scanner::describe(o).find("no answer from the scanner to DCH,3"), std::string::npos);
    o = scanner::set_channel(link, make(3, "x", 1465200));
    EXPECT_EQ(o.fault, scanner::Fault::err);
    EXPECT_EQ(scanner::describe(o), "the scanner answered ERR to CIN,3,x,01465200,FM,0,2,0,0");
}

TEST_F(ScannerExchanges, LeavingTheLinkLeavesProgramMode) {
    {
        // The fixture's own link lives until the test is over, too late to look at the scanner
        // afterwards. This one ends with the block, and its destructor has to send EPG.
        scanner::Link inner;
        ASSERT_TRUE(scanner::connect({radio.path(), kTimeoutMs}, &inner));
        ASSERT_TRUE(scanner::enter_program(inner));
        EXPECT_TRUE(radio.in_program());
    }
    EXPECT_FALSE(radio.in_program());
    EXPECT_EQ(radio.commands().back(), "EPG");
}

TEST_F(ScannerExchanges, AModelThatIsNoNameIsRefused) {
    vscan::Knobs k;
    // The model holds an escape character, so connect() must fail as garbled, and the message
    // about it must not repeat that character.
    k.model = "BC\x1b]0;x";
    vscan::VirtualScanner odd(k);
    scanner::Link l;
    const scanner::Outcome o = scanner::connect({odd.path(), kTimeoutMs}, &l);
    EXPECT_EQ(o.fault, scanner::Fault::garbled);
    EXPECT_EQ(scanner::describe(o).find('\x1b'), std::string::npos);
}

TEST_F(ScannerExchanges, ADeviceThatCannotBeOpenedSaysWhatToCheck) {
    scanner::Link first, second;
    // `first` has to stay open while `second` tries the same path, since it is what makes the
    // device busy.
    ASSERT_TRUE(scanner::connect({radio.path(), kTimeoutMs}, &first));
    scanner::Outcome o = scanner::connect({radio.path(), kTimeoutMs}, &second);
    EXPECT_EQ(o.fault, scanner::Fault::open);
    EXPECT_NE(scanner::describe(o).find("in use"), std::string::npos) << scanner::describe(o);
    scanner::Link third;
    // A path that does not exist gets other advice than a busy one: the message speaks of the
    // cable.
    o = scanner::connect({"/nonexistent/ttyACM9", kTimeoutMs}, &third);
    EXPECT_NE(scanner::describe(o).find("cable"), std::string::npos) << scanner::describe(o);
}

}  // namespace
