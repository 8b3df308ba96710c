// The launcher window's pieces that need no window: the netplay hand-off
// status file, the remembered window size and the picker's type check.
#include <gtest/gtest.h>

#include <cstdlib>

#include "launcher/file_pickers.h"
#include "launcher/launcher_run.h"
#include "launcher_test_util.h"

namespace fs = std::filesystem;
using namespace launcher_test;

// The record's path reaches the launcher through RECOMP_NETPLAY_LAUNCH, and the status file takes
// the record's whole name with ".status" added. One reason text has to appear both on stderr and
// in that file, so a change to the wording must be made here too.
TEST(LauncherRun, NetplayLaunchIsRefusedWithAStatusFile) {
    psx_test::TempDir dir("launcher_run");
    const fs::path record = dir.path / "match.json";
    write(record, "{}");
    setenv("RECOMP_NETPLAY_LAUNCH", record.c_str(), 1);
    testing::internal::CaptureStderr();
    const int r = recomp_launcher_run_window("t", nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, kLauncherClosed);
    const char* reason = "this build of the game cannot start a match it did not negotiate itself; update the game";
    EXPECT_NE(err.find(std::string("netplay handoff: ") + reason + "\n"), std::string::npos);
    EXPECT_EQ(read(dir.path / "match.json.status"), std::string("{\"ok\":false,\"why\":\"") + reason + "\"}\n");
    // The launcher leaves the variable set but empty, so getenv gives "" and not null. The
    // unsetenv that follows keeps even that from the other tests in this process.
    EXPECT_STREQ(std::getenv("RECOMP_NETPLAY_LAUNCH"), "");
    unsetenv("RECOMP_NETPLAY_LAUNCH");

    // Here the status is written by a direct call, over the one from the refused launch. A quote
    // and a backslash each gain a backslash and the tab turns into a space, so a"b\c, tab, d is
    // stored as a\"b\\c d and the file stays one valid JSON line.
    handoff_status(record.c_str(), 0, "a\"b\\c\td");
    EXPECT_EQ(read(dir.path / "match.json.status"), "{\"ok\":false,\"why\":\"a\\\"b\\\\c d\"}\n");
}

// Both the self-test and a hand-off record are asked for at once. The hand-off path empties its
// variable, so finding the value unchanged shows that the self-test returned before that path was
// reached.
TEST(LauncherRun, PickerSelfTestRunsFirst) {
    setenv("RECOMP_UI_PICKER_SELFTEST", "1", 1);
    setenv("RECOMP_UI_PICKER_ANSWER", "cancel", 1);
    setenv("RECOMP_NETPLAY_LAUNCH", "/nonexistent/record", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(recomp_launcher_run_window("t", nullptr, nullptr, nullptr, nullptr, nullptr, 0), kLauncherNoWindow);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[picker-selftest] result=0 path=[]\n"), std::string::npos) << out;
    EXPECT_STREQ(std::getenv("RECOMP_NETPLAY_LAUNCH"), "/nonexistent/record") << "nothing else ran";
    unsetenv("RECOMP_UI_PICKER_SELFTEST");
    unsetenv("RECOMP_UI_PICKER_ANSWER");
    unsetenv("RECOMP_NETPLAY_LAUNCH");
}

TEST(LauncherRun, WindowIniNeedsBothValidDimensions) {
    psx_test::TempDir dir("launcher_ini");
    const fs::path ini = dir.path / "launcher-window.ini";
    // A file with no size in it at all is kept aside (said), and the
    // launcher opens at its usual size.
    struct Case {
        // A std::string with an explicit length can hold zero bytes, which a plain C string would
        // cut short. An expected 0 means that the dimension was missing or refused; each dimension
        // is judged by itself, and a later line for the same key replaces an earlier one.
        std::string text;
        int w, h;
        // Null means the file must stay in place with nothing said, even where both sizes come out
        // as 0 because their values were refused.
        const char* aside = nullptr;
    } cases[] = {
        {"logical_width=1500\nlogical_height=900 \n", 1500, 900},
        {"logical_width=150\nlogical_height=900\n", 0, 900},
        {"logical_width=200\nlogical_height=16384\n", 200, 16384},  // the least and the most the launcher keeps
        {"logical_width=1500px\nlogical_height=900\n", 0, 900},
        {"logical_width=1500\n", 1500, 0},
        {"logical_width=1500\nlogical_width=x\nlogical_height=16385\n", 0, 0},
        {"", 0, 0, "is empty"},
        {std::string("\x93\x07\xff\0\x81[\"=\n\xc3", 10), 0, 0, "holds no window size the launcher can read"},
        {std::string("logical_width=1500\0\nlogical_height=900\n", 39), 1500, 900},
        {std::string("logical_\0width=1500\n", 20), 0, 0, "holds no window size the launcher can read"},
        {"# " + std::string(300, 'x') + "logical_width=1500\nlogical_height=900\n", 0, 900},
        {std::string(70000, '\n'), 0, 0, "is larger than a window size can be (65536 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        // A file moved aside by the case before would otherwise still be there to satisfy the
        // check on the .bad file.
        fs::remove(dir.path / "launcher-window.ini.bad");
        write(ini, c.text);
        // Starting at -1 shows that the reader sets both outputs itself, also when it finds no
        // size.
        int w = -1, h = -1;
        testing::internal::CaptureStderr();
        launcher_window_ini_read(ini.c_str(), &w, &h);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        if (c.aside) {
            EXPECT_NE(err.find(ini.string() + " " + c.aside + "; it was moved aside as " + ini.string() + ".bad"),
                      std::string::npos) << err;
            EXPECT_EQ(read(dir.path / "launcher-window.ini.bad"), c.text);
        } else {
            EXPECT_EQ(err, "");
            EXPECT_EQ(read(ini), c.text);
        }
    }
    // A folder at its name is left there, and read as no size.
    fs::remove(ini);
    // The inner folder makes the one at the file's name non-empty, so the last check can tell that
    // its contents were left alone too.
    fs::create_directories(ini / "inside");
    int w = -1, h = -1;
    testing::internal::CaptureStderr();
    launcher_window_ini_read(ini.c_str(), &w, &h);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "launcher-window.ini cannot be read (it is a folder); the launcher opens at its usual size"),
              std::string::npos);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(fs::is_directory(ini / "inside"));
}

TEST(FilePickers, TypeCheckUsesTheLastExtension) {
    const char* cue[] = {"*.CUE"};
    const char* any[] = {"*.cue", "*"};
    const char* odd[] = {"*.", "cue", "*.tar.gz"};
    struct Case {
        const char* path;
        const char* const* patterns;
        int count;
        bool ok;
    } cases[] = {
        {"/d/Game.cue", cue, 1, true},         {"/d/Game.cue.bak", cue, 1, false}, {"/d/cue", cue, 1, false},
        {"C:\\disc.old\\image", cue, 1, false}, {"C:\\disc.old\\image", any, 2, true}, {"/d/x.cue", odd, 3, false},
        {"/d/x.tar.gz", odd, 3, false},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher_file_matches_patterns(c.path, c.patterns, c.count), c.ok) << c.path;

    char out[64] = "x";
    EXPECT_EQ(launcher_try_pick_file_in(nullptr, cue, 1, nullptr, nullptr, out, 0), -1);
    // The variable stands in for the player's choice, so no dialog is needed. Since the buffer
    // began as "x", the empty string afterwards shows that a refused choice clears it.
    setenv("RECOMP_UI_PICKER_ANSWER", "/d/Game.bin", 1);
    EXPECT_EQ(launcher_try_pick_file_in(nullptr, cue, 1, nullptr, nullptr, out, sizeof out), 0) << "a refused type";
    EXPECT_STREQ(out, "");
    EXPECT_EQ(launcher_try_pick_save_file(nullptr, cue, 1, nullptr, nullptr, out, sizeof out), 1) << "saves are not checked";
    EXPECT_STREQ(out, "/d/Game.bin");
    unsetenv("RECOMP_UI_PICKER_ANSWER");
}
