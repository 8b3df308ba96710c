// The launcher's keybinds.ini store on files a player or a crash could leave:
// a file it cannot use is moved aside, with a message, before the defaults
// are written; one it cannot read is never replaced; every line is read
// whole, whatever its length, as the game reads the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "launcher/binds_text.h"
#include "launcher/keyboard_binds.h"
#include "launcher/pad_binds_store.h"
#include "launcher_test_util.h"

namespace fs = std::filesystem;
using namespace launcher_test;

TEST(LauncherKeybindsInput, UnusableFilesAreMovedAsideBeforeTheDefaults) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + std::string(4096, '\xff')},
        {"one long line", std::string(1 << 20, 'x')},
        {"no player section", "[keys]\ncross = X\n"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psx_test::TempDir dir{"launcher_binds_input"};
        const fs::path kb = dir.path / "keybinds.ini";
        write(kb, c.text);
        testing::internal::CaptureStderr();
        rui_psx_binds_init(kb.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read(dir.path / "keybinds.ini.bad"), c.text);
        EXPECT_NE(read(kb).find("cross     = X\n"), std::string::npos) << "the defaults";
        EXPECT_NE(err.find("it was moved aside as " + (dir.path / "keybinds.ini.bad").string()), std::string::npos)
            << err;
        EXPECT_EQ(rui_psx_binds_get_slot(kb.c_str(), 0, 6, 0), 27u);
    }
}

// input.ini as the launcher reads it: a file with nothing to read is kept
// aside before the launcher writes its defaults (which would otherwise carry
// the damaged bytes along); one with something to read keeps its lines.
TEST(LauncherKeybindsInput, PadFilesWithNothingToReadAreMovedAsideBeforeTheDefaults) {
    struct Case {
        const char* name;
        std::string text;
        const char* aside;  // why, or null when the file is read
    };
    const Case cases[] = {
        {"empty", "", "is empty"},
        {"a syntax error", "[x", "holds no gamepad mapping the program can read"},
        {"random bytes", std::string("\x93\x07\xff\0\x81[\"=\n\xc3", 10), "holds no gamepad mapping the program can read"},
        {"a line over 4096 characters", std::string(5000, 'x'), "holds no gamepad mapping the program can read"},
        {"a pad's mapping of inputs there are none of", "[mapping.03abcdef]\nwhistle = b\n",
         "holds no gamepad mapping the program can read"},
        {"the game's keys only", "[controller]\ndeadzone = 1\n", nullptr},
        {"one mapping among damage", "\x93\x07\n[mapping]\ncross = b\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psx_test::TempDir dir{"launcher_pad_input"};
        const fs::path ini = dir.path / "input.ini";
        write(ini, c.text);
        testing::internal::CaptureStderr();
        rui_psx_pad_binds_init(ini.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string now = read(ini);
        if (c.aside) {
            EXPECT_EQ(read(dir.path / "input.ini.bad"), c.text);
            EXPECT_NE(err.find(ini.string() + " " + c.aside + "; it was moved aside as " + ini.string() + ".bad"),
                      std::string::npos)
                << err;
            EXPECT_EQ(now.rfind("; Kestrune input mapping.", 0), 0u) << "the defaults, nothing of the damaged file";
        } else {
            EXPECT_FALSE(fs::exists(dir.path / "input.ini.bad"));
        }
        char label[32];
        rui_psx_pad_binds_label(ini.c_str(), "", 6, label, sizeof label);
        EXPECT_STREQ(label, std::string(c.name) == "one mapping among damage" ? "b" : "a");
    }
    // A folder at its name is never written over.
    psx_test::TempDir dir{"launcher_pad_input"};
    const fs::path ini = dir.path / "input.ini";
    fs::create_directories(ini / "inside");
    testing::internal::CaptureStderr();
    rui_psx_pad_binds_init(ini.c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be read (it is a folder); the default gamepad mapping is used"),
              std::string::npos);
    EXPECT_TRUE(fs::is_directory(ini / "inside"));
}

TEST(LauncherKeybindsInput, AFileThatCannotBeReadIsNeverReplaced) {
    psx_test::TempDir dir{"launcher_binds_input"};
    const fs::path kb = dir.path / "keybinds.ini";
    fs::create_directory(kb);
    testing::internal::CaptureStderr();
    rui_psx_binds_init(kb.c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be read (it is a folder); the default keys are used"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(kb));
    EXPECT_FALSE(fs::exists(dir.path / "keybinds.ini.bad"));
    EXPECT_EQ(rui_psx_binds_get_slot(kb.c_str(), 0, 6, 0), 27u);
}

// A long line stays one line, as the game reads it: the tail of a long
// comment is no binding, and a binding after it is read.
TEST(LauncherKeybindsInput, LongLinesAreReadWhole) {
    psx_test::TempDir dir{"launcher_binds_input"};
    const fs::path kb = dir.path / "keybinds.ini";
    // Cut after 255 bytes, the comment's tail would read "cross = Q".
    const std::string comment = "#" + std::string(254, 'x') + "cross = Q";
    write(kb, "[player1]\n" + comment + "\ncircle = C\n");
    rui_psx_binds_init(kb.c_str());
    EXPECT_EQ(rui_psx_binds_get_slot(kb.c_str(), 0, 6, 0), 27u) << "cross keeps its default X";
    EXPECT_EQ(rui_psx_binds_get_slot(kb.c_str(), 0, 5, 0), 6u) << "circle = C";
    std::vector<std::string> lines;
    ASSERT_TRUE(launcher_text::read_lines(kb.c_str(), lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], comment);
}
