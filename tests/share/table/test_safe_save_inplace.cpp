// Saving where the rename way cannot or should not be used, and the
// temporary files a killed save leaves behind.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "share/table/scanner_file.h"
#include "table_fixture.h"
#include "test_files.h"

namespace {

// Users and groups that exist only as numbers: enough for the kernel.
constexpr uid_t kOwner = 41001, kMember = 41002;
// The shared group is the one a file is given to. The other is a primary group for the member, who
// then reaches the file only through a supplementary group, or not at all.
constexpr gid_t kShared = 41100, kOther = 41101;

// What the child reports through the pipe. Both fields keep their defaults when it ends before
// writing anything.
struct SaveOutcome {
    bool saved = false;
    std::string error;
};

// save_scanner_file as another user, the way setpriv runs a command: the
// groups, then the group, then the user, in a child of our own.
SaveOutcome save_as(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const fs::path& path,
                    const std::string& tmpdir) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Flushed before the fork, so the child does not inherit a copy of output still waiting in the
    // buffers.
    std::fflush(nullptr);
    // The child gets a copy of the loaded table, so it saves the same text that the parent later
    // compares with.
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The user comes last, because changing the groups needs the root rights that setresuid
        // gives up. Setting the real, effective and saved ids together leaves no way back to root.
        if (setgroups(groups.size(), groups.data()) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid(uid, uid, uid) != 0)
            _exit(2);
        // Set in the child only, so the parent's own TMPDIR stays as it was.
        setenv("TMPDIR", tmpdir.c_str(), 1);
        std::string error;
        // The first character is the result and the rest the error text: "1" for a save, "0the
        // file is read-only" for a refusal.
        std::string msg = save_scanner_file(path, &error) ? "1" : "0" + error;
        if (write(fds[1], msg.data(), msg.size()) < 0) _exit(3);
        _exit(0);
    }
    // The parent's copy of the write end has to go, or read() would never see the end of the pipe
    // and the loop would hang.
    close(fds[1]);
    std::string msg;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) msg.append(buf, size_t(n));
    close(fds[0]);
    int st = 0;
    // Waits only after the pipe is drained, so a child with a long message cannot block on a full
    // pipe while the parent waits for it. Exit status 2 means the ids could not be changed, 3 that
    // the report could not be written.
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "child status " << st;
    SaveOutcome o;
    o.saved = msg == "1";
    if (!msg.empty()) o.error = msg.substr(1);
    return o;
}

// Starts each test with one table on disk and a different one in memory, so the file's text alone
// tells whether a save took place.
class InPlaceSave : public ::testing::Test {
  protected:
    void SetUp() override {
        old_text = blank_table("The old table");
        // The new table goes through the checked reader, which fills the global table that
        // save_scanner_file writes from. It stays loaded until TearDown.
        FILE* f = std::tmpfile();
        std::string edited = blank_table("The new table");
        std::fwrite(edited.data(), 1, edited.size(), f);
        std::rewind(f);
        ASSERT_EQ(read_scanner_checked(f, &table.num_channels).status, ScanStatus::ok);
        std::fclose(f);
        // The expected text comes from the formatter, not from the text read in, so the
        // comparisons hold even where the two differ in layout.
        new_text = format_scanner();
        // Other users must reach the scratch directory.
        fs::permissions(tmp.path(), fs::perms(0755));
        fs::create_directory(dir);
        fs::create_directory(tmpdir);
        // Open to every user with the sticky bit, as /tmp is. The mode is set separately because
        // the umask would trim it at creation.
        fs::permissions(tmpdir, fs::perms(01777));
        target = dir / "radio.scn";
        spit(target, old_text);
    }
    void TearDown() override {
        // Some tests take the write permission off this directory. It is given back so the scratch
        // files can be removed.
        fs::permissions(dir, fs::perms(0755));
        release_table();
        // save_ops is global: a failing or spying step left in it would carry over into the next
        // test.
        save_ops = {::write, ::fsync, ::close, ::rename};
    }
    static void require_root() {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other users (CI runs as root)";
    }
    // The mode is set after the owner, because chown may clear the set-user-ID and set-group-ID
    // bits.
    void own(const fs::path& p, uid_t uid, gid_t gid, unsigned mode) {
        ASSERT_EQ(chown(p.c_str(), uid, gid), 0) << p;
        ASSERT_EQ(chmod(p.c_str(), mode), 0) << p;
    }
    static struct stat stat_of(const fs::path& p) {
        // Zeroed first, so a failed stat gives zeros and not leftover memory.
        struct stat st {};
        stat(p.c_str(), &st);
        return st;
    }
    // Declared before the two paths built from it, since members are initialised in order of
    // declaration.
    TempDir tmp{"tg_inplace"};
    const fs::path dir = tmp / "shared";
    const fs::path tmpdir = tmp / "tmp";
    fs::path target;
    std::string old_text, new_text;
};

// A second name for the file: a rename would leave it with the old table.
TEST_F(InPlaceSave, HardLinkedFileIsRewrittenForEveryName) {
    fs::create_hard_link(target, dir / "other-name.scn");
    // An unchanged inode number proves that the file was rewritten, as a rename would bring in a
    // new one.
    ino_t inode = stat_of(target).st_ino;
    std::string error;
    ASSERT_TRUE(save_scanner_file(target, &error)) << error;
    EXPECT_EQ(slurp(target), new_text);
    EXPECT_EQ(slurp(dir / "other-name.scn"), new_text);
    EXPECT_EQ(stat_of(target).st_ino, inode);
    EXPECT_EQ(stat_of(target).st_nlink, 2u);
    // The backup copy went once the file was safe.
    EXPECT_EQ(file_names(dir), (std::vector<std::string>{"other-name.scn", "radio.scn"}));
    EXPECT_TRUE(fs::is_empty(tmpdir));
}

TEST_F(InPlaceSave, HardLinkedFileAsItsUnprivilegedOwner) {
    require_root();
    own(dir, kOwner, kOwner, 0755);
    own(target, kOwner, kOwner, 0640);
    fs::create_hard_link(target, dir / "other-name.scn");
    SaveOutcome o = save_as(kOwner, kOwner, {}, target, tmpdir);
    EXPECT_TRUE(o.saved) << o.error;
    EXPECT_EQ(slurp(dir / "other-name.scn"), new_text);
    EXPECT_EQ(stat_of(target).st_nlink, 2u);
    EXPECT_EQ(stat_of(target).st_mode & 07777, 0640u);
    EXPECT_EQ(file_names(dir), (std::vector<std::string>{"other-name.scn", "radio.scn"}));
}

// A longer old file is cut to the new length, not left with its tail.
TEST_F(InPlaceSave, LongerOldFileIsCutToTheNewLength) {
    // The old text is 5000 bytes longer than a plain table. Without a cut, a run of x would follow
    // the new one.
    spit(target, old_text + std::string(5000, 'x'));
    fs::create_hard_link(target, dir / "other-name.scn");
    std::string error;
    ASSERT_TRUE(save_scanner_file(target, &error)) << error;
    EXPECT_EQ(slurp(target), new_text);
}

// A failed in-place write leaves the old contents, and a backup copy that
// the message names.
TEST_F(InPlaceSave, FailedRewriteKeepsTheOldContentsAndNamesTheBackup) {
    // The second name is what sends the save down the in-place way, where the old contents are at
    // risk during the write.
    fs::create_hard_link(target, dir / "other-name.scn");
    struct {
        const char* step;
        SaveOps ops;
        int err;
    } cases[] = {
        {"write",
         {[](int fd, const void* buf, size_t n) -> ssize_t {
              // The first write goes half through, then the disk is full.
              static bool half = false;
              // Flips on each call and outlives it: the first call writes n / 2 bytes, say 50 of
              // 100, and the second fails with ENOSPC. The file is then half overwritten when the
              // save has to put it back.
              half = !half;
              if (half) return ::write(fd, buf, n / 2);
              errno = ENOSPC;
              return -1;
          },
          ::fsync, ::close, ::rename},
         ENOSPC},
        {"flush to disk",
         {::write,
          [](int) {
              errno = EIO;
              return -1;
          },
          ::close, ::rename},
         EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        spit(target, old_text);
        // A failed save keeps its backup on purpose, so the one from the case before is cleared
        // away here.
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find("backup") != std::string::npos)
                fs::remove(e.path());
        save_ops = c.ops;
        std::string error;
        EXPECT_FALSE(save_scanner_file(target, &error));
        save_ops = {::write, ::fsync, ::close, ::rename};
        // The message is the system's reason, fixed words and then the path. Cutting off this head
        // leaves the backup's path to open and compare.
        std::string head = std::string(std::strerror(c.err)) + "; the old contents are kept in ";
        ASSERT_EQ(error.compare(0, head.size(), head), 0) << error;
        std::string backup = error.substr(head.size());
        EXPECT_EQ(slurp(backup), old_text);
        EXPECT_EQ(slurp(target), old_text);
        EXPECT_EQ(slurp(dir / "other-name.scn"), old_text);
        EXPECT_EQ(fs::path(backup).parent_path(), dir);
        EXPECT_EQ(fs::path(backup).filename().string().rfind(".radio.scn.tonegrid-backup.", 0), 0u)
            << backup;
    }
}

// Made read-only while tonegrid ran: not saved, even by root, and said so.
TEST_F(InPlaceSave, ReadOnlyFileIsNotSaved) {
    // The kernel lets root write to a 0444 file, so the refusal has to come from a look at the
    // mode itself.
    fs::permissions(target, fs::perms(0444));
    std::string error;
    EXPECT_FALSE(save_scanner_file(target, &error));
    EXPECT_EQ(error, "the file is read-only");
    EXPECT_EQ(slurp(target), old_text);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0444));
    EXPECT_EQ(file_names(dir), std::vector<std::string>{"radio.scn"});
}

// The owner may add files to this directory, so a rename would succeed. Only the file's own mode
// stands in the way.
TEST_F(InPlaceSave, ReadOnlyFileIsNotSavedByItsOwnerEither) {
    require_root();
    own(dir, kOwner, kOwner, 0755);
    own(target, kOwner, kOwner, 0444);
    SaveOutcome o = save_as(kOwner, kOwner, {}, target, tmpdir);
    EXPECT_FALSE(o.saved);
    EXPECT_EQ(o.error, "the file is read-only");
    EXPECT_EQ(slurp(target), old_text);
}

// Root keeps the owner and group through the rename way (fchown works).
TEST_F(InPlaceSave, RootKeepsAnotherUsersOwnership) {
    require_root();
    // A temporary file made by root belongs to root, so without a change of owner the rename would
    // take the file from its user and group.
    own(target, kOwner, kShared, 0664);
    std::string error;
    ASSERT_TRUE(save_scanner_file(target, &error)) << error;
    EXPECT_EQ(slurp(target), new_text);
    EXPECT_EQ(stat_of(target).st_uid, kOwner);
    EXPECT_EQ(stat_of(target).st_gid, kShared);
    EXPECT_EQ(stat_of(target).st_mode & 07777, 0664u);
}

// Cases that need a user who is not root.
TEST_F(InPlaceSave, DirectoryThatTakesNoNewFileButTheFileIsWritable) {
    require_root();
    own(target, kOwner, kOwner, 0644);
    // With no new file possible here, the table is written into the existing one and the backup
    // has to go elsewhere.
    own(dir, 0, 0, 0555);  // nobody but root may add a file
    SaveOutcome o = save_as(kOwner, kOwner, {}, target, tmpdir);
    EXPECT_TRUE(o.saved) << o.error;
    EXPECT_EQ(slurp(target), new_text);
    EXPECT_EQ(stat_of(target).st_uid, kOwner);
    EXPECT_EQ(file_names(dir), std::vector<std::string>{"radio.scn"});
    EXPECT_TRUE(fs::is_empty(tmpdir)) << "the backup in $TMPDIR stays only after a failure";
}

TEST_F(InPlaceSave, GroupSharedFileKeepsItsOwnerWhenAMemberSaves) {
    require_root();
    // The group may add files here, so a rename would work, but the new file would belong to the
    // member. Only root can give a file away, so the owner survives only if the file is rewritten.
    own(dir, kOwner, kShared, 02775);
    own(target, kOwner, kShared, 0664);
    SaveOutcome o = save_as(kMember, kOther, {kShared}, target, tmpdir);
    EXPECT_TRUE(o.saved) << o.error;
    EXPECT_EQ(slurp(target), new_text);
    EXPECT_EQ(stat_of(target).st_uid, kOwner);
    EXPECT_EQ(stat_of(target).st_gid, kShared);
    EXPECT_EQ(stat_of(target).st_mode & 07777, 0664u);
    EXPECT_EQ(file_names(dir), std::vector<std::string>{"radio.scn"});
}

TEST_F(InPlaceSave, FileOfAnotherUserInAStickyDirectory) {
    require_root();
    // In a sticky directory the member may add files but not rename over one owned by somebody
    // else. The file's 0666 mode still allows writing into it.
    own(dir, 0, 0, 01777);
    own(target, kOwner, kShared, 0666);
    SaveOutcome o = save_as(kMember, kOther, {}, target, tmpdir);
    EXPECT_TRUE(o.saved) << o.error;
    EXPECT_EQ(slurp(target), new_text);
    EXPECT_EQ(stat_of(target).st_uid, kOwner);
    EXPECT_EQ(file_names(dir), std::vector<std::string>{"radio.scn"});
}

TEST_F(InPlaceSave, NeitherFileNorDirectoryWritableLeavesAllAlone) {
    require_root();
    // The member falls under "others" for both: 0555 allows no new file and 0644 no writing, so
    // neither way is open.
    own(dir, 0, 0, 0555);
    own(target, kOwner, kOwner, 0644);
    SaveOutcome o = save_as(kMember, kOther, {}, target, tmpdir);
    EXPECT_FALSE(o.saved);
    EXPECT_EQ(o.error, std::strerror(EACCES));
    EXPECT_EQ(slurp(target), old_text);
    EXPECT_TRUE(fs::is_empty(tmpdir));
}

// ---------------------------------------------------------------------------
// Stale temporary files.

std::string our_host() {
    // The zeroed buffer and the size one short keep the name terminated even when gethostname cuts
    // it.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string h = host[0] ? host : "localhost";
    // A slash cannot stand in a file name and a dot separates the parts of a temporary name, so
    // "radio.local" becomes "radio_local".
    for (char& c : h)
        if (c == '/' || c == '.') c = '_';
    return h.substr(0, 64);
}

// The child is reaped before its number is returned. Until then it would be a zombie, which still
// counts as an existing process.
pid_t gone_pid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST_F(InPlaceSave, TemporaryFilesAreNamedForTheProgramAndTheProcess) {
    // Caught in the middle of a save: the names while the table is flushed.
    std::vector<std::string> seen;
    // The hook below captures nothing, so it can reach the list and the directory only through
    // static variables.
    static std::vector<std::string>* names;
    static fs::path watched;
    names = &seen;
    watched = dir;
    save_ops.fsync = [](int fd) {
        for (const auto& e : fs::directory_iterator(watched)) names->push_back(e.path().filename());
        return ::fsync(fd);
    };
    std::string error;
    ASSERT_TRUE(save_scanner_file(target, &error)) << error;
    // The expected form is ".radio.scn.tonegrid.1234.myhost." plus the six characters that mkstemp
    // fills in, here for process 1234 on myhost.
    std::string prefix = ".radio.scn.tonegrid." + std::to_string(getpid()) + "." + our_host() + ".";
    bool found = false;
    for (const std::string& n : seen)
        if (n.rfind(prefix, 0) == 0 && n.size() == prefix.size() + 6) found = true;
    EXPECT_TRUE(found) << ::testing::PrintToString(seen);
}

TEST_F(InPlaceSave, OnlyStaleTemporaryFilesOfThisScannerFileAreRemoved) {
    const std::string host = our_host();
    const std::string dead = std::to_string(gone_pid());
    // The parent process is still running, so a file under its number may belong to a save in
    // progress.
    const std::string alive = std::to_string(getppid());
    auto name = [&](const std::string& base, const char* kind, const std::string& pid,
                    const std::string& h, const std::string& tail) {
        return "." + base + "." + kind + "." + pid + "." + h + "." + tail;
    };
    const std::string stale = name("radio.scn", "tonegrid", dead, host, "a1B2c3");
    // The first five each differ from the stale name in one part only, so a file that goes missing
    // points to the check that failed.
    const std::vector<std::string> kept = {
        name("radio.scn", "tonegrid", alive, host, "a1B2c3"),        // its process runs
        name("radio.scn", "tonegrid", dead, "elsewhere", "a1B2c3"),  // made on another host
        name("radio.scn", "tonegrid-backup", dead, host, "a1B2c3"),  // old contents: kept
        name("radio.scn", "tonegrid", dead, host, "a1B2c3d"),        // not mkstemp's six
        name("other.scn", "tonegrid", dead, host, "a1B2c3"),         // another scanner file
        ".radio.scn.a1B2c3",                                         // not ours by name
        "radio.scn.recovery",
    };
    spit(dir / stale, new_text);
    for (const std::string& k : kept) spit(dir / k, "x");
    // The directory and the link below carry fully stale names, six-character tail included. Only
    // their type keeps them from being removed.
    fs::create_directory(dir / name("radio.scn", "tonegrid", dead, host, "dir123"));
    fs::create_symlink("radio.scn", dir / name("radio.scn", "tonegrid", dead, host, "lnk123"));

    EXPECT_EQ(remove_stale_temp_files(target), 1);
    EXPECT_FALSE(fs::exists(dir / stale));
    for (const std::string& k : kept) EXPECT_TRUE(fs::exists(dir / k)) << k;
    EXPECT_EQ(slurp(target), old_text);
    // The seven kept files plus the scanner file, the directory and the link: ten entries.
    EXPECT_EQ(file_names(dir).size(), kept.size() + 3);
}

// The program itself sweeps them at start, through a link to the file too.
TEST_F(InPlaceSave, TonegridRemovesStaleTemporaryFilesAtStart) {
    const std::string stale =
        ".radio.scn.tonegrid." + std::to_string(gone_pid()) + "." + our_host() + ".Zz9Yy8";
    spit(dir / stale, new_text);
    // The link lies outside the scanner file's directory, so the sweep has to follow it to find
    // the stale file in "shared".
    fs::create_symlink("shared/radio.scn", tmp / "link.scn");
    // No mouse: the program ends right after loading the table.
    ScopedEnv term("TERM", "dumb");
    RunResult r = run_program(tmp.path(), {TONEGRID_BIN, "link.scn"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(dir / stale));
    EXPECT_EQ(slurp(target), old_text);
}

}  // namespace
