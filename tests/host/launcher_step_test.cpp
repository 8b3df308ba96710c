// The launcher step's decisions that need no window: game mode against the
// launcher flags and the remembered disc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/launcher_host.h"
#include "host/prepare_disc.h"
#include "support/temp_dir.h"

TEST(LauncherStep, GameModeSkipsTheLauncherOnlyWhenADiscIsReady) {
    struct Case {
        bool cli_disc, launcher, skipped, settings_disc, settings_disc_exists;
        bool skip;
        const char* outcome;
    };
    const char* none = "no launcher";
    const char* first = "launcher first (no disc set up yet)";
    const Case cases[] = {
        // --disc: straight in, unless --launcher asks for the window.
        {true, false, false, false, false, true, none},
        {true, true, false, false, false, false, first},
        {true, true, true, false, false, true, none},
        // The remembered disc counts only while it exists.
        {false, false, false, true, true, true, none},
        {false, false, false, true, false, false, first},
        {false, true, false, true, true, false, first},
        {false, false, true, true, false, true, none},
        // Nothing set up yet: the launcher first.
        {false, false, false, false, false, false, first},
        {false, false, true, false, false, true, none},
    };
    for (const Case& c : cases) {
        const GameModeOutcome o =
            host_game_mode_decide(c.cli_disc, c.launcher, c.skipped, c.settings_disc, c.settings_disc_exists);
        SCOPED_TRACE(testing::Message() << c.cli_disc << c.launcher << c.skipped << c.settings_disc
                                        << c.settings_disc_exists);
        EXPECT_EQ(o.skip, c.skip);
        EXPECT_EQ(o.fullscreen, c.skip);
        EXPECT_STREQ(o.outcome, c.outcome);
    }
}

// The disc-preparation hook runs the script beside the program through the
// interpreter given by its full path; here the interpreter is a stand-in
// that runs the "script" as a shell script, so each case decides what the
// conversion does. A python3 first on PATH is never the one that runs.
TEST(LauncherStep, PrepareDiscHookRunsTheScriptAndReportsItsResult) {
    namespace fs = std::filesystem;
    psx_test::TempDir tmp{"prepare_disc"};
    const fs::path interpreter = tmp.path / "interp" / "sh-python";
    const fs::path bin = tmp.path / "bin";
    fs::create_directories(interpreter.parent_path());
    fs::create_directories(bin);
    std::ofstream(interpreter) << "#!/bin/sh\nexec /bin/sh \"$@\"\n";
    fs::permissions(interpreter, fs::perms::owner_all);
    const fs::path path_marker = tmp.path / "path-python-ran";
    std::ofstream(bin / "python3") << "#!/bin/sh\ntouch '" << path_marker.string() << "'\n";
    fs::permissions(bin / "python3", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

    // The script is the install's own (a script two folders above the
    // program is never run: see the last check).
    const fs::path above = tmp.path / "install";
    const fs::path program_folder = above / "game" / "bin";
    const fs::path root = program_folder;
    fs::create_directories(program_folder);
    fs::create_directories(root / "tools");
    fs::create_directories(above / "tools");
    const fs::path dump = tmp.path / "dump with spaces.iso";
    std::ofstream(dump) << "dump";

    struct Case {
        const char* script;  // null: no script installed
        bool source_exists;
        int result;
        const char* out_name;  // file name expected in out
        const char* message;
    };
    const Case cases[] = {
        {"touch \"$3/dump with spaces.cue\"", true, 1, "dump with spaces.cue", ""},
        {"touch \"$3/dump with spaces.bin\"", true, 1, "dump with spaces.bin", ""},
        // An image under any other name is not the dump's.
        {"touch \"$3/Glimmer Vault - Arena of Sorrows (USA).cue\"", true, 0, nullptr,
         "prepare_disc finished but no .cue/.bin was written."},
        {"exit 3", true, 0, nullptr, "prepare_disc.py failed (exit 3). Check the dump is 2448 bytes/sector."},
        {"true", false, 0, nullptr, "Source dump not found."},
        {nullptr, true, 0, nullptr, "tools/prepare_disc.py not found near the executable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fs::remove_all(root / "halq");
        fs::remove(root / "tools" / "prepare_disc.py");
        if (c.script) std::ofstream(root / "tools" / "prepare_disc.py") << c.script << "\n";
        EXPECT_EQ(prepare_disc_script_found(program_folder), c.script != nullptr);
        char out[512] = "stale", msg[160] = "stale";
        const std::string src = c.source_exists ? dump.string() : (tmp.path / "missing.iso").string();
        EXPECT_EQ(prepare_disc_near(program_folder, interpreter, src.c_str(), out, sizeof out, msg, sizeof msg),
                  c.result);
        EXPECT_STREQ(msg, c.message);
        if (c.out_name) {
            EXPECT_EQ(fs::path(out).filename().string(), c.out_name);
            EXPECT_EQ(fs::path(out).parent_path(), root / "halq");
            EXPECT_TRUE(fs::exists(out));
        } else {
            EXPECT_STREQ(out, "");
        }
    }
    {
        SCOPED_TRACE("a script above the program's folder");
        const fs::path ran = tmp.path / "above-ran";
        std::ofstream(above / "tools" / "prepare_disc.py") << "touch '" << ran.string() << "'\n";
        EXPECT_FALSE(prepare_disc_script_found(program_folder));
        char out[512] = "", msg[160] = "";
        EXPECT_EQ(prepare_disc_near(program_folder, interpreter, dump.c_str(), out, sizeof out, msg, sizeof msg), 0);
        EXPECT_FALSE(fs::exists(ran)) << "a script found on a walk up the tree ran";
    }
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_FALSE(fs::exists(path_marker)) << "an interpreter found through PATH ran";
    EXPECT_EQ(kPrepareDiscInterpreter[0], '/') << "the hook names its interpreter by a full path";
}
