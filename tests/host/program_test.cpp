// The game programs run as processes from a temporary install tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <regex>
#include <thread>

#include "install_tree.h"
#include "platform/atomic_file.h"
#include "support/closed_pipe.h"
#include "support/fifo_feeder.h"
#include "tests/support/loopback_client.h"
#include "tests/support/x_server.h"
#include "psx_checksum.h"
#include "sio/memcard.h"

using namespace host_test;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(GameProgram, HeadlessRunReachesTheGuestsEndAndWritesTheExitTrace) {
    InstallTree t;
    t.complete();
    const RunResult r = t.run({"--headless"});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: loaded game config"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: headless frontend enabled"));
    EXPECT_THAT(r.output, HasSubstr("image=ZAZERAZI-TEST"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: text image guard armed (0x80010000..0x80010800, disc SLES_123.45)"));
    EXPECT_THAT(r.output, HasSubstr("kestrune runtime: execution completed, PC=0x00000000"));

    // Without a state folder, beside the program; never in the working folder.
    EXPECT_FALSE(fs::exists(t.work / "psx_cps_exit_trace.json"));
    const std::string trace = read_text(t.dir / "psx_cps_exit_trace.json");
    EXPECT_THAT(trace, HasSubstr("\"final_pc\": \"0x00000000\""));
    EXPECT_THAT(trace, HasSubstr("\"final_sp\": \"0x801FFF00\""));
    EXPECT_EQ(count_of(trace, "{\"addr\":"), 40u);
    EXPECT_THAT(trace, HasSubstr("{\"addr\":\"0x801FFEC0\""));
    EXPECT_THAT(trace, HasSubstr("\"fntrace_seq\": 0,\n  \"tail\": [\n  ],\n  \"stack\": [\n"));
    EXPECT_THAT(trace, HasSubstr("}\n  ]\n}\n"));
    EXPECT_EQ(count_of(trace, "},\n  ]"), 0u) << "no trailing comma";
}

// With the overlay cache on, start-up prepares the data shards' folder in
// the program's cache, under the game's id.
TEST(GameProgram, OverlayCacheStartUpMakesTheDataShardFolder) {
    InstallTree t;
    t.complete("[runtime]\noverlay_cache = true\n");
    ASSERT_FALSE(fs::exists(t.dir / "cache"));
    const RunResult r = t.run({"--headless"});
    ASSERT_EQ(r.code, 0) << r.output;
    const fs::path shards = t.dir / "cache" / kSerial / "datashards";
    ASSERT_TRUE(fs::is_directory(shards)) << r.output;
    // What is replayed into guest memory lies where only this user can write.
    for (const fs::path& p : {t.dir / "cache", t.dir / "cache" / kSerial, shards})
        EXPECT_EQ(fs::status(p).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
            << p;
}

TEST(GameProgram, ReportsGoToTheStateFolderAndNeverThroughALink) {
    InstallTree t;
    t.complete();
    const fs::path state = t.root.path / "state";
    const fs::path mine = state / "Marrowgate_Recompiled";
    fs::create_directories(mine);
    // Links planted under the reports' names must not carry the writes to
    // their targets.
    t.file("precious.txt", "keep me");
    for (const char* name : {"psx_cps_exit_trace.json", "psx_last_run_report.json", "Marrowgate_Recompiled.log"})
        fs::create_symlink(t.dir / "precious.txt", mine / name);
    const RunResult r = t.run({"--headless"}, {"XDG_STATE_HOME=" + state.string()});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(read_text(t.dir / "precious.txt"), "keep me");
    for (const char* name : {"psx_cps_exit_trace.json", "psx_last_run_report.json"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fs::is_symlink(mine / name));
        EXPECT_THAT(read_text(mine / name), HasSubstr("}\n"));
        EXPECT_FALSE(fs::exists(t.dir / name));
        EXPECT_FALSE(fs::exists(t.work / name));
    }
    EXPECT_THAT(read_text(mine / "psx_last_run_report.json"), HasSubstr("\"reason\": \"atexit\""));
    // The program's log: what the run printed, in a file of its own.
    EXPECT_FALSE(fs::is_symlink(mine / "Marrowgate_Recompiled.log"));
    EXPECT_THAT(read_text(mine / "Marrowgate_Recompiled.log"), HasSubstr("kestrune: main() entered\n"));
    EXPECT_FALSE(fs::exists(t.dir / "Marrowgate_Recompiled.log"));
    for (const auto& e : fs::directory_iterator(mine))
        if (e.path().filename() != "Marrowgate_Recompiled.log")
            EXPECT_EQ(e.path().extension(), ".json") << "no temporary file is left: " << e.path();

    // A state folder that cannot be made: beside the program instead.
    const RunResult r2 = t.run({"--headless"}, {"XDG_STATE_HOME=" + (t.dir / "game.toml").string()});
    ASSERT_EQ(r2.code, 0) << r2.output;
    EXPECT_THAT(read_text(t.dir / "psx_cps_exit_trace.json"), HasSubstr("\"final_pc\""));
}

// A report that cannot be written (a folder stands at its name) is said on
// the terminal and in the log, once, with its path; the run ends as it
// would, and the folder is left as it is. The heartbeat is the watchdog
// thread's, written while the game plays: its row plays a game that spins
// until it is stopped, so that the thread has written (or tried) before the
// end, however late a loaded machine runs it (the shipped program with our
// BIOS, which boots the disc: the test program's BIOS ends at once).
TEST(GameProgram, AReportThatCannotBeWrittenIsSaid) {
    // A read-only report is refused for that cause, not an earlier call's.
    const struct {
        const char* name;
        std::vector<std::string> env;
        bool plays;
        bool read_only;
    } cases[] = {
        {"psx_last_run_report.json", {}, false, false},
        {"psx_cps_exit_trace.json", {}, false, false},
        {"psx_freeze_heartbeat.json", {"PSX_FREEZE_HEARTBEAT=1"}, true, false},
        {"psx_last_run_report.json", {}, false, true},
        {"psx_cps_exit_trace.json", {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.read_only ? " read-only" : " a folder"));
        InstallTree t(c.plays ? HOST_PROGRAM_PAL : HOST_TEST_PROGRAM_PAL);
        if (!c.plays) t.complete();
        const fs::path state = t.root.path / "state", mine = state / "Marrowgate_Recompiled";
        if (c.read_only) {
            fs::create_directories(mine);
            write_text(mine / c.name, "the player's copy\n");
            fs::permissions(mine / c.name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        } else {
            fs::create_directories(mine / c.name / "inside");
        }
        std::vector<std::string> env = c.env;
        env.push_back("XDG_STATE_HOME=" + state.string());
        const std::string said = std::string("kestrune: the report ") + c.name + " cannot be written (" +
                                 (c.read_only ? "the file is read-only (mode 0444)" : "a folder stands at its name") +
                                 "): " + (mine / c.name).string() + "\n";
        RunResult r;
        if (c.plays) {
            // The boot file's first instruction jumps to itself.
            std::vector<uint8_t> spin = no_game_code();
            const uint8_t j_self[4] = {0x00, 0x40, 0x00, 0x08};
            std::copy(j_self, j_self + 4, spin.begin());
            t.our_bios();
            install_disc_game(t, disc_test::psx_exe(spin));
            const fs::path log = t.root.path / "run.log";
            psx::SpawnOptions o;
            o.working_dir = t.work.string();
            o.stdin_null = true;
            o.extra_env = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                           "RECOMP_UI_PICKER_ANSWER=cancel"};
            o.extra_env.insert(o.extra_env.end(), env.begin(), env.end());
            psx::ChildProcess child;
            std::string error;
            ASSERT_TRUE(spawn_logged({t.program.string(), "--headless"}, o, log, child, &error)) << error;
            const bool tried = psx_test::wait_until([&] { return read_text(log).find(said) != std::string::npos; });
            r.code = stop_program(child);
            r.output = read_text(log);
            EXPECT_TRUE(tried) << r.output;
        } else {
            r = t.run({"--headless"}, env);
            EXPECT_THAT(r.output, HasSubstr("kestrune runtime: execution completed"));
        }
        EXPECT_EQ(r.code, 0) << r.output;
        const size_t at = r.output.find(said);
        EXPECT_NE(at, std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(said, at + 1), std::string::npos) << "said once\n" << r.output;
        if (c.read_only) EXPECT_EQ(read_text(mine / c.name), "the player's copy\n");
        else EXPECT_TRUE(fs::is_directory(mine / c.name / "inside"));
        // The log has what the terminal got of it (the last-run report is
        // the end's: after the log's last line).
        if (std::string(c.name) != "psx_last_run_report.json")
            EXPECT_THAT(read_text(mine / "Marrowgate_Recompiled.log"), HasSubstr(said));
    }
}

// A debug token file the player made read-only is kept, and the server's
// refusal names that cause (no error of an earlier call).
TEST(GameProgram, AReadOnlyDebugTokenIsRefusedForThatCause) {
    InstallTree t;
    t.complete();
    const fs::path state = t.root.path / "state", mine = state / "Marrowgate_Recompiled";
    fs::create_directories(mine);
    write_text(mine / "psx_debug_token.json", "{\"mine\":1}\n");
    fs::permissions(mine / "psx_debug_token.json", fs::perms::owner_read);
    const std::string port = std::to_string(loopback::free_port());
    const RunResult r = t.run({"--headless", "--debug-port", port}, {"XDG_STATE_HOME=" + state.string()});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: debug server token file FAILED (the file is read-only (mode 0400))\n"));
    EXPECT_EQ(read_text(mine / "psx_debug_token.json"), "{\"mine\":1}\n");
}

// The diagnostics a player or developer switches on: the freeze watchdog's
// heartbeat and the debug server with its owner-only token, both in the
// state folder.
TEST(GameProgram, DiagnosticsWriteOnlyToTheStateFolder) {
    InstallTree t;
    t.complete();
    const fs::path state = t.root.path / "state";
    const fs::path mine = state / "Marrowgate_Recompiled";
    const std::string port = std::to_string(loopback::free_port());
    const RunResult r =
        t.run({"--headless", "--debug-port", port}, {"XDG_STATE_HOME=" + state.string(), "PSX_FREEZE_HEARTBEAT=1"});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: debug server LISTENING on 127.0.0.1:" + port));
    struct stat st{};
    ASSERT_EQ(::stat((mine / "psx_debug_token.json").c_str(), &st), 0) << r.output;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_THAT(read_text(mine / "psx_debug_token.json"), HasSubstr("\"port\":" + port));
    EXPECT_THAT(read_text(mine / "psx_freeze_heartbeat.json"), HasSubstr("\"backend\": \"psx-runtime\""));
    EXPECT_FALSE(fs::exists(t.work / "psx_freeze_heartbeat.json"));

    // Off unless asked for.
    fs::remove_all(mine);
    const RunResult quiet = t.run({"--headless"}, {"XDG_STATE_HOME=" + state.string(), "PSX_FREEZE_HEARTBEAT=off"});
    ASSERT_EQ(quiet.code, 0) << quiet.output;
    EXPECT_THAT(quiet.output, Not(HasSubstr("debug server")));
    EXPECT_FALSE(fs::exists(mine / "psx_debug_token.json"));
    EXPECT_FALSE(fs::exists(mine / "psx_freeze_heartbeat.json"));
}

TEST(GameProgram, StartUpFailuresNameWhatIsMissing) {
    struct Case {
        const char* name;
        bool bios, disc, config;
        std::vector<std::string> args;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {"nothing at all", false, false, false, {"--headless"},
         {"Bundled BIOS Missing: This build ships its own BIOS (ZAZERAZI-TEST)", "bios/zazerazi.bin",
          "kestrune: no BIOS selected; exiting."}},
        {"no disc", true, false, true, {"--headless"},
         {"kestrune: headless — cannot prompt for 'Select Marrowgate disc image",
          "Supply it on the command line:  --disc <path>   (or choose it once in the launcher, which keeps the choice).\n",
          "kestrune: no disc image selected; exiting."}},
        {"missing BIOS", false, true, true, {"--headless"},
         {"Bundled BIOS Missing", "kestrune: no BIOS selected; exiting.",
          // Nothing is there to move out of the way.
          "\n\nTo get it back, run ./tools/setup.sh in the game's source folder: the set-up puts the files the "
          "program ships back beside it."}},
        {"--disc that does not exist", true, true, true, {"--headless", "--disc", "nowhere.cue"},
         {"Disc Image Not Found:", "Selected path:\n", "kestrune: the disc image cannot be used (the reason is above); exiting."}},
        {"--disc that does not exist, no game.toml", true, false, false, {"--headless", "--disc", "/nonexistent.iso"},
         {"Disc Image Not Found:", "kestrune: the disc image cannot be used (the reason is above); exiting."}},
        {"uncreatable --memcard-dir", true, true, true, {"--headless", "--memcard-dir", "game.toml/cards"},
         {"kestrune: cannot create --memcard-dir"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree t;
        if (c.bios) t.bios();
        if (c.disc) t.disc();
        if (c.config) t.file("game.toml", game_toml(c.disc ? "discs = [\"disc/game.iso\"]\n" : ""));
        const RunResult r = t.run(c.args);
        EXPECT_EQ(r.code, 1) << r.output;
        for (const std::string& e : c.expect) EXPECT_THAT(r.output, HasSubstr(e));
        EXPECT_FALSE(fs::exists(t.dir / "psx_cps_exit_trace.json"));
    }
}

// A game configuration that cannot be read or applied ends the shipped
// program with 1 and "kestrune: failed to load the game configuration
// <path>: <why>" ("failed to load --game <path>" for one named with --game,
// and only then), whichever found it (beside the program, --game, either
// program's own file), headless, in a window and through the launcher. In a window the box
// that names the file, why and the way back for that file comes first and
// the program ends once it is closed; nothing of the start runs after it and
// the file is left as it is. The way back is the shipped file's when the
// name beside the program holds anything at all (a folder, a FIFO, a link
// to a device): the name tells, not what stands there.
TEST(GameProgram, AnUnusableGameConfigurationEndsTheProgramAfterItsBox) {
    enum class Stands { Text, Folder, Fifo, DevZero };
    const std::string broken = "[game\nname = \"x\"\n";
    const std::string shipped_way = "To get it back, move it out of the way and run ./tools/setup.sh in the game's "
                                    "source folder: the set-up puts the files the program ships back beside it.";
    const std::string own_way = "It is the file named with --game, not one the program ships: mend it, or name "
                                "another with --game";
    struct Case {
        const char* name;
        const char* program;
        const char* config;  // where the broken file lies, below the install
        bool named;          // given with --game
        Stands stands;       // what stands at its name
        std::vector<std::string> args;
        const char* why;
        const std::string& way;
    } cases[] = {
        {"beside the PAL program, headless", HOST_PROGRAM_PAL, "game.toml", false, Stands::Text, {"--headless"},
         "TOML syntax error: ", shipped_way},
        {"beside the USA program, headless", HOST_PROGRAM_USA, "game_usa.toml", false, Stands::Text, {"--headless"},
         "TOML syntax error: ", shipped_way},
        {"a folder at its name, headless", HOST_PROGRAM_PAL, "game.toml", false, Stands::Folder, {"--headless"},
         "it is a folder", shipped_way},
        // Neither is a regular file: the shipped name is told by its name
        // and folder, never by the file it leads to.
        {"a FIFO at its name, headless", HOST_PROGRAM_PAL, "game.toml", false, Stands::Fifo, {"--headless"},
         "it is a FIFO", shipped_way},
        {"a link to /dev/zero at its name, in a window", HOST_PROGRAM_USA, "game_usa.toml", false, Stands::DevZero,
         {"--no-launcher"}, "it is a device", shipped_way},
        {"a FIFO named with --game", HOST_PROGRAM_PAL, "mine/other.toml", true, Stands::Fifo, {"--headless"},
         "it is a FIFO", own_way},
        {"beside the PAL program, in a window", HOST_PROGRAM_PAL, "game.toml", false, Stands::Text, {"--no-launcher"},
         "TOML syntax error: ", shipped_way},
        {"beside the USA program, through the launcher", HOST_PROGRAM_USA, "game_usa.toml", false, Stands::Text,
         {"--launcher"}, "TOML syntax error: ", shipped_way},
        {"named with --game, in a window", HOST_PROGRAM_PAL, "mine/other.toml", true, Stands::Text, {"--no-launcher"},
         "TOML syntax error: ", own_way},
        {"the shipped one named with --game", HOST_PROGRAM_PAL, "game.toml", true, Stands::Text, {"--headless"},
         "TOML syntax error: ", shipped_way},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree t(c.program, fs::path(c.program).filename().string());
        t.complete();
        if (std::string(c.config) != "game.toml") t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
        const fs::path file = t.dir / c.config;
        fs::create_directories(file.parent_path());
        fs::remove(file);
        if (c.stands == Stands::Folder)
            fs::create_directories(file / "inside");
        else if (c.stands == Stands::Fifo)
            ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
        else if (c.stands == Stands::DevZero)
            fs::create_symlink("/dev/zero", file);
        else
            t.file(c.config, broken);
        std::vector<std::string> args = c.args;
        if (c.named) args.insert(args.end(), {"--game", file.string()});
        const RunResult r = t.run(args);
        EXPECT_EQ(r.code, 1) << r.output;
        const std::string line = std::string("kestrune: failed to load ") +
                                 (c.named ? "--game " : "the game configuration ") + file.string() + ": " + c.why;
        const size_t said = r.output.find(line);
        ASSERT_NE(said, std::string::npos) << r.output;
        EXPECT_THAT(r.output, HasSubstr("kestrune: " + file.string() + " cannot be used (" + c.why));
        EXPECT_THAT(r.output, HasSubstr("; the program ends, and it is left as it is. " + c.way));
        const bool window = c.args.front() != "--headless";
        const size_t box = r.output.find("message box \"Game Configuration Not Usable\" answered by the dialog stub: " +
                                         file.filename().string() + " cannot be used: " + c.why);
        if (window) {
            ASSERT_NE(box, std::string::npos) << r.output;
            EXPECT_GT(box, said);
            EXPECT_NE(r.output.find("The program ends.  " + c.way, box), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("Nothing was deleted.", box), std::string::npos) << r.output;
        } else {
            EXPECT_EQ(box, std::string::npos) << "no box headless\n" << r.output;
        }
        // Nothing of the start after it: no settings, no disc, no launcher.
        for (const char* later : {"Disc Image Not Found", "launcher", "execution completed", "loaded game config"})
            EXPECT_THAT(r.output, Not(HasSubstr(later))) << r.output;
        if (c.stands == Stands::Folder)
            EXPECT_TRUE(fs::is_directory(file / "inside"));
        else if (c.stands == Stands::Fifo)
            EXPECT_TRUE(fs::is_fifo(file));
        else if (c.stands == Stands::DevZero)
            EXPECT_EQ(fs::read_symlink(file), "/dev/zero");
        else
            EXPECT_EQ(read_text(file), broken) << "left as it is";
    }
}

// The relative paths of the game configuration beside the program are the
// program's folder's, whatever a folder above it holds: a source tree's
// .git, .gitignore or CMakeLists.txt there (as an install inside a clone
// has) does not move its disc away.
TEST(GameProgram, TheGameConfigurationsRelativePathsAreTheProgramsFolders) {
    for (const char* marker : {".git", ".gitignore", "CMakeLists.txt"}) {
        SCOPED_TRACE(marker);
        InstallTree t;
        t.complete();
        if (std::string(marker) == ".git")
            fs::create_directories(t.root.path / marker);
        else
            write_text(t.root.path / marker, "");
        const RunResult r = t.run({"--headless"});
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr("kestrune runtime: execution completed"));
        EXPECT_THAT(r.output, Not(HasSubstr("not found")));
    }
}

TEST(GameProgram, BrokenSettingsAreMovedAsideAndTheRunGoesOn) {
    InstallTree t;
    t.complete();
    t.file("settings.toml", "[video\nrenderer = ");
    t.file("settings.toml.bad", "an older broken file");
    const RunResult r = t.run({"--headless"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("Settings file ignored: settings.toml has a TOML syntax error"));
    EXPECT_THAT(r.output, HasSubstr("The broken file was preserved as:\n" + (t.dir / "settings.toml.bad.1").string()));
    EXPECT_FALSE(fs::exists(t.dir / "settings.toml"));
    EXPECT_EQ(read_text(t.dir / "settings.toml.bad.1"), "[video\nrenderer = ");
    EXPECT_EQ(read_text(t.dir / "settings.toml.bad"), "an older broken file") << "earlier copies are kept";
}

TEST(GameProgram, SettingsValuesTheReaderCannotUseAreNamed) {
    InstallTree t;
    t.complete();
    // A card folder in a folder that does not exist: no tree is made for it.
    const fs::path nowhere = t.work / "no_such_folder" / "cards";
    t.file("settings.toml", "[video]\nrenderer = 0\nwindow_width = 800\n[memcard]\ndir = \"" + nowhere.string() + "\"\n");
    const RunResult r = t.run({"--headless"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: on screen: settings.toml: [video] renderer = 0 is not a value this key "
                                    "takes; ignored"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: on screen: settings.toml: [memcard] dir is not used: the folder it is in "
                                    "does not exist; the cards and save states stay in the usual folder. Folder: " +
                                    nowhere.string() + "\n"));
    EXPECT_THAT(r.output, Not(HasSubstr("window_width")));
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
    // One level below an existing folder is the folder the player named: made.
    const fs::path named = t.work / "cards";
    t.file("settings.toml", "[memcard]\ndir = \"" + named.string() + "\"\n");
    EXPECT_EQ(t.run({"--headless"}).code, 0);
    EXPECT_TRUE(fs::is_directory(named));
}

TEST(GameProgram, UnreadableSettingsStayWhereTheyAre) {
    InstallTree t;
    t.complete();
    fs::create_directories(t.dir / "settings.toml");  // opens, but cannot be read
    const RunResult r = t.run({"--headless"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("Settings file ignored: settings.toml could not be read ("));
    EXPECT_THAT(r.output, Not(HasSubstr("syntax error")));
    EXPECT_TRUE(fs::is_directory(t.dir / "settings.toml"));
    EXPECT_FALSE(fs::exists(t.dir / "settings.toml.bad"));
}

TEST(GameProgram, InstancesStartingTogetherNeverLoseBrokenSettings) {
    InstallTree t;
    t.complete();
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        for (const auto& e : fs::directory_iterator(t.dir))
            if (e.path().filename().string().rfind("settings.toml", 0) == 0) fs::remove(e.path());
        const std::string broken = "[video\nrenderer = " + std::to_string(trial);
        t.file("settings.toml", broken);
        std::vector<std::thread> runs;
        std::vector<RunResult> results(3);
        for (int i = 0; i < 3; ++i) runs.emplace_back([&, i] { results[i] = t.run({"--headless"}); });
        for (auto& th : runs) th.join();
        for (const RunResult& r : results) EXPECT_EQ(r.code, 0) << r.output;
        // Exactly one copy of the broken file, under one of the numbered names.
        int copies = 0;
        for (const auto& e : fs::directory_iterator(t.dir)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("settings.toml", 0) != 0) continue;
            EXPECT_EQ(read_text(e.path()), broken) << name;
            ++copies;
        }
        EXPECT_EQ(copies, 1);
    }
}

TEST(GameProgram, BundledBiosNameIsMatchedWithoutRegardToLetterCase) {
    InstallTree t;
    t.complete();
    fs::rename(t.dir / "bios/zazerazi.bin", t.dir / "bios/ZazeRAZI.BIN");
    const RunResult r = t.run({"--headless"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("image=ZAZERAZI-TEST"));
}

TEST(GameProgram, BiosFromTheCommandLine) {
    InstallTree t;
    t.complete();
    write_bytes(t.dir / "bios/SCPH1001.BIN", synthetic_bios(BiosKind::Retail));
    std::vector<uint8_t> odd = synthetic_bios(BiosKind::Unknown);
    odd.push_back(0);
    write_bytes(t.dir / "odd.bin", odd);

    RunResult r = t.run({"--headless", "--bios", (t.dir / "bios/SCPH1001.BIN").string()});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("image=SCPH-TEST"));

    // An image no backend was built from is refused; the bundled one runs.
    r = t.run({"--headless", "--bios", (t.dir / "odd.bin").string()});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("BIOS Mismatch: That BIOS (524289 bytes, CRC32 "));
    EXPECT_THAT(r.output, HasSubstr("This build accepts: SCPH-TEST (512 KB)"));
    EXPECT_THAT(r.output, HasSubstr("image=ZAZERAZI-TEST"));

    // A second positional argument is reported and ignored.
    r = t.run({"--headless", (t.dir / "bios/SCPH1001.BIN").string(), "extra"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: ignoring unexpected positional argument after BIOS selection: extra"));
    EXPECT_THAT(r.output, HasSubstr("image=SCPH-TEST"));
}

TEST(GameProgram, NamedBiosIsUsedWhenOnlyTheBundledBackendExists) {
    // The bundled image kept outside the program folder, none beside it.
    InstallTree t(HOST_TEST_PROGRAM_BUNDLED);
    t.disc();
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
    const fs::path elsewhere = t.root.path / "roms" / "my zazerazi.bin";
    write_bytes(elsewhere, synthetic_bios(BiosKind::Bundled));

    RunResult r = t.run({"--headless", "--bios", elsewhere.string()});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("loading BIOS from " + elsewhere.string()));
    EXPECT_THAT(r.output, HasSubstr("image=ZAZERAZI-TEST"));

    t.file("settings.toml", "[bios]\npath = \"" + elsewhere.string() + "\"\n");
    r = t.run({"--headless"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("loading BIOS from " + elsewhere.string()));

    // A named image that is not there is said so; nothing else is found.
    r = t.run({"--headless", "--bios", (t.root.path / "gone.bin").string()});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: BIOS image " + (t.root.path / "gone.bin").string() + " not found"));
    EXPECT_THAT(r.output, HasSubstr("Bundled BIOS Missing"));
}

TEST(GameProgram, EnvironmentWinsOverTheGameConfiguration) {
    InstallTree t;
    t.complete("[runtime]\nidle_skip = true\n");
    RunResult r = t.run({"--headless"});
    EXPECT_THAT(r.output, HasSubstr("kestrune: idle_skip enabled\n"));
    r = t.run({"--headless"}, {"PSX_IDLE_SKIP=true"});
    EXPECT_THAT(r.output, HasSubstr("kestrune: idle_skip disabled (environment override)"));
}

TEST(GameProgram, AspectFromTheEnvironmentIsCheckedLikeTheSettingsOne) {
    InstallTree t;
    t.complete("");
    RunResult r = t.run({"--headless"}, {"PSX_ASPECT_RATIO=16:9"});
    EXPECT_THAT(r.output, HasSubstr("kestrune: widescreen 16:9"));
    for (const char* bad : {"99:1", "1000:3", "5:4", "16:0", "-16:9"}) {
        r = t.run({"--headless"}, {std::string("PSX_ASPECT_RATIO=") + bad});
        EXPECT_THAT(r.output, HasSubstr(std::string("kestrune: PSX_ASPECT_RATIO=") + bad + " refused")) << bad;
        EXPECT_THAT(r.output, Not(HasSubstr("kestrune: widescreen "))) << bad;
        EXPECT_EQ(r.code, 0) << bad;
    }
}

TEST(GameProgram, TextImageGuardPrefersALocalExecutable) {
    InstallTree t;
    t.complete();
    // A header alone is not an executable: the disc's boot file is used.
    write_bytes(t.dir / "SLES_123.45", std::vector<uint8_t>(2048, 0));
    RunResult r = t.run({"--headless"});
    EXPECT_THAT(r.output, HasSubstr("text image guard armed (0x80010000..0x80010800, disc SLES_123.45)"));
    write_bytes(t.dir / "SLES_123.45", std::vector<uint8_t>(3000, 0));
    r = t.run({"--headless"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("text image guard armed (0x80010000..0x800103B8, local EXE)"));
}

// Sizes read from the disc or a local file are bounded before anything is
// allocated: run under an address-space limit far below the sizes claimed,
// the program must not even try.
TEST(GameProgram, ExecutableSizesAreBoundedBeforeAnythingIsAllocated) {
    InstallTree t;
    t.complete();
    std::vector<uint8_t> iso = game_iso();
    const std::string id = "SLES_123.45;1";
    auto at = std::search(iso.begin(), iso.end(), id.begin(), id.end());
    ASSERT_NE(at, iso.end());
    const size_t record = size_t(at - iso.begin()) - 33;  // the boot file's directory record
    for (int i = 0; i < 4; ++i) {
        iso[record + 10 + i] = uint8_t(0xFFFFFFF0u >> (8 * i));  // little-endian half
        iso[record + 17 - i] = uint8_t(0xFFFFFFF0u >> (8 * i));  // big-endian half
    }
    write_bytes(t.dir / "disc/game.iso", iso);
    // As long as the claim (sparse: no disk space), so that the image is not
    // refused as cut short and the size bound alone stands in the way.
    fs::resize_file(t.dir / "disc/game.iso", 5ull << 30);
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer reserves terabytes of shadow memory, so an address-space
    // limit would stop the program before main: its allocator carries the
    // same 3 GiB limit instead (a larger request aborts the program).
    const std::vector<std::string> limited = {t.program.string(), "--headless"};
    const std::vector<std::string> env = {"ASAN_OPTIONS=max_allocation_size_mb=3072:allocator_may_return_null=0"};
#else
    const std::vector<std::string> limited = {"/usr/bin/prlimit", "--as=" + std::to_string(3ull << 30), "--",
                                              t.program.string(), "--headless"};
    const std::vector<std::string> env;
#endif
    RunResult r = run_program(limited, t.work, env);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("the disc's SLES_123.45 claims 4294967280 bytes, larger than a PS-X EXE can be"));

    // A local executable named in game.toml (sparse: it takes no disk space).
    {
        std::ofstream(t.dir / "SLES_123.45", std::ios::binary).put('x');
        fs::resize_file(t.dir / "SLES_123.45", 5ull << 30);
    }
    r = run_program(limited, t.work, env);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("SLES_123.45 is 5368709120 bytes, larger than a PS-X EXE can be"));
}

TEST(GameProgram, ADiscWhoseChecksumDiffersFromGameTomlIsReported) {
    InstallTree t;
    t.bios();
    const std::vector<uint8_t> iso = game_iso();
    write_bytes(t.dir / "disc/game.iso", iso);
    char right[16];
    std::snprintf(right, sizeof right, "0x%08X", crc32_compute(iso.data(), iso.size()));
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\ndisc_crc = \"0x12345678\"\n"));
    RunResult r = t.run({"--headless"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("Disc Image Warning: The disc image's CRC-32 is "));
    EXPECT_THAT(r.output, HasSubstr("; game.toml expects 12345678."));
    EXPECT_THAT(r.output, HasSubstr((t.dir / "disc/game.iso").string()));
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\ndisc_crc = \"" + std::string(right) + "\"\n"));
    r = t.run({"--headless"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("Disc Image Warning")));
}

// These programs carry no netplay library. A netplay launch, asked for on
// the command line or in the environment, checks what it can first (the
// disc every peer must share, the address to listen on), then its start
// fails: the run ends with code 1 before the guest starts, saying why.
TEST(GameProgram, NetplayLaunchSaysWhyItCannotStartAndEnds) {
    const std::string failed = "kestrune: netplay start failed (-1) — This build has no netplay: it was built without "
                               "the netplay library. ";
    struct Case {
        const char* name;
        std::vector<std::string> args, env;
        std::string netplay_table;  // game.toml's [netplay]
        bool disc;
        std::string expect;
    };
    const Case cases[] = {
        {"--netplay", {"--netplay"}, {}, "", true, failed + "(slot=0 bind=0.0.0.0:7777 peer=)"},
        {"--net- options alone",
         {"--net-slot", "1", "--net-peer", "192.0.2.7:7000", "--net-bind", "0.0.0.0:7100", "--net-delay", "3"},
         {},
         "",
         true,
         failed + "(slot=1 bind=0.0.0.0:7100 peer=192.0.2.7:7000)"},
        {"environment alone", {}, {"PSX_NETPLAY=1", "PSX_NET_SLOT=1", "PSX_NET_PEER=192.0.2.8:7000"}, "", true,
         failed + "(slot=1 bind=0.0.0.0:7777 peer=192.0.2.8:7000)"},
        {"the command line wins over the environment",
         {"--net-slot", "0", "--net-bind", "127.0.0.1:7200"},
         {"PSX_NET_SLOT=1", "PSX_NET_BIND=127.0.0.1:9999"},
         "",
         true,
         failed + "(slot=0 bind=127.0.0.1:7200 peer=)"},
        {"a bare image where the cue sheet is required", {"--netplay"}, {}, "[netplay]\nrequire_cue = true\n", true,
         "kestrune: netplay refused — disc mount not valid for online (Netplay requires the full .cue (with all "
         "track files), not a bare .bin / incomplete dump.)"},
        {"another dump than the required one", {"--netplay"}, {},
         "[netplay]\nrequired_disc_fp = \"" + std::string(64, '0') + "\"\n", true,
         "kestrune: netplay refused — disc mount not valid for online (Disc TOC fingerprint does not match this "
         "build's required dump.)"},
        {"no disc", {"--netplay"}, {}, "", false,
         "kestrune: netplay refused — no verified disc TOC fingerprint (mount the supported .cue dump)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree t;
        t.bios();
        if (c.disc) {
            t.disc();
            t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n", c.netplay_table));
        }
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = t.run(args, c.env);
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_THAT(r.output, HasSubstr(c.expect + "\n")) << r.output;
        EXPECT_THAT(r.output, Not(HasSubstr("kestrune runtime: executing from PC=")));
        // The player sees the reason where start-up problems are shown.
        if (c.expect.rfind(failed, 0) == 0)
            EXPECT_THAT(r.output, HasSubstr("Netplay Could Not Start: This build has no netplay: it was built "
                                            "without the netplay library.\n"));
    }
    // Without netplay the same install runs to the guest's end.
    InstallTree t;
    t.complete();
    const RunResult r = t.run({"--headless"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("netplay")));
    EXPECT_THAT(r.output, HasSubstr("kestrune runtime: execution completed"));
}

// A netplay value the start record cannot take, from an option or a
// PSX_NET_ variable, ends the launch with its reason and code 1 before
// anything starts, with or without --netplay: the player who asked for an
// online game is never given an offline one.
TEST(GameProgram, NetplayValuesThatCannotBeTakenEndTheLaunch) {
    struct Case {
        std::vector<std::string> args, env;
        std::string said;
    };
    const Case cases[] = {
        {{"--net-slot", "abc"}, {}, "--net-slot abc: expected a seat number 0..31"},
        {{"--netplay", "--net-slot", "99"}, {}, "--net-slot 99: expected a seat number 0..31"},
        {{"--net-slot", "-1"}, {}, "--net-slot -1: expected a seat number 0..31"},
        {{"--net-delay", "256"}, {}, "--net-delay 256: expected frames 0..255"},
        {{"--netplay", "--net-bind", "x"}, {}, "--net-bind x: expected ADDRESS:PORT with a port 0..65535"},
        {{"--net-peer", ":0"}, {}, "--net-peer :0: expected ADDRESS:PORT with a port 1..65535"},
        {{"--net-session-id", "-1"}, {}, "--net-session-id -1: expected a number 0..4294967295"},
        {{"--net-input-player", "8"}, {}, "--net-input-player 8: expected a player -1..7"},
        {{"--net-peer"}, {}, "--net-peer needs a value"},
        {{}, {"PSX_NET_SLOT=99999999999"}, "PSX_NET_SLOT=99999999999: expected a seat number 0..31"},
        {{}, {"PSX_NETPLAY=1", "PSX_NET_SLOT=-5"}, "PSX_NET_SLOT=-5: expected a seat number 0..31"},
        {{}, {"PSX_NET_DELAY=3frames"}, "PSX_NET_DELAY=3frames: expected frames 0..255"},
        {{}, {"PSX_NET_SESSION_ID=-1"}, "PSX_NET_SESSION_ID=-1: expected a number 0..4294967295"},
        {{}, {"PSX_NET_PEER=10.0.0.2"}, "PSX_NET_PEER=10.0.0.2: expected ADDRESS:PORT with a port 1..65535"},
        {{}, {"PSX_NET_TRANSPORT=carrier-pigeon"}, "PSX_NET_TRANSPORT=carrier-pigeon: expected ice or lan"},
        // A good option does not hide the variable it overrides.
        {{"--net-slot", "1"}, {"PSX_NET_SLOT=x"}, "PSX_NET_SLOT=x: expected a seat number 0..31"},
    };
    InstallTree t;
    t.complete();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = t.run(args, c.env);
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_THAT(r.output, HasSubstr("Netplay Settings Refused: " + c.said + "\n")) << r.output;
        EXPECT_THAT(r.output, HasSubstr("Nothing was started: correct the value and launch again.\n"));
        EXPECT_THAT(r.output, Not(HasSubstr("kestrune runtime: executing from PC=")));
        EXPECT_THAT(r.output, Not(HasSubstr("netplay start failed"))) << "refused before any start is tried";
    }
    // Two bad values are both named.
    const RunResult r = t.run({"--headless", "--net-slot", "abc", "--net-delay", "256"});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("Netplay Settings Refused: --net-slot abc: expected a seat number 0..31\n"
                                    "--net-delay 256: expected frames 0..255\n"));
}

// A FIFO among the inputs never blocks the program: an unrelated cue sheet
// beside the disc is passed over; a FIFO named as the disc is refused.
TEST(GameProgram, FifosAmongTheInputsAreNeverOpened) {
    InstallTree t;
    t.complete();
    {
        psx_test::FifoFeeder fifo(t.dir / "disc/other.cue", "FILE \"game.iso\" BINARY\n");
        ASSERT_TRUE(fifo.made());
        const RunResult r = t.run({"--headless"});
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr("execution completed"));
        EXPECT_FALSE(fifo.opened());
    }
    fs::remove(t.dir / "disc/other.cue");
    psx_test::FifoFeeder fifo(t.dir / "disc/pipe.iso", std::string(40000, 'x'));
    const RunResult r = t.run({"--headless", "--disc", (t.dir / "disc/pipe.iso").string()});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("Disc Image Unreadable: "));
    EXPECT_THAT(r.output, HasSubstr("pipe.iso: not a regular file"));
    EXPECT_FALSE(fifo.opened());
}

TEST(GameProgram, MultiDiscPalGameRunsAtFiftyHertz) {
    InstallTree t;
    t.bios();
    t.disc("disc/Disc1.iso");
    t.disc("disc/Disc2.iso");
    t.file("game.toml", game_toml("discs = [\"disc/Disc1.iso\", \"disc/Disc2.iso\"]\n"));
    t.file("settings.toml", "[disc]\nselected = 2\n");
    const RunResult r = t.run({"--headless"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: disc region PAL (serial "));
    EXPECT_THAT(r.output, HasSubstr("kestrune: guest video standard PAL: pacing 50.00 Hz"));
    EXPECT_THAT(r.output, HasSubstr("execution completed"));
}

TEST(GameProgram, BootTimingMarksOnlyWhenAsked) {
    InstallTree t;
    t.complete();
    RunResult r = t.run({"--headless"}, {"PSX_LAUNCHER_BOOT_TIMING=", "ZOV_BOOT_TIMING=1"});
    EXPECT_THAT(r.output, HasSubstr("ms  host:main_enter\n"));
    EXPECT_THAT(r.output, HasSubstr("ms  host:game_config_done\n"));
    r = t.run({"--headless"}, {"PSX_LAUNCHER_BOOT_TIMING=0", "ZOV_BOOT_TIMING=1"});
    EXPECT_THAT(r.output, Not(HasSubstr("[boot-timing]")));
}

TEST(GameProgram, UsaProgramReadsItsOwnConfiguration) {
    InstallTree t(HOST_TEST_PROGRAM_USA, "Marrowgate_Recompiled_USA");
    t.complete();
    t.file("game_usa.toml", game_toml("discs = [\"disc/game.iso\"]\n", "", "SLUS-12345"));
    RunResult r = t.run({"--headless"});
    EXPECT_THAT(r.output, HasSubstr("loaded game config " + (t.dir / "game_usa.toml").string()));
    // The USA program has no code generation host: the self-check option is ignored.
    r = t.run({"--headless", "--setup-selfcheck"});
    EXPECT_EQ(r.code, 0) << r.output;

    InstallTree pal;
    pal.complete();
    r = pal.run({"--setup-selfcheck"});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.output, HasSubstr("{\"error\":"));
}

namespace {

// A formatted card holding one save named for the game with product code
// serial (a PlayStation save's name: region letters, then the code).
std::vector<uint8_t> card_with_save(const std::string& serial, uint8_t fill) {
    std::vector<uint8_t> card(MEMCARD_BYTES);
    memcard_format(card.data());
    uint8_t* entry = card.data() + 128;
    entry[0] = 0x51;
    entry[4] = 0x00, entry[5] = 0x20;  // one block
    const std::string name = "BA" + serial + "SAVE";
    std::copy(name.begin(), name.end(), entry + 0x0A);
    entry[127] = 0;
    for (int i = 0; i < 127; ++i) entry[127] ^= entry[i];
    std::fill(card.begin() + 8192, card.begin() + 16384, fill);
    return card;
}

}  // namespace

// An update gave the USA program its own folder: what an earlier version
// kept beside it (a card with a save, a save state, the game options, the
// settings) is moved there at the first start and said once; a card that is
// already there is never replaced. Beside the European program, which
// shared those files, its card stays and the settings are copied.
TEST(GameProgram, UsaProgramTakesOverWhatAnEarlierVersionKeptBesideIt) {
    const std::string serial = "SLUS-12345";
    auto earlier = [&](InstallTree& t) {
        t.complete();
        t.file("game_usa.toml", game_toml("discs = [\"disc/game.iso\"]\n", "", serial));
        write_bytes(t.dir / "disc/game.iso", game_iso("SLUS_123.45"));
        t.file("settings.toml", "# mine\n[video]\nwindow_width = 1600\n[memcard]\ncard1   = \"card1.mcd\"\n");
        write_bytes(t.dir / "card1.mcd", card_with_save(serial, 0x5A));
        write_bytes(t.dir / "card2.mcd", card_with_save("SLES-99999", 0x33));
        t.file("zazerazi/state_80010000_slot01.pst", "a save state");
        t.file(serial + ".options", "level=3\n");
    };
    {
        SCOPED_TRACE("alone");
        InstallTree t(HOST_TEST_PROGRAM_USA, "Marrowgate_Recompiled_USA");
        earlier(t);
        // A card the new layout already holds is this program's own.
        const std::vector<uint8_t> newer = card_with_save(serial, 0x77);
        write_bytes(t.dir / "usa" / "card2.mcd", newer);
        RunResult r = t.run({"--headless"});
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(count_of(r.output, "Your Files Were Taken Over: "), 1u) << r.output;
        EXPECT_THAT(r.output, HasSubstr("Your Files Were Taken Over: What an earlier version kept beside the program was "
                                        "taken over: Marrowgate Recompiled (USA) keeps its own files in a folder of its "
                                        "own.\n\nMoved there: settings.toml as settings_usa.toml, card1.mcd, 1 save "
                                        "state, SLUS-12345.options."));
        // Its folders, which may lie deep, come last.
        EXPECT_THAT(r.output, HasSubstr("To play those saves, choose that card file as a memory card in the launcher."
                                        "\n\nIts folder: " + (t.dir / "usa").string() +
                                        "\nIts settings: " + (t.dir / "settings_usa.toml").string() + "\n"));
        EXPECT_EQ(read_bytes(t.dir / "usa" / "card1.mcd"), card_with_save(serial, 0x5A));
        EXPECT_FALSE(fs::exists(t.dir / "card1.mcd"));
        EXPECT_EQ(read_bytes(t.dir / "usa" / "card2.mcd"), newer);
        EXPECT_EQ(read_bytes(t.dir / "card2.mcd"), card_with_save("SLES-99999", 0x33));
        EXPECT_EQ(read_text(t.dir / "usa" / "zazerazi" / "state_80010000_slot01.pst"), "a save state");
        EXPECT_EQ(read_text(t.dir / "usa" / (serial + ".options")), "level=3\n");
        const std::string settings = read_text(t.dir / "settings_usa.toml");
        EXPECT_EQ(settings, "# mine\n[video]\nwindow_width = 1600\n[memcard]\ncard1   = \"usa/card1.mcd\"\n");
        EXPECT_FALSE(fs::exists(t.dir / "settings.toml"));
        // The earlier card left beside it (its own holds saves) is named.
        EXPECT_THAT(r.output, HasSubstr("Left beside the program with the saves on it, as a card of this program's "
                                        "own is never replaced: card2.mcd (" + (t.dir / "usa" / "card2.mcd").string() +
                                        " already holds saves)."));
        // Said once: the next start finds its own files.
        r = t.run({"--headless"});
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_THAT(r.output, Not(HasSubstr("Taken Over")));
        EXPECT_THAT(r.output, Not(HasSubstr("Left Beside")));
        EXPECT_EQ(read_bytes(t.dir / "usa" / "card1.mcd"), card_with_save(serial, 0x5A));
        // The earlier version wrote a card beside the program again: nothing
        // is taken over, and that is what the box says, once.
        write_bytes(t.dir / "card1.mcd", card_with_save(serial, 0x66));
        for (int again = 0; again < 2; ++again) {
            r = t.run({"--headless"});
            EXPECT_EQ(r.code, 0) << r.output;
            EXPECT_THAT(r.output, Not(HasSubstr("Taken Over")));
            EXPECT_EQ(count_of(r.output, "An Earlier Memory Card Was Left Beside the Program: "), again ? 0u : 1u)
                << r.output;
        }
        EXPECT_THAT(read_text(t.dir / "usa" / ".earlier_cards_told"), HasSubstr("card1.mcd "));
        // Written to again by the earlier version (a card is always the same
        // size): told of again.
        write_bytes(t.dir / "card1.mcd", card_with_save(serial, 0x67));
        fs::last_write_time(t.dir / "card1.mcd", fs::last_write_time(t.dir / "card1.mcd") + std::chrono::seconds(5));
        r = t.run({"--headless"});
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(count_of(r.output, "An Earlier Memory Card Was Left Beside the Program: "), 1u) << r.output;
        EXPECT_EQ(read_bytes(t.dir / "card1.mcd"), card_with_save(serial, 0x67));
        EXPECT_EQ(read_bytes(t.dir / "usa" / "card1.mcd"), card_with_save(serial, 0x5A));
    }
    {
        SCOPED_TRACE("beside the European program");
        InstallTree t(HOST_TEST_PROGRAM_USA, "Marrowgate_Recompiled_USA");
        earlier(t);
        install_program(HOST_TEST_PROGRAM_PAL, t.dir / "Marrowgate_Recompiled");
        write_bytes(t.dir / "card1.mcd", card_with_save("SLES-99999", 0x44));
        write_bytes(t.dir / "card2.mcd", card_with_save(serial, 0x22));
        const RunResult r = t.run({"--headless"});
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr("Moved there: card2.mcd, SLUS-12345.options.\n\nCopied there "
                                        "(Marrowgate_Recompiled beside it keeps the originals): settings.toml as "
                                        "settings_usa.toml, 1 save state."))
            << r.output;
        EXPECT_EQ(read_bytes(t.dir / "card1.mcd"), card_with_save("SLES-99999", 0x44)) << "the European program's card";
        EXPECT_EQ(read_bytes(t.dir / "usa" / "card2.mcd"), card_with_save(serial, 0x22));
        EXPECT_EQ(read_text(t.dir / "zazerazi" / "state_80010000_slot01.pst"), "a save state");
        EXPECT_EQ(read_text(t.dir / "usa" / "zazerazi" / "state_80010000_slot01.pst"), "a save state");
        EXPECT_EQ(read_text(t.dir / "settings.toml"), "# mine\n[video]\nwindow_width = 1600\n[memcard]\ncard1   = \"card1.mcd\"\n");
        EXPECT_THAT(read_text(t.dir / "settings_usa.toml"), HasSubstr("card1   = \"usa/card1.mcd\""));
    }
    // What this program's own settings keep beside it (a card the player
    // chose there, or the folder itself) is its own, written by its own
    // earlier runs: never taken over, never named.
    for (const std::string& own : {std::string("[memcard]\ncard2 = \"card2.mcd\"\n"), std::string("[memcard]\ndir = \".\"\n")}) {
        SCOPED_TRACE(own);
        InstallTree t(HOST_TEST_PROGRAM_USA, "Marrowgate_Recompiled_USA");
        t.complete();
        t.file("game_usa.toml", game_toml("discs = [\"disc/game.iso\"]\n", "", serial));
        write_bytes(t.dir / "disc/game.iso", game_iso("SLUS_123.45"));
        t.file("settings_usa.toml", own);
        write_bytes(t.dir / "card2.mcd", card_with_save(serial, 0x5B));
        write_bytes(t.dir / "usa" / "card2.mcd", card_with_save(serial, 0x5C));
        const RunResult r = t.run({"--headless"});
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_THAT(r.output, Not(HasSubstr("Taken Over")));
        EXPECT_THAT(r.output, Not(HasSubstr("Left Beside")));
        EXPECT_EQ(read_bytes(t.dir / "card2.mcd"), card_with_save(serial, 0x5B));
        EXPECT_EQ(read_bytes(t.dir / "usa" / "card2.mcd"), card_with_save(serial, 0x5C));
        EXPECT_EQ(read_text(t.dir / "settings_usa.toml"), own);
    }
}

// With BIOS modules possible, a 512 KiB image no backend matches is prepared
// by the PAL program; the USA program has no code generation host and never
// offers it.
TEST(GameProgram, OnlyThePalProgramPreparesABiosModule) {
    const std::vector<std::string> env = {"HOST_TEST_BIOS_MODULES=1"};
    InstallTree pal;
    pal.complete();
    write_bytes(pal.dir / "mine.bin", synthetic_bios(BiosKind::Unknown));
    RunResult r = pal.run({"--headless", "--bios", (pal.dir / "mine.bin").string()}, env);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("Preparing your BIOS: SCPH-MODULE is not part of this build"));
    EXPECT_THAT(r.output, HasSubstr("test-modules: acquire " + (pal.dir / "mine.bin").string() + " build=1"));
    EXPECT_THAT(r.output, HasSubstr("BIOS Not Prepared: Could not build a backend for this BIOS: the test builds no modules"));
    EXPECT_THAT(r.output, HasSubstr("image=ZAZERAZI-TEST"));

    InstallTree usa(HOST_TEST_PROGRAM_USA, "Marrowgate_Recompiled_USA");
    usa.complete();
    usa.file("game_usa.toml", game_toml("discs = [\"disc/game.iso\"]\n", "", "SLUS-12345"));
    write_bytes(usa.dir / "mine.bin", synthetic_bios(BiosKind::Unknown));
    r = usa.run({"--headless", "--bios", (usa.dir / "mine.bin").string()}, env);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("Preparing your BIOS")));
    EXPECT_THAT(r.output, Not(HasSubstr("test-modules: acquire")));
    EXPECT_THAT(r.output, HasSubstr("BIOS Mismatch: That BIOS (524288 bytes, CRC32 "));
    EXPECT_THAT(r.output, HasSubstr("This build accepts: SCPH-TEST (512 KB)\n"));
    EXPECT_THAT(r.output, HasSubstr("image=ZAZERAZI-TEST"));
}

// No log can be made (a folder stands at its name): the start says so, and
// a message that sends the player to the details names the terminal, not a
// file that is not there.
TEST(GameProgram, WithoutALogTheStartSaysSoAndTheDetailsAreOnTheTerminal) {
    InstallTree t;
    t.complete();
    write_bytes(t.dir / "mine.bin", synthetic_bios(BiosKind::Unknown));
    const fs::path state = t.root.path / "state";
    const fs::path log = state / "Marrowgate_Recompiled" / "Marrowgate_Recompiled.log";
    fs::create_directories(log);
    const RunResult r = t.run({"--headless", "--bios", (t.dir / "mine.bin").string()},
                              {"HOST_TEST_BIOS_MODULES=1", "XDG_STATE_HOME=" + state.string()});
    EXPECT_EQ(r.code, 0) << r.output;
    const std::string problem = "no log could be made (Is a directory). File: " + log.string();
    EXPECT_THAT(r.output, HasSubstr("kestrune: Messages appear on the terminal only: " + problem + "\n"));
    EXPECT_THAT(r.output, HasSubstr("BIOS Not Prepared: Could not build a backend for this BIOS: the test builds no "
                                    "modules\n\nThe details are on the terminal only: " + problem + "."));
    EXPECT_TRUE(fs::is_directory(log));
}

TEST(GameProgram, PluginAuditNeedsAFolder) {
    InstallTree t;
    const RunResult r = t.run({"--audit-mod-plugins", "--headless"});
    EXPECT_EQ(r.code, 1);
    // Said for what it is; no built-in plugin is blamed, no verdict given.
    EXPECT_EQ(r.output, "mod plugin audit: no folder given: name the folders of mod packages to check "
                        "(--audit-mod-plugins FOLDER...)\n");
    // A tool run keeps no log (the state folder here is the program's).
    EXPECT_FALSE(fs::exists(t.dir / "Marrowgate_Recompiled.log"));
}

// The built-in plugins register from constructors of code nothing calls: the
// audit of the program as linked must find every one of them.
TEST(GameProgram, PluginAuditSeesEveryBuiltInPlugin) {
    InstallTree t(HOST_PROGRAM_PAL);
    std::string manifest = "format_version = 11\nid = \"psx.enhancements\"\nversion = \"1.0.0\"\nname = \"E\"\n"
                           "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n";
    const char* ids[] = {"psx.fast-loading", "psx.cd-speed", "psx.pgxp", "psx.bezel", "psx.8mb-ram", "psx.hd-textures",
                         "psx.crt-filter", "psx.image-filtering", "psx.enhanced-audio", "psx.rewind",
                         "psx.internal-resolution"};
    for (const char* id : ids) manifest += "[[plugin]]\nfeature = \"f\"\nid = \"" + std::string(id) + "\"\n";
    t.file("mods/bundled/psx.enhancements/1.0.0/manifest.toml", manifest);
    RunResult r = t.run({"--audit-mod-plugins", (t.dir / "mods").string()});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("mod plugin audit: 1 manifest(s), 11 declared id(s), 11 registered id(s)"));
    EXPECT_THAT(r.output, HasSubstr("mod plugin audit: PASS"));

    // Without the manifest every built-in is reported as one that can never run.
    fs::remove_all(t.dir / "mods" / "bundled");
    fs::create_directories(t.dir / "mods");
    r = t.run({"--audit-mod-plugins", (t.dir / "mods").string()});
    EXPECT_EQ(r.code, 1);
    for (const char* id : ids) EXPECT_THAT(r.output, HasSubstr(std::string("UNDECLARED (can never run): ") + id));
}

// A modder audits a folder with a package of their own, with the program as
// built (its own packages beside it): a correct package passes; a package
// missing a required key fails with one line that names the key and the
// manifest line it belongs to, and no built-in plugin is blamed for it.
TEST(GameProgram, PluginAuditPassesAModdersPackageAndNamesAMissingKey) {
    const std::string good =
        "format_version = 5\nid = \"mine\"\nversion = \"1.0.0\"\nname = \"Mine\"\n[[target]]\ngame_id = \"*\"\n"
        "[[feature]]\nid = \"f\"\nname = \"F\"\n[[plugin]]\nfeature = \"f\"\nid = \"psx.cd-speed\"\n";
    auto without = [&](const std::string& line) {
        std::string text = good;
        text.erase(text.find(line), line.size());
        return text;
    };
    struct Case {
        const char* name;
        std::string manifest;
        int code;
        const char* report;
    };
    const Case cases[] = {
        {"correct", good, 0, "mod plugin audit: 1 manifest(s), 1 declared id(s), 11 registered id(s)\nmod plugin audit: PASS\n"},
        {"no version", without("version = \"1.0.0\"\n"), 1,
         "[error] key \"version\" not found in the top-level table (line 1: format_version = 5)\nmod plugin audit: FAIL\n"},
        {"a feature without its name", without("name = \"F\"\n"), 1,
         "[error] key \"name\" not found (line 7: [[feature]])\nmod plugin audit: FAIL\n"},
        {"a line that is no TOML", good + "this is no key\n", 1,
         "manifest.toml: TOML syntax error: [error] toml::parse_key_value_pair: missing key-value separator `=` (line "
         "13: this is no key)\nmod plugin audit: FAIL\n"},
        // The package's bytes reach the terminal only as text.
        {"a line with a terminal's escape sequences", good + "\x1B]0;pwned\x07\x1B[2J\x9B" "31mkey\n", 1,
         "(line 13: ^[]0;pwned^G^[[2J\xEF\xBF\xBD" "31mkey)\nmod plugin audit: FAIL\n"},
    };
    for (const char* program : {HOST_PROGRAM_PAL, HOST_PROGRAM_USA}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program) + ": " + c.name);
            psx_test::TempDir dir("audit");
            write_text(dir.path / "my-mods" / "mine" / "1.0.0" / "manifest.toml", c.manifest);
            const RunResult r = run_program({program, "--audit-mod-plugins", (dir.path / "my-mods").string()}, dir.path);
            EXPECT_EQ(r.code, c.code) << r.output;
            EXPECT_THAT(r.output, HasSubstr(c.report));
            EXPECT_THAT(r.output, Not(HasSubstr("UNDECLARED")));
            EXPECT_EQ(r.output.find_first_of("\x1B\x07\x9B"), std::string::npos) << r.output;
            // The manifest is named once, on the line of its error.
            if (c.code) {
                EXPECT_EQ(count_of(r.output, "manifest.toml"), 1u) << r.output;
            }
        }
    }
}

// The BIOS images the build put beside the shipped programs.
void shipped_bios(const InstallTree& t) { fs::copy(fs::path(HOST_PROGRAM_PAL).parent_path() / "bios", t.dir / "bios"); }

// Both programs with their output into a pipe whose reader has left (`...
// | head -1` once head has its line): the run is the one a terminal sees,
// to its end with status 0 (not the 141 of a write that ended it), and its
// lines are in the log.
TEST(GameProgram, OutputIntoAClosedPipeEndsNoRun) {
    const std::pair<const char*, const char*> programs[] = {{HOST_PROGRAM_PAL, "Marrowgate_Recompiled"},
                                                            {HOST_PROGRAM_USA, "Marrowgate_Recompiled_USA"}};
    for (const auto& [program, name] : programs) {
        SCOPED_TRACE(name);
        InstallTree t(program, name);
        shipped_bios(t);
        t.disc();
        t.file(std::string(name).find("USA") != std::string::npos ? "game_usa.toml" : "game.toml",
               game_toml("discs = [\"disc/game.iso\"]\n"));
        const fs::path state = t.root.path / "state";
        const int code = psx_test::run_into_closed_pipe(
            {t.program.string(), "--headless"}, t.work.string(),
            {"XDG_STATE_HOME=" + state.string(), "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy",
             "SDL_AUDIODRIVER=dummy", "RECOMP_UI_PICKER_ANSWER=cancel"});
        const std::string log = read_text(state / name / (std::string(name) + ".log"));
        EXPECT_EQ(code, 0) << log;
        EXPECT_THAT(log, HasSubstr("kestrune runtime: execution completed"));
    }
}

// Text from a file (here the game's name in game.toml, which the start
// names) reaches the terminal and the log only as text: a terminal's
// escape sequences in it are shown, not obeyed.
TEST(GameProgram, AFilesControlBytesReachTheTerminalAndTheLogOnlyAsText) {
    InstallTree t(HOST_PROGRAM_PAL);
    shipped_bios(t);
    t.disc();
    std::string toml = game_toml("discs = [\"disc/game.iso\"]\n");
    const std::string name = "name = \"Marrowgate\"";
    toml.replace(toml.find(name), name.size(), "name = \"Marrow\\u001b]0;pwned\\u0007\\u001b[2Jgate\\u009b\"");
    t.file("game.toml", toml);
    const fs::path state = t.root.path / "state";
    const RunResult r = t.run({"--headless"}, {"XDG_STATE_HOME=" + state.string()});
    EXPECT_EQ(r.code, 0) << r.output;
    const std::string log = read_text(state / "Marrowgate_Recompiled" / "Marrowgate_Recompiled.log");
    for (const std::string& text : {r.output, log}) {
        EXPECT_THAT(text, HasSubstr("(Marrow^[]0;pwned^G^[[2Jgate\xEF\xBF\xBD, SLES-12345)\n"));
        EXPECT_EQ(text.find_first_of("\x1B\x07"), std::string::npos) << text;
        EXPECT_THAT(text, HasSubstr("kestrune runtime: execution completed"));
    }
}

TEST(GameProgram, ShippedProgramWithoutBiosOrDiscExplainsAndFails) {
    InstallTree t(HOST_PROGRAM_PAL);
    const RunResult r = t.run({});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("Bundled BIOS Missing"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: no BIOS selected; exiting."));
}

}  // namespace

namespace {

// Runs the program as a user who cannot write the install tree: root (as CI
// runs) drops to "nobody" through setpriv, anyone else keeps their own id and
// the tree is made read-only.
RunResult run_read_only(const InstallTree& t, std::vector<std::string> args, const fs::path& writable) {
    std::vector<std::string> argv = read_only_install(t, writable);
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = run_program(argv, t.work, {"XDG_STATE_HOME=" + writable.string(), "HOME=" + writable.string()});
    writable_again(t);
    return r;
}

}  // namespace

TEST(GameProgram, ReadOnlyInstallWithoutModsStarts) {
    InstallTree t;
    t.complete();
    const fs::path writable = t.root.path / "mine";
    const RunResult r = run_read_only(t, {"--headless", "--memcard-dir", (writable / "cards").string()}, writable);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune runtime: execution completed"));
    EXPECT_FALSE(fs::exists(t.dir / "mods")) << "no mods, no mods folder";
}

// Card files that are there but that the player cannot write are said at
// the start, on screen and in the log, as cards that cannot be made are; the
// files are left as they were and the game plays. Files of another user's
// (made here by the test's own user) in a folder open to all are the
// player's to write: nothing is said of them. In a shared folder (sticky, as
// /tmp) a file is replaced by its owner or by the folder's: only a file of
// another user's in a folder of another user's cannot be.
TEST(GameProgram, CardsThePlayerCannotWriteAreSaidAtTheStart) {
    struct Case {
        const char* name;
        std::string folder;        // below the install's root; "pkg": the program's own
        fs::perms mode;            // of that folder (none: as the read-only install leaves it)
        bool other_user_only;      // only a file of another user's shows it
        std::string why;           // "": nothing is said
        fs::perms read_only_files = fs::perms::none;  // the card files' mode, when they are made read-only
        bool players_folder = false, players_files = false;  // the folder's, the cards' owner is the player
    } cases[] = {
        {"the cards of a read-only install", "pkg", fs::perms::none, false, "temporary write failed: Permission denied"},
        {"another user's cards in a shared folder (sticky, as /tmp)", "shared", fs::perms::all | fs::perms::sticky_bit,
         true, "atomic replace failed: Operation not permitted"},
        {"another user's cards in the player's own shared folder", "shared", fs::perms::all | fs::perms::sticky_bit,
         true, "", fs::perms::none, true, false},
        {"the player's own cards in another user's shared folder", "shared", fs::perms::all | fs::perms::sticky_bit,
         true, "", fs::perms::none, false, true},
        {"another user's cards in a folder open to all", "open", fs::perms::all, false, ""},
        // Kept and said as a card marked immutable is.
        {"cards the player made read-only in a folder open to all", "read_only", fs::perms::all, false,
         "atomic replace failed: the file is read-only (mode 0444)", fs::perms(0444)},
        // No write bit for anyone is read-only, whoever may still read it.
        {"the player's cards made read-only for themselves alone in a folder open to all", "read_only", fs::perms::all,
         false, "atomic replace failed: the file is read-only (mode 0400)", fs::perms(0400), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Running as root, the test drops the program to another user;
        // anyone else runs it as themselves, whose own files these are.
        if (c.other_user_only && ::geteuid() != 0) continue;
        InstallTree t(HOST_PROGRAM_PAL);
        shipped_bios(t);
        t.disc();
        t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
        const fs::path cards = c.folder == "pkg" ? t.dir : t.root.path / c.folder;
        std::vector<uint8_t> card(128 * 1024, 0);
        memcard_format(card.data());
        card[0x2000] = 0x5A;  // a byte the program's own blank card does not have
        write_bytes(cards / "card1.mcd", card);
        write_bytes(cards / "card2.mcd", card);
        if (c.mode != fs::perms::none) fs::permissions(cards, c.mode, fs::perm_options::replace);
        if (c.read_only_files != fs::perms::none)
            for (const char* name : {"card1.mcd", "card2.mcd"})
                fs::permissions(cards / name, c.read_only_files, fs::perm_options::replace);
        // The player is "nobody" (see run_read_only), or the test's own user,
        // whose files these are already.
        std::vector<fs::path> players;
        if (c.players_folder) players.push_back(cards);
        if (c.players_files) players.insert(players.end(), {cards / "card1.mcd", cards / "card2.mcd"});
        if (::geteuid() == 0) {
            for (const fs::path& p : players) ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
        }
        const fs::path writable = t.root.path / "mine";
        std::vector<std::string> args = {"--headless"};
        if (c.folder != "pkg") args.insert(args.end(), {"--memcard-dir", cards.string()});
        const RunResult r = run_read_only(t, args, writable);
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr("kestrune runtime: execution completed"));
        const std::string notice = "kestrune: on screen: Memory cards 1 and 2 cannot be written; saves are lost. Folder: " +
                                   cards.string() + "\n";
        for (int slot : {1, 2}) {
            const fs::path file = cards / ("card" + std::to_string(slot) + ".mcd");
            const std::string line = "kestrune: ERROR: memory card " + std::to_string(slot) + ": " + file.string() +
                                     " cannot be written (" + c.why + "); saves to it are lost\n";
            if (c.why.empty()) {
                EXPECT_THAT(r.output, Not(HasSubstr("cannot be written"))) << r.output;
            } else {
                EXPECT_THAT(r.output, HasSubstr(line)) << r.output;
            }
            EXPECT_EQ(read_bytes(file), card);
            EXPECT_TRUE(psx::atomic_temporaries_of(file).empty()) << "the check leaves no temporary";
            if (c.read_only_files != fs::perms::none) {
                EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, c.read_only_files);
            }
        }
        if (!c.why.empty()) EXPECT_EQ(count_of(r.output, notice), 1u) << r.output;
    }
}

// A texture pack folder that cannot be made is named with its cause.
TEST(GameProgram, ATexturePackFolderThatCannotBeMadeIsNamed) {
    InstallTree t;
    t.complete();
    const std::string pack = "mods/bundled/psx.enhancement.hd-textures/1.0.0/manifest.toml";
    t.file(pack, read_text(fs::path(PSX_SOURCE_DIR) / "game" / pack));
    t.file("mods/texture-packs", "a file where the folder goes\n");
    const RunResult r = t.run({"--headless"});
    EXPECT_EQ(r.code, 0) << r.output;
    const std::regex said("kestrune: texture pack folder " + (t.dir / "mods/texture-packs").string() +
                          "/[^ ]+/replacements cannot be made: Not a directory\n");
    EXPECT_TRUE(std::regex_search(r.output, said)) << r.output;
    EXPECT_EQ(read_text(t.dir / "mods/texture-packs"), "a file where the folder goes\n");
}

// A mods state that would be written anew in a read-only install is left as
// it is: the player is told which folder cannot keep mod choices (the log
// says why), and the game starts; with no mod chosen it does not speak of
// chosen mods.
TEST(GameProgram, ReadOnlyInstallSaysWhichModsFolderCannotKeepChoicesAndStarts) {
    InstallTree t;
    t.complete();
    t.file("mods/state.toml", "format_version = 1\n");  // an older file: the state is written anew
    const fs::path writable = t.root.path / "mine";
    const RunResult r = run_read_only(t, {"--headless", "--memcard-dir", (writable / "cards").string()}, writable);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: on screen: Mod choices cannot be saved; changes are not kept. Folder: " +
                                    (t.dir / "mods").string() + "\n"));
    EXPECT_THAT(r.output, HasSubstr("cannot write " + (t.dir / "mods" / "state.toml").string() +
                                    ": temporary write failed: Permission denied"));
    EXPECT_THAT(r.output, HasSubstr("kestrune runtime: execution completed"));
    EXPECT_THAT(r.output, Not(HasSubstr("chosen mods")));
    EXPECT_EQ(read_text(t.dir / "mods" / "state.toml"), "format_version = 1\n");
}

// The state folder named by XDG_STATE_HOME cannot be made (a file stands at
// its name): in a read-only install no log can be made anywhere, and the
// start says so on the terminal and on screen, naming that folder and why;
// where the program's folder takes the log, the player is told it is kept
// there.
TEST(GameProgram, ARefusedStateFolderIsNamedWhereTheLogGoesOrWhyNoneIs) {
    for (const bool read_only : {true, false}) {
        SCOPED_TRACE(read_only ? "read-only install" : "writable install");
        InstallTree t;
        t.complete();
        const fs::path writable = t.root.path / "mine";
        fs::create_directories(writable);
        write_bytes(writable / "Marrowgate_Recompiled", {'x'});
        const fs::path state = writable / "Marrowgate_Recompiled";
        const RunResult r = read_only ? run_read_only(t, {"--headless"}, writable)
                                      : t.run({"--headless"}, {"XDG_STATE_HOME=" + writable.string()});
        EXPECT_EQ(r.code, 0) << r.output;
        if (read_only) {
            const std::string problem = "Messages appear on the terminal only: no log could be made: the state folder "
                                        "cannot be made (Not a directory), and the program's folder takes none either "
                                        "(Permission denied). Folder: " + state.string() + ". File: " +
                                        (t.dir / "Marrowgate_Recompiled.log").string();
            EXPECT_THAT(r.output, HasSubstr("kestrune: " + problem + "\n"));
            EXPECT_THAT(r.output, HasSubstr("kestrune: on screen: " + problem + "\n"));
        } else {
            EXPECT_THAT(r.output, HasSubstr("kestrune: on screen: The state folder cannot be made (Not a directory); the "
                                            "log and reports are kept beside the program. Folder: " + state.string() +
                                            ". Kept in: " + t.dir.string() + "\n"));
            EXPECT_TRUE(fs::is_regular_file(t.dir / "Marrowgate_Recompiled.log"));
        }
    }
}

// A file that is no disc image is refused before the BIOS starts, with the
// reason; named by --disc or remembered in the settings.
TEST(GameProgram, AFileThatIsNoDiscIsRefusedBeforeTheBiosStarts) {
    InstallTree t;
    t.complete();
    const fs::path text = t.work / "notes.txt";
    write_text(text, std::string(64 * 1024, 'x'));
    const RunResult r = t.run({"--headless", "--disc", text.string()});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("Not a Disc Image: No ISO9660 CD001 header was found at the standard PS1 disc "
                                    "locations.\n\nSelected path:\n" + text.string()));
    EXPECT_THAT(r.output, HasSubstr("kestrune: the disc image cannot be used (the reason is above); exiting."));
    EXPECT_THAT(r.output, Not(HasSubstr("no disc image selected")));
    EXPECT_THAT(r.output, Not(HasSubstr("headless frontend enabled"))) << "nothing ran";
}

// Images with a volume the BIOS could still never start are refused the
// same way, each with its reason: a cue sheet whose PREGAP moves the data
// track, an ISO cut after its volume descriptor. (An empty cue sheet beside
// its ISO runs from the ISO, with a notice.)
TEST(GameProgram, ADiscTheBiosCouldNotStartIsRefusedBeforeItStarts) {
    const std::vector<uint8_t> iso = game_iso();
    const struct {
        const char* name;
        std::string cue;  // empty: the ISO is named itself
        size_t iso_bytes;
        const char* reason;
    } cases[] = {
        {"huge PREGAP", "FILE \"game.iso\" BINARY\n  TRACK 01 MODE1/2048\n    PREGAP 90:00:00\n    INDEX 01 00:00:00\n",
         iso.size(), "no ISO9660 volume descriptor at sector 16, where the console reads it: the cue sheet moves the data track"},
        {"cut after the volume descriptor", "", 17 * 2048, "The image is cut short: it ends at sector 17, before its root directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree t;
        t.complete();
        const fs::path image = t.work / "game.iso", cue = t.work / "game.cue";
        write_bytes(image, std::vector<uint8_t>(iso.begin(), iso.begin() + std::ptrdiff_t(c.iso_bytes)));
        if (!c.cue.empty()) write_text(cue, c.cue);
        const fs::path chosen = c.cue.empty() ? image : cue;
        const RunResult r = t.run({"--headless", "--disc", chosen.string()});
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_THAT(r.output, HasSubstr("Disc Image Unusable: "));
        EXPECT_THAT(r.output, HasSubstr(c.reason));
        EXPECT_THAT(r.output, HasSubstr("Selected path:\n" + chosen.string()));
        EXPECT_THAT(r.output, Not(HasSubstr("headless frontend enabled"))) << "nothing ran";
    }
}

// A disc that looks like another game is warned about, naming the disc's own
// serial; the warning promises a run only when the launch goes on, not just
// before the launch is refused.
TEST(GameProgram, TheDiscWarningPromisesARunOnlyWhenOneFollows) {
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused launch" : "launch");
        InstallTree t;
        t.complete();
        write_bytes(t.dir / "disc/game.iso", game_iso("SLUS_999.99"));
        const fs::path writable = t.root.path / "mine";
        RunResult r;
        if (refused) {
            // A chosen package made for another game: the launch is refused.
            t.file("mods/installed/other/1.0.0/manifest.toml",
                   "format_version = 11\nid = \"other\"\nversion = \"1.0.0\"\nname = \"Other\"\n[[target]]\n"
                   "game_id = \"SCUS-00000\"\n");
            t.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"other\"\nenabled = true\n");
        }
        r = t.run({"--headless", "--memcard-dir", (writable / "cards").string()});
        EXPECT_EQ(r.code, refused ? 1 : 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr("Disc Image Warning: The disc header is readable, but it does not contain the "
                                        "expected game ID SLES-12345 in the early disc metadata. The disc's own serial "
                                        "is SLUS-99999."));
        EXPECT_THAT(r.output, HasSubstr("This may be the wrong game or a corrupt image."));
        EXPECT_EQ(r.output.find("The runtime will try to run it anyway.") != std::string::npos, !refused) << r.output;
        EXPECT_EQ(r.output.find("kestrune: cannot launch") != std::string::npos, refused) << r.output;
    }
}

// Without a display and without --headless the program says that no display
// could be opened, and how to run without one, and ends with an error.
TEST(GameProgram, WithoutADisplayItSaysSoAndEnds) {
    InstallTree t;
    t.complete();
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--launcher"}}) {
        SCOPED_TRACE(args.empty() ? "game window" : "launcher");
        const fs::path state = t.root.path / (args.empty() ? "state-window" : "state-launcher");
        const RunResult r = t.run(args, {"SDL_VIDEODRIVER", "XDG_STATE_HOME=" + state.string()});
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_THAT(r.output, HasSubstr("kestrune: no display could be opened"));
        EXPECT_THAT(r.output, HasSubstr("--headless"));
        if (!args.empty()) EXPECT_THAT(r.output, HasSubstr("[launcher] no display"));
        // The run report names the ending as its own.
        EXPECT_THAT(read_text(state / "Marrowgate_Recompiled" / "psx_last_run_report.json"),
                    HasSubstr("\"exit_origin\": \"no_display\""));
    }
}

// The launcher cannot reach a display (none at all, or one named that does
// not answer): the program says so and ends; it neither starts the game by
// itself nor asks for a disc, so its last line is about the launcher, and
// what it suggests works there: every option its last line names plays
// without a display.
TEST(GameProgram, ALauncherWithoutADisplayNeitherPlaysNorBlamesTheDisc) {
    // A display number no X server on this machine holds, kept from the
    // servers other tests start meanwhile.
    const psx_test::SilentDisplay silent;
    ASSERT_FALSE(silent.display.empty());
    const std::string silent_display = "DISPLAY=" + silent.display;
    for (const char* display : {"DISPLAY=", silent_display.c_str()}) {
        for (const bool complete : {false, true}) {
            SCOPED_TRACE(std::string(display) + (complete ? ", disc set up" : ", nothing set up"));
            InstallTree t;
            if (complete) t.complete();
            const RunResult r = t.run({}, {"SDL_VIDEODRIVER", display});
            EXPECT_EQ(r.code, 1) << r.output;
            EXPECT_THAT(r.output, HasSubstr("[launcher] no display"));
            EXPECT_THAT(r.output, HasSubstr("kestrune: The launcher window could not be opened, so the game was not "
                                            "started."));
            EXPECT_THAT(r.output, Not(HasSubstr("loading BIOS")));
            EXPECT_THAT(r.output, Not(HasSubstr("disc image selected")));
            std::string last = r.output.substr(0, r.output.find_last_not_of('\n') + 1);
            last = last.substr(last.rfind('\n') + 1);
            EXPECT_EQ(last.rfind("Start the program where it can open a window, or pass ", 0), 0u) << last;
            if (!complete) continue;
            int options = 0;
            for (size_t at = last.find(" --"); at != std::string::npos; at = last.find(" --", at + 1)) {
                const std::string option = last.substr(at + 1, last.find_first_of(" ,.", at + 1) - at - 1);
                SCOPED_TRACE(option);
                ++options;
                const RunResult suggested = t.run({option}, {"SDL_VIDEODRIVER", display});
                EXPECT_EQ(suggested.code, 0) << suggested.output;
                EXPECT_THAT(suggested.output, HasSubstr("kestrune runtime: execution completed"));
            }
            EXPECT_GT(options, 0) << last;
        }
    }
}

// A run killed in the middle of a write leaves its temporary file; the next
// start removes those of the names the program writes (reports and settings
// beside the program, slot files in the save-state folder) whose writer has
// ended. The pid in a name proves nothing (another PID namespace has its
// own): a temporary its writer still holds locked stays, whatever the pid,
// and so do files of other names and other users' files.
TEST(GameProgram, StartUpRemovesTemporariesOfEndedRuns) {
    InstallTree t;
    t.complete();
    const pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string D = std::to_string(dead);
    const fs::path state = t.root.path / "writable";
    enum Kind { ended, locked, foreign_user, plain };
    struct Case {
        fs::path path;
        Kind kind;
        bool removed;
    };
    const std::vector<Case> cases = {
        {t.dir / ("psx_last_run_report.json." + D + ".tmp"), plain, true},
        {t.dir / ("settings.toml." + D + ".tmp"), plain, true},
        {t.dir / "settings.toml.1.tmp", plain, true},  // pid 1 runs, but nothing writes this file
        {state / "zazerazi" / ("state_80010000_slot01.pst." + D + ".tmp"), plain, true},
        // A writer elsewhere (its pid means nothing here) still writing.
        {t.dir / ("game.toml." + D + ".tmp"), locked, false},
        {state / "zazerazi" / ("state_80010000_slot02.pst." + D + ".tmp"), locked, false},
        // Names this program never writes.
        {t.dir / ("notes.txt." + D + ".tmp"), plain, false},
        {t.dir / ("download." + D + ".tmp"), plain, false},
        {state / "zazerazi" / ("holiday.jpg." + D + ".tmp"), plain, false},
        // Another user's file of a name the program writes.
        {t.dir / ("keybinds.ini." + D + ".tmp"), foreign_user, false},
    };
    std::vector<int> held;
    for (const Case& c : cases) {
        write_text(c.path, "partly written");
        if (c.kind == locked) {
            const int fd = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            held.push_back(fd);
        }
        if (c.kind == foreign_user && ::geteuid() == 0) ASSERT_EQ(::chown(c.path.c_str(), 65534, 65534), 0);
    }
    const RunResult r = t.run({"--headless", "--memcard-dir", state.string()});
    EXPECT_EQ(r.code, 0) << r.output;
    for (const Case& c : cases) {
        if (c.kind == foreign_user && ::geteuid() != 0) continue;  // only root can give a file away
        EXPECT_EQ(!fs::exists(c.path), c.removed) << c.path;
        EXPECT_EQ(r.output.find("kestrune: removed " + c.path.string()) != std::string::npos, c.removed) << c.path;
    }
    for (int fd : held) ::close(fd);
}

// A cue sheet whose track file is missing, first track or any other, is
// refused with the file named; nothing else is mounted in its place.
TEST(GameProgram, ACueWithAMissingTrackFileIsRefused) {
    InstallTree t;
    t.complete();
    t.file("disc/second.cue", "FILE \"game.iso\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n"
                              "FILE \"track2.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    t.file("disc/first.cue", "FILE \"gone.iso\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n"
                             "FILE \"game.iso\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    for (const auto& [cue, missing] : {std::pair<const char*, const char*>{"second.cue", "track2.bin"}, {"first.cue", "gone.iso"}}) {
        SCOPED_TRACE(cue);
        const RunResult r = t.run({"--headless", "--disc", (t.dir / "disc" / cue).string()});
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_THAT(r.output, HasSubstr(std::string("The cue sheet \"") + cue + "\" references files that are not next to it: \"" +
                                        missing + "\"."));
        EXPECT_THAT(r.output, Not(HasSubstr("execution completed")));
    }
}

// --help prints the options and ends before anything else starts.
// The shipped program's disc check: its reason whole however long (a cue
// sheet whose six track files, of long names, are missing), one disc
// at a time (a file after the option and another with --disc are said to be
// two; the same one twice is one), and its run report names the check as
// what ended the run.
TEST(GameProgram, TheDiscCheckSaysItsWholeReasonOfOneDisc) {
    InstallTree t(HOST_PROGRAM_PAL);
    const fs::path disc = t.disc();
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
    const fs::path cue = t.work / "game.cue";
    std::string sheet, last;
    for (int i = 1; i <= 6; ++i) {
        last = "track " + std::to_string(i) + " of the game as the player named it " + std::string(160, 't') + ".bin";
        sheet += "FILE \"" + last + "\" BINARY\n  TRACK 0" + std::to_string(i) + " MODE2/2352\n    INDEX 01 00:00:00\n";
    }
    write_text(cue, sheet);
    RunResult r = t.run({"--launcher-disc-check", cue.string()});
    EXPECT_EQ(r.code, 1) << r.output;
    const size_t at = r.output.find("launcher-disc-check refused: ");
    ASSERT_NE(at, std::string::npos) << r.output;
    const std::string reason = r.output.substr(at, r.output.find('\n', at) - at);
    EXPECT_GT(reason.size(), 1024u) << reason;
    EXPECT_NE(reason.find(last), std::string::npos) << reason;
    EXPECT_EQ(reason.find("..."), std::string::npos) << "whole: " << reason;
    const std::string report = read_text(t.dir / "psx_last_run_report.json");
    EXPECT_NE(report.find("\"exit_origin\": \"launcher_disc_check\""), std::string::npos) << report.substr(0, 400);

    const fs::path other = t.work / "other.iso";
    write_bytes(other, game_iso());
    r = t.run({"--launcher-disc-check", other.string(), "--disc", disc.string()});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: --launcher-disc-check checks one disc, and the line names two: " +
                                    other.string() + " after it and " + disc.string() +
                                    " with --disc; name one of them\n"));
    EXPECT_THAT(r.output, Not(HasSubstr("launcher-disc-check expected=")));
    r = t.run({"--disc", disc.string(), "--launcher-disc-check", disc.string()});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("launcher-disc-check expected=SLES-12345 serial=SLES-12345 verdict=1"));
}

TEST(GameProgram, HelpListsTheOptionsAndEnds) {
    InstallTree t;
    for (const char* flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        const RunResult r = t.run({"--disc", "x.iso", flag});
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr("Usage: " + t.program.string() + " [options] [BIOS image]"));
        for (const char* option : {"--disc PATH", "--bios PATH", "--memcard-dir PATH", "--headless", "--no-launcher",
                                   "--debug-port PORT", "--headless-opengl", "--version"})
            EXPECT_THAT(r.output, HasSubstr(option));
        EXPECT_THAT(r.output, Not(HasSubstr("main() entered")));
    }
    // --version says which build this is, and nothing starts.
    const RunResult v = t.run({"--version"});
    EXPECT_EQ(v.code, 0) << v.output;
    EXPECT_EQ(v.output.rfind("Marrowgate Recompiled ", 0), 0u) << v.output;
    EXPECT_EQ(std::count(v.output.begin(), v.output.end(), '\n'), 1) << v.output;
    EXPECT_THAT(v.output, Not(HasSubstr("main() entered")));
}
