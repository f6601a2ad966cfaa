// A CSV Name longer than the comment field: shown cut, never lost, whether
// edited, saved or converted; and one judgement of what is a CSV for the
// editor and --convert, however long the header.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "share/table/chirp_csv.h"
#include "share/table/chirp_csv_text.h"
#include "share/table/file_session.h"
#include "share/table/scanner_file.h"
#include "test_files.h"

namespace fs = std::filesystem;
using chirp_csv::csv;

namespace {

constexpr size_t kComment = 47;

// Loads `path` as the start-up does: true when it was read as a CSV.
bool load_csv(const fs::path& path) {
    table.filename = path.string();
    FILE* f = std::fopen(path.c_str(), "r+b");
    EXPECT_NE(f, nullptr);
    if (!f) return false;
    const bool is_csv = chirp_csv::load_if_csv(f, &table.num_channels);
    std::fclose(f);
    session::close(&file_session);
    return is_csv;
}

// The editor's own edits of the comment field: an insertion drops the
// field's last character, a deletion pads it with a blank.
void insert_at(size_t at, char c) {
    char* f = table.data[0].comment;
    std::memmove(f + at + 1, f + at, kComment - at - 1);
    f[at] = c;
}
void delete_at(size_t at) {
    char* f = table.data[0].comment;
    std::memmove(f + at, f + at + 1, kComment - at - 1);
    f[kComment - 1] = ' ';
}
void clear_field() {
    std::memset(table.data[0].comment, ' ', kComment);
}

// The Name of the first row in the CSV text `text`.
std::string first_name(const std::string& text) {
    const size_t row = text.find("\r\n") + 2;
    const size_t start = text.find(',', row) + 1;
    return text.substr(start, text.find(",146.52", start) - start);
}

class LongName : public ::testing::Test {
  protected:
    void TearDown() override {
        release_table();
        table.filename.clear();
    }
    TempDir tmp{"tg_long_name"};
};

TEST_F(LongName, EditingKeepsWhatLiesBeyondTheField) {
    const std::string ascii = std::string(40, 'a') + "bcdefgh" + "IJKLMNOPQRSTUVWXY";  // 64
    const std::string accents = [] {
        std::string s;
        for (int i = 0; i < 60; ++i) s += i % 2 ? "\xC3\xA9" : "e";  // 60 characters
        return s;
    }();
    const std::string blank_at_end = std::string(46, 'a') + " " + "tail";  // 47th is a blank
    struct Case {
        const char* name;
        std::string full;
        std::function<void()> edit;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"untouched", ascii, [] {}, ascii},
        {"first letter changed", ascii, [] { table.data[0].comment[0] = 'Z'; },
         "Z" + ascii.substr(1)},
        {"a letter deleted", ascii, [] { delete_at(3); }, ascii.substr(0, 3) + ascii.substr(4)},
        {"a letter inserted (the field's last goes)", ascii, [] { insert_at(0, 'Q'); },
         "Q" + ascii.substr(0, 46) + ascii.substr(47)},
        {"two-byte characters", accents, [] { table.data[0].comment[0] = 'E'; },
         "E" + accents.substr(1)},
        {"the field ends with a blank of the Name", blank_at_end,
         [] { table.data[0].comment[0] = 'b'; }, "b" + blank_at_end.substr(1)},
        {"the field cleared: the rest remains", ascii, [] { clear_field(); }, ascii.substr(47)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "Location,Name,Frequency\r\n1," + c.full + ",146.52\r\n";
        const fs::path p = tmp / "long.csv";
        spit(p, text);
        ASSERT_TRUE(load_csv(p));
        // Shown cut: the field holds the Name's first 47 characters.
        EXPECT_EQ(chirp_csv::detail::to_utf8(table.data[0].comment, kComment),
                  c.full.substr(0, chirp_csv::detail::utf8_offset_of(c.full, kComment)));
        c.edit();
        const std::string saved = chirp_csv::format_table_csv();
        EXPECT_EQ(first_name(saved), c.written);
        if (std::string(c.name) == "untouched") {
            EXPECT_EQ(saved, text);
        }
        release_table();
    }
}

// --convert to a scanner file, which holds 47 characters, says so.
TEST_F(LongName, ConvertSaysHowManyNamesWereCut) {
    spit(tmp / "in.csv", "Location,Name,Frequency\r\n1," + std::string(64, 'n') +
                             ",146.52\r\n2,Short,147.00\r\n3," + std::string(48, 'm') +
                             ",148.00\r\n");
    RunResult r = run_program(tmp.path(), {TONEGRID_BIN, "--convert", "in.csv", "out.scn"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "15 channels written to out.scn; 2 Names cut to the comment's 47 characters\n");
    RunResult fits = run_program(tmp.path(), {TONEGRID_BIN, "--convert", "out.scn", "back.csv"});
    EXPECT_EQ(fits.out, "3 channels written to back.csv\n");
}

// The header is judged whole, by the editor as by --convert, however far
// into the file Location and Frequency lie.
TEST_F(LongName, EditorAndConvertJudgeALongHeaderAlike) {
    for (size_t lead : {size_t(10), size_t(65536), size_t(70000), size_t(200000)}) {
        SCOPED_TRACE(lead);
        const std::string text =
            std::string(lead, 'x') + ",Location,Frequency\r\n,1,146.52\r\n,2,147.00\r\n";
        spit(tmp / "wide.csv", text);
        EXPECT_TRUE(chirp_csv::looks_like_csv(text));
        EXPECT_TRUE(load_csv(tmp / "wide.csv"));
        EXPECT_EQ(table.num_channels, 2);
        release_table();
        fs::remove(tmp / "wide.scn");
        RunResult r = run_program(tmp.path(), {TONEGRID_BIN, "--convert", "wide.csv", "wide.scn"});
        EXPECT_EQ(r.out, "15 channels written to wide.scn\n") << r.err;
    }
}

}  // namespace
