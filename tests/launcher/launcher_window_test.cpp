// The real launcher window under Xvfb (CTest runs this through xvfb-run),
// driven by its automation script: the player picks a disc image and a BIOS
// file, creates a blank memory card, binds a key and presses Play; the game
// program then starts its session with exactly those choices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "guest_rom.h"
#include "install_tree.h"
#include "regional_tree.h"

namespace fs = std::filesystem;
using namespace host_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// Controls of the launcher screen at 1100 x 880: PLAY at the bottom right
// (129 pixels from the right edge, 61 from the bottom); the first card's
// "New" button under the controller panel. The set-up wizard opens first
// (the program has no BIOS of its own): its BIOS and disc buttons and
// "Continue to launcher".
const char* kSize = "size:1100x880";
const char* kPlay = "click:971,819";
const char* kNewCard1 = "click:656,672";
const char* kWizardBios = "click:481,303";
const char* kWizardDisc = "click:721,565";
const char* kWizardDone = "click:363,740";

}  // namespace

// A fresh install: the set-up wizard takes a BIOS file and a disc image
// made here; then the player creates a blank memory card, binds a key and
// presses PLAY; the game program starts its session with exactly those
// choices.
TEST(LauncherWindow, ScriptPicksDiscBiosCardAndKeyThenPlays) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    t.disc();
    const fs::path disc = t.work / "my discs" / "mydisc.iso";
    write_bytes(disc, game_iso());
    const fs::path bios = t.work / "roms" / "my_own_bios.bin";
    write_bytes(bios, rom_from_exe(WINDOW_GUEST_EXE));
    const fs::path card = t.work / "cards" / "slot1.mcd";
    fs::create_directories(card.parent_path());
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
    t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = 0\n");

    // The dialogs answer in turn: the BIOS, the disc, the new card.
    const std::string answers = bios.string() + "\n" + disc.string() + "\n" + card.string();
    const std::string script = std::string("wait:3;") + kSize + ";wait:5;" + kWizardBios + ";wait:5;" + kWizardDisc + ";wait:5;" +
                               kWizardDone + ";wait:5;" + kNewCard1 +
                               ";wait:2;capbtn:6;key:k;wait:2;" + kPlay + ";wait:5";
    const RunResult r = t.run({"--launcher"},
                              {"ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1", "WINDOW_TEST_QUIT_FRAME=20",
                               "SDL_AUDIODRIVER=dummy", "RECOMP_UI_PICKER_ANSWER=" + answers},
                              true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("[dbg] script: "));
    // The launcher answered Play with the player's choices...
    EXPECT_THAT(r.output, HasSubstr("kestrune: launcher play disc=" + disc.string() + " bios=" + bios.string() +
                                    " card1=" + card.string()));
    // ...and the session started with them.
    EXPECT_THAT(r.output, HasSubstr("kestrune runtime: loading BIOS from " + bios.string()));
    EXPECT_THAT(r.output, HasSubstr(disc.string()));

    // The blank card exists and is whole; the binding and the path files are
    // in the program's folder, none in the working folder.
    std::error_code ec;
    EXPECT_EQ(fs::file_size(card, ec), 131072u);
    EXPECT_THAT(read_text(t.dir / "keybinds.ini"), HasSubstr("cross     = K\n"));
    EXPECT_EQ(read_text(t.dir / "bios.cfg"), bios.string() + "\n");
    EXPECT_EQ(read_text(t.dir / "disc.cfg"), disc.string() + "\n");
    EXPECT_FALSE(fs::exists(t.work / "disc.cfg"));
    EXPECT_FALSE(fs::exists(t.work / "bios.cfg"));
    const std::string settings = read_text(t.dir / "settings.toml");
    EXPECT_THAT(settings, HasSubstr(card.string()));
    EXPECT_THAT(settings, HasSubstr(bios.string()));
}

TEST(LauncherWindow, ClosingWithoutPlayEndsTheProgram) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    t.disc();
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
    const fs::path shot = t.work / "launcher.png";
    const RunResult r =
        t.run({"--launcher"}, {"ZOV_SCRIPT=view:settings;shot:" + shot.string(), "ZOV_TEST_HIDDEN=1"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("[dbg] shot -> " + shot.string()));
    EXPECT_THAT(r.output, HasSubstr("kestrune: launcher closed; exiting."));
    EXPECT_TRUE(fs::exists(t.dir / "launcher-window.ini"));
    EXPECT_TRUE(fs::exists(t.dir / "keybinds.ini"));
}

TEST(LauncherWindow, DiscCheckProbeVerifiesAsTheLauncherWould) {
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    t.disc();
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
    const fs::path other = t.work / "other.iso";
    write_bytes(other, game_iso("SLUS_999.99"));
    RunResult r = t.run({"--launcher-disc-check", "--disc", (t.dir / "disc/game.iso").string()});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("launcher-disc-check expected=SLES-12345 serial=SLES-12345 verdict=1 iso=1 handoff=0"));
    r = t.run({"--launcher-disc-check", "--disc", other.string()});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("verdict=3"));
}

// A disc that belongs to another regional program, chosen for the
// launcher, hands the session over to that program with the disc.
TEST(LauncherWindow, AnotherRegionalProgramsDiscHandsTheSessionOver) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    RegionalTree t(LAUNCHER_WINDOW_PROGRAM);
    t.file("eu1/game.toml", game_toml("", "", t.serial1));
    t.file("eu1/settings.toml", "[disc]\npath = \"" + t.disc2.string() + "\"\n");
    const std::string script = "wait:3";
    const RunResult r = t.run({"--launcher"}, {"ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1"}, true);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("kestrune: launcher play")));
    ASSERT_TRUE(wait_for_file(t.dir / "eu2" / "args.txt")) << r.output;
    EXPECT_EQ(read_text(t.dir / "eu2" / "args.txt"), "--disc\n" + t.disc2.string() + "\n--launcher\n");
    EXPECT_THAT(read_text(t.dir / "europe-selection.toml"), HasSubstr(t.serial2));
}

// Game mode with a remembered disc that is gone: the launcher opens first.
TEST(LauncherWindow, GameModeOpensTheLauncherWhenTheRememberedDiscIsGone) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    t.file("game.toml", game_toml());
    t.file("settings.toml", "[disc]\npath = \"gone/game.iso\"\n");
    const RunResult r = t.run({}, {"ZOV_SCRIPT=wait:1", "ZOV_TEST_HIDDEN=1", "PSX_GAME_MODE=1", "PSX_NO_LAUNCHER"}, true);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output,
                HasSubstr("kestrune: game mode (PSX_GAME_MODE): fullscreen, launcher first (no disc set up yet)"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: launcher closed; exiting."));
}

// The launcher shows the game's languages by position; closing it keeps the
// chosen one and drops the keys the launcher no longer owns.
TEST(LauncherWindow, LanguageRoundTripsThroughTheLauncher) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    t.file("game.toml", game_toml("", "[localization]\nlanguages = [{code = \"en\", label = \"English\"}, "
                                      "{code = \"fr\", label = \"Fran\u00e7ais\"}, {code = \"de\"}]\n"));
    t.file("settings.toml", "[localization]\nlanguage = \"de\"\n[video]\nauto_skip_fmv = true\n");
    const RunResult r = t.run({"--launcher"}, {"ZOV_SCRIPT=wait:1", "ZOV_TEST_HIDDEN=1"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string settings = read_text(t.dir / "settings.toml");
    EXPECT_THAT(settings, HasSubstr("language = \"de\""));
    EXPECT_THAT(settings, Not(HasSubstr("auto_skip_fmv")));
}

// Closing the launcher writes its multitap-analog choice into game.toml,
// unless the controller lock forced it off (then only the settings say off).
TEST(LauncherWindow, MultitapAnalogChoiceGoesIntoGameTomlUnlessTheLockForcedItOff) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    struct Case {
        const char* game_extra;
        const char* settings;
        bool in_game_toml;
        const char* settings_line;
    };
    const Case cases[] = {
        {"", "", true, "multitap_analog = true"},
        {"[controller]\nlock_mode = true\n", "[controller]\np1_mode = \"digital\"\n", false,
         "multitap_analog = false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game_extra);
        InstallTree t(LAUNCHER_WINDOW_PROGRAM);
        t.file("game.toml", game_toml("", c.game_extra));
        t.file("settings.toml", c.settings);
        const RunResult r = t.run({"--launcher"}, {"ZOV_SCRIPT=wait:1", "ZOV_TEST_HIDDEN=1"}, true);
        ASSERT_EQ(r.code, 0) << r.output;
        const std::string game = read_text(t.dir / "game.toml");
        EXPECT_EQ(game.find("multitap_analog") != std::string::npos, c.in_game_toml) << game;
        EXPECT_THAT(game, HasSubstr("[recompiler]")) << "the rest of game.toml stays";
        EXPECT_THAT(read_text(t.dir / "settings.toml"), HasSubstr(c.settings_line));
    }
}

// Closing the launcher saves its choices into the player's own settings
// file: comments and keys this program does not know stay; a file that could
// not be read is left as it is.
TEST(LauncherWindow, ClosingKeepsWhatThePlayerWroteInTheSettings) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    t.file("game.toml", game_toml());
    const std::string mine = "# tuned by hand\n[video]\nwindow_width = 640 # small screen\nmy_shader_pack = \"crt\"\n";
    t.file("settings.toml", mine);
    RunResult r = t.run({"--launcher"}, {"ZOV_SCRIPT=wait:1", "ZOV_TEST_HIDDEN=1"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string settings = read_text(t.dir / "settings.toml");
    EXPECT_EQ(settings.rfind("# tuned by hand\n[video]\nwindow_width = ", 0), 0u) << settings;
    EXPECT_THAT(settings, HasSubstr(" # small screen\nmy_shader_pack = \"crt\"\n"));
    EXPECT_THAT(settings, HasSubstr("[controller]"));

    fs::remove(t.dir / "settings.toml");
    ASSERT_EQ(::mkfifo((t.dir / "settings.toml").c_str(), 0600), 0);
    r = t.run({"--launcher"}, {"ZOV_SCRIPT=wait:1", "ZOV_TEST_HIDDEN=1"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(fs::is_fifo(t.dir / "settings.toml"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: settings not saved: " + (t.dir / "settings.toml").string() +
                                    " could not be read ("));
}
