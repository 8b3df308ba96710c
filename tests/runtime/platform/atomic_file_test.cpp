#include <gtest/gtest.h>
#include <string_view>
#include <thread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/fifo_feeder.h"
#include "tests/support/temp_dir.h"
#include "platform/atomic_file.h"
#include "tests/support/patience.h"

namespace fs = std::filesystem;

// The writer can be stopped dead right before its rename, the moment a crash
// or power cut hurts most. The test program's rename wins over the C
// library's for the code linked into it.
static std::atomic<bool> g_die_before_rename{false};
extern "C" int rename(const char* from, const char* to) {
    if (g_die_before_rename) ::kill(::getpid(), SIGKILL);
    using Fn = int (*)(const char*, const char*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}

namespace {

std::string slurp(const fs::path& p) {
    std::string s;
    EXPECT_TRUE(psx::read_file(p, s));
    return s;
}

}  // namespace

TEST(AtomicWrite, ReplacesTheFileAndLeavesNoTemporary) {
    psx_test::TempDir d("psx_atomic");
    const fs::path target = d.path / "settings.toml";
    ASSERT_TRUE(psx::atomic_write_file(target, "old", nullptr));
    ASSERT_TRUE(psx::atomic_write_file(target, "new contents", nullptr));
    EXPECT_EQ(slurp(target), "new contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
    ASSERT_TRUE(psx::atomic_write_file(target, "", nullptr));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(AtomicWrite, Failures) {
    psx_test::TempDir d("psx_atomic");
    std::string err;
    EXPECT_FALSE(psx::atomic_write_file("", "x", &err));
    EXPECT_EQ(err, "destination has no filename");
    EXPECT_FALSE(psx::atomic_write_file(d.path / "dir/", "x", &err));
    EXPECT_EQ(err, "destination has no filename");
    EXPECT_FALSE(psx::atomic_write_file(d.path / "missing" / "f.txt", "x", &err));
    EXPECT_EQ(err, "temporary write failed: No such file or directory");
    EXPECT_FALSE(fs::exists(d.path / "missing"));
    // A folder in the target's place cannot be replaced; the folder stays.
    fs::create_directories(d.path / "taken" / "inner");
    EXPECT_FALSE(psx::atomic_write_file(d.path / "taken", "x", &err));
    EXPECT_EQ(err, "atomic replace failed: Is a directory");
    EXPECT_TRUE(fs::is_directory(d.path / "taken" / "inner"));
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
}

TEST(AtomicWrite, WriterKilledBeforeRenameLeavesOldFileWhole) {
    psx_test::TempDir d("psx_atomic");
    const fs::path target = d.path / "card1.mcd";
    const std::string old_data(128 * 1024, 'O');
    ASSERT_TRUE(psx::atomic_write_file(target, old_data, nullptr));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        g_die_before_rename = true;
        psx::atomic_write_file(target, std::string(128 * 1024, 'N'), nullptr);
        _exit(0);  // not reached
    }
    // Killed by a signal: 128 + its number.
    ASSERT_GT(psx_test::wait_exit(pid), 128);
    EXPECT_EQ(slurp(target), old_data);
    // The complete temporary file was written before the kill.
    const fs::path tmp = target.string() + "." + std::to_string(pid) + ".tmp";
    EXPECT_EQ(fs::file_size(tmp), 128u * 1024u);
}

// Configuration files are read with read_file: a FIFO in a file's place is
// refused without being opened (opening it would wait for a writer).
TEST(ReadFile, OnlyRegularFilesAreRead) {
    psx_test::TempDir d("psx_read");
    psx_test::FifoFeeder fifo(d.path / "settings.toml", "[video]\n");
    ASSERT_TRUE(fifo.made());
    std::string text = "stale";
    EXPECT_FALSE(psx::read_file(d.path / "settings.toml", text));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(psx::read_file(d.path, text));  // a folder
    EXPECT_FALSE(fifo.opened());
    ASSERT_TRUE(psx::atomic_write_file(d.path / "game.toml", "[game]\n", nullptr));
    EXPECT_EQ(slurp(d.path / "game.toml"), "[game]\n");
}

TEST(AtomicWrite, OptionsForFilesHeldWhileInUse) {
    psx_test::TempDir d("psx_atomic_opts");
    const fs::path real = d.path / "real.bin", link = d.path / "link.bin";
    ASSERT_TRUE(psx::atomic_write_file(real, "one", nullptr));
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink("real.bin", link);

    psx::AtomicWriteOptions opt;
    opt.follow_link = opt.keep_mode = true;
    int fd = -1;
    opt.locked_fd = &fd;
    ASSERT_TRUE(psx::atomic_write_file(link, "two", nullptr, opt));
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(real), "two");
    EXPECT_EQ(fs::status(real).permissions(), fs::perms(0640));
    const int other = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);  // the new file came locked
    ::close(other);
    ::close(fd);

    std::string error;
    opt = psx::AtomicWriteOptions{};
    opt.no_replace = true;
    EXPECT_FALSE(psx::atomic_write_file(real, "three", &error, opt));
    EXPECT_EQ(error, "target exists");
    EXPECT_EQ(slurp(real), "two");
    EXPECT_TRUE(psx::atomic_write_file(d.path / "new.bin", "three", &error, opt));

    for (const char* name : {"real.bin.77.tmp", "real.bin.x7.tmp", "real.bin.tmp", "other.bin.8.tmp"})
        ASSERT_TRUE(psx::atomic_write_file(d.path / name, "t", nullptr));
    EXPECT_EQ(psx::atomic_temporaries_of(real), std::vector<fs::path>{d.path / "real.bin.77.tmp"});
    fs::create_symlink("a", d.path / "loop_b");
    fs::create_symlink("loop_b", d.path / "a");
    EXPECT_TRUE(psx::resolve_link_target(d.path / "a").empty());
}

// Temporaries of writers that ended go at start-up: those of names the
// caller writes, owned by this user, whose writer's lock is gone. A locked
// one stays whatever pid its name carries, and so does anything else.
TEST(AtomicWrite, TemporariesOfEndedWritersAreRemoved) {
    psx_test::TempDir d("psx_atomic");
    const pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string D = std::to_string(dead), me = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;
        bool locked = false;
        bool other_user = false;
    };
    const Case cases[] = {
        {"state_80010000_slot01.pst." + D + ".tmp", true},
        {"psx_last_run_report.json." + D + ".tmp", true},
        {"settings.toml." + me + ".tmp", true},  // no write of this process holds it
        {"settings.toml.1.tmp", true},           // a running pid, but nothing writes it
        {"settings.toml." + D + ".tmp", false, true},  // a writer in another PID namespace
        {"state_80010000_slot02.pst.1.tmp", false, true},
        {"state_80010000_slot03.pst." + D + ".tmp", false, false, true},
        {"notes.txt." + D + ".tmp", false},  // a name the caller never writes
        {"notes." + D + ".tmp.txt", false},
        {"x.tmp", false},
        {D + ".tmp", false},
        {"card1.mcd.12a.tmp", false},
    };
    std::vector<int> held;
    for (const Case& c : cases) {
        ASSERT_TRUE(psx::atomic_write_file(d.path / c.name, "partly written", nullptr));
        if (c.locked) {
            const int fd = ::open((d.path / c.name).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            held.push_back(fd);
        }
        if (c.other_user && ::geteuid() == 0) ASSERT_EQ(::chown((d.path / c.name).c_str(), 65534, 65534), 0);
    }
    fs::create_directory(d.path / ("settings.toml.folder." + D + ".tmp"));
    fs::create_symlink(d.path / "x.tmp", d.path / ("settings.toml." + std::to_string(dead + 1) + ".tmp"));
    ASSERT_EQ(::mkfifo((d.path / ("psx_token.json." + D + ".tmp")).c_str(), 0600), 0);
    auto ours = [](std::string_view name) {
        return name == "settings.toml" || (name.substr(0, 4) == "psx_" && name.size() > 5 &&
                                           name.substr(name.size() - 5) == ".json") ||
               (name.substr(0, 6) == "state_" && name.size() > 4 && name.substr(name.size() - 4) == ".pst");
    };
    testing::internal::CaptureStderr();
    const std::vector<fs::path> removed = psx::remove_dead_temporaries(d.path, ours);
    const std::string err = testing::internal::GetCapturedStderr();
    for (const Case& c : cases) {
        if (c.other_user && ::geteuid() != 0) continue;  // only root can give a file away
        EXPECT_EQ(!fs::exists(d.path / c.name), c.removed) << c.name;
        EXPECT_EQ(err.find("kestrune: removed " + (d.path / c.name).string()) != std::string::npos, c.removed)
            << err;
    }
    EXPECT_EQ(removed.size(), 4u);
    EXPECT_TRUE(fs::is_symlink(d.path / ("settings.toml." + std::to_string(dead + 1) + ".tmp")));
    EXPECT_TRUE(fs::is_fifo(d.path / ("psx_token.json." + D + ".tmp")));
    for (int fd : held) ::close(fd);
}

// A writer's temporary is locked from before its first byte until its name
// is gone: a cleanup running all along can at most take a name the writer
// has just made and not locked yet, which the writer then makes again. Every
// write lands, whole.
TEST(AtomicWrite, ACleanupNeverRemovesATemporaryBeingWritten) {
    psx_test::TempDir d("psx_atomic");
    const fs::path target = d.path / "settings.toml";
    std::atomic<bool> done{false};
    int removed = 0;
    std::thread cleaner([&] {
        while (!done)
            removed += int(psx::remove_dead_temporaries(d.path, [](std::string_view n) { return n == "settings.toml"; })
                               .size());
    });
    int failed = 0;
    const std::string big(256 * 1024, 'w');
    for (int i = 0; i < 300; ++i) failed += psx::atomic_write_file(target, big + std::to_string(i), nullptr) ? 0 : 1;
    done = true;
    cleaner.join();
    EXPECT_EQ(failed, 0);
    EXPECT_LE(removed, 300);
    std::string text;
    ASSERT_TRUE(psx::read_file(target, text));
    EXPECT_EQ(text, big + "299");
}
