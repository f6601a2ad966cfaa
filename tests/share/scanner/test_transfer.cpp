// Reading all 500 channels and writing the changed ones, each read back,
// against the virtual scanner and its faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "scanner_fixture.h"
#include "share/scanner/transfer.h"

namespace {

using scanner::Channel;
using scanner::Fault;

// Channel 1 holds something, so that emptying it is a change.
void store_first(vscan::VirtualScanner& r) {
    // The strings are the fields in the scanner's order: name, frequency as eight digits in 100 Hz
    // steps (01465200 is 146.5200 MHz), mode, tone, delay and two flags.
    r.set_channel(1, {"Calling", "01465200", "FM", "0", "2", "0", "0"});
}

class ScannerTransfer : public ScannerFixture {
  protected:
    // Runs before each test body, so channel 1 is already stored when the test connects and reads.
    void SetUp() override { store_first(radio); }
};

// Every channel of a scanner with a few stored.
std::vector<Channel> read_everything(scanner::Link& link) {
    std::vector<Channel> all;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(scanner::read_all(link, &all));
    return all;
}

// Builds six changes from the list the caller has read: channels 1, 10, 11, 12, 200 and 499.
// Channel numbers count from 1 and the vector from 0, so channel 499 sits at want[498], and held
// must reach at least that far.
std::vector<scanner::Change> some_changes(const std::vector<Channel>& held) {
    std::vector<Channel> want = held;
    for (int i : {10, 11, 12, 200, 499}) {
        want[size_t(i - 1)].freq = 4625625;
        want[size_t(i - 1)].name = "ch" + std::to_string(i);
        want[size_t(i - 1)].mode = scanner::Mode::nfm;
    }
    want[0] = Channel{};
    // Channel{} wiped the index as well. Without it the change would not name its channel, and the
    // tests use after.index - 1 to place it.
    want[0].index = 1;  // empties channel 1
    return scanner::changes_between(held, want);
}

TEST_F(ScannerTransfer, ReadsAll500InOrderWithEveryField) {
    radio.set_channel(1, {"Calling", "01465200", "FM", "0", "2", "0", "0"});
    radio.set_channel(250, {"Rep", "04625625", "NFM", "128", "-10", "1", "1"});
    radio.set_channel(500, {"Last", "00250000", "AUTO", "240", "5", "0", "0"});
    ASSERT_TRUE(connect());
    int progressed = 0;
    std::vector<Channel> all;
    // The callback must come once for each channel, with done rising by one from 1 to 500; the
    // last value is checked after the read.
    ASSERT_TRUE(scanner::read_all(link, &all, [&](int done, int total) {
        EXPECT_EQ(done, progressed + 1);
        EXPECT_EQ(total, 500);
        progressed = done;
    }));
    ASSERT_EQ(all.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(all[size_t(i)].index, i + 1);
    EXPECT_EQ(all[249], (Channel{250, "Rep", 4625625, scanner::Mode::nfm, 128, -10, true, true}));
    EXPECT_EQ(all[499].tone, scanner::kNoTone);
    EXPECT_TRUE(all[1].empty());
    EXPECT_EQ(progressed, 500);
    EXPECT_EQ(count_of("CIN,"), 500);
    // One PRG for the whole read: program mode is not entered again for each channel.
    EXPECT_EQ(count_of("PRG"), 1);
}

TEST_F(ScannerTransfer, WritesOnlyTheChangesAndReadsEachBack) {
    ASSERT_TRUE(connect());
    const std::vector<Channel> held = read_everything(link);
    const std::vector<scanner::Change> changes = some_changes(held);
    ASSERT_EQ(changes.size(), 6u);
    // Forgets the commands of connecting and reading, so the counts below cover the write alone.
    radio.clear_commands();
    std::vector<int> done;
    ASSERT_TRUE(scanner::write_changes(link, changes, &done));
    EXPECT_EQ(done, (std::vector<int>{1, 10, 11, 12, 200, 499}));
    // k changes cost k writes and k read-backs, nothing more.
    EXPECT_EQ(count_sets(), 5);
    EXPECT_EQ(count_of("DCH,"), 1);
    // Six changes at two commands each: five sets, one DCH and six read-backs. That leaves no room
    // for another PRG, so the write relies on the program mode entered for the read.
    EXPECT_EQ(int(radio.commands().size()), 12);
    EXPECT_EQ(radio.channel(1), "CIN,1,,00000000,AUTO,0,2,0,0");
    EXPECT_EQ(radio.channel(200), "CIN,200,ch200,04625625,NFM,0,2,0,0");
    // What was written reads back as wanted: nothing differs any more.
    std::vector<Channel> want = held;
    for (const scanner::Change& c : changes) want[size_t(c.after.index - 1)] = c.after;
    EXPECT_TRUE(scanner::changes_between(read_everything(link), want).empty());
}

TEST_F(ScannerTransfer, ReadBackCatchesAScannerThatStoredSomethingElse) {
    ASSERT_TRUE(connect());
    const std::vector<Channel> held = read_everything(link);
    // Matches sets but not reads: the sets for 10 and 11 pass, then the one for 12 is stored
    // wrongly. Channel 1 does not count, being emptied with DCH.
    radio.set_faults({{"CIN=", vscan::Action::store_other, 2, 1}});
    std::vector<int> done;
    const scanner::Outcome o = scanner::write_changes(link, some_changes(held), &done);
    EXPECT_EQ(o.fault, Fault::mismatch);
    EXPECT_EQ(done, (std::vector<int>{1, 10, 11}));  // the third set was stored wrong
    EXPECT_NE(scanner::describe(o).find("channel 12 read back as 462.5626 MHz"), std::string::npos)
        << scanner::describe(o);
}

TEST_F(ScannerTransfer, EachFaultStopsTheWriteWhereItHappened) {
    struct Case {
        vscan::Action action;
        Fault fault;
    } cases[] = {{vscan::Action::err, Fault::err},
                 {vscan::Action::ng, Fault::ng},
                 {vscan::Action::silent, Fault::timeout},
                 {vscan::Action::garble, Fault::garbled}};
    for (const Case& c : cases) {
        // Each case has its own scanner and link, so a fault does not carry over to the next.
        // SetUp filled radio, not this one, hence store_first here.
        vscan::VirtualScanner r;
        store_first(r);
        scanner::Link l;
        ASSERT_TRUE(scanner::connect({r.path(), kTimeoutMs}, &l));
        std::vector<Channel> held;
        ASSERT_TRUE(scanner::read_all(l, &held));
        // One set passes, for channel 10, and the next, for channel 11, meets the fault.
        r.set_faults({{"CIN=", c.action, 1, -1}});
        std::vector<int> done;
        const scanner::Outcome o = scanner::write_changes(l, some_changes(held), &done);
        EXPECT_EQ(o.fault, c.fault) << scanner::describe(o);
        EXPECT_EQ(done, (std::vector<int>{1, 10})) << scanner::describe(o);
        EXPECT_EQ(o.command, "CIN,11,ch11,04625625,NFM,0,2,0,0");
        // The scanner is still told to leave program mode.
        ASSERT_TRUE(scanner::leave_program(l));
        EXPECT_FALSE(r.in_program());
    }
}

TEST_F(ScannerTransfer, UnpluggedMidWriteIsLostAndTheNextWriteCompletesTheJob) {
    ASSERT_TRUE(connect());
    const std::vector<Channel> held = read_everything(link);
    const std::vector<scanner::Change> changes = some_changes(held);
    radio.set_faults({{"CIN=", vscan::Action::hangup, 3, 1}});
    std::vector<int> done;
    const scanner::Outcome o = scanner::write_changes(link, changes, &done);
    EXPECT_EQ(o.fault, Fault::lost);
    // Channel 1 by DCH, then 10, 11 and 12; the fourth set, for channel 200, met the hangup.
    EXPECT_EQ(done.size(), 4u);

    radio.replug();
    scanner::Link again;
    ASSERT_TRUE(scanner::connect({radio.path(), kTimeoutMs}, &again));
    std::vector<Channel> now;
    ASSERT_TRUE(scanner::read_all(again, &now));
    std::vector<Channel> want = held;
    for (const scanner::Change& c : changes) want[size_t(c.after.index - 1)] = c.after;
    // Compared with what the scanner holds now, not with held, so finished channels drop out and
    // 200 and 499 are left.
    const std::vector<scanner::Change> rest = scanner::changes_between(now, want);
    EXPECT_EQ(rest.size(), 2u);
    ASSERT_TRUE(scanner::write_changes(again, rest, &done));
    std::vector<Channel> after;
    ASSERT_TRUE(scanner::read_all(again, &after));
    EXPECT_TRUE(scanner::changes_between(after, want).empty());
}

TEST_F(ScannerTransfer, AStopBetweenChannelsEndsTheWriteCleanly) {
    std::atomic<bool> stop{false};
    link.stop = &stop;
    ASSERT_TRUE(connect());
    const std::vector<Channel> held = read_everything(link);
    std::vector<int> done;
    const scanner::Outcome o =
        scanner::write_changes(link, some_changes(held), &done, [&](int n, int) {
            // n counts finished channels. After 1 and 10 the flag goes up, and the write ends
            // before channel 11.
            if (n == 2) stop = true;
        });
    EXPECT_EQ(o.fault, Fault::stopped);
    EXPECT_EQ(done.size(), 2u);
    EXPECT_EQ(count_sets(), 1);  // channel 1 was a DCH
}

TEST_F(ScannerTransfer, ChangesLeaveAloneEmptyChannelsThatDifferOnlyInTheirLeftovers) {
    std::vector<Channel> held(500), want(500);
    for (int i = 0; i < 500; ++i) held[size_t(i)].index = want[size_t(i)].index = i + 1;
    want[3].delay = 5;  // still empty
    // From empty to having a frequency: the one real change, channel 5.
    want[4].freq = 1465200;
    held[5].name = "pad  ";
    held[5].freq = want[5].freq = 1465200;
    want[5].name = "pad";  // the scanner's padding is the same name
    const auto changes = scanner::changes_between(held, want);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].after.index, 5);
}

}  // namespace
