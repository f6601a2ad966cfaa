// The scanner file tests' helpers: record lines as the writer lays them out,
// whole files of them, and a fixture holding a loaded table.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "share/table/scanner_file.h"
#include "test_files.h"

namespace fs = std::filesystem;

inline std::string pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

// A record line exactly as the writer lays it out (68 characters).
inline std::string rec_line(const std::string& num, const std::string& freq, bool l, bool d,
                            const std::string& comment) {
    return pad(num, 5) + " " + pad(freq, 10) + " " + (l ? "Y" : "N") + " " + (d ? "Y" : "N") + " " +
           pad(comment, 47);
}

inline std::string blank_line(int n) {
    return rec_line(std::to_string(n), "000.000", false, false, "");
}

// Joins lines with `eol` after each.
inline std::string join(const std::vector<std::string>& lines, const std::string& eol) {
    std::string out;
    for (const auto& l : lines) out += l + eol;
    return out;
}

// A file of `count` records: `first` lines, then blank records numbered from 90.
inline std::string file_with(int count, const std::vector<std::string>& first,
                             const std::string& eol) {
    std::vector<std::string> lines = {std::to_string(count)};
    lines.insert(lines.end(), first.begin(), first.end());
    for (int n = 90; int(lines.size()) <= count; ++n) lines.push_back(blank_line(n));
    return join(lines, eol);
}

// A file of 15 blank records, as chanmake writes it, the first with `first_comment`.
inline std::string blank_table(const std::string& first_comment) {
    std::vector<std::string> lines = {"15"};
    for (int n = 1; n <= 15; ++n)
        lines.push_back(
            rec_line(std::to_string(n), "000.000", false, false, n == 1 ? first_comment : ""));
    return join(lines, "\r\n");
}

inline FILE* stream_of(const std::string& bytes) {
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

inline ScanResult read_bytes(const std::string& bytes) {
    FILE* f = stream_of(bytes);
    ScanResult r = read_scanner_checked(f, &table.num_channels);
    std::fclose(f);
    return r;
}

class TableTest : public ::testing::Test {
  protected:
    void SetUp() override { table.filename = "test.scn"; }
    void TearDown() override {
        release_table();
        table.filename.clear();
        save_ops = {::write, ::fsync, ::close, ::rename};
    }
    // Loads `bytes` as the table (asserting success).
    void load(const std::string& bytes) {
        ScanResult r = read_bytes(bytes);
        ASSERT_EQ(r.status, ScanStatus::ok) << r.message;
    }
    TempDir tmp{"tg_table"};
    const fs::path dir = tmp.path();
};

// A table loaded and an older file on disk to save it over.
class SafeSaveTest : public TableTest {
  protected:
    void SetUp() override {
        TableTest::SetUp();
        old_content = "15\n" + [] {
            std::string s;
            for (int n = 1; n <= 15; ++n) s += blank_line(n) + "\n";
            return s;
        }();  // LF-only, so any rewrite shows
        load(file_with(15, {rec_line("1", "162.550", true, false, "Edited")}, "\r\n"));
        target = dir / "radio.scn";
        spit(target, old_content);
        fs::permissions(target, fs::perms(0640));
    }
    std::vector<std::string> dir_entries() { return file_names(dir); }
    std::string old_content;
    fs::path target;
};
