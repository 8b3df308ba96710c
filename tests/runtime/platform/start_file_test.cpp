// The one way in for files read at start: what stands at a file's name, in
// each form a disk fault or a hand leaves it, is read, refused without
// blocking or judged too large without being read; a player's record is said
// and left, or set aside; a shipped file is named with its folder and the way
// back, and left. Each said once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/start_file.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

std::string said_while(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(StartFile, EachFormAtTheNameIsReadRefusedOrJudgedBySizeAlone) {
    psx_test::TempDir tmp("start_file");
    const struct {
        const char* name;
        void (*make)(const fs::path&);
        psx::StartFile::Status status;
        const char* why;
        const char* below = nullptr;  // read this name below the made path
        bool looked_at = true;        // the system showed what stands there (its identity is known)
    } cases[] = {
        {"nothing", [](const fs::path&) {}, psx::StartFile::Missing, ""},
        // A name below a file (ENOTDIR) or below nothing (ENOENT) is a file
        // that is not there; a loop of links stands there and cannot be read.
        {"a name below a file", [](const fs::path& p) { put(p, "x"); }, psx::StartFile::Missing, "", "game.toml"},
        {"a name below a folder that is not there", [](const fs::path&) {}, psx::StartFile::Missing, "",
         "folder/game.toml"},
        {"a name below a link to a file", [](const fs::path& p) {
             put(p.string() + ".file", "x");
             fs::create_symlink(p.filename().string() + ".file", p);
         },
         psx::StartFile::Missing, "", "game.toml"},
        {"a loop of links", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, psx::StartFile::Refused,
         "Too many levels of symbolic links", nullptr, false},
        {"a name below a loop of links", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
         psx::StartFile::Refused, "Too many levels of symbolic links", "game.toml", false},
        {"a link to nothing", [](const fs::path& p) { fs::create_symlink("nowhere", p); }, psx::StartFile::Missing, ""},
        {"a file", [](const fs::path& p) { put(p, "[game]\n"); }, psx::StartFile::Read, ""},
        {"an empty file", [](const fs::path& p) { put(p, ""); }, psx::StartFile::Read, ""},
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, psx::StartFile::Refused,
         "not a regular file"},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, psx::StartFile::Refused,
         "not a regular file"},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, psx::StartFile::Refused,
         "not a regular file"},
        {"one byte over the bound", [](const fs::path& p) { put(p, std::string(1025, 'x')); },
         psx::StartFile::TooLarge, "is larger than 1024 bytes"},
        {"1 GiB, sparse", [](const fs::path& p) {
             put(p, "[x");
             ASSERT_EQ(::truncate(p.c_str(), off_t(1) << 30), 0);
         },
         psx::StartFile::TooLarge, "is larger than 1024 bytes"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path made = tmp.path / ("f" + std::to_string(n++));
        c.make(made);
        const fs::path p = c.below ? made / c.below : made;
        const psx::StartFile f = psx::read_start_file(p, 1024);
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.why, c.why);
        if (c.status == psx::StartFile::Read) {
            std::ifstream in(p, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            EXPECT_EQ(f.text, ss.str());
        } else {
            EXPECT_TRUE(f.text.empty()) << "nothing of it read";
        }
        EXPECT_EQ(f.identity.known, c.status != psx::StartFile::Missing && c.looked_at);
    }
}

TEST(StartFile, ARecordTooLargeIsSetAsideAndOneNotAFileIsLeftEachSaidOnce) {
    psx_test::TempDir tmp("start_file");
    const fs::path big = tmp.path / "input.ini", fifo = tmp.path / "keybinds.ini";
    put(big, std::string(2048, '\n'));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string text;
    psx::FileIdentity id;
    const std::string log = said_while([&] {
        EXPECT_EQ(psx::read_player_record(big, 1024, "an input mapping", "the defaults are used", text, &id),
                  psx::StartFile::TooLarge);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(psx::read_player_record(fifo, 1024, "a key binding file", "the default keys are used", text),
                      psx::StartFile::Refused);
    });
    EXPECT_TRUE(id.known);
    EXPECT_FALSE(fs::exists(big));
    EXPECT_EQ(fs::file_size(tmp.path / "input.ini.bad"), 2048u) << "kept whole";
    EXPECT_NE(log.find(big.string() + " is larger than an input mapping can be (1024 bytes); it was moved aside as " +
                       big.string() + ".bad"),
              std::string::npos)
        << log;
    EXPECT_EQ(count_of(log, fifo.string() + " cannot be read (it is a FIFO); the default keys are used, and it is left "
                                            "as it is"),
              1u)
        << log;
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// Each form a shipped file cannot be used in is named in the box's whole
// text: the file, why, its folder, what the program does without it and the
// way back; the log says the same once. The file is left as it stood.
TEST(StartFile, AShippedFileThatCannotBeUsedIsNamedWithItsFolderAndTheWayBack) {
    psx_test::TempDir tmp("start_file");
    static std::string box;
    psx::set_unusable_file_reporter([](const char* title, const char* text) { box = std::string(title) + ": " + text; });
    const struct {
        const char* name;
        void (*make)(const fs::path&);
        const char* why;
        bool (*left)(const fs::path&);
    } cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, "it is a folder",
         [](const fs::path& p) { return fs::is_directory(p / "inside"); }},
        {"one byte over the bound", [](const fs::path& p) { put(p, std::string(1025, 'x')); },
         "it is larger than a picture can be (1024 bytes)",
         [](const fs::path& p) { return fs::is_regular_file(p) && fs::file_size(p) == 1025; }},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "it is a FIFO",
         [](const fs::path& p) { return fs::is_fifo(p); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box.clear();
        const fs::path picture = tmp.path / ("assets" + std::to_string(n++)) / "pad.tga";
        fs::create_directories(picture.parent_path());
        c.make(picture);
        std::string text;
        const std::string log = said_while([&] {
            for (int i = 0; i < 2; ++i)
                EXPECT_FALSE(psx::read_shipped_file(picture, 1024, "a picture", "the launcher draws without it", text));
        });
        EXPECT_EQ(count_of(log, "kestrune: " + picture.string() + " cannot be used (" + c.why +
                                    "); the launcher draws without it, and it is left as it is. " +
                                    psx::kShippedFilesWayBack + "\n"),
                  1u)
            << log;
        EXPECT_EQ(box, std::string("File Not Read: pad.tga cannot be used: ") + c.why + ".\n\nIt is in the folder:\n" +
                           picture.parent_path().string() + "\n\nThe launcher draws without it.\n\n" +
                           psx::kShippedFilesWayBack + " Nothing was deleted.");
        EXPECT_TRUE(c.left(picture)) << "left as it stood";
    }
    psx::set_unusable_file_reporter(nullptr);
}

// The shipped file's place is told by its name and folder alone: whatever
// stands there (a file, a folder, a FIFO, a link to a device, nothing) is
// at the shipped place, and so is the name reached through a link to the
// folder; the same name in another folder, or another name beside it, is
// not.
TEST(StartFile, TheShippedPlaceIsToldByItsNameAndFolderWhateverStandsThere) {
    psx_test::TempDir tmp("shipped_place");
    const fs::path program = tmp.path / "pkg", elsewhere = tmp.path / "mine";
    fs::create_directories(program);
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(program, tmp.path / "link");
    const fs::path shipped = program / "game.toml";
    const struct {
        const char* what;
        void (*make)(const fs::path&);
    } forms[] = {
        {"nothing", [](const fs::path&) {}},
        {"a file", [](const fs::path& p) { put(p, "[game]\n"); }},
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.what);
        fs::remove_all(shipped);
        fs::remove_all(elsewhere / "game.toml");
        f.make(shipped);
        f.make(elsewhere / "game.toml");
        EXPECT_TRUE(psx::is_shipped_place(shipped, shipped));
        EXPECT_TRUE(psx::is_shipped_place(tmp.path / "link" / "game.toml", shipped));
        EXPECT_TRUE(psx::is_shipped_place(program / "." / "game.toml", shipped));
        EXPECT_FALSE(psx::is_shipped_place(elsewhere / "game.toml", shipped));
        EXPECT_FALSE(psx::is_shipped_place(program / "game_usa.toml", shipped));
    }
}
