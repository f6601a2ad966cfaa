// The comfort keys as a user meets them in a real terminal: the F1 help
// window, undo and redo, the Saved note and F10's question.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "demo_session.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::run_command;
using e2e::shell_quote;
using e2e::TmuxSession;

namespace {

class E2EComforts : public e2e::DemoTest {
  protected:
    std::unique_ptr<TmuxSession> start() { return start_demo(); }

    // Rows 24 to 49, the channel list, with their colours.
    static std::string list_area(const TmuxSession& s) {
        std::string all = s.visible(), out;
        size_t pos = 0;
        for (int row = 1; row <= 49 && pos != std::string::npos; ++row) {
            size_t end = all.find('\n', pos);
            if (row >= 24) out += all.substr(pos, end - pos) + "\n";
            pos = end == std::string::npos ? end : end + 1;
        }
        return out;
    }

    // The file names in the scratch directory, the session's own left out.
    std::vector<std::string> files() const {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir_)) {
            std::string n = e.path().filename().string();
            if (n.rfind(".tg-e2e-", 0) != 0) v.push_back(n);
        }
        return v;
    }
};

// The cell at (col, row) as text (one UTF-8 character, or a blank).
std::string cell_text(const TmuxSession& s, int col, int row) {
    std::string line = s.row(row);
    int c = 1;
    for (size_t i = 0; i < line.size(); ++c) {
        size_t n = 1;
        unsigned char b = static_cast<unsigned char>(line[i]);
        if (b >= 0xF0)
            n = 4;
        else if (b >= 0xE0)
            n = 3;
        else if (b >= 0xC0)
            n = 2;
        if (c == col) return line.substr(i, n);
        i += n;
    }
    return " ";
}

TEST_F(E2EComforts, HelpWindowOverTheListAndAnyKeyClosesIt) {
    auto s = start();
    const std::string list_before = list_area(*s);
    s->keys("F1");
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        return s->row(24).find("tonegrid help") != std::string::npos;
    })) << s->capture();
    std::string head = s->row(24);
    EXPECT_NE(head.find("File: demo.scn"), std::string::npos) << head;
    const std::string count = original_.substr(0, original_.find('\r'));
    EXPECT_NE(head.find("Channels: " + count), std::string::npos) << head;
    std::string screen = s->capture();
    for (const char* k : {"Ctrl+Z", "Ctrl+Y", "F10", "F2", "Mouse (left button)", "Dly, L/O"})
        EXPECT_NE(screen.find(k), std::string::npos) << k;
    EXPECT_NE(s->row(49).find("Any key or click closes this help."), std::string::npos);
    // The loop runs on behind the window: the clock goes on.
    const std::string clock = s->row(3);
    EXPECT_TRUE(s->wait_for([&](const std::string&) { return s->row(3) != clock; }, 5));

    // ESC only closes the help; the list is back as it was.
    s->keys("Escape");
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return list_area(*s) == list_before; }))
        << s->capture();
    // A click closes it too, and toggles nothing.
    s->keys("F1");
    ASSERT_TRUE(s->wait_text("tonegrid help"));
    s->click(22, 26);
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return list_area(*s) == list_before; }))
        << s->capture();
    // Without changes F10 ends at once.
    s->keys("F10");
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(read_file(scn_), original_);
}

TEST_F(E2EComforts, F10AsksAndYQuitsLeavingTheFile) {
    auto s = start();
    const std::string flag = cell_text(*s, 22, 26);
    s->click(22, 26);  // an unsaved change
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return cell_text(*s, 22, 26) != flag; }));
    s->keys("F10");
    ASSERT_TRUE(s->wait_text("Quit without saving? (y/n)")) << s->capture();
    EXPECT_NE(s->row(9).find("Quit without saving? (y/n)"), std::string::npos);
    // Any other key takes the question back; the program goes on.
    s->text("n");
    ASSERT_TRUE(s->wait_for(
        [&](const std::string& c) { return c.find("Quit without saving?") == std::string::npos; }));
    s->keys("F10");
    ASSERT_TRUE(s->wait_text("Quit without saving? (y/n)"));
    s->text("y");
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(read_file(scn_), original_);
    EXPECT_EQ(files(), std::vector<std::string>{"demo.scn"}) << "no recovery file";
}

TEST_F(E2EComforts, UndoRedoAndTheSavedNote) {
    auto s = start();
    const std::string flag = cell_text(*s, 22, 26);
    s->click(22, 26);
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return cell_text(*s, 22, 26) != flag; }));
    s->keys("C-z");
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return cell_text(*s, 22, 26) == flag; }));
    s->keys("C-y");
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return cell_text(*s, 22, 26) != flag; }));
    s->keys("F2");
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        return std::regex_search(s->row(9), std::regex("Saved [0-2][0-9]:[0-5][0-9]:[0-5][0-9]"));
    })) << s->capture();
    const std::string saved = read_file(scn_);
    EXPECT_NE(saved, original_);
    struct stat after_f2 {};
    stat(scn_.c_str(), &after_f2);
    // The next change takes the note away; undoing it is back to what F2 wrote.
    const std::string flag2 = cell_text(*s, 27, 28);
    s->click(27, 28);
    ASSERT_TRUE(s->wait_for([&](const std::string& c) {
        return cell_text(*s, 27, 28) != flag2 && c.find("Saved ") == std::string::npos;
    })) << s->capture();
    s->keys("C-z");
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return cell_text(*s, 27, 28) == flag2; }));
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
    struct stat at_end {};
    stat(scn_.c_str(), &at_end);
    EXPECT_EQ(at_end.st_ino, after_f2.st_ino) << "nothing left to write at exit";
    EXPECT_EQ(read_file(scn_), saved);
}

}  // namespace
