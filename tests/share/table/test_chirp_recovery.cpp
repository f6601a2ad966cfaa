// Recovery files of either kind of table, written on a crash or on a failed
// save: each opens as a table again and converts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "share/app/crash_recovery.h"
#include "share/table/chirp_csv.h"
#include "share/table/file_session.h"
#include "share/table/scanner_file.h"
#include "share/table/table_fixture.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Loads `path` as the start-up does; false when it is refused.
bool load_file(const fs::path& path) {
    table.filename = path.string();
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) return false;
    bool ok = chirp_csv::load_if_csv(f, &table.num_channels) ||
              read_scanner_checked(f, &table.num_channels).status == ScanStatus::ok;
    std::fclose(f);
    session::close(&file_session);
    return ok;
}

// The table's first comment changed, as an edit leaves it.
void edit_first() {
    std::memcpy(table.data[0].comment, "Kept edit", 9);
    table.changes_made = 1;
}

std::string first_comment() {
    return std::string(table.data[0].comment, 9);
}

struct Kind {
    const char* name;
    std::string text;
    int channels;
};

struct Way {
    const char* name;
    bool crash;
};

class RecoveryKinds : public ::testing::Test {
  protected:
    void TearDown() override {
        release_table();
        table.filename.clear();
        table.changes_made = 0;
    }
    TempDir tmp{"tg_recovery_kinds"};
};

// Writes the recovery file of `file` the given way and returns its path.
fs::path recover(const fs::path& file, const Way& way) {
    if (!way.crash) {
        std::string error;
        std::string path = write_recovery_file(&error);
        EXPECT_FALSE(path.empty()) << error;
        return path;
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        crash::install();
        crash::started();
        raise(SIGSEGV);
        _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGSEGV) << st;
    fs::path path = file;
    path += ".recovery";
    return path;
}

TEST_F(RecoveryKinds, EachKindOpensAndConverts) {
    const Kind kinds[] = {
        {"scanner file", file_with(15, {rec_line("1", "146.520", false, false, "First")}, "\r\n"),
         15},
        {"CHIRP CSV of 3 rows",
         "Location,Name,Frequency,Duplex\r\n1,First,146.520000,\r\n2,,147.000000,\r\n"
         "3,Third,121.500000,\r\n",
         3},
    };
    for (const Kind& kind : kinds) {
        for (const Way& way : {Way{"failed save", false}, Way{"deadly signal", true}}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + way.name);
            const fs::path dir = tmp / (std::string(kind.name) + way.name);
            fs::create_directory(dir);
            const fs::path file = dir / (kind.channels == 3 ? "radio.csv" : "radio.scn");
            spit(file, kind.text);
            ASSERT_TRUE(load_file(file));
            edit_first();
            const fs::path recovery = recover(file, way);
            ASSERT_TRUE(fs::exists(recovery));
            EXPECT_EQ(slurp(file), kind.text);
            release_table();

            // It opens, with the edit in it.
            ASSERT_TRUE(load_file(recovery)) << slurp(recovery);
            EXPECT_EQ(table.num_channels, kind.channels);
            EXPECT_EQ(first_comment(), "Kept edit");
            const bool recovered_as_csv = chirp_csv::csv.active;
            release_table();

            // It converts, to the other form, which opens with the edit too.
            const fs::path out = dir / (recovered_as_csv ? "out.scn" : "out.csv");
            ASSERT_EQ(chirp_csv::run_convert(recovery.string(), out.string()), 0);
            ASSERT_TRUE(load_file(out)) << slurp(out);
            EXPECT_EQ(first_comment(), "Kept edit");
            release_table();
        }
    }
}

// Only tonegrid's own recovery names may hold fewer than 15 channels.
TEST_F(RecoveryKinds, FewChannelsOnlyInARecoveryFile) {
    const std::string three = file_with(3, {}, "\r\n");
    struct Case {
        const char* name;
        bool opens;
    };
    for (const Case& c : {Case{"radio.scn.recovery", true}, Case{"radio.scn.recovery.7", true},
                          Case{"radio.csv.recovery.42", true}, Case{"radio.scn", false},
                          Case{"radio.recovery.scn", false}, Case{"radio.scn.recovery.123", false},
                          Case{"radio.scn.recovery.", false}, Case{".recovery", false}}) {
        SCOPED_TRACE(c.name);
        spit(tmp / c.name, three);
        table.filename = (tmp / c.name).string();
        ScanResult r = read_bytes(three);
        EXPECT_EQ(r.status == ScanStatus::ok, c.opens) << r.message;
        release_table();
    }
}

}  // namespace
