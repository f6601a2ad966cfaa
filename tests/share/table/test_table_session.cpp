// The session's hold on its file: the lock that names another tonegrid on
// the same file, and the save that will not go over someone else's changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "share/table/chirp_csv.h"
#include "share/table/file_bytes.h"
#include "share/table/file_session.h"
#include "share/table/scanner_file.h"
#include "share/table/table_fixture.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// A session on `path` as the start-up takes it: the file opened, read whole
// and held.
FileSession open_on(const fs::path& path) {
    FileSession s;
    FILE* f = std::fopen(path.c_str(), "r+b");
    EXPECT_NE(f, nullptr);
    if (!f) return s;
    session::open(&s, path.string(), fileno(f), slurp(path));
    std::fclose(f);  // the lock outlives the reader's stream
    return s;
}

// A child process that holds `path` for a session until told to end.
class Holder {
  public:
    explicit Holder(const fs::path& path) {
        int ready[2], done[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(done), 0);
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(done[1]);
            FileSession s = open_on(path);
            char c = s.lock_fd >= 0 ? '1' : '0';
            if (write(ready[1], &c, 1) != 1) _exit(2);
            if (read(done[0], &c, 1) < 0) _exit(3);
            _exit(0);
        }
        close(ready[1]);
        close(done[0]);
        done_ = done[1];
        char c = 0;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, '1');
        close(ready[0]);
    }
    ~Holder() {
        close(done_);
        waitpid(pid_, nullptr, 0);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int done_ = -1;
};

class SessionTest : public SafeSaveTest {
  protected:
    void TearDown() override {
        session::close(&file_session);
        SafeSaveTest::TearDown();
    }
};

TEST_F(SessionTest, AloneTheFileIsNotShared) {
    FileSession s = open_on(target);
    EXPECT_GE(s.lock_fd, 0);
    EXPECT_FALSE(s.shared);
    EXPECT_EQ(s.other, 0);
    session::close(&s);
}

TEST_F(SessionTest, AnotherProcessHoldingTheFileIsNamed) {
    {
        Holder other(target);
        FileSession s = open_on(target);
        EXPECT_TRUE(s.shared);
        EXPECT_EQ(s.other, other.pid());
        // A third session still sees one of the others.
        {
            Holder third(target);
            FileSession t = open_on(target);
            EXPECT_TRUE(t.shared);
            EXPECT_TRUE(t.other == other.pid() || t.other == third.pid()) << t.other;
            session::close(&t);
        }
        session::close(&s);
    }
    // Once it has ended, the file is no one else's.
    FileSession s = open_on(target);
    EXPECT_FALSE(s.shared);
    session::close(&s);
}

// A save by rename makes a new file: the lock goes with it, so a tonegrid
// started after the save still sees this one.
TEST_F(SessionTest, TheLockFollowsTheFileAcrossASave) {
    file_session = open_on(target);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    const ino_t before = st.st_ino;
    std::string error;
    ASSERT_TRUE(save_scanner_file(target, &error)) << error;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, before);  // replaced by rename
    std::fflush(nullptr);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        FileSession s = open_on(target);
        std::string msg = std::to_string(s.other);
        if (write(fds[1], msg.data(), msg.size()) < 0) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    char buf[32] = {};
    ASSERT_GT(read(fds[0], buf, sizeof buf - 1), 0);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(std::string(buf), std::to_string(getpid()));
}

TEST_F(SessionTest, ChangedOnDiskByAnyOtherWriter) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> act;
        bool changed;
    };
    auto same_times = [](const fs::path& p, const std::function<void()>& write) {
        struct stat st {};
        stat(p.c_str(), &st);
        write();
        const timespec times[2] = {st.st_atim, st.st_mtim};
        utimensat(AT_FDCWD, p.c_str(), times, 0);
    };
    const std::vector<Case> cases = {
        {"untouched", [](const fs::path&) {}, false},
        {"touched only",
         [](const fs::path& p) { fs::last_write_time(p, fs::file_time_type::clock::now()); },
         false},
        {"appended", [](const fs::path& p) { spit(p, slurp(p) + "x"); }, true},
        {"same size, same time, other bytes",
         [&](const fs::path& p) {
             same_times(p, [&] {
                 std::string s = slurp(p);
                 s[0] = '9';
                 spit(p, s);
             });
         },
         true},
        {"replaced by the same bytes",
         [](const fs::path& p) {
             const std::string s = slurp(p);
             fs::path t = p;
             t += ".new";
             spit(t, s);
             fs::rename(t, p);
         },
         true},
        {"removed", [](const fs::path& p) { fs::remove(p); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spit(target, old_content);
        FileSession s = open_on(target);
        EXPECT_FALSE(session::changed_on_disk(s));
        c.act(target);
        EXPECT_EQ(session::changed_on_disk(s), c.changed);
        session::close(&s);
    }
}

// A file past the reader's bound is compared by the bytes that were read.
TEST_F(SessionTest, AFileTooLargeToReadWholeIsNotAlwaysChanged) {
    std::string big(file_bytes::kMaxTableBytes + 10, ' ');
    spit(target, big);
    FILE* f = std::fopen(target.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    FileSession s;
    big.resize(file_bytes::kMaxTableBytes);
    session::open(&s, target.string(), fileno(f), big);
    std::fclose(f);
    EXPECT_FALSE(session::changed_on_disk(s));
    big[0] = 'x';
    spit(target, big + std::string(10, ' '));
    EXPECT_TRUE(session::changed_on_disk(s));
    session::close(&s);
}

// Two sessions on one file, as two tonegrids: the second save does not go
// over the first unless told to, and each session's own saves never count
// as someone else's change.
TEST_F(SessionTest, TwoTableStatesDoNotSaveOverEachOther) {
    FileSession a = open_on(target), b = open_on(target);
    std::string error;

    file_session = a;
    ASSERT_TRUE(save_scanner_file(target, &error)) << error;
    ASSERT_TRUE(save_scanner_file(target, &error)) << error;  // its own save is no change
    a = file_session;
    const std::string saved_by_a = slurp(target);

    file_session = b;
    EXPECT_FALSE(save_scanner_file(target, &error));
    EXPECT_EQ(error, kChangedOnDisk);
    EXPECT_EQ(slurp(target), saved_by_a);
    ASSERT_TRUE(save_scanner_file(target, &error, IfChanged::overwrite)) << error;
    b = file_session;

    file_session = a;
    EXPECT_FALSE(save_scanner_file(target, &error));
    EXPECT_EQ(error, kChangedOnDisk);
    file_session = FileSession{};
    session::close(&a);
    session::close(&b);
}

// Start-up takes the file for the session, whatever its form.
TEST_F(SessionTest, LoadingTakesTheFileForTheSession) {
    for (const std::string& text :
         {file_with(15, {}, "\r\n"), std::string("Location,Frequency\r\n1,146.52\r\n")}) {
        spit(target, text);
        table.filename = target.string();
        FILE* f = std::fopen(target.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        if (!chirp_csv::load_if_csv(f, &table.num_channels)) {
            ASSERT_EQ(read_scanner_checked(f, &table.num_channels).status, ScanStatus::ok);
        }
        std::fclose(f);
        EXPECT_EQ(file_session.path, target.string());
        EXPECT_GE(file_session.lock_fd, 0);
        EXPECT_FALSE(session::changed_on_disk(file_session));
        spit(target, text + "\r\n");
        EXPECT_TRUE(session::changed_on_disk(file_session));
        session::close(&file_session);
        release_table();
    }
}

}  // namespace
