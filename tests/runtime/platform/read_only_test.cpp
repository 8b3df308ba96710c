// A file the player made read-only is kept by every way the platform has of
// replacing, writing, renaming over or removing a file, whoever asks (the
// tests run as root too, where the mode alone refuses nothing); a file that
// someone may write is handled as ever.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/atomic_file.h"
#include "platform/file_removal.h"
#include "platform/read_only.h"
#include "platform/regular_file.h"
#include "platform/written_file.h"
#include "psx_report_file.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& text) {
    psx::FileHandle fd = psx::open_for_writing(p, psx::WriteMode::Replace);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(psx::write_all(fd.get(), text));
}

std::string text_of(const fs::path& p) {
    std::string s;
    return psx::read_regular_file(p, s, 1 << 20) ? s : std::string("(none)");
}

unsigned mode_of(const fs::path& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// A way in: it acts on the file at p and answers whether it did, with its
// reason in *why (nullptr: the caller takes none).
using Door = std::function<bool(const fs::path& p, std::string* why)>;

struct DoorCase {
    const char* name;
    Door door;
    const char* refusal;  // its words for a read-only file ("" when it takes no reason)
    const char* said;     // the line on stderr when the caller takes no reason
};

std::vector<DoorCase> doors() {
    auto replace = [](psx::WriteMode m) {
        return [m](const fs::path& p, std::string* why) {
            psx::FileHandle fd = psx::open_for_writing(p, m, why);
            return fd && psx::write_all(fd.get(), "new");
        };
    };
    auto atomic = [](psx::AtomicWriteOptions o) {
        return [o](const fs::path& p, std::string* why) { return psx::atomic_write_file(p, "new", why, o); };
    };
    psx::AtomicWriteOptions follow, keep_mode;
    follow.follow_link = true;
    keep_mode.keep_mode = true;
    return {
        {"an atomic write", [](const fs::path& p, std::string* why) { return psx::atomic_write_file(p, "new", why); },
         "atomic replace failed: the file is read-only (mode 0444)", "is not replaced: the file is read-only (mode 0444)"},
        {"an atomic write through a link", atomic(follow), "atomic replace failed: the file is read-only (mode 0444)",
         "is not replaced"},
        {"an atomic write keeping the mode", atomic(keep_mode),
         "atomic replace failed: the file is read-only (mode 0444)", "is not replaced"},
        {"a write that replaces the text", replace(psx::WriteMode::Replace), "the file is read-only (mode 0444)",
         "is not written: the file is read-only (mode 0444)"},
        {"a write that appends", replace(psx::WriteMode::Append), "the file is read-only (mode 0444)", "is not written"},
        {"a removal", [](const fs::path& p, std::string* why) { return psx::remove_file(p, why); },
         "the file is read-only (mode 0444)", "is not removed: the file is read-only (mode 0444)"},
        {"a rename over it",
         [](const fs::path& p, std::string* why) {
             const fs::path from = p.string() + ".new";
             put(from, "new");
             return psx::rename_file(from, p, psx::RenameMode::Replace, why);
         },
         "the file is read-only (mode 0444)", "is not replaced: the file is read-only (mode 0444)"},
    };
}

}  // namespace

TEST(ReadOnlyFiles, EveryDoorKeepsAFileThePlayerMadeReadOnlyAndSaysWhy) {
    psx_test::TempDir tmp("read_only");
    int n = 0;
    for (const DoorCase& c : doors()) {
        for (const bool reason : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (reason ? ", the caller takes the reason" : ", the caller takes none"));
            const fs::path p = tmp.path / ("f" + std::to_string(n++));
            put(p, "the player's");
            ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
            // The link case goes through a link to the file.
            const fs::path named = std::string(c.name).find("link") != std::string::npos ? fs::path(p.string() + ".link") : p;
            if (named != p) fs::create_symlink(p.filename(), named);
            std::string why;
            testing::internal::CaptureStderr();
            const bool done = c.door(named, reason ? &why : nullptr);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_FALSE(done);
            EXPECT_EQ(text_of(p), "the player's");
            EXPECT_EQ(mode_of(p), 0444u);
            if (reason) {
                EXPECT_EQ(why, c.refusal);
                EXPECT_EQ(err, "") << "the caller says it";
            } else {
                EXPECT_NE(err.find("kestrune: " + p.string() + " " + c.said), std::string::npos) << err;
                EXPECT_NE(err.find("; it is kept as it is\n"), std::string::npos) << err;
            }
            EXPECT_TRUE(psx::atomic_temporaries_of(p).empty());
        }
    }
}

// Only a file nobody may write is kept: a file its owner alone may write,
// or only its group, or one written to by its owner only, is handled as
// ever; so are a folder with no write bits and a link to a read-only file
// at a name a rename replaces (the link is what stands there).
TEST(ReadOnlyFiles, AFileSomeoneMayWriteIsWrittenRemovedAndRenamedOver) {
    psx_test::TempDir tmp("read_only");
    int n = 0;
    for (const unsigned mode : {0644u, 0200u, 0464u, 0446u}) {
        for (const DoorCase& c : doors()) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            const fs::path p = tmp.path / ("w" + std::to_string(n++));
            put(p, "old");
            ASSERT_EQ(::chmod(p.c_str(), mode), 0);
            EXPECT_FALSE(psx::kept_read_only(p));
            std::string why;
            const fs::path named = std::string(c.name).find("link") != std::string::npos ? fs::path(p.string() + ".link") : p;
            if (named != p) fs::create_symlink(p.filename(), named);
            if (::geteuid() != 0 && !(mode & 0200)) continue;  // the system refuses it then
            EXPECT_TRUE(c.door(named, &why)) << why;
        }
    }
    // A read-only folder is no file of the rule: it is removed when empty.
    const fs::path folder = tmp.path / "folder";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    EXPECT_FALSE(psx::kept_read_only(folder));
    EXPECT_TRUE(psx::remove_file(folder));
    // A link at the name is replaced, never the read-only file it names.
    const fs::path target = tmp.path / "target", link = tmp.path / "link", from = tmp.path / "from";
    put(target, "kept");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    fs::create_symlink("target", link);
    put(from, "new");
    EXPECT_TRUE(psx::rename_file(from, link, psx::RenameMode::Replace));
    EXPECT_EQ(text_of(link), "new");
    EXPECT_EQ(text_of(target), "kept");
}

// A rename that never replaces: a free name is taken, anything at the name
// is "target exists", a folder moves as a file does.
TEST(ReadOnlyFiles, ARenameThatNeverReplacesTakesOnlyAFreeName) {
    psx_test::TempDir tmp("read_only");
    const fs::path a = tmp.path / "a", b = tmp.path / "b", c = tmp.path / "c", d = tmp.path / "d";
    put(a, "a");
    put(b, "b");
    std::string why;
    EXPECT_FALSE(psx::rename_file(a, b, psx::RenameMode::Never, &why));
    EXPECT_EQ(why, "target exists");
    EXPECT_EQ(text_of(b), "b");
    EXPECT_TRUE(psx::rename_file(a, c, psx::RenameMode::Never, &why)) << why;
    EXPECT_EQ(text_of(c), "a");
    EXPECT_FALSE(fs::exists(a));
    fs::create_directory(d);
    EXPECT_FALSE(psx::rename_file(c, d, psx::RenameMode::Never, &why));
    EXPECT_EQ(why, "target exists");
    EXPECT_TRUE(psx::rename_file(d, a, psx::RenameMode::Never, &why)) << why;
    EXPECT_TRUE(fs::is_directory(a));
    // Nothing there to remove is no failure.
    EXPECT_TRUE(psx::remove_file(tmp.path / "nothing"));
}

// The reports the crash handlers write keep a report the player made
// read-only too.
TEST(ReadOnlyFiles, AReportThePlayerMadeReadOnlyIsKept) {
    psx_test::TempDir tmp("read_only");
    ::setenv("XDG_STATE_HOME", tmp.path.c_str(), 1);
    char path[4096];
    ASSERT_EQ(psx_report_path("kept_report.json", path, sizeof path), 0);
    fs::create_directories(fs::path(path).parent_path());
    put(path, "the player's");
    ASSERT_EQ(::chmod(path, 0444), 0);
    EXPECT_NE(psx_report_write("kept_report.json", "new", 3), 0);
    EXPECT_LT(psx_report_create("kept_report.json"), 0);
    EXPECT_EQ(text_of(path), "the player's");
    EXPECT_EQ(mode_of(path), 0444u);
    ASSERT_EQ(::chmod(path, 0644), 0);
    EXPECT_EQ(psx_report_write("kept_report.json", "new", 3), 0);
    EXPECT_EQ(text_of(path), "new");

    // A file a debug command writes below the state folder (a capture, a
    // screenshot) at the name of one the player made read-only: kept, and
    // the command gets no file to write; one someone may write is replaced.
    const fs::path below = fs::path(path).parent_path() / "shots" / "kept.png";
    fs::create_directories(below.parent_path());
    put(below, "the player's");
    ASSERT_EQ(::chmod(below.c_str(), 0444), 0);
    EXPECT_LT(psx_report_create_below("shots/kept.png"), 0);
    EXPECT_EQ(text_of(below), "the player's");
    EXPECT_EQ(mode_of(below), 0444u);
    ASSERT_EQ(::chmod(below.c_str(), 0644), 0);
    const int fd = psx_report_create_below("shots/kept.png");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(psx::write_all(fd, "new"));
    ::close(fd);
    EXPECT_EQ(text_of(below), "new");
    ::unsetenv("XDG_STATE_HOME");
}
