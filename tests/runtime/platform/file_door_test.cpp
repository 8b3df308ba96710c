// The door every reader and writer of the programs opens a file through:
// for reading, only a regular file, never blocking, judged by the reader's
// bound before a byte is read; for writing, a regular file or a new one,
// never a FIFO, a device or a folder, never through a link. What stood at
// the name is left as it was.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file_copy.h"
#include "platform/regular_file.h"
#include "platform/written_file.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

// Another process may put something else at a name between the door's look
// at it and its open. The test program's open wins over the C library's for
// the code linked into it: armed with a name, it runs the swap on the first
// open of that name, then opens.
namespace {
std::string g_swap_name;
void (*g_swap)(const fs::path&) = nullptr;
bool g_swapped = false;
}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = mode_t(va_arg(ap, int));
        va_end(ap);
    }
    if (g_swap && path && g_swap_name == path) {
        auto* swap = g_swap;
        g_swap = nullptr;
        swap(path);
        g_swapped = true;
    }
    using Fn = int (*)(const char*, int, ...);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "open"));
    return real(path, flags, mode);
}

namespace {

void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// copy_folder_tree(from, to) run as the player would run it, in a child
// started in `cwd` (the names are taken from there): root, as CI runs, drops
// to "nobody" first, since a folder's mode bars no one from root. The
// result, and the reason when it is false.
struct CopyResult {
    bool copied;
    std::string why;
};
CopyResult copy_as_player(const fs::path& cwd, const fs::path& from, const fs::path& to) {
    int pipe_fd[2];
    if (::pipe(pipe_fd) != 0) return {true, "no pipe"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fd[0]);
        bool ok = ::chdir(cwd.c_str()) == 0;
        if (ok && ::geteuid() == 0)
            ok = ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
                 ::setresuid(65534, 65534, 65534) == 0;
        std::string why;
        const bool copied = ok ? psx::copy_folder_tree(from, to, 1 << 20, &why)
                               : (why = "the child could not become the player", false);
        const std::string out = std::string(copied ? "1" : "0") + why;
        (void)!::write(pipe_fd[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipe_fd[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe_fd[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    ::close(pipe_fd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out.empty()) return {true, "the child said nothing"};
    return {out[0] == '1', out.substr(1)};
}

// Bytes this process has had read for it so far ("rchar" of /proc/self/io).
uint64_t bytes_read() {
    std::ifstream in("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (in >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

}  // namespace

TEST(FileDoor, EachFormAtTheNameIsOpenedRefusedOrJudgedBySizeAloneAndNothingTooLargeIsRead) {
    psx_test::TempDir tmp("file_door");
    const struct {
        const char* name;
        void (*make)(const fs::path&);
        psx::Links links;
        psx::OpenedFile::Status status;
        const char* why;
        const char* text;
    } cases[] = {
        {"nothing", [](const fs::path&) {}, psx::Links::Follow, psx::OpenedFile::Missing, "No such file or directory", ""},
        {"a name below a file", [](const fs::path& p) { put(p.parent_path(), "x"); }, psx::Links::Follow,
         psx::OpenedFile::Missing, "Not a directory", ""},
        {"a link to nothing", [](const fs::path& p) { fs::create_symlink("nowhere", p); }, psx::Links::Follow,
         psx::OpenedFile::Missing, "No such file or directory", ""},
        {"a file", [](const fs::path& p) { put(p, "[game]\n"); }, psx::Links::Follow, psx::OpenedFile::Opened, "",
         "[game]\n"},
        {"an empty file", [](const fs::path& p) { put(p, ""); }, psx::Links::Follow, psx::OpenedFile::Opened, "", ""},
        {"a file of exactly the bound", [](const fs::path& p) { put(p, std::string(1024, 'x')); }, psx::Links::Follow,
         psx::OpenedFile::Opened, "", nullptr},
        {"a link to a file", [](const fs::path& p) {
             put(p.string() + ".target", "kept");
             fs::create_symlink(p.filename().string() + ".target", p);
         },
         psx::Links::Follow, psx::OpenedFile::Opened, "", "kept"},
        {"a link to a file, links refused", [](const fs::path& p) {
             put(p.string() + ".target", "kept");
             fs::create_symlink(p.filename().string() + ".target", p);
         },
         psx::Links::Refuse, psx::OpenedFile::Refused, "not a regular file", ""},
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, psx::Links::Follow,
         psx::OpenedFile::Refused, "not a regular file", ""},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, psx::Links::Follow,
         psx::OpenedFile::Refused, "not a regular file", ""},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, psx::Links::Follow,
         psx::OpenedFile::Refused, "not a regular file", ""},
        {"one byte over the bound", [](const fs::path& p) { put(p, std::string(1025, 'x')); }, psx::Links::Follow,
         psx::OpenedFile::TooLarge, "larger than 1024 bytes", ""},
        {"1 GiB, sparse", [](const fs::path& p) {
             put(p, "[x");
             ASSERT_EQ(::truncate(p.c_str(), off_t(1) << 30), 0);
         },
         psx::Links::Follow, psx::OpenedFile::TooLarge, "larger than 1024 bytes", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = tmp.path / ("case" + std::to_string(n++));
        fs::create_directories(folder);
        const fs::path p = std::string(c.name) == "a name below a file" ? folder / "plain" / "f" : folder / "f";
        c.make(p);
        const uint64_t before = bytes_read();
        std::string text, why;
        psx::OpenedFile f = psx::open_file(p, 1024, c.links);
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.why, c.why);
        EXPECT_EQ(bool(f.fd), c.status == psx::OpenedFile::Opened) << "a handle only to a file it may read";
        EXPECT_EQ(psx::read_opened_file(f, text, &why), c.status == psx::OpenedFile::Opened);
        if (c.text) {
            EXPECT_EQ(text, c.text);
        }
        // What the door refused it never read, not even in part.
        if (c.status != psx::OpenedFile::Opened) {
            EXPECT_LT(bytes_read() - before, 4096u) << "read before it was judged";
            EXPECT_EQ(why, c.why);
        }
        // The readers built on the door say the same.
        EXPECT_EQ(psx::read_regular_file(p, text, 1024, &why) && c.links == psx::Links::Follow,
                  c.status == psx::OpenedFile::Opened);
    }
    // What stood at the names is as it was.
    EXPECT_TRUE(fs::is_fifo(tmp.path / "case9" / "f"));
    EXPECT_EQ(text_of(tmp.path / "case7" / "f.target"), "kept");
    EXPECT_EQ(fs::file_size(tmp.path / "case12" / "f"), uint64_t(1) << 30);
}

TEST(FileDoor, ANameSwappedForAFifoOrAFolderBetweenTheLookAndTheOpenIsRefused) {
    // Opened without a look at what was opened, the FIFO would read as an
    // empty file (no writer, no wait) and the folder as a file that fails
    // to read.
    psx_test::TempDir tmp("file_door");
    const struct {
        const char* name;
        void (*swap)(const fs::path&);
        bool (*still_there)(const fs::path&);
    } cases[] = {
        {"a FIFO",
         [](const fs::path& p) {
             fs::remove(p);
             ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
         },
         [](const fs::path& p) { return fs::is_fifo(p); }},
        {"a folder",
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_directories(p / "inside");
         },
         [](const fs::path& p) { return fs::is_directory(p / "inside"); }},
    };
    for (const auto& c : cases)
        for (const psx::Links links : {psx::Links::Follow, psx::Links::Refuse}) {
            SCOPED_TRACE(std::string(c.name) + (links == psx::Links::Follow ? "" : ", links refused"));
            const fs::path p = tmp.path / (std::string(c.name) + (links == psx::Links::Follow ? "" : " refused"));
            put(p, "[game]\n");
            g_swap_name = p.string();
            g_swap = c.swap;
            g_swapped = false;
            psx::OpenedFile f = psx::open_file(p, 1024, links);
            g_swap = nullptr;
            ASSERT_TRUE(g_swapped) << "the door looked at the name and did not open it";
            EXPECT_EQ(f.status, psx::OpenedFile::Refused);
            EXPECT_EQ(f.why, "not a regular file");
            EXPECT_FALSE(f.fd) << "a handle to what is not a file";
            std::string text, why;
            EXPECT_FALSE(psx::read_opened_file(f, text, &why));
            EXPECT_EQ(why, "not a regular file");
            EXPECT_TRUE(c.still_there(p)) << "what stood at the name is left as it was";
        }
}

TEST(FileDoor, ACopyOfAFolderItCannotReadOrThatIsMissingIsAFailureWithItsReason) {
    // The toolchain repair and the mod catalog's move take a true result as
    // a whole copy (the catalog then removes what it copied from), and a
    // version folder that stands where the catalog moves one as moved.
    psx_test::TempDir tmp("file_door");
    const auto none = fs::perms::none;
    const struct {
        const char* name;
        void (*make)(const fs::path& from);  // from: a readable tree with bin/c++ and a.json
        const char* failed_at;               // below the case's folder; nullptr: copied whole
        const char* why;
        bool player_folder = false;          // to holds a file of the player's before the copy
    } cases[] = {
        {"a readable tree", [](const fs::path&) {}, nullptr, ""},
        {"a readable tree into a folder the player has", [](const fs::path&) {}, nullptr, "", true},
        {"a missing folder", [](const fs::path& from) { fs::remove_all(from); }, "from", "No such file or directory"},
        {"a file in its place",
         [](const fs::path& from) {
             fs::remove_all(from);
             put(from, "x");
         },
         "from", "Not a directory"},
        {"a folder no one may read", [](const fs::path& from) { fs::permissions(from, none); }, "from",
         "Permission denied"},
        {"a folder one may enter but not list",
         [](const fs::path& from) { fs::permissions(from, fs::perms::owner_exec); }, "from", "Permission denied"},
        {"a folder inside it no one may read", [](const fs::path& from) { fs::permissions(from / "bin", none); },
         "from/bin", "Permission denied"},
        {"an empty folder inside it no one may read",
         [](const fs::path& from) {
             fs::create_directories(from / "empty");
             fs::permissions(from / "empty", none);
         },
         "from/empty", "Permission denied"},
        {"a file inside it no one may read", [](const fs::path& from) { fs::permissions(from / "a.json", none); },
         "from/a.json", "Permission denied"},
        {"a file inside it no one may read, into a folder the player has",
         [](const fs::path& from) { fs::permissions(from / "a.json", none); }, "from/a.json", "Permission denied",
         true},
    };
    const bool root = ::geteuid() == 0;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = tmp.path / ("case" + std::to_string(n++));
        fs::create_directories(folder / "from" / "bin");
        put(folder / "from" / "bin" / "c++", "#!/bin/sh\n");
        put(folder / "from" / "a.json", "{}");
        if (c.player_folder) {
            fs::create_directories(folder / "to");
            put(folder / "to" / "mine.txt", "kept");
        }
        c.make(folder / "from");
        if (root) {
            // The player owns the whole tree; only the modes bar them.
            for (const fs::path& p : {tmp.path, folder}) ASSERT_EQ(::lchown(p.c_str(), 65534, 65534), 0) << p;
            std::error_code ec;
            for (const char* p : {"to", "to/mine.txt"})
                if (fs::exists(folder / p, ec)) ::lchown((folder / p).c_str(), 65534, 65534);
            if (fs::exists(folder / "from", ec)) {
                ASSERT_EQ(::lchown((folder / "from").c_str(), 65534, 65534), 0);
            }
            if (fs::is_directory(folder / "from", ec)) {
                for (const auto& e : fs::recursive_directory_iterator(folder / "from")) {
                    ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
                }
            }
        }
        const fs::path from = fs::path("case" + std::to_string(n - 1)) / "from";
        const CopyResult r = copy_as_player(tmp.path, from, from.parent_path() / "to");
        EXPECT_EQ(r.copied, c.failed_at == nullptr) << r.why;
        if (c.failed_at) {
            EXPECT_EQ(r.why, (from.parent_path() / c.failed_at).string() + ": " + c.why);
            // No part of a copy is left to pass for the copy; the player's file stays.
            std::vector<std::string> left;
            if (fs::exists(folder / "to"))
                for (const auto& e : fs::recursive_directory_iterator(folder / "to"))
                    left.push_back(fs::relative(e.path(), folder / "to").string());
            EXPECT_EQ(left, c.player_folder ? std::vector<std::string>{"mine.txt"} : std::vector<std::string>{});
            EXPECT_EQ(fs::exists(folder / "to"), c.player_folder);
        } else {
            EXPECT_EQ(text_of(folder / "to" / "bin" / "c++"), "#!/bin/sh\n");
            EXPECT_EQ(text_of(folder / "to" / "a.json"), "{}");
        }
        if (c.player_folder) {
            EXPECT_EQ(text_of(folder / "to" / "mine.txt"), "kept");
        }
    }
    // Every folder open again (each before it is entered), so that the
    // temporary folder goes.
    for (const auto& e : fs::recursive_directory_iterator(tmp.path))
        if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
}

TEST(FileDoor, AFileTheSystemSizesZeroIsReadToItsEndWithinTheBound) {
    std::string text, why;
    ASSERT_TRUE(psx::read_regular_file("/proc/self/status", text, 1 << 20, &why)) << why;
    EXPECT_NE(text.find("VmRSS:"), std::string::npos) << text;
    EXPECT_FALSE(psx::read_regular_file("/proc/self/status", text, 16, &why));
    EXPECT_EQ(why, "larger than 16 bytes");
    // A reader of a file's start takes its start alone.
    psx_test::TempDir tmp("file_door");
    put(tmp.path / "head", "0123456789");
    ASSERT_TRUE(psx::read_file_head(tmp.path / "head", text, 4, &why)) << why;
    EXPECT_EQ(text, "0123");
    EXPECT_FALSE(psx::read_file_head(tmp.path / "nothing", text, 4, &why));
}

TEST(FileDoor, AWriterTakesARegularFileOrANewOneAndNothingElse) {
    psx_test::TempDir tmp("file_door");
    const struct {
        const char* name;
        void (*make)(const fs::path&);
        psx::WriteMode mode;
        bool opens;
        const char* after;  // the file at the name after "new" was written (null: no file)
        const char* why;    // what a refusal says
    } cases[] = {
        {"nothing, replaced", [](const fs::path&) {}, psx::WriteMode::Replace, true, "new", ""},
        {"nothing, appended", [](const fs::path&) {}, psx::WriteMode::Append, true, "new", ""},
        {"nothing, made new", [](const fs::path&) {}, psx::WriteMode::CreateNew, true, "new", ""},
        {"a file, replaced", [](const fs::path& p) { put(p, "old text"); }, psx::WriteMode::Replace, true, "new", ""},
        {"a file, appended", [](const fs::path& p) { put(p, "old "); }, psx::WriteMode::Append, true, "old new", ""},
        {"a file, made new", [](const fs::path& p) { put(p, "old"); }, psx::WriteMode::CreateNew, false, "old",
         "File exists"},
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, psx::WriteMode::Replace, false,
         nullptr, "Is a directory"},
        {"a folder, appended", [](const fs::path& p) { fs::create_directories(p); }, psx::WriteMode::Append, false,
         nullptr, "Is a directory"},
        {"a FIFO no one reads", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         psx::WriteMode::Append, false, nullptr, "not a regular file"},
        {"a link to a file", [](const fs::path& p) {
             put(p.string() + ".target", "old");
             fs::create_symlink(p.filename().string() + ".target", p);
         },
         psx::WriteMode::Replace, false, nullptr, "not a regular file"},
        {"a link to nothing", [](const fs::path& p) { fs::create_symlink(p.filename().string() + ".made", p); },
         psx::WriteMode::Append, false, nullptr, "not a regular file"},
        {"a link to a folder", [](const fs::path& p) {
             fs::create_directories(p.string() + ".folder");
             fs::create_symlink(p.filename().string() + ".folder", p);
         },
         psx::WriteMode::Replace, false, nullptr, "not a regular file"},
        {"a link to /dev/null", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, psx::WriteMode::Replace,
         false, nullptr, "not a regular file"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = tmp.path / ("w" + std::to_string(n++));
        c.make(p);
        std::string why;
        psx::FileHandle fd = psx::open_for_writing(p, c.mode, &why);
        EXPECT_EQ(bool(fd), c.opens) << why;
        if (fd) {
            EXPECT_TRUE(psx::write_all(fd.get(), "new"));
        }
        EXPECT_EQ(why, c.why);
        fd.reset();
        if (c.after) {
            EXPECT_EQ(text_of(p), c.after);
        }
    }
    // Nothing written through a link or into what is no file.
    EXPECT_EQ(text_of(tmp.path / "w9.target"), "old");
    EXPECT_FALSE(fs::exists(tmp.path / "w10.made"));
    EXPECT_TRUE(fs::is_empty(tmp.path / "w11.folder"));
    EXPECT_TRUE(fs::is_fifo(tmp.path / "w8"));
    EXPECT_TRUE(fs::is_directory(tmp.path / "w6" / "inside"));
    // A FIFO someone reads is refused too, and nothing reaches the reader.
    const fs::path fifo = tmp.path / "read_fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const psx::FileHandle reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(reader);
    std::string why;
    EXPECT_FALSE(psx::open_for_writing(fifo, psx::WriteMode::Replace, &why));
    EXPECT_EQ(why, "not a regular file");
    char byte;
    EXPECT_LE(::read(reader.get(), &byte, 1), 0);
}

TEST(FileDoor, AReplacedFileThroughALinkIsAFileTheLinkNamesNeverAFifoOrADevice) {
    psx_test::TempDir tmp("file_door");
    const fs::path fifo = tmp.path / "fifo", card = tmp.path / "card.mcd";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("fifo", card);
    psx::AtomicWriteOptions follow;
    follow.follow_link = true;
    std::string error;
    EXPECT_FALSE(psx::atomic_write_file(card, "card", &error, follow));
    EXPECT_EQ(error, "atomic replace failed: the link names no regular file");
    EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO is not replaced";
    EXPECT_TRUE(fs::is_symlink(card));
    // A link to a file still saves into that file.
    put(tmp.path / "real.mcd", "old");
    fs::create_symlink("real.mcd", tmp.path / "linked.mcd");
    EXPECT_TRUE(psx::atomic_write_file(tmp.path / "linked.mcd", "new", &error, follow)) << error;
    EXPECT_EQ(text_of(tmp.path / "real.mcd"), "new");
    EXPECT_TRUE(fs::is_symlink(tmp.path / "linked.mcd"));
}

TEST(FileDoor, ACopyReadsOnlyRegularFilesAndWritesOnlyNewOnes) {
    psx_test::TempDir tmp("file_door");
    const fs::path from = tmp.path / "pack", to = tmp.path / "copy";
    fs::create_directories(from / "bin");
    put(from / "bin" / "c++", "#!/bin/sh\n");
    fs::permissions(from / "bin" / "c++", fs::perms(0755));
    put(from / "corvane-toolchain.json", "{\"version\": \"1.0.14\"}");
    fs::create_symlink("c++", from / "bin" / "g++");
    std::string why;
    ASSERT_TRUE(psx::copy_folder_tree(from, to, 1 << 20, &why)) << why;
    EXPECT_EQ(text_of(to / "bin" / "c++"), "#!/bin/sh\n");
    EXPECT_EQ(fs::status(to / "bin" / "c++").permissions() & fs::perms(0777), fs::perms(0755));
    EXPECT_EQ(fs::read_symlink(to / "bin" / "g++"), "c++");
    EXPECT_EQ(text_of(to / "corvane-toolchain.json"), "{\"version\": \"1.0.14\"}");
    // A FIFO among the files ends the copy with its name and reason; a file
    // over the bound too, before a byte of it is read.
    ASSERT_EQ(::mkfifo((from / "bin" / "pipe").c_str(), 0644), 0);
    EXPECT_FALSE(psx::copy_folder_tree(from, tmp.path / "again", 1 << 20, &why));
    EXPECT_EQ(why, (from / "bin" / "pipe").string() + ": not a regular file");
    fs::remove(from / "bin" / "pipe");
    put(from / "big", std::string(2048, 'x'));
    EXPECT_FALSE(psx::copy_regular_file(from / "big", tmp.path / "big", 1024, &why));
    EXPECT_EQ(why, (from / "big").string() + ": larger than 1024 bytes");
    EXPECT_FALSE(fs::exists(tmp.path / "big"));
    // Never over a file that is there.
    put(tmp.path / "there", "kept");
    EXPECT_FALSE(psx::copy_regular_file(from / "corvane-toolchain.json", tmp.path / "there", 1024, &why));
    EXPECT_EQ(text_of(tmp.path / "there"), "kept");
}
