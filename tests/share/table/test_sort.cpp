// Display orders of the channel list: frequency and comment sorts, their
// tie-breaks, independence from the previous order, and the fatal cases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "share/app/fatal_steps.h"
#include "share/screen/screen.h"
#include "share/table/scanner_file.h"
#include "share/table/sort.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// One channel as a test case writes it. load() blank-pads the frequency and comment to their fixed
// widths but keeps the number as typed, so spellings such as "0x10" or "1.4652e2" reach the sort
// unchanged.
struct Rec {
    std::string number, freq, comment;
};

// Cuts src to width, then fills with blanks, so dst ends up with exactly width characters and a
// terminator. dst needs room for width + 1 bytes: "27.1" at width 10 becomes "27.1" plus six
// blanks.
void put(char* dst, const std::string& src, size_t width) {
    std::string s = src.substr(0, width);
    s.resize(width, ' ');
    std::memcpy(dst, s.data(), width);
    dst[width] = '\0';
}

class SortTest : public ::testing::Test {
  protected:
    std::vector<channel_struct> recs;
    std::vector<channel_struct*> ptrs;

    // Points the global table into this fixture's vectors. Both are sized before their addresses
    // are taken, because resizing them later would leave the table with dangling pointers.
    // restore_file_order() has to come last, since it fills ptrs from the data and count set just
    // above.
    void load(const std::vector<Rec>& in) {
        recs.assign(in.size(), channel_struct{});
        for (size_t i = 0; i < in.size(); ++i) {
            std::snprintf(recs[i].number, sizeof recs[i].number, "%s", in[i].number.c_str());
            put(recs[i].frequency, in[i].freq, 10);
            put(recs[i].comment, in[i].comment, 47);
        }
        ptrs.resize(in.size());
        table.data = recs.data();
        table.sorted = ptrs.data();
        table.num_channels = static_cast<int16_t>(in.size());
        table.changes_made = 0;
        restore_file_order();
    }
    std::vector<std::string> order() const {
        std::vector<std::string> out;
        for (int i = 0; i < table.num_channels; ++i) out.push_back(table.sorted[i]->number);
        return out;
    }
    // The table is global and outlives the fixture's vectors, so its pointers are cleared before
    // the vectors are destroyed.
    void TearDown() override {
        table.data = nullptr;
        table.sorted = nullptr;
        table.num_channels = 0;
        table.changes_made = 0;
    }
};

// Record i gets number i + 1, a zero frequency and no comment. All keys but the number tie, and
// recs[14] is channel 15.
std::vector<Rec> blank_file(int n) {
    std::vector<Rec> v;
    for (int i = 1; i <= n; ++i) v.push_back({std::to_string(i), "000.000", ""});
    return v;
}

enum class By { freq, comment };

struct OrderCase {
    const char* name;
    std::vector<Rec> recs;
    By by;
    std::vector<std::string> expected;
};

// Both ends are included, so numbers(1, 40) gives 40 strings.
std::vector<std::string> numbers(int from, int to) {
    std::vector<std::string> v;
    for (int i = from; i <= to; ++i) v.push_back(std::to_string(i));
    return v;
}

// The sort key of a blank comment: twelve 0xFE bytes, which rank after letters. One case also uses
// it as a real comment, to tell the two apart by length.
const std::string fe12(12, '\xFE');

// Frequencies that are zero or hold no number rank as 9999. In the "equal comments" case all four
// fold to SAME, so frequency decides: 100 for channels 2 and 4, 200 for 1, 9999 for 3, giving 2,
// 4, 1, 3. Among the channel numbers, "A" reads as 0, "015" as 13 and "0x10" as 16, giving -3, A,
// 015, 0x10, 17.
std::vector<OrderCase> order_cases() {
    return {
        {"blank file by frequency", blank_file(40), By::freq, numbers(1, 40)},
        {"blank file by comment", blank_file(40), By::comment, numbers(1, 40)},
        {"empty channel after every frequency",
         {{"1", "146.52", ""}, {"2", "000.000", ""}, {"3", "27.1", ""}},
         By::freq,
         {"3", "1", "2"}},
        {"146.52 equals 146.520",
         {{"1", "146.520", ""}, {"2", "146.52", ""}, {"3", "146.5", ""}},
         By::freq,
         {"3", "1", "2"}},
        {"equal frequencies by channel number whatever the file order",
         {{"9", "146.52", ""}, {"4", "146.520", ""}, {"6", "1.4652e2", ""}},
         By::freq,
         {"4", "6", "9"}},
        {"9999 equals an empty channel",
         {{"3", "000.000", ""}, {"1", "9999", ""}, {"2", "0", ""}, {"4", "9998.9", ""}},
         By::freq,
         {"4", "1", "2", "3"}},
        {"a frequency with no number sorts as empty",
         {{"1", ".", ""},
          {"2", "146.0", ""},
          {"3", "nan", ""},
          {"4", "inf", ""},
          {"5", " 27.1", ""}},
         By::freq,
         {"5", "2", "1", "3", "4"}},
        {"channel numbers read like %i",
         {{"0x10", "1", ""}, {"17", "1", ""}, {"015", "1", ""}, {"-3", "1", ""}, {"A", "1", ""}},
         By::freq,
         {"-3", "A", "015", "0x10", "17"}},
        {"abc before ABD", {{"1", "1", "ABD"}, {"2", "1", "abc"}}, By::comment, {"2", "1"}},
        {"underscore after Z (letters fold to upper case)",
         {{"1", "1", "_x"}, {"2", "1", "Zed"}, {"3", "1", "zz"}},
         By::comment,
         {"2", "3", "1"}},
        {"bytes compare unsigned: a high byte after Z and before blank",
         {{"1", "1", ""}, {"2", "1", "\xE9t\xE9"}, {"3", "1", "Z"}},
         By::comment,
         {"3", "2", "1"}},
        {"blank key is shorter than a comment of 0xFE",
         {{"1", "1", fe12}, {"2", "1", ""}},
         By::comment,
         {"2", "1"}},
        {"equal comments by frequency, then channel number",
         {{"1", "200", "Same"},
          {"2", "100", "same"},
          {"3", "000.000", "SAME"},
          {"4", "100", "same"}},
         By::comment,
         {"2", "4", "1", "3"}},
        {"blank comments last, in frequency order",
         {{"1", "200.0", ""},
          {"2", "300", "Zulu"},
          {"3", "100.0", ""},
          {"4", "000.000", ""},
          {"5", "000.000", "alpha"},
          {"6", "100.0", ""}},
         By::comment,
         {"5", "2", "3", "6", "1", "4"}},
    };
}

TEST_F(SortTest, OrdersAsTable) {
    for (const OrderCase& c : order_cases()) {
        SCOPED_TRACE(c.name);
        load(c.recs);
        // Taken before the sort, to compare the records byte for byte afterwards.
        std::vector<channel_struct> before = recs;
        if (c.by == By::freq)
            sort_by_freq();
        else
            sort_by_comment();
        EXPECT_EQ(order(), c.expected);
        // Only pointers move.
        for (size_t i = 0; i < recs.size(); ++i)
            EXPECT_EQ(0, std::memcmp(&recs[i], &before[i], sizeof recs[i]));
        // Sorting must not count as an edit, or the user would have unsaved changes just from
        // looking at another order.
        EXPECT_EQ(table.changes_made, 0);
        restore_file_order();
        for (size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(table.sorted[i], &recs[i]);
    }
}

// A key independent of the sort: the frequency, then the number; for the
// comment order the folded comment first.
std::tuple<float, long> freq_key(const channel_struct* r) {
    // strtof stops at the padding, so "146.52" and "146.520" give the same float and tie.
    float f = std::strtof(r->frequency, nullptr);
    // Base 0 accepts hexadecimal and octal prefixes as %i does. The tuple compares the frequency
    // first and reaches the number only on a tie.
    return {f == 0.0f ? 9999.0f : f, std::strtol(r->number, nullptr, 0)};
}
std::string comment_key(const channel_struct* r) {
    std::string s(r->comment, 47);
    // Only a comment of 47 blanks is replaced; trailing blanks of other comments stay in the key.
    if (s == std::string(47, ' ')) s = fe12;
    // Folding to upper case puts '_' (0x5F) after every letter, as 'Z' is 0x5A. Folding to lower
    // case would put it before them.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
bool comment_less(const channel_struct* a, const channel_struct* b) {
    std::string ka = comment_key(a), kb = comment_key(b);
    // memcmp compares bytes as unsigned, so 0xE9 ranks after 'Z' even where char is signed.
    int c = std::memcmp(ka.data(), kb.data(), std::min(ka.size(), kb.size()));
    if (c != 0) return c < 0;
    // A comment of twelve 0xFE bytes has a 47-byte key that matches the blank key over its first
    // 12 bytes, so the shorter blank key comes first.
    if (ka.size() != kb.size()) return ka.size() < kb.size();
    return freq_key(a) < freq_key(b);
}

// Numbers are a shuffled 1 to n without repeats. That leaves exactly one correct order for each
// sort and keeps the fatal duplicate case out of these tables.
std::vector<Rec> random_table(std::mt19937& rng, int n, bool all_same_freq) {
    std::vector<int> nums(n);
    for (int i = 0; i < n; ++i) nums[i] = i + 1;
    std::shuffle(nums.begin(), nums.end(), rng);
    const char* freqs[] = {"000.000", "146.52", "146.520", "27.1", "9999", "440.125", "0.5"};
    const char* comments[] = {"",       "",     "Repeater",  "repeater", "REPEATER x",
                              "_under", "Zulu", "\xE9t\xE9", "a",        "Police dispatch"};
    std::vector<Rec> v;
    for (int i = 0; i < n; ++i) {
        std::string f = all_same_freq ? "146.52" : freqs[rng() % 7];
        // About a third of the frequencies become random values from 0 to 999.99. For example,
        // 14652 gives 146.52, printed as "146.520000" and cut to "146.52000".
        if (!all_same_freq && rng() % 3 == 0)
            f = std::to_string(rng() % 100000 / 100.0).substr(0, 9);
        v.push_back({std::to_string(nums[i]), f, comments[rng() % 10]});
    }
    return v;
}

TEST_F(SortTest, LargeTablesSortLikeTheReferenceWhateverTheOrderBefore) {
    // The fixed seed lets a failing table be built again.
    std::mt19937 rng(1234);
    for (bool same : {false, true}) {
        load(random_table(rng, 2000, same));
        // Both references are copies of the file-order pointers, sorted apart from ptrs, which the
        // table uses.
        std::vector<channel_struct*> by_freq(ptrs), by_comment(ptrs);
        std::sort(by_freq.begin(), by_freq.end(),
                  [](auto* a, auto* b) { return freq_key(a) < freq_key(b); });
        std::sort(by_comment.begin(), by_comment.end(), comment_less);

        // Starting orders: file order, the result itself, its reverse, and shuffles.
        for (int start = 0; start < 6; ++start) {
            for (By by : {By::freq, By::comment}) {
                SCOPED_TRACE(testing::Message() << "same=" << same << " start=" << start
                                                << " by=" << (by == By::freq ? "freq" : "comment"));
                const auto& want = by == By::freq ? by_freq : by_comment;
                if (start == 0) restore_file_order();
                // Writing into ptrs changes what table.sorted points to, so the sort starts from
                // this order. The size stays the same, which keeps that pointer valid.
                if (start == 1) std::copy(want.begin(), want.end(), ptrs.begin());
                if (start == 2) std::reverse_copy(want.begin(), want.end(), ptrs.begin());
                if (start >= 3) std::shuffle(ptrs.begin(), ptrs.end(), rng);
                if (by == By::freq)
                    sort_by_freq();
                else
                    sort_by_comment();
                // Compares record addresses, so two records with equal text could not stand in for
                // each other.
                ASSERT_EQ(ptrs, want);
            }
        }
    }
}

class SortDeathTest : public SortTest {
  protected:
    void SetUp() override {
        SortTest::SetUp();
        install_fatal_steps();
    }
    TempDir tmp{"tg_sort"};
    // Initialised from tmp, so it must stay declared after it.
    const fs::path dir = tmp.path();
    // Directory iteration has no fixed order; sorting makes the lists comparable.
    std::vector<fs::path> files() const {
        std::vector<fs::path> v;
        for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path());
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(SortDeathTest, DuplicateChannelEndsTheProgramAndKeepsUnsavedEdits) {
    // This local hides the fixture's recs. After load(), the records in use are reached through
    // table.data.
    std::vector<Rec> recs = blank_file(20);
    recs[14] = {"3", "000.000", ""};  // same number and frequency as channel 3
    load(recs);
    const fs::path scanner = dir / "chan.scn";
    table.filename = scanner.string();
    ScopedEnv tmpdir("TMPDIR", dir.string());
    spit(scanner, "original");

    // Without unsaved edits the program just ends; nothing is written.
    table.changes_made = 0;
    // The statement runs in a child process, so the parent's table survives the exit. The anchored
    // pattern also shows that no recovery message was printed.
    EXPECT_EXIT(sort_by_freq(), testing::ExitedWithCode(0),
                "^Two entries with same channel number\\.: Invalid argument\n$");
    EXPECT_EQ(files(), std::vector<fs::path>{scanner});

    // With them, they go to a recovery file, named on standard error.
    table.changes_made = 1;
    // Six bytes without a terminator, so the rest of the blank padding stays in place.
    std::memcpy(table.data[0].comment, "edited", 6);  // the edit, only in memory
    EXPECT_EXIT(sort_by_comment(), testing::ExitedWithCode(0),
                "Two entries with same channel number\\..*Unsaved changes were kept in");
    std::vector<fs::path> now = files();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(slurp(scanner), "original");
    // The list is sorted by name, so the scanner file may be in either place.
    const fs::path& recovery = now[0] == scanner ? now[1] : now[0];
    // The parent's table still holds the same edit, so formatting it here gives the bytes the
    // child should have saved.
    EXPECT_EQ(slurp(recovery), format_scanner());
}

TEST_F(SortDeathTest, SameNumberWithDifferentFrequenciesSortsFine) {
    std::vector<Rec> recs = blank_file(20);
    // The second channel 3 has frequency 146.52 and the first ranks as 9999, so they never tie on
    // both keys. The new one leads, then the empty channels follow from number 1.
    recs[14] = {"3", "146.52", ""};
    load(recs);
    sort_by_freq();
    EXPECT_EQ(order().front(), "3");
    EXPECT_EQ(order()[1], "1");
}

}  // namespace
