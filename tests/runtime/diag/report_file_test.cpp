// Files a debug command asks for stay below the state folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "psx_report_file.h"
#include "tests/support/state_folder.h"

namespace fs = std::filesystem;

namespace {

using psx_test::StateFolder;

// True when the name was accepted. The file then holds one byte and its descriptor is closed
// again.
bool create(const char* name) {
    const int fd = psx_report_create_below(name);
    if (fd < 0) return false;
    ::write(fd, "x", 1);
    ::close(fd);
    return true;
}

}  // namespace

TEST(ReportFile, CommandFilesStayBelowTheStateFolder) {
    StateFolder s;
    EXPECT_TRUE(create("event_ring.json"));
    EXPECT_TRUE(fs::exists(s.folder / "event_ring.json"));
    EXPECT_TRUE(create("dumps/a/b.json")) << "missing folders are made";
    EXPECT_TRUE(fs::exists(s.folder / "dumps/a/b.json"));
    // "./x.json" would stay inside the folder and is refused all the same; "dumps/" names no file.
    // The dumps folder exists by now, so its ".." path is not refused merely for a missing folder.
    for (const char* bad : {"/tmp/x.json", "../x.json", "dumps/../../x.json", "./x.json", "", "dumps/"})
        EXPECT_FALSE(create(bad)) << bad;
}

TEST(ReportFile, CommandFoldersStayBelowTheStateFolder) {
    StateFolder s;
    char out[4096];
    ASSERT_EQ(psx_report_folder_below("pairs/left", out, sizeof out), 0);
    EXPECT_EQ(fs::path(out), s.folder / "pairs/left");
    EXPECT_TRUE(fs::is_directory(s.folder / "pairs/left"));
    for (const char* bad : {"/tmp/pairs", "../pairs", "pairs/../../x", "./pairs", ""})
        EXPECT_NE(psx_report_folder_below(bad, out, sizeof out), 0) << bad;
    const fs::path outside = s.dir.path / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, s.folder / "linked");
    EXPECT_NE(psx_report_folder_below("linked/x", out, sizeof out), 0) << "a link is not followed";
    // The refusal has to come before any folder is made: an error returned after creating x behind
    // the link would fail here.
    EXPECT_FALSE(fs::exists(outside / "x"));
}

TEST(ReportFile, LinksAreNeverFollowed) {
    StateFolder s;
    // A file created here means the state folder exists, which planting the links below depends
    // on.
    ASSERT_TRUE(create("probe"));
    const fs::path outside = s.dir.path / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, s.folder / "linked");
    EXPECT_FALSE(create("linked/x.json"));
    EXPECT_FALSE(fs::exists(outside / "x.json"));
    // A link in place of the file is replaced, its target left alone.
    fs::create_symlink(outside / "target", s.folder / "file.json");
    EXPECT_TRUE(create("file.json"));
    EXPECT_FALSE(fs::exists(outside / "target"));
    EXPECT_FALSE(fs::is_symlink(s.folder / "file.json"));
}

TEST(ReportFile, PrivateReportsAreOwnerOnly) {
    StateFolder s;
    ASSERT_EQ(psx_report_write_private("secret.json", "{}", 2), 0);
    struct stat st{};
    ASSERT_EQ(::stat((s.folder / "secret.json").c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
