// The real launcher window under Xvfb (CTest runs this through xvfb-run),
// driven by its automation script: the player picks a disc image and a BIOS
// file, creates a blank memory card, binds a key and presses Play; the game
// program then starts its session with exactly those choices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <stb/stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <thread>

#include "guest_rom.h"
#include "install_tree.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "psx_checksum.h"
#include "regional_tree.h"
#include "tests/support/x11_windows.h"
#include "tests/support/x_keys.h"
#include "tests/support/display.h"
#include "tests/support/patience.h"
#include "tests/support/run_process.h"

namespace fs = std::filesystem;
using namespace host_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Controls of the launcher screen at 1100 x 880: PLAY at the bottom right
// (129 pixels from the right edge, 61 from the bottom); the first card's
// "New" button under the controller panel. The set-up wizard opens first
// (the program has no BIOS of its own): its BIOS and disc buttons and
// "Continue to launcher".
const char* kSize = "size:1100x880";
const char* kPlay = "click:971,819";
const char* kNewCard1 = "click:656,672";
const char* kWizardBios = "click:481,348";
const char* kWizardDisc = "click:721,556";
const char* kWizardDone = "click:363,731";
// The game panel's disc selection (with a two-disc set) and its second
// entry, the settings page's language button; at 1100 x 1700 the controller
// view's "Shortcut mode" combo with its "Toggle" entry, and PLAY there.
const char* kDiscCombo = "click:224,455";
const char* kDiscTwo = "click:224,531";
const char* kLanguage = "click:962,288";
const char* kTallSize = "size:1100x1700";
const char* kShortcutMode = "click:372,917";
const char* kShortcutToggle = "click:300,993";
const char* kTallPlay = "click:971,1639";
// The settings page's volume "-".
const char* kVolumeDown = "click:904,198";

// The game's disc set up, and the player's own BIOS named in the settings
// (this program has none of its own): the launcher opens on its dashboard.
void set_up_with_own_bios(const InstallTree& t) {
    t.disc();
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
    write_bytes(t.dir / "bios" / "my_bios.bin", rom_from_exe(WINDOW_GUEST_EXE));
    t.file("settings.toml", "[bios]\npath = \"bios/my_bios.bin\"\n");
}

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
    t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"software\"\n");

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

// A read-only install (the player is not the owner, or the folder is
// locked): the launcher says at once that nothing chosen in it is kept, and
// PLAY starts the game with the choices, saying on screen that they hold for
// this session only. The files stay as they were.
TEST(LauncherWindow, AReadOnlyInstallSaysThatTheLaunchersChoicesAreNotKept) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    set_up_with_own_bios(t);
    const std::string settings = read_text(t.dir / "settings.toml");
    const fs::path writable = t.root.path / "mine", texts = writable / "texts.txt";
    std::vector<std::string> args = read_only_install(t, writable);
    args.push_back("--launcher");
    const RunResult r = run_program(
        args, t.work,
        {"ZOV_SCRIPT=wait:3;" + std::string(kSize) + ";wait:3;texts:" + texts.string() + ";" + kPlay + ";wait:5",
         "ZOV_TEST_HIDDEN=1", "WINDOW_TEST_QUIT_FRAME=20", "SDL_AUDIODRIVER=dummy", "XDG_STATE_HOME=" + writable.string(),
         "HOME=" + writable.string()},
        true);
    writable_again(t);
    EXPECT_EQ(r.code, 0) << r.output;
    const std::string notice =
        "Nothing chosen here is kept: the program's folder cannot be written (Permission denied). Folder: " + t.dir.string();
    EXPECT_THAT(read_text(texts), HasSubstr(notice)) << read_text(texts);
    EXPECT_THAT(r.output, HasSubstr("kestrune: launcher play"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: on screen: The launcher's choices cannot be saved (temporary write "
                                    "failed: Permission denied); they hold for this session only. File: " +
                                    (t.dir / "settings.toml").string() + "\n"))
        << r.output;
    EXPECT_EQ(read_text(t.dir / "settings.toml"), settings);
}

// Every file a PLAY from the launcher writes (its own first run names them:
// the path files, the window size, the settings, the bindings, the cards,
// the log and reports) that the player then makes read-only (mode 0444) in
// their writable install is kept, bytes and mode, by the next PLAY, as the
// cards are; a refusal is said with the file's mode. The files the program
// rewrites at every PLAY (the path files, launcher-window.ini) are said by
// name.
TEST(LauncherWindow, EveryFileAPlayWritesIsKeptWhenThePlayerMadeItReadOnly) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    set_up_with_own_bios(t);
    const std::vector<std::string> env = {
        "ZOV_SCRIPT=wait:3;" + std::string(kSize) + ";wait:3;" + kPlay + ";wait:5", "ZOV_TEST_HIDDEN=1",
        "WINDOW_TEST_QUIT_FRAME=20", "SDL_AUDIODRIVER=dummy"};
    struct Seen {
        std::string bytes;
        fs::file_time_type time;
    };
    auto files = [&] {
        std::map<fs::path, Seen> out;
        for (const auto& e : fs::recursive_directory_iterator(t.dir))
            if (e.is_regular_file() && e.path() != t.program)
                out[e.path()] = {read_text(e.path()), fs::last_write_time(e.path())};
        return out;
    };
    const std::map<fs::path, Seen> before = files();
    RunResult r = t.run({"--launcher"}, env, true);
    ASSERT_EQ(r.code, 0) << r.output;
    ASSERT_THAT(r.output, HasSubstr("kestrune: launcher play"));
    // What the first PLAY wrote: the files it made and those it changed.
    std::map<fs::path, Seen> written;
    for (const auto& [path, seen] : files()) {
        const auto it = before.find(path);
        if (it == before.end() || it->second.bytes != seen.bytes || it->second.time != seen.time) written[path] = seen;
    }
    for (const char* name : {"bios.cfg", "launcher-window.ini", "settings.toml", "keybinds.ini"})
        EXPECT_TRUE(written.count(t.dir / name)) << name << " was not written by the first PLAY";
    for (const auto& [path, seen] : written)
        fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                        fs::perm_options::replace);
    r = t.run({"--launcher"}, env, true);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: launcher play"));
    for (const auto& [path, seen] : written) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(read_text(path), seen.bytes);
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0444));
        EXPECT_TRUE(psx::atomic_temporaries_of(path).empty());
    }
    for (const char* name : {"bios.cfg", "disc.cfg", "launcher-window.ini"})
        EXPECT_THAT(r.output, HasSubstr("kestrune: " + (t.dir / name).string() +
                                        " is not replaced: the file is read-only (mode 0444); it is kept as it is\n"))
            << r.output;
    for (const auto& [path, seen] : written)
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

// A file the launcher's close writes (after its window is gone) that the
// player made read-only in a writable install: the window says so as it
// opens, whole, with the file; the close still says it on the terminal, and
// the file is kept, bytes and mode.
TEST(LauncherWindow, AFileItsCloseCannotWriteIsToldInTheWindowAsItOpens) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const struct {
        const char* file;
        const char* what;
        const char* text;  // the file as the player left it ("" : as the set-up wrote it)
        const char* closing;  // the close's own line
    } cases[] = {
        {"launcher-window.ini", "The launcher window's size", "logical_width=1100\nlogical_height=880\n",
         " is not replaced: the file is read-only (mode 0444); it is kept as it is"},
        {"settings.toml", "The launcher's choices", "", "The launcher's choices cannot be saved"},
        {"bios.cfg", "The launcher's BIOS choice", "bios/my_bios.bin\n",
         "kestrune: The launcher's BIOS choice cannot be saved (atomic replace failed: the file is read-only (mode "
         "0444)); it is not kept. File: "},
        {"disc.cfg", "The launcher's disc choice", "disc/game.iso\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        InstallTree t(LAUNCHER_WINDOW_PROGRAM);
        set_up_with_own_bios(t);
        const fs::path file = t.dir / c.file, texts = t.work / "texts.txt";
        if (*c.text) t.file(c.file, c.text);
        const std::string bytes = read_text(file);
        fs::permissions(file, fs::perms(0444), fs::perm_options::replace);
        // Closed by the end of its script, without PLAY.
        const RunResult r = t.run({"--launcher"},
                                  {"ZOV_SCRIPT=wait:3;" + std::string(kSize) + ";wait:3;texts:" + texts.string() + ";wait:2",
                                   "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy"},
                                  true);
        EXPECT_EQ(r.code, 0) << r.output;
        const std::string notice = std::string(c.what) +
                                   " cannot be kept for the next start (atomic replace failed: the file is read-only "
                                   "(mode 0444)). File: " + file.string();
        EXPECT_THAT(read_text(texts), HasSubstr(notice)) << read_text(texts);
        EXPECT_THAT(r.output, HasSubstr("[launcher] " + notice + "\n"));
        EXPECT_THAT(r.output, HasSubstr("kestrune: launcher closed; exiting."));
        if (*c.closing) EXPECT_THAT(r.output, HasSubstr(c.closing)) << r.output;
        EXPECT_EQ(read_text(file), bytes);
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0444));
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    }
}

// A first start in a read-only install with a retail image beside the
// program: the launcher uses it, and its window says, with the file, that
// bios.cfg cannot remember it.
TEST(LauncherWindow, AnAdoptedBiosThatCannotBeRememberedIsToldInTheWindow) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    t.disc();
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
    const fs::path retail = t.dir / "bios" / "SCPH1001.BIN";
    write_bytes(retail, rom_from_exe(WINDOW_GUEST_EXE));
    const fs::path writable = t.root.path / "mine", texts = writable / "texts.txt";
    std::vector<std::string> args = read_only_install(t, writable);
    args.push_back("--launcher");
    const RunResult r = run_program(
        args, t.work,
        {"ZOV_SCRIPT=wait:3;" + std::string(kSize) + ";wait:3;texts:" + texts.string() + ";wait:2", "ZOV_TEST_HIDDEN=1",
         "SDL_AUDIODRIVER=dummy", "XDG_STATE_HOME=" + writable.string(), "HOME=" + writable.string()},
        true);
    writable_again(t);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: setup adopted retail BIOS " + retail.string()));
    const std::string notice = "The retail BIOS found beside the program is used, but it cannot be remembered "
                               "(temporary write failed: Permission denied); the next start looks for it again. File: " +
                               (t.dir / "bios.cfg").string();
    EXPECT_THAT(read_text(texts), HasSubstr(notice)) << read_text(texts);
    EXPECT_THAT(r.output, HasSubstr("[launcher] " + notice + "\n"));
    EXPECT_FALSE(fs::exists(t.dir / "bios.cfg"));
    // The folder's own notice stands for the files in it that its close
    // cannot write.
    EXPECT_THAT(r.output, HasSubstr("[launcher] Nothing chosen here is kept: the program's folder cannot be written"));
    EXPECT_THAT(r.output, Not(HasSubstr("[launcher] The launcher's")));
    // Closed, with no window left: the terminal and the log say it.
    EXPECT_THAT(r.output, HasSubstr("kestrune: The launcher's BIOS choice cannot be saved (temporary write failed: "
                                    "Permission denied); it is not kept. File: " + (t.dir / "bios.cfg").string() + "\n"));
}

// A display, but no OpenGL context of the version the launcher needs: the
// player is told in a message box and on the terminal, and the game does not
// start by itself.
TEST(LauncherWindow, ALauncherThatCannotOpenSaysSoAndStartsNothing) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    set_up_with_own_bios(t);
    const RunResult r = t.run({"--launcher"}, {"MESA_GL_VERSION_OVERRIDE=2.1", "ZOV_SCRIPT=wait:2", "ZOV_TEST_HIDDEN=1",
                                               "WINDOW_TEST_QUIT_FRAME=20", "SDL_AUDIODRIVER=dummy"},
                              true);
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("[launcher] SDL_GL_CreateContext failed"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: message box \"Launcher could not open\" answered by the dialog stub"));
    EXPECT_THAT(r.output, HasSubstr("The launcher window could not be opened, so the game was not started."));
    EXPECT_THAT(r.output, Not(HasSubstr("loading BIOS")));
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
    // Every refusal says why, in the launcher's words, and names the disc.
    EXPECT_THAT(r.output, HasSubstr("launcher-disc-check refused: This disc is SLUS-99999; Marrowgate needs its disc "
                                    "SLES-12345. (" + other.string() + ")\n"))
        << r.output;
    // With the game's checksum configured, the right serial alone is not
    // enough: a copy with one other byte changed is a bad dump (verdict 2),
    // the exact image still verifies.
    const std::vector<uint8_t> good = game_iso();
    std::vector<uint8_t> damaged = good;
    damaged[damaged.size() - 100] ^= 0xFF;
    const fs::path bad_dump = t.work / "bad_dump.iso";
    write_bytes(bad_dump, damaged);
    char crc_key[40];
    std::snprintf(crc_key, sizeof crc_key, "disc_crc = \"0x%08X\"\n", crc32_compute(good.data(), good.size()));
    t.file("game.toml", game_toml(std::string("discs = [\"disc/game.iso\"]\n") + crc_key));
    r = t.run({"--launcher-disc-check", "--disc", bad_dump.string()});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("serial=SLES-12345 verdict=2 iso=1 handoff=0 crc_required=1")) << r.output;
    char crcs[96];
    std::snprintf(crcs, sizeof crcs, "its CRC-32 is %08X where the game's disc has %08X",
                  crc32_compute(damaged.data(), damaged.size()), crc32_compute(good.data(), good.size()));
    EXPECT_THAT(r.output, HasSubstr(std::string("launcher-disc-check refused: This image is Marrowgate's disc, but not "
                                                "the copy the game is made for: ") + crcs))
        << r.output;
    r = t.run({"--launcher-disc-check", "--disc", (t.dir / "disc/game.iso").string()});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("serial=SLES-12345 verdict=1 iso=1 handoff=0 crc_required=1")) << r.output;
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
    // A cue sheet whose track file is missing: no serial at all (not the
    // game's own standing in), refused.
    const fs::path cue = t.work / "broken" / "game.cue";
    write_text(cue, "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    r = t.run({"--launcher-disc-check", "--disc", cue.string()});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("launcher-disc-check expected=SLES-12345 serial= verdict=3 iso=0")) << r.output;
    EXPECT_THAT(r.output, HasSubstr("launcher-disc-check refused: ")) << r.output;
}

// A disc the regional catalog gives to none of its programs is refused
// with the catalog's reason, by the disc check and in the launcher's panel.
TEST(LauncherWindow, ADiscTheRegionalCatalogDoesNotListIsRefusedWithItsReason) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    RegionalTree t(LAUNCHER_WINDOW_PROGRAM);
    t.file("eu1/game.toml", game_toml("", "", t.serial1));
    const fs::path stranger = t.root.path / "discs" / "stranger.iso";
    write_bytes(stranger, game_iso("SLES_333.33", 0x23));
    const std::string why = "This disc is none of the releases the regional catalog " +
                            (t.dir / "regional-launch.toml").string() + " lists";
    RunResult r = t.run({"--launcher-disc-check", stranger.string()});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr(" verdict=3 ")) << r.output;
    EXPECT_THAT(r.output, HasSubstr("launcher-disc-check refused: " + why)) << r.output;
    t.file("eu1/settings.toml", "[disc]\npath = \"" + stranger.string() + "\"\n");
    const fs::path texts = t.work / "texts.txt";
    r = t.run({"--launcher"}, {"ZOV_SCRIPT=wait:3;texts:" + texts.string() + ";wait:2", "ZOV_TEST_HIDDEN=1"}, true);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(read_text(texts), HasSubstr(why)) << read_text(texts);
    EXPECT_THAT(read_text(texts), Not(HasSubstr("No game could be read"))) << read_text(texts);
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

// Closing the launcher writes its multitap-analog choice into game.toml when
// the file does not already hold it (a player's earlier choice in the
// settings, say), unless the controller lock forced it off. A choice the file
// already holds leaves it untouched: the shipped game.toml is not rewritten
// at every close. The settings, where the switch has no effect (no multitap
// is emulated), keep it only where the player wrote it, and then say off
// when the lock forced it off.
TEST(LauncherWindow, MultitapAnalogChoiceGoesIntoGameTomlUnlessTheLockForcedItOff) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    struct Case {
        const char* game_extra;
        const char* settings;
        const char* in_game_toml;   // null: the file stays as it was
        const char* settings_line;  // null: the settings do not hold the key
    };
    const Case cases[] = {
        {"", "", nullptr, nullptr},
        {"", "[controller]\nmultitap_analog = false\n", "[controller]\nmultitap_analog = false\n",
         "multitap_analog = false"},
        {"[controller]\nmultitap_analog = false\n", "", nullptr, nullptr},
        {"[controller]\nlock_mode = true\n", "[controller]\np1_mode = \"digital\"\n", nullptr, nullptr},
        {"[controller]\nlock_mode = true\n", "[controller]\np1_mode = \"digital\"\nmultitap_analog = true\n", nullptr,
         "multitap_analog = false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.game_extra) + " / " + c.settings);
        InstallTree t(LAUNCHER_WINDOW_PROGRAM);
        const std::string shipped = game_toml("", c.game_extra);
        t.file("game.toml", shipped);
        t.file("settings.toml", c.settings);
        const auto written = fs::last_write_time(t.dir / "game.toml");
        // (A later write would show on the file's clock.)
        psx_test::pause_for(std::chrono::milliseconds(20));
        const RunResult r = t.run({"--launcher"}, {"ZOV_SCRIPT=wait:1", "ZOV_TEST_HIDDEN=1"}, true);
        ASSERT_EQ(r.code, 0) << r.output;
        const std::string game = read_text(t.dir / "game.toml");
        if (c.in_game_toml) {
            EXPECT_THAT(game, HasSubstr(c.in_game_toml)) << game;
            EXPECT_THAT(game, HasSubstr("[recompiler]")) << "the rest of game.toml stays";
        } else {
            EXPECT_EQ(game, shipped);
            EXPECT_EQ(fs::last_write_time(t.dir / "game.toml"), written) << "not written again";
        }
        const std::string settings = read_text(t.dir / "settings.toml");
        if (c.settings_line)
            EXPECT_THAT(settings, HasSubstr(c.settings_line));
        else
            EXPECT_THAT(settings, Not(HasSubstr("multitap_analog"))) << settings;
    }
}

namespace {

std::string two_disc_game(InstallTree& t) {
    for (const char* n : {"Game (Disc 1).iso", "Game (Disc 2).iso"}) write_bytes(t.dir / "disc" / n, game_iso());
    return "discs = [\"disc/Game (Disc 1).iso\", \"disc/Game (Disc 2).iso\"]\n";
}

}  // namespace

// First start with a retail image beside the program: the launcher takes it
// up (and remembers it in bios.cfg); the player picks the second disc of the
// set, and Play starts that disc and keeps the choice in settings.toml.
TEST(LauncherWindow, FirstStartAdoptsTheBiosBesideItAndPlaysTheChosenDisc) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    t.file("game.toml", game_toml(two_disc_game(t)));
    const fs::path retail = t.dir / "bios" / "SCPH1001.BIN";
    write_bytes(retail, rom_from_exe(WINDOW_GUEST_EXE));
    const std::string script = std::string("wait:3;") + kSize + ";wait:5;" + kDiscCombo + ";wait:3;" + kDiscTwo +
                               ";wait:3;" + kPlay + ";wait:5";
    const RunResult r = t.run({"--launcher"}, {"ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1", "WINDOW_TEST_QUIT_FRAME=20",
                                               "SDL_AUDIODRIVER=dummy"},
                              true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: setup adopted retail BIOS " + retail.string()));
    EXPECT_EQ(read_text(t.dir / "bios.cfg"), "bios/SCPH1001.BIN\n");
    const fs::path second = t.dir / "disc" / "Game (Disc 2).iso";
    EXPECT_THAT(r.output, HasSubstr("kestrune: launcher play disc=" + second.string() + " bios=" + retail.string()));
    EXPECT_THAT(r.output, HasSubstr("kestrune runtime: loading BIOS from " + retail.string()));
    const std::string settings = read_text(t.dir / "settings.toml");
    EXPECT_THAT(settings, HasSubstr("[disc]\npath = \"disc/Game (Disc 2).iso\"\nselected = 2\n")) << settings;
}

// What the player chose is kept when the window is closed without PLAY: the
// disc picked on the dashboard, a mod feature switched on and its option;
// the next start shows them and PLAY starts with them.
TEST(LauncherWindow, ClosingKeepsTheChosenDiscAndModsForTheNextStart) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    t.disc();
    const fs::path other = t.work / "my discs" / "other.iso";
    write_bytes(other, game_iso());
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
    write_bytes(t.dir / "bios" / "my_bios.bin", rom_from_exe(WINDOW_GUEST_EXE));
    t.file("settings.toml", "[bios]\npath = \"bios/my_bios.bin\"\n");
    fs::create_directories(t.dir / "mods");
    fs::copy(fs::path(SHIPPED_PROGRAM_PAL).parent_path() / "mods" / "bundled", t.dir / "mods" / "bundled",
             fs::copy_options::recursive);
    // The dashboard's "Browse For Disc" (the picker answers with the other
    // disc); the mods page with CD Speed searched and shown, its switch, its "Sectors
    // per frame" set to 9; then the window is closed.
    const std::string script = std::string("wait:3;") + kSize + ";wait:5;click:224,621;wait:5;view:mods;wait:3;" +
                               "click:470,190;wait:2;text:CD Speed;wait:3;click:200,306;wait:3;click:65,306;wait:3;click:700,502;wait:2;" +
                               "key:ctrl+a;wait:2;text:9;wait:2;key:return;wait:3;quit";
    RunResult r = t.run({"--launcher"}, {"ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy",
                                         "RECOMP_UI_PICKER_ANSWER=" + other.string()},
                        true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: launcher closed; exiting."));
    EXPECT_THAT(r.output, Not(HasSubstr("kestrune: launcher play")));
    EXPECT_THAT(read_text(t.dir / "settings.toml"), HasSubstr("[disc]\npath = \"" + other.string() + "\"\n"));
    EXPECT_EQ(read_text(t.dir / "disc.cfg"), other.string() + "\n");
    const std::string state = read_text(t.dir / "mods" / "state.toml");
    EXPECT_THAT(state, HasSubstr("package_id = \"psx.enhancement.cd-speed\"\nid = \"cd-speed\"\nenabled = true\n")) << state;
    EXPECT_THAT(state, HasSubstr("\"instant_budget\" = \"9\"")) << state;

    // The next start: PLAY right away plays the kept disc with the kept mod.
    r = t.run({"--launcher"}, {std::string("ZOV_SCRIPT=wait:3;") + kSize + ";wait:5;" + kPlay + ";wait:5",
                               "ZOV_TEST_HIDDEN=1", "WINDOW_TEST_QUIT_FRAME=20", "SDL_AUDIODRIVER=dummy"},
              true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: launcher play disc=" + other.string() + " "));
    EXPECT_THAT(read_text(t.dir / "mods" / "state.toml"), HasSubstr("\"instant_budget\" = \"9\""));
}

// Closing the launcher writes back every value it holds: the pipeline
// switches, frame interpolation (mod-owned here, so off), the shortcut pad
// codes (an invalid one as its default) and the aspect; an aspect the
// launcher has no choice for stays as it was.
TEST(LauncherWindow, ClosingWritesBackTheLaunchersValues) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
    t.disc();
    write_bytes(t.dir / "bios" / "my_bios.bin", rom_from_exe(WINDOW_GUEST_EXE));
    t.file("settings.toml", "[bios]\npath = \"bios/my_bios.bin\"\n[video]\naspect_ratio = \"16:10\"\n"
                            "render_thread = true\n[hotkeys]\nrewind_pad = 1003\nsave_state_menu_pad = 50\n");
    const RunResult r = t.run({"--launcher"}, {"ZOV_SCRIPT=wait:2", "ZOV_TEST_HIDDEN=1"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string settings = read_text(t.dir / "settings.toml");
    for (const char* line : {"aspect_ratio *= \"16:10\"", "frame_interpolation *= false",
                             "frame_interpolation_fps *= 0", "render_thread *= true", "present_thread *= false",
                             "frame_generation *= false", "rewind_pad *= 1003", "save_state_menu_pad *= 2040",
                             "fast_forward_pad *= 1528", "fast_forward_toggle_pad *= 0", "fast_forward_mode *= \"hold\""})
        EXPECT_THAT(settings, ::testing::ContainsRegex(line)) << settings;
}

// The shortcut mode and the language chosen in the launcher are saved, and
// the session that starts uses them: the fast-forward key toggles, and the
// chosen language's translation tables are loaded for it.
TEST(LauncherWindow, ShortcutModeAndLanguageChosenInTheLauncherApplyToTheSession) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n",
                                  "[localization]\nlanguages = [{code = \"en\", label = \"English\"}, "
                                  "{code = \"de\", label = \"Deutsch\"}]\n"));
    t.disc();
    write_bytes(t.dir / "bios" / "my_bios.bin", rom_from_exe(WINDOW_GUEST_EXE));
    t.file("settings.toml", "[bios]\npath = \"bios/my_bios.bin\"\n");
    t.file("translations/t.toml", "[[entry]]\nsrc_hex = \"41424344\"\nde = \"Hallo\"\n"
                                  "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"4142\"\nde = \"Ja\"\n");
    const fs::path timing = t.root.path / "timing.json";
    const std::string script = std::string("wait:3;") + kSize + ";wait:5;view:settings;wait:3;" + kLanguage +
                               ";wait:3;" + kTallSize + ";view:controller;wait:5;" + kShortcutMode + ";wait:3;" +
                               kShortcutToggle + ";wait:3;" + kTallPlay + ";wait:5";
    const RunResult r = t.run({"--launcher"}, {"ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1", "WINDOW_TEST_QUIT_FRAME=20",
                                               "WINDOW_TEST_TIMING=" + timing.string(), "SDL_AUDIODRIVER=dummy"},
                              true);
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string settings = read_text(t.dir / "settings.toml");
    EXPECT_THAT(settings, HasSubstr("fast_forward_mode = \"toggle\"")) << settings;
    EXPECT_THAT(settings, HasSubstr("language = \"de\"")) << settings;
    // Tables in English at start-up, then in the chosen language for play.
    EXPECT_THAT(r.output, HasSubstr("kestrune: launcher play"));
    EXPECT_THAT(r.output, HasSubstr("from 1 file(s) in " + (t.dir / "translations").string() + " (lang=en apply=off)"));
    EXPECT_THAT(r.output, HasSubstr("loaded 1 entries + 1 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s) in " +
                                    (t.dir / "translations").string() + " (lang=de apply=on)"));
    EXPECT_THAT(read_text(timing), HasSubstr("\"fast_forward_toggle_mode\":1"));
}

namespace {

// Copies what the build lays out beside the shipped programs.
void copy_shipped(const fs::path& to, bool pictures, bool configuration) {
    const fs::path built = fs::path(SHIPPED_PROGRAM_PAL).parent_path();
    if (pictures) {
        fs::create_directories(to / "assets");
        fs::copy(built / "assets" / "img", to / "assets" / "img", fs::copy_options::recursive);
    }
    if (configuration) {
        fs::copy_file(built / "game.toml", to / "game.toml");
        fs::create_directories(to / "mods");
        fs::copy(built / "mods" / "bundled", to / "mods" / "bundled", fs::copy_options::recursive);
    }
}

struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    explicit Shot(const fs::path& png) {
        int n = 0;
        if (uint8_t* px = stbi_load(png.string().c_str(), &w, &h, &n, 3)) {
            rgb.assign(px, px + size_t(w) * size_t(h) * 3);
            stbi_image_free(px);
        }
    }
    // Pixels inside [x0, x1) x [y0, y1) that pass the test.
    template <typename Test>
    size_t count(int x0, int y0, int x1, int y1, Test test) const {
        size_t n = 0;
        for (int y = y0; y < y1 && y < h; ++y)
            for (int x = x0; x < x1 && x < w; ++x) {
                const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
                n += test(int(p[0]), int(p[1]), int(p[2])) ? 1 : 0;
            }
        return n;
    }
};

}  // namespace

// README's main command (the program, no arguments): the shipped PAL
// program, with the game configuration the build put beside it, opens its
// launcher titled with the game's name.
TEST(LauncherWindow, TheShippedProgramsLauncherIsTitledWithTheGamesName) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(SHIPPED_PROGRAM_PAL, "Marrowgate_Recompiled");
    copy_shipped(t.dir, true, true);
    psx::SpawnOptions o;
    o.working_dir = t.work.string();
    o.capture_stdout = true;
    o.merge_stderr = true;
    // No script: the window stays open, waiting for a player, until the test
    // has seen its title.
    o.extra_env = {"SDL_AUDIODRIVER=dummy", "XDG_STATE_HOME=", "RECOMP_UI_PICKER_ANSWER=cancel"};
    psx::ChildProcess child;
    std::string error;
    ASSERT_TRUE(psx::spawn_process({t.program.string()}, o, child, &error)) << error;
    bool titled = false;
    std::string early;
    psx_test::wait_until(psx_test::Progress(child.pid).output([&] { return early; }), [&] {
        psx_test::read_available(child.stdout_fd, early);
        for (const std::string& name : psx_test::window_names()) titled = titled || name == "Marrowgate - Launcher";
        return titled;
    }, std::chrono::milliseconds(50));
    ::kill(-child.pid, SIGKILL);
    const std::string output = psx_test::finish(child, early).output;
    EXPECT_TRUE(titled) << output;
    EXPECT_THAT(output, HasSubstr("kestrune: loaded game config " + (t.dir / "game.toml").string() +
                                  " (Marrowgate, SLES-09917)"));
}

// The two programs side by side, each with its own settings, memory cards
// and save states: what the player chooses in the USA program's launcher is
// kept in its own settings file and its cards lie in its own folder, while
// the European program's settings stay as they were; each program's next
// start shows its own disc again.
TEST(LauncherWindow, EachProgramKeepsItsOwnSettingsCardsAndStates) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(SHIPPED_PROGRAM_PAL, "Marrowgate_Recompiled");
    copy_shipped(t.dir, true, true);
    const fs::path built = fs::path(SHIPPED_PROGRAM_PAL).parent_path();
    for (const char* name : {"game_usa.toml", "game_options.toml"}) fs::copy_file(built / name, t.dir / name);
    const fs::path usa = t.dir / "Marrowgate_Recompiled_USA";
    install_program(SHIPPED_PROGRAM_USA, usa);
    const std::string pal_settings = "[video]\nwindow_width = 1600\n[disc]\npath = \"pal.iso\"\n";
    t.file("settings.toml", pal_settings);
    write_bytes(t.dir / "pal.iso", game_iso("SLES_099.17"));
    const fs::path disc = t.work / "usa.iso";
    write_bytes(disc, game_iso("SLUS_019.93"));
    auto run = [&](const fs::path& program, const std::string& script) {
        return run_program({program.string(), "--launcher"}, t.work,
                           {"ZOV_SCRIPT=wait:3;" + std::string(kSize) + ";wait:5;" + script + "quit", "ZOV_TEST_HIDDEN=1",
                            "SDL_AUDIODRIVER=dummy", "RECOMP_UI_PICKER_ANSWER=" + disc.string()},
                           true);
    };
    // The USA program: its disc picked on the dashboard ("Browse For Disc"),
    // then the window closed.
    RunResult r = run(usa, "click:224,627;wait:5;");
    ASSERT_EQ(r.code, 0) << r.output;
    std::string own = read_text(t.dir / "settings_usa.toml");
    EXPECT_THAT(own, HasSubstr("[disc]\npath = \"" + disc.string() + "\"\n")) << own;
    EXPECT_THAT(own, HasSubstr("card1   = \"usa/card1.mcd\"\ncard2   = \"usa/card2.mcd\"\n")) << own;
    EXPECT_TRUE(fs::is_directory(t.dir / "usa"));
    EXPECT_EQ(read_text(t.dir / "settings.toml"), pal_settings) << "the European program's settings are not touched";

    // The European program keeps its own, beside it.
    r = run(t.program, "");
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string pal = read_text(t.dir / "settings.toml");
    EXPECT_THAT(pal, ::testing::ContainsRegex("window_width *= 1600"));
    EXPECT_THAT(pal, HasSubstr("pal.iso"));
    EXPECT_THAT(pal, HasSubstr("card1   = \"card1.mcd\""));

    // The USA program's next start shows its own disc again, not the other's.
    r = run(usa, "");
    ASSERT_EQ(r.code, 0) << r.output;
    own = read_text(t.dir / "settings_usa.toml");
    EXPECT_THAT(own, HasSubstr("[disc]\npath = \"" + disc.string() + "\"\n")) << own;
    EXPECT_THAT(own, Not(HasSubstr("pal.iso")));
}

// A BIOS of the player's own named with --bios, where this build runs only
// its own: the settings page shows it is not used, with "Use ZazeRAZI";
// PLAY says "BIOS Mismatch" and plays on ZazeRAZI; the choice is kept until
// "Use ZazeRAZI" clears it.
TEST(LauncherWindow, ABiosThisBuildCannotRunIsSaidAndClearedThroughTheLauncher) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(SHIPPED_PROGRAM_USA, "Marrowgate_Recompiled_USA");
    copy_shipped(t.dir, true, true);
    const fs::path built = fs::path(SHIPPED_PROGRAM_USA).parent_path();
    fs::copy_file(built / "game_usa.toml", t.dir / "game_usa.toml");
    fs::copy(built / "bios", t.dir / "bios", fs::copy_options::recursive);
    const fs::path disc = t.work / "usa.iso", mine = t.work / "my_bios.bin";
    write_bytes(disc, game_iso("SLUS_019.93"));
    write_bytes(mine, std::vector<uint8_t>(512 * 1024, 0x5A));
    t.file("settings_usa.toml", "[disc]\npath = \"" + disc.string() + "\"\n");
    const fs::path texts = t.work / "settings.txt";
    const std::string settings_page = "wait:3;" + std::string(kSize) + ";wait:3;view:settings;wait:3;";
    // (The disc's executable is no program: the session ends at its first
    // instruction.)
    RunResult r = t.run({"--launcher", "--bios", mine.string()},
                        {"ZOV_SCRIPT=" + settings_page + "texts:" + texts.string() + ";view:dashboard;wait:3;" + kPlay +
                             ";wait:5",
                         "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy"},
                        true);
    const std::string shown = read_text(texts);
    EXPECT_THAT(shown, HasSubstr("/work/my_bios.bin\n")) << shown;
    EXPECT_THAT(shown, HasSubstr("[ Use ZazeRAZI ]")) << shown;
    EXPECT_THAT(shown, HasSubstr("Not used: this build runs its bundled ZazeRAZI only, so the game plays on ZazeRAZI"))
        << shown;
    EXPECT_THAT(r.output, HasSubstr("kestrune: launcher play disc=" + disc.string() + " bios=" + mine.string()));
    EXPECT_THAT(r.output, HasSubstr("BIOS Mismatch: That BIOS (524288 bytes, CRC32 8877A832) is not an image this build "
                                    "was compiled from."));
    EXPECT_THAT(r.output, HasSubstr("It is not used: the game plays on the bundled ZazeRAZI."));
    EXPECT_THAT(r.output, HasSubstr("kestrune: message box \"BIOS Mismatch\" answered by the dialog stub"));
    EXPECT_THAT(r.output, HasSubstr("kestrune runtime: loading BIOS from " + (t.dir / "bios" / "zazerazi.bin").string()));
    EXPECT_THAT(read_text(t.dir / "settings_usa.toml"), HasSubstr("[bios]\npath = \"" + mine.string() + "\"\n"));

    // The next start shows the kept choice; "Use ZazeRAZI" clears it.
    r = t.run({"--launcher"}, {"ZOV_SCRIPT=" + settings_page + "click:697,496;wait:3;texts:" + texts.string(),
                               "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy"},
              true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(read_text(texts), Not(HasSubstr("Use ZazeRAZI"))) << read_text(texts);
    EXPECT_THAT(read_text(t.dir / "settings_usa.toml"), Not(HasSubstr("my_bios.bin")));
}

// The video page offers VSync where the renderer follows it: under OpenGL
// the choice is there; under the software renderer, whose picture reaches
// the window without the display's vsync, it is greyed with why.
TEST(LauncherWindow, VsyncIsOfferedOnlyUnderTheRendererThatFollowsIt) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const std::string note =
        "The software renderer's picture reaches the window without the display's vsync: VSync is the OpenGL "
        "renderer's.";
    for (const char* renderer : {"software", "opengl"}) {
        SCOPED_TRACE(renderer);
        InstallTree t(SHIPPED_PROGRAM_USA, "Marrowgate_Recompiled_USA");
        copy_shipped(t.dir, true, true);
        const fs::path built = fs::path(SHIPPED_PROGRAM_USA).parent_path();
        fs::copy_file(built / "game_usa.toml", t.dir / "game_usa.toml");
        fs::copy(built / "bios", t.dir / "bios", fs::copy_options::recursive);
        t.file("settings_usa.toml", std::string("[video]\nrenderer = \"") + renderer + "\"\n");
        const fs::path texts = t.work / "settings.txt";
        const RunResult r = t.run({"--launcher"},
                                  {"ZOV_SCRIPT=wait:3;" + std::string(kSize) + ";wait:3;view:settings;wait:3;texts:" +
                                       texts.string() + ";quit",
                                   "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy"},
                                  true);
        const std::string shown = read_text(texts);
        EXPECT_THAT(shown, HasSubstr("VSync")) << shown << r.output;
        EXPECT_EQ(shown.find(note) != std::string::npos, std::string(renderer) == "software") << shown;
    }
}

// The launcher draws the pictures the build made: the brand mark, the
// controller, the memory cards and the verdict of the chosen disc (a filled
// green disc for this game's disc, a red one for another game's), where
// without them it leaves empty boxes and plain marks.
TEST(LauncherWindow, DashboardShowsTheShippedPictures) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    auto gold = [](int r, int g, int b) { return r > 150 && g > 110 && b < 110 && r - b > 80 && r > g; };
    auto light_grey = [](int r, int g, int b) {
        return r > 170 && g > 170 && b > 170 && std::max({r, g, b}) - std::min({r, g, b}) < 30;
    };
    auto green = [](int r, int g, int b) { return g > 120 && g > r + 50 && g > b + 30; };
    auto red = [](int r, int g, int b) { return r > 150 && r > g + 70 && r > b + 70; };
    auto blue = [](int r, int g, int b) { return b > 120 && b > r + 50; };
    struct Run {
        bool pictures;
        const char* boot;
        size_t pad, card, verdict_green, verdict_red, brand;
    } runs[] = {{false, "SLES_123.45", 0, 0, 0, 0, 0}, {true, "SLES_123.45", 0, 0, 0, 0, 0},
                {true, "SLUS_999.99", 0, 0, 0, 0, 0}};
    for (Run& run : runs) {
        SCOPED_TRACE(std::string(run.pictures ? "pictures " : "none ") + run.boot);
        InstallTree t(LAUNCHER_WINDOW_PROGRAM);
        if (run.pictures) copy_shipped(t.dir, true, false);
        write_bytes(t.dir / "disc" / "game.iso", game_iso(run.boot));
        t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
        write_bytes(t.dir / "bios" / "SCPH1001.BIN", rom_from_exe(WINDOW_GUEST_EXE));
        const fs::path png = t.work / "dash.png";
        const RunResult r = t.run({"--launcher"}, {"ZOV_SCRIPT=wait:3;" + std::string(kSize) + ";wait:5;shot:" +
                                                       png.string(),
                                                   "ZOV_TEST_HIDDEN=1"},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        // The start names the colour emoji renderer (its probe drew and freed
        // one emoji) and where the country flags come from.
        EXPECT_THAT(r.output, ::testing::ContainsRegex("\\[rui\\] color emoji backend: (freetype|none); flags: "));
        EXPECT_THAT(r.output, HasSubstr(std::string("; flags: ") + (run.pictures ? "bundled sheet" : "provider")));
        const Shot shot(png);
        ASSERT_EQ(shot.w, 1100) << r.output;
        run.pad = shot.count(460, 165, 1050, 275, light_grey);
        run.card = shot.count(445, 465, 1060, 710, gold);
        run.verdict_green = shot.count(40, 410, 410, 450, green);
        run.verdict_red = shot.count(40, 410, 410, 450, red);
        run.brand = shot.count(20, 25, 62, 60, blue);
    }
    const Run& none = runs[0];
    const Run& own = runs[1];
    const Run& foreign = runs[2];
    EXPECT_EQ(none.pad, 0u);
    EXPECT_EQ(none.card, 0u);
    EXPECT_EQ(none.brand, 0u);
    EXPECT_GT(own.brand, 200u) << "the brand mark beside the title";
    EXPECT_GT(own.pad, 2000u) << "the controller picture";
    EXPECT_GT(own.card, 100u) << "the memory cards' contacts";
    EXPECT_GT(own.verdict_green, none.verdict_green + 150) << "the green verdict disc beside the text";
    EXPECT_GT(foreign.verdict_red, own.verdict_red + 150) << "the red verdict disc";
}

// Closing the launcher saves its choices into the player's own settings
// file: comments and keys this program does not know stay; a file that could
// not be read is left as it is.
TEST(LauncherWindow, ClosingKeepsWhatThePlayerWroteInTheSettings) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    t.file("game.toml", game_toml());
    RunResult r;
    // Widths the size row does not step through stay as written.
    for (const char* width : {"640", "2560", "1280"}) {
        const std::string mine = std::string("# tuned by hand\n[video]\nwindow_width = ") + width +
                                 " # small screen\nmy_shader_pack = \"crt\"\n";
        t.file("settings.toml", mine);
        r = t.run({"--launcher"}, {"ZOV_SCRIPT=wait:1", "ZOV_TEST_HIDDEN=1"}, true);
        ASSERT_EQ(r.code, 0) << r.output;
        const std::string settings = read_text(t.dir / "settings.toml");
        EXPECT_EQ(settings.rfind(std::string("# tuned by hand\n[video]\nwindow_width = ") + width + " # small screen\n", 0),
                  0u)
            << settings;
        EXPECT_THAT(settings, HasSubstr(" # small screen\nmy_shader_pack = \"crt\"\n"));
        EXPECT_THAT(settings, HasSubstr("[controller]"));
    }

    // A value too long for the reader stays as the player wrote it, the
    // launcher's choices are saved around it, and a key the program retired
    // goes.
    const std::string long_url = "lobby_url = \"http://" + std::string(5000, 'u') + "\"\n";
    t.file("settings.toml", "[netplay]\n" + long_url + "[video]\nturbo_loads = true\nwindow_width = 640\n");
    r = t.run({"--launcher"}, {"ZOV_SCRIPT=wait:1", "ZOV_TEST_HIDDEN=1"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("settings.toml: [netplay] lobby_url has a value longer than 4096 characters; ignored"));
    EXPECT_THAT(r.output, Not(HasSubstr("syntax error")));
    std::string settings = read_text(t.dir / "settings.toml");
    EXPECT_EQ(settings.rfind("[netplay]\n" + long_url + "[video]\nwindow_width = 640\n", 0), 0u) << settings.substr(5000);
    EXPECT_THAT(settings, HasSubstr("[controller]"));
    EXPECT_THAT(settings, Not(HasSubstr("turbo_loads")));

    fs::remove(t.dir / "settings.toml");
    ASSERT_EQ(::mkfifo((t.dir / "settings.toml").c_str(), 0600), 0);
    r = t.run({"--launcher"}, {"ZOV_SCRIPT=wait:1", "ZOV_TEST_HIDDEN=1"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(fs::is_fifo(t.dir / "settings.toml"));
    // The warning about it went to the log; the dialog stub kept its box shut.
    EXPECT_THAT(r.output, HasSubstr("kestrune: message box \"Settings file ignored\" answered by the dialog stub"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: settings not saved: " + (t.dir / "settings.toml").string() +
                                    " could not be read ("));
}

// Under Xvfb the only OpenGL is Mesa's software rasteriser: the launcher
// recommends the software renderer and Play starts with it when nobody chose
// a renderer (the log says why; the choice is written back); a player's
// choice in settings.toml and a game configuration's renderer are kept. So
// is the default without the launcher. A FIFO the player left at a file the
// libraries read from the home (Mesa's ~/.drirc, libX11's ~/.XCompose) is
// named and kept from them: the probe, the launcher and the game's window
// open as without it, and the FIFO is never opened. An OpenGL whose driver
// never answers (its file is a FIFO no one writes) gives the software
// renderer after the probe's bound.
TEST(LauncherWindow, OnASoftwareRasteriserTheSoftwareRendererIsTheDefault) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    struct Case {
        const char* name;
        const char* settings_video;
        const char* game_extra;
        bool launcher;
        const char* backend;
        const char* why;
        const char* home_fifo = nullptr;  // a FIFO at this name in the player's home
        bool driver_hangs = false;        // the OpenGL driver's file is a FIFO
        // Other files of the player's home a library reads (planted in it),
        // what names the file the start keeps the library from (below the
        // home, or whole when absolute) and what stands there.
        void (*plant)(const fs::path& home) = nullptr;
        const char* kept_from = nullptr;
        const char* verdict = nullptr;
        bool alsa = false;  // the sound library looks for a device (SDL's ALSA driver)
    };
    static void (*const plant_fifo)(const fs::path&, const char*) = [](const fs::path& home, const char* rel) {
        fs::create_directories((home / rel).parent_path());
        ASSERT_EQ(::mkfifo((home / rel).c_str(), 0644), 0) << rel;
    };

    const Case cases[] = {
        {"nobody chose", "", "", true, "software", "the software renderer is the default"},
        {"nobody chose, no launcher", "", "", false, "software", "the software renderer is the default"},
        {"the player chose OpenGL", "[video]\nrenderer = \"opengl\"\n", "", true, "opengl", "the chosen renderer is kept"},
        {"the game names OpenGL", "", "[video]\nrenderer = \"opengl\"\n", true, "opengl", "the chosen renderer is kept"},
        {"a FIFO at ~/.drirc", "", "", true, "software", "the software renderer is the default", ".drirc"},
        {"a FIFO at ~/.XCompose", "", "", true, "software", "the software renderer is the default", ".XCompose"},
        {"an OpenGL driver that never answers", "", "", false, "software",
         "kestrune: OpenGL gave no answer here within 60 s (its driver or the display hangs): the software renderer is "
         "the default",
         nullptr, true},
        // The sound library's files, read as the game's window (and the
        // launcher's PLAY) starts the sound.
        {"a FIFO at ~/.asoundrc", "", "", true, "software", "the software renderer is the default", nullptr, false,
         [](const fs::path& h) { plant_fifo(h, ".asoundrc"); }, ".asoundrc", "a FIFO, not a regular file", true},
        {"a FIFO at ~/.config/alsa/asoundrc", "", "", false, "software", "the software renderer is the default", nullptr,
         false, [](const fs::path& h) { plant_fifo(h, ".config/alsa/asoundrc"); }, ".config/alsa/asoundrc",
         "a FIFO, not a regular file", true},
        // The compose file's includes, and its size.
        {"~/.XCompose includes a FIFO", "", "", true, "software", "the software renderer is the default", nullptr, false,
         [](const fs::path& h) {
             write_text(h / ".XCompose", "include \"%L\"\ninclude \"%H/more.compose\"\n");
             plant_fifo(h, "more.compose");
         },
         "more.compose", "a FIFO, not a regular file"},
        {"~/.XCompose includes /dev/zero", "", "", false, "software", "the software renderer is the default", nullptr,
         false, [](const fs::path& h) { write_text(h / ".XCompose", "include \"/dev/zero\"\n"); }, "/dev/zero",
         "a device, not a regular file"},
        {"a 1 GiB ~/.XCompose", "", "", false, "software", "the software renderer is the default", nullptr, false,
         [](const fs::path& h) {
             write_text(h / ".XCompose", "include \"%L\"\n");
             fs::resize_file(h / ".XCompose", uint64_t(1) << 30);  // sparse: no disk taken
         },
         ".XCompose", "larger than 4194304 bytes"},
        // The OpenGL driver's shader cache (the probe's, the launcher's and
        // the window's contexts read it).
        {"a FIFO among Mesa's shader cache entries", "", "", true, "software", "the software renderer is the default",
         nullptr, false, [](const fs::path& h) { plant_fifo(h, ".cache/mesa_shader_cache/4f/0123456789abcdef"); },
         ".cache/mesa_shader_cache/4f/0123456789abcdef", "a FIFO, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree t(LAUNCHER_WINDOW_PROGRAM);
        t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n", c.game_extra));
        t.disc();
        write_bytes(t.dir / "bios" / "my_bios.bin", rom_from_exe(WINDOW_GUEST_EXE));
        t.file("settings.toml", std::string("[bios]\npath = \"bios/my_bios.bin\"\n") + c.settings_video);
        const std::string script = std::string("wait:3;") + kSize + ";wait:5;" + kPlay + ";wait:5";
        std::vector<std::string> env = {"WINDOW_TEST_QUIT_FRAME=20"};
        if (c.launcher) env.insert(env.end(), {"ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1"});
        env.push_back(c.alsa ? "SDL_AUDIODRIVER=alsa" : "SDL_AUDIODRIVER=dummy");
        const fs::path home = t.root.path / "home";
        fs::create_directories(home);
        if (c.home_fifo) {
            ASSERT_EQ(::mkfifo((home / c.home_fifo).c_str(), 0644), 0);
            env.push_back("HOME=" + home.string());
        }
        if (c.plant) {
            c.plant(home);
            if (::testing::Test::HasFatalFailure()) return;
            // The home's own folders, not the test's.
            env.insert(env.end(), {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                   "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                   "MESA_SHADER_CACHE_DIR=" + (home / ".cache/mesa_shader_cache").string(),
                                   "XCOMPOSEFILE=" + (home / ".XCompose").string()});
        }
        if (c.driver_hangs) {
            const fs::path drivers = t.root.path / "dri";
            fs::create_directories(drivers);
            ASSERT_EQ(::mkfifo((drivers / "swrast_dri.so").c_str(), 0644), 0);
            env.push_back("LIBGL_DRIVERS_PATH=" + drivers.string());
        }
        // The program waits 60 s by its own rule for a driver that never
        // answers, idle meanwhile: the wait outlasts that rule.
        psx_test::Patience patience;
        if (c.driver_hangs) patience.still = std::chrono::seconds(90);
        std::vector<std::string> args = {t.program.string()};
        if (c.launcher) args.push_back("--launcher");
        const RunResult r = run_program(args, t.work, env, true, patience);
        ASSERT_EQ(r.code, 0) << r.output;
        if (!c.driver_hangs)
            EXPECT_THAT(r.output, ::testing::ContainsRegex("the only OpenGL here is a software rasteriser \\(llvmpipe"));
        EXPECT_THAT(r.output, HasSubstr(c.why)) << r.output;
        EXPECT_THAT(r.output, HasSubstr(std::string("kestrune: renderer backend requested: ") + c.backend)) << r.output;
        if (c.launcher) {
            EXPECT_THAT(r.output, HasSubstr("kestrune: launcher play"));
            EXPECT_THAT(read_text(t.dir / "settings.toml"),
                        ::testing::ContainsRegex(std::string("renderer *= *\"") + c.backend + "\""));
        }
        if (c.home_fifo) {
            EXPECT_THAT(r.output, HasSubstr("kestrune: " + (home / c.home_fifo).string() +
                                            " is a FIFO, not a regular file: "))
                << r.output;
            EXPECT_TRUE(fs::is_fifo(home / c.home_fifo));
        }
        // The minute the probe may take is said as it starts.
        if (c.driver_hangs) EXPECT_THAT(r.output, HasSubstr("kestrune: OpenGL has given no answer in 5 s")) << r.output;
        if (c.kept_from) {
            const fs::path named = fs::path(c.kept_from).is_absolute() ? fs::path(c.kept_from) : home / c.kept_from;
            EXPECT_THAT(r.output, HasSubstr("kestrune: " + named.string() + " is " + c.verdict + ": ")) << r.output;
        }
    }
}

// The other release's disc chosen in a program names the program that plays
// it (the PAL program points to the USA one and the reverse); another
// game's disc is told which disc this game needs.
TEST(LauncherWindow, TheOtherReleasesDiscNamesTheProgramThatPlaysIt) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const std::string usa_serial = "SLUS-54321";
    struct Case {
        const char* program;
        const char* name;
        const char* own_config;
        const char* other_config;
        const char* boot;
        std::string said;
    };
    const Case cases[] = {
        {LAUNCHER_WINDOW_PROGRAM, "Marrowgate_Recompiled", "game.toml", "game_usa.toml", "SLUS_543.21",
         "This disc is SLUS-54321, the other release of Marrowgate: start Marrowgate_Recompiled_USA to play it."},
        {SHIPPED_PROGRAM_USA, "Marrowgate_Recompiled_USA", "game_usa.toml", "game.toml", "SLES_123.45",
         "This disc is SLES-12345, the other release of Marrowgate: start Marrowgate_Recompiled to play it."},
        {LAUNCHER_WINDOW_PROGRAM, "Marrowgate_Recompiled", "game.toml", "game_usa.toml", "SLUS_999.99",
         "This disc is SLUS-99999; Marrowgate needs its disc SLES-12345."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        InstallTree t(c.program, c.name);
        const bool pal = std::string(c.own_config) == "game.toml";
        t.file(c.own_config, game_toml("", "", pal ? kSerial : usa_serial));
        t.file(c.other_config, game_toml("", "", pal ? usa_serial : kSerial));
        write_bytes(t.dir / "disc" / "other.iso", game_iso(c.boot));
        write_bytes(t.dir / "bios" / "SCPH1001.BIN", rom_from_exe(WINDOW_GUEST_EXE));
        // Each program keeps its own settings file.
        t.file(pal ? "settings.toml" : "settings_usa.toml", "[disc]\npath = \"disc/other.iso\"\n");
        const fs::path texts = t.work / "texts.txt";
        const RunResult r = t.run({"--launcher"},
                                  {"ZOV_SCRIPT=wait:3;" + std::string(kSize) + ";wait:3;texts:" + texts.string(),
                                   "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy", "RECOMP_UI_PICKER_ANSWER=cancel"},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        const std::string shown = read_text(texts);
        EXPECT_THAT(shown, HasSubstr("Disc verification failed")) << r.output;
        EXPECT_THAT(shown, HasSubstr(c.said)) << shown;
    }
}

// The set-up window of a game of two discs keeps its buttons in view in a
// short window (the page above them scrolls): its "Close" is where the
// player sees it. PLAY brings the set-up back, and Escape leaves it for the
// launcher as "Close" does.
TEST(LauncherWindow, TheSetUpWindowKeepsItsButtonsInViewAndEscapeClosesIt) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    // Neither disc is there yet: the set-up opens.
    t.file("game.toml", game_toml("discs = [\"disc/one.iso\", \"disc/two.iso\"]\n"));
    // At 1100 x 640: the set-up's "Close" and the launcher's PLAY.
    const char* close = "click:539,569";
    const char* play = "click:971,579";
    std::vector<fs::path> texts;
    std::string script = "wait:3;size:1100x640;wait:5";
    auto look = [&] {
        texts.push_back(t.work / ("texts" + std::to_string(texts.size()) + ".txt"));
        script += ";wait:3;texts:" + texts.back().string();
    };
    look();
    script += std::string(";") + close;
    look();
    script += std::string(";") + play;
    look();
    script += ";key:escape";
    look();
    const RunResult r = t.run({"--launcher"}, {"ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_THAT(read_text(texts[0]), HasSubstr("Disc images (2)")) << read_text(texts[0]);
    EXPECT_THAT(read_text(texts[1]), Not(HasSubstr("First-run setup"))) << read_text(texts[1]);
    EXPECT_THAT(read_text(texts[2]), HasSubstr("First-run setup")) << read_text(texts[2]);
    EXPECT_THAT(read_text(texts[3]), Not(HasSubstr("First-run setup"))) << read_text(texts[3]);
    EXPECT_THAT(read_text(texts[3]), HasSubstr("[ Browse For Disc 1 ]")) << read_text(texts[3]);
}

// A package this program cannot use says why on the Mods page and is not
// switched on: one made only for another game, one that needs a package
// that is not installed (what removing that package leaves). PLAY then
// starts without refusing either.
TEST(LauncherWindow, APackageThisProgramCannotUseIsShownWithItsReason) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    set_up_with_own_bios(t);
    t.file("mods/installed/other/1.0.0/manifest.toml",
           "format_version = 11\nid = \"other\"\nversion = \"1.0.0\"\nname = \"Other\"\n[[target]]\n"
           "game_id = \"SLUS-99999\"\n[[feature]]\nid = \"f\"\nname = \"Other Feature\"\n");
    t.file("mods/installed/needs/1.0.0/manifest.toml",
           "format_version = 11\nid = \"needs\"\nversion = \"1.0.0\"\nname = \"Needs\"\n[[target]]\n"
           "game_id = \"*\"\n[[dependency]]\nid = \"gone\"\n[[feature]]\nid = \"g\"\nname = \"Needy Feature\"\n");
    t.file("mods/installed/fine/1.0.0/manifest.toml",
           "format_version = 11\nid = \"fine\"\nversion = \"1.0.0\"\nname = \"Fine\"\n[[target]]\n"
           "game_id = \"*\"\n[[feature]]\nid = \"h\"\nname = \"Fine Feature\"\n");
    // One that needs another installed package whose features are off.
    t.file("mods/installed/tint/1.0.0/manifest.toml",
           "format_version = 11\nid = \"tint\"\nversion = \"1.0.0\"\nname = \"Background Colour\"\n[[target]]\n"
           "game_id = \"*\"\n[[feature]]\nid = \"sky\"\nname = \"Tinted Sky\"\n");
    t.file("mods/installed/uses-tint/1.0.0/manifest.toml",
           "format_version = 11\nid = \"uses-tint\"\nversion = \"1.0.0\"\nname = \"Needs Background\"\n"
           "[[target]]\ngame_id = \"*\"\n[[dependency]]\nid = \"tint\"\n[[feature]]\nid = \"u\"\n"
           "name = \"Uses Tint\"\n");
    t.file("mods/installed/red-sky/1.0.0/manifest.toml",
           "format_version = 11\nid = \"red-sky\"\nversion = \"1.0.0\"\nname = \"Red Sky Pack\"\n[[target]]\n"
           "game_id = \"*\"\n[[feature]]\nid = \"r\"\nname = \"Red Sky\"\n[[requirement]]\nfeature = \"r\"\n"
           "package = \"bg-colour\"\nrequires_feature = \"green\"\n");
    std::vector<fs::path> texts;
    std::string script = "wait:3;" + std::string(kSize) + ";wait:5;view:mods;wait:3";
    auto look = [&] {
        texts.push_back(t.work / ("texts" + std::to_string(texts.size()) + ".txt"));
        script += ";wait:3;texts:" + texts.back().string();
    };
    // (The pointer leaves the switches before each look: a switch's tooltip
    // would cover the list.)
    const std::string away = ";wait:2;click:700,700";
    // The features in name order: Fine, Needy, Other, Red Sky; each one
    // that cannot be switched on says why under its name from the start.
    look();  // 0: nothing tried yet
    script += ";click:200,375";
    look();  // 1: Needy chosen
    script += ";click:200,480";
    look();  // 2: Other chosen
    script += ";click:65,470" + away;
    look();  // 3: its switch pressed
    // The refusal stands above the list, which moved down.
    script += ";click:65,332" + away;
    look();  // 4: Fine's switch pressed
    script += ";click:65,592" + away;
    look();  // 5: Red Sky's switch pressed
    // The packages tab (below the refusal), the second package (Needs).
    script += ";click:163,140;wait:3;click:200,370";
    look();  // 6
    script += std::string(";") + kPlay + ";wait:5";
    const RunResult r = t.run({"--launcher"},
                              {"ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1", "WINDOW_TEST_QUIT_FRAME=20",
                               "SDL_AUDIODRIVER=dummy"},
                              true);
    ASSERT_EQ(r.code, 0) << r.output;
    ASSERT_EQ(texts.size(), 7u);
    const std::string needs = "\"Needs\" needs the package gone, which is not installed.";
    const std::string other = "\"Other\" is made for SLUS-99999 only; this program plays SLES-12345.";
    // A feature's requirement of a package that is not installed, in the
    // names the player sees (the feature's; the package's id, as no name of
    // it is known).
    const std::string red = "\"Red Sky\" needs the package bg-colour, which is not installed.";
    for (const std::string& why : {needs, other, red})
        EXPECT_EQ(count_of(read_text(texts[0]), why), 1u) << "under its feature: " << read_text(texts[0]);
    EXPECT_EQ(count_of(read_text(texts[1]), needs), 2u) << "and in the chosen one's pane: " << read_text(texts[1]);
    EXPECT_EQ(count_of(read_text(texts[2]), other), 2u) << read_text(texts[2]);
    // Refused with the same reason above the list: the switch stays off.
    EXPECT_THAT(read_text(texts[3]), HasSubstr("[ ] ! Other Feature")) << read_text(texts[3]);
    EXPECT_EQ(count_of(read_text(texts[3]), other), 3u) << read_text(texts[3]);
    // A later success: the old refusal no longer stands beside it.
    EXPECT_THAT(read_text(texts[4]), HasSubstr("[x] Fine Feature")) << read_text(texts[4]);
    EXPECT_EQ(count_of(read_text(texts[4]), other), 2u) << read_text(texts[4]);
    EXPECT_THAT(read_text(texts[5]), HasSubstr("[ ] ! Red Sky")) << read_text(texts[5]);
    EXPECT_EQ(count_of(read_text(texts[5]), red), 2u) << read_text(texts[5]);
    EXPECT_THAT(read_text(texts[6]), HasSubstr(needs)) << read_text(texts[6]);
    EXPECT_THAT(r.output, HasSubstr("kestrune: launcher play"));
    EXPECT_THAT(r.output, Not(HasSubstr("does not target")));
    const std::string state = read_text(t.dir / "mods" / "state.toml");
    EXPECT_THAT(state, HasSubstr("package_id = \"fine\"\nid = \"h\"\nenabled = true\n")) << state;
    EXPECT_EQ(count_of(state, "enabled = true"), 1u) << state;

    // A feature whose package needs another that is installed but off
    // cannot be switched on, and says why under it; once that package is on
    // it can. Switched off again, PLAY stays on the Mods page saying why, in
    // the names the player sees, and a start without the launcher says it
    // in a box and does not start the game.
    texts.clear();
    // The two features are found by a search, which keeps them at the top
    // of the list.
    script = "wait:3;" + std::string(kSize) + ";wait:5;view:mods;wait:3;click:468,190;wait:2;text:Tint;wait:3;"
             "click:200,375" + away;
    look();  // 0: Uses Tint chosen
    script += ";click:65,366" + away;
    look();  // 1: its switch pressed
    // Tinted Sky below the refusal, then Uses Tint once it has gone.
    script += ";click:65,332;wait:3;click:65,366" + away;
    look();  // 2: Tinted Sky on (the refusal goes), then Uses Tint
    // The packages tab, where the search shows Background Colour first:
    // "Remove", confirmed.
    script += ";click:163,140;wait:3;click:200,265;wait:3;click:427,290;wait:3;click:513,483" + away;
    look();  // 3: Background Colour removed while Uses Tint is on
    const fs::path refused_png = t.work / "refused.png";
    script += ";shot:" + refused_png.string();
    // Back on the features (the refusal above the list moved it down).
    script += ";click:40,140;wait:3;click:65,332" + away;
    look();  // 4: Tinted Sky off again
    script += std::string(";") + kPlay + away;
    look();  // 5: PLAY
    const RunResult off = t.run({"--launcher"}, {"ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy"},
                                true);
    ASSERT_EQ(off.code, 0) << off.output;
    ASSERT_EQ(texts.size(), 6u);
    const std::string tint = "\"Needs Background\" needs the package \"Background Colour\" switched on: switch on one of "
                             "its features first.";
    EXPECT_THAT(read_text(texts[0]), HasSubstr(tint)) << read_text(texts[0]);
    EXPECT_THAT(read_text(texts[1]), HasSubstr("[ ] ! Uses Tint")) << read_text(texts[1]);
    EXPECT_EQ(count_of(read_text(texts[1]), tint), 3u) << "above the list, under the feature, in its pane: "
                                                       << read_text(texts[1]);
    EXPECT_THAT(read_text(texts[2]), HasSubstr("[x] Tinted Sky")) << read_text(texts[2]);
    EXPECT_THAT(read_text(texts[2]), HasSubstr("[x] Uses Tint")) << read_text(texts[2]);
    EXPECT_THAT(read_text(texts[2]), Not(HasSubstr(tint))) << read_text(texts[2]);
    // The needed package is not removed while it is needed, said in names.
    EXPECT_THAT(read_text(texts[3]), HasSubstr("cannot remove \"Background Colour\" 1.0.0: \"Needs Background\" needs "
                                               "it; switch its features off first"))
        << read_text(texts[3]);
    EXPECT_TRUE(fs::exists(t.dir / "mods/installed/tint/1.0.0/manifest.toml"));
    {
        // The refusal (the theme's warning colour) is drawn whole: its last
        // glyphs stop short of the page's right edge, where a line running
        // on would be cut off (the page's padding is 24 pixels).
        const Shot shot(refused_png);
        ASSERT_EQ(shot.w, 1100);
        const auto warn = [](int r, int g, int b) {
            return std::abs(r - 245) < 24 && std::abs(g - 178) < 24 && std::abs(b - 60) < 24;
        };
        EXPECT_GT(shot.count(0, 0, shot.w, shot.h, warn), 100u);
        EXPECT_EQ(shot.count(shot.w - 24 - 10, 0, shot.w, shot.h, warn), 0u);
    }
    EXPECT_THAT(read_text(texts[4]), HasSubstr("[x] ! Uses Tint")) << read_text(texts[4]);
    EXPECT_THAT(read_text(texts[4]), HasSubstr(tint)) << read_text(texts[4]);
    EXPECT_EQ(count_of(read_text(texts[5]), tint), 3u) << "above the list, under the feature, in its pane: "
                                                       << read_text(texts[5]);
    EXPECT_THAT(read_text(texts[5]), Not(HasSubstr("requires enabled package"))) << read_text(texts[5]);
    EXPECT_THAT(off.output, Not(HasSubstr("kestrune: launcher play")));

    const RunResult direct = t.run({}, {"SDL_AUDIODRIVER=dummy"}, true);
    EXPECT_EQ(direct.code, 1) << direct.output;
    EXPECT_THAT(direct.output, HasSubstr("kestrune: cannot launch with selected mods: " + tint + "\n")) << direct.output;
    EXPECT_THAT(direct.output, HasSubstr("kestrune: message box \"The chosen mods cannot be used\" answered by the dialog "
                                         "stub"))
        << direct.output;

    // Red Sky kept on from a run that had the package it needs (removed
    // since): PLAY stays on the Mods page and a direct start says why in a
    // box, in the words the page gives.
    t.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"red-sky\"\n[[feature]]\npackage_id = \"red-sky\"\n"
                              "id = \"r\"\nenabled = true\n");
    texts.clear();
    script = "wait:3;" + std::string(kSize) + ";wait:5;view:mods;wait:3;" + kPlay + away;
    look();
    const RunResult kept = t.run({"--launcher"}, {"ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy"},
                                 true);
    ASSERT_EQ(kept.code, 0) << kept.output;
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_THAT(read_text(texts[0]), HasSubstr("[x] ! Red Sky")) << read_text(texts[0]);
    EXPECT_EQ(count_of(read_text(texts[0]), red), 2u) << "above the list and under the feature: " << read_text(texts[0]);
    EXPECT_THAT(kept.output, Not(HasSubstr("kestrune: launcher play")));
    const RunResult red_direct = t.run({}, {"SDL_AUDIODRIVER=dummy"}, true);
    EXPECT_EQ(red_direct.code, 1) << red_direct.output;
    EXPECT_THAT(red_direct.output, HasSubstr("kestrune: cannot launch with selected mods: " + red + "\n"))
        << red_direct.output;
    EXPECT_THAT(red_direct.output, HasSubstr("kestrune: message box \"The chosen mods cannot be used\" answered by the "
                                             "dialog stub"))
        << red_direct.output;
}

// One boot check answers for the disc panel, --launcher-disc-check and the
// launch (PLAY and a direct start): a disc the console could not start is
// refused by all three with the same reason, and one it can start (its data
// track in Mode 1 sectors too, as a cue sheet, a bare .bin or a CHD) passes
// all three.
TEST(LauncherWindow, TheDiscPanelTheDiscCheckAndTheLaunchGiveOneAnswer) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    ASSERT_FALSE(disc_test::chdman_path().empty()) << "chdman (mame-tools) is needed";
    const std::string boot_line = "BOOT = cdrom:\\SLES_123.45;1\r\nTCB = 4\r\n";
    auto disc = [](const std::string& cnf, const std::vector<uint8_t>& exe) {
        std::vector<disc_test::IsoFile> files = {{"SYSTEM.CNF", disc_test::text(cnf)}};
        if (!exe.empty()) files.push_back({"SLES_123.45", exe});
        // 200 sectors: chdman cannot read back a CHD of a much shorter disc.
        return disc_test::build_iso("MARROWGATE", files, 200);
    };
    const std::vector<uint8_t> program = disc_test::psx_exe(no_game_code());
    const std::vector<uint8_t> good = disc(boot_line, program);
    const size_t exe_at = size_t(std::search(good.begin(), good.end(), program.begin(), program.begin() + 8) - good.begin());
    const uint32_t exe_lba = uint32_t(exe_at / 2048);
    struct Case {
        const char* name;
        std::string file;  // the disc chosen, in the install's disc folder
        std::string reason;  // empty: the disc is this game's and starts
        bool header_ok = true;  // the volume descriptor is where the console reads it
    };
    const Case cases[] = {
        {"a good disc", "good.iso", ""},
        {"a cue sheet with PREGAP 99:59:74", "pregap.cue",
         "The disc as mounted has no ISO9660 volume descriptor at sector 16, where the console reads it: the cue sheet "
         "moves the data track away from the start of the disc",
         false},
        // (The path table comes after the last file in these images.)
        {"an ISO cut inside its boot file", "cut.iso",
         "The image is cut short: it ends at sector " + std::to_string(exe_lba + 1) + ", before its path table"},
        {"a boot file that is not there", "missing.iso", "SYSTEM.CNF names the boot file SLES_123.45, which is not on the disc."},
        {"an empty boot file", "empty.iso", "The boot file SLES_123.45 is empty."},
        {"a boot file that is no program", "garbage.iso",
         "The boot file SLES_123.45 is not a PlayStation program: Invalid magic identifier. Expected 'PS-X EXE', got "
         "the bytes 11 11 11 11 11 11 11 11."},
        {"SYSTEM.CNF without a BOOT line", "noboot.iso", "SYSTEM.CNF has no BOOT line naming the game's program"},
        // The BOOT path as our BIOS opens it: through its device table, the
        // name in capitals with ";1" added.
        {"a boot path on the memory card", "card.iso",
         "SYSTEM.CNF names the boot file bu00:\\SLES_123.45;1 on the memory card (bu), not on the disc (cdrom:)"},
        {"a boot path with no device", "nodevice.iso",
         "SYSTEM.CNF names the boot file \\SLES_123.45;1 with no device before it"},
        {"a boot path on the terminal", "tty.iso",
         "SYSTEM.CNF names the boot file tty:\\SLES_123.45;1 on the console's terminal (tty)"},
        {"a boot line in small letters, no version, lines ended by a carriage return", "lower.iso", ""},
        {"Mode 1 sectors in a cue sheet", "mode1.cue", ""},
        {"Mode 1 sectors in a bare .bin", "bare/mode1.bin", ""},
        {"a CHD of the Mode 1 track", "mode1.chd", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree t(LAUNCHER_WINDOW_PROGRAM);
        set_up_with_own_bios(t);
        const fs::path d = t.dir / "disc";
        write_bytes(d / "good.iso", good);
        // (A cue sheet beside an image it names is mounted in its place.)
        write_bytes(d / "pregap.iso", good);
        write_text(d / "pregap.cue",
                   "FILE \"pregap.iso\" BINARY\n  TRACK 01 MODE1/2048\n    PREGAP 99:59:74\n    INDEX 01 00:00:00\n");
        write_bytes(d / "cut.iso", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(exe_at + 2048)));
        write_bytes(d / "missing.iso", disc(boot_line, {}));
        write_bytes(d / "empty.iso", disc_test::build_iso("MARROWGATE", {{"SYSTEM.CNF", disc_test::text(boot_line)},
                                                                         {"SLES_123.45", {}}}, 200));
        write_bytes(d / "garbage.iso", disc(boot_line, std::vector<uint8_t>(4096, 0x11)));
        write_bytes(d / "noboot.iso", disc("TCB = 4\r\nEVENT = 10\r\n", program));
        write_bytes(d / "card.iso", disc("BOOT = bu00:\\SLES_123.45;1\r\nTCB = 4\r\n", program));
        write_bytes(d / "nodevice.iso", disc("BOOT = \\SLES_123.45;1\r\nTCB = 4\r\n", program));
        write_bytes(d / "tty.iso", disc("BOOT = tty:\\SLES_123.45;1\r\nTCB = 4\r\n", program));
        write_bytes(d / "lower.iso", disc("TCB = 4\rBOOT = cdrom:\\sles_123.45\rEVENT = 10\r", program));
        write_bytes(d / "mode1.bin", disc_test::to_raw_mode1(good));
        write_text(d / "mode1.cue", "FILE \"mode1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
        fs::create_directories(d / "bare");
        write_bytes(d / "bare" / "mode1.bin", disc_test::to_raw_mode1(good));
        ASSERT_EQ(disc_test::make_chd(d / "mode1.cue", d / "mode1.chd", "cdzl"), "");
        const fs::path chosen = d / c.file;
        const bool refused = !c.reason.empty();

        // The disc check, of the file named after it and never of the disc
        // the settings remember (a good one here).
        t.file("settings.toml", "[bios]\npath = \"bios/my_bios.bin\"\n[disc]\npath = \"" + (d / "good.iso").string() + "\"\n");
        RunResult r = t.run({"--launcher-disc-check", chosen.string()});
        EXPECT_EQ(r.code, refused ? 1 : 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr(refused ? " verdict=3 " : " verdict=1 ")) << r.output;
        if (refused) EXPECT_THAT(r.output, HasSubstr("launcher-disc-check refused: " + c.reason)) << r.output;
        EXPECT_THAT(r.output, Not(HasSubstr("loading BIOS"))) << "the file is the disc, not a BIOS";

        // The launcher's panel, then PLAY.
        t.file("settings.toml", "[bios]\npath = \"bios/my_bios.bin\"\n[disc]\npath = \"" + chosen.string() + "\"\n");
        const fs::path texts = t.work / "texts.txt";
        r = t.run({"--launcher"},
                  {"ZOV_SCRIPT=wait:3;" + std::string(kSize) + ";wait:3;texts:" + texts.string() + ";wait:2;" + kPlay +
                       ";wait:5",
                   "ZOV_TEST_HIDDEN=1", "WINDOW_TEST_QUIT_FRAME=20", "SDL_AUDIODRIVER=dummy"},
                  true);
        EXPECT_EQ(r.code, 0) << r.output;
        const std::string shown = read_text(texts);
        EXPECT_THAT(shown, HasSubstr(refused ? "Disc verification failed" : "Disc verified")) << shown;
        if (refused) EXPECT_THAT(shown, HasSubstr(c.reason)) << shown;
        // Each checklist mark is true of its own row: this game's serial and
        // region keep their ticks on a disc refused for its boot file, and
        // the header is OK only where the console reads it.
        EXPECT_THAT(shown, HasSubstr("| Serial | SLES-12345 |\xE2\x9C\x93 | | Region | PAL |\xE2\x9C\x93 | ")) << shown;
        EXPECT_THAT(shown, HasSubstr(c.header_ok ? "| ISO header | OK |\xE2\x9C\x93 |" : "| ISO header | Mismatch |\xE2\x9C\x97 |"))
            << shown;
        EXPECT_EQ(r.output.find("kestrune: launcher play disc=" + chosen.string()) != std::string::npos, !refused)
            << r.output;
        EXPECT_THAT(r.output, Not(HasSubstr("Disc Image Unusable"))) << "PLAY is not lit for a refused disc";

        // A direct start.
        r = t.run({"--no-launcher", "--disc", chosen.string()}, {"WINDOW_TEST_QUIT_FRAME=20", "SDL_AUDIODRIVER=dummy"},
                  true);
        EXPECT_EQ(r.code, refused ? 1 : 0) << r.output;
        EXPECT_EQ(r.output.find("kestrune runtime: loading BIOS from") != std::string::npos, !refused) << r.output;
        if (refused)
            EXPECT_THAT(r.output, HasSubstr("Disc Image Unusable: " + c.reason)) << r.output;
        else
            EXPECT_THAT(r.output, Not(HasSubstr("Disc Image"))) << r.output;
    }
}

// A settings file the launcher wrote is read back at the next start without
// a word about its keys; keys a player wrote by hand that do nothing here
// are kept through the launcher's saves and still named.
TEST(LauncherWindow, TheSettingsTheLauncherWroteStartWithoutAWarning) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    set_up_with_own_bios(t);
    auto start = [&] {
        return t.run({"--no-launcher"}, {"WINDOW_TEST_QUIT_FRAME=20", "SDL_AUDIODRIVER=dummy"}, true);
    };
    // The second save edits the file the first one wrote.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(t.run({"--launcher"}, {"ZOV_SCRIPT=wait:1", "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy"}, true).code, 0);
    std::string settings = read_text(t.dir / "settings.toml");
    EXPECT_THAT(settings, HasSubstr("[controller]")) << settings;
    EXPECT_THAT(settings, Not(HasSubstr("p2_deadzone"))) << settings;
    EXPECT_THAT(settings, Not(HasSubstr("multitap_analog"))) << settings;
    RunResult r = start();
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune runtime: loading BIOS from"));
    EXPECT_THAT(r.output, Not(HasSubstr("settings.toml:"))) << r.output;

    const size_t at = settings.find("[controller]\n");
    ASSERT_NE(at, std::string::npos);
    settings.insert(at + 13, "p3_deadzone = 100\nmultitap_analog = false\n");
    t.file("settings.toml", settings);
    ASSERT_EQ(t.run({"--launcher"}, {"ZOV_SCRIPT=wait:1", "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy"}, true).code, 0);
    settings = read_text(t.dir / "settings.toml");
    EXPECT_THAT(settings, HasSubstr("p3_deadzone = 100\n")) << settings;
    EXPECT_THAT(settings, HasSubstr("multitap_analog = false\n")) << settings;
    r = start();
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: settings.toml: [controller] p3_deadzone kept for older files only"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: settings.toml: [controller] multitap_analog has no effect"));
}

namespace {

// The loudest sample of the last second of sound a disk audio device wrote
// (signed 16-bit stereo, the left channel).
int last_second_peak(const fs::path& raw_file) {
    const std::string raw = read_text(raw_file);
    size_t end = raw.size() / 4;
    auto left = [&](size_t i) {
        int16_t v;
        std::memcpy(&v, raw.data() + i * 4, 2);
        return std::abs(int(v));
    };
    while (end > 0 && left(end - 1) < 200) --end;  // the silence while the program shuts down
    int peak = 0;
    for (size_t i = end > 44100 ? end - 44100 : 0; i < end; ++i) peak = std::max(peak, left(i));
    return peak;
}

}  // namespace

// The volume set on the settings page is kept: the next launcher shows it,
// and the next start plays at it.
TEST(LauncherWindow, TheVolumeSetOnTheSettingsPageIsKept) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    set_up_with_own_bios(t);
    const fs::path sound = t.work / "audio.raw";
    auto play = [&] {
        fs::remove(sound);
        const RunResult r = t.run({"--no-launcher"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound.string(),
                                                      "WINDOW_TEST_QUIT_FRAME=150"},
                                  true);
        EXPECT_EQ(r.code, 0) << r.output;
        return last_second_peak(sound);
    };
    const int full = play();
    ASSERT_GT(full, 1000) << "the guest's tone is heard";

    const std::string settings_page = "wait:3;" + std::string(kSize) + ";wait:3;view:settings;wait:3;";
    const fs::path texts = t.work / "texts.txt";
    RunResult r = t.run({"--launcher"}, {"ZOV_SCRIPT=" + settings_page + "texts:" + texts.string() + ";" + kVolumeDown +
                                             ";wait:3",
                                         "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy"},
                        true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(read_text(texts), HasSubstr("Volume [ - ] 100% [ + ]")) << read_text(texts);
    EXPECT_THAT(read_text(t.dir / "settings.toml"), HasSubstr("[audio]\nvolume = 95\n"));

    r = t.run({"--launcher"}, {"ZOV_SCRIPT=" + settings_page + "texts:" + texts.string(), "ZOV_TEST_HIDDEN=1",
                               "SDL_AUDIODRIVER=dummy"},
              true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(read_text(texts), HasSubstr("Volume [ - ] 95% [ + ]")) << read_text(texts);

    const int kept = play();
    EXPECT_NEAR(double(kept) / full, 0.95, 0.01) << kept << " of " << full;

    // All the way down is a volume too, not one left unset: the launcher
    // shows it and the next start is silent.
    std::string settings = read_text(t.dir / "settings.toml");
    const size_t at = settings.find("volume = 95\n");
    ASSERT_NE(at, std::string::npos) << settings;
    settings.replace(at, 11, "volume = 0");
    t.file("settings.toml", settings);
    r = t.run({"--launcher"}, {"ZOV_SCRIPT=" + settings_page + "texts:" + texts.string(), "ZOV_TEST_HIDDEN=1",
                               "SDL_AUDIODRIVER=dummy"},
              true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(read_text(texts), HasSubstr("Volume [ - ] 0% [ + ]")) << read_text(texts);
    EXPECT_EQ(play(), 0) << "silent at 0%";
}

// The game panel tells what it read from the chosen file, as the session
// would: the region a disc names (none when it names none, and then the
// standard it plays at), and why no game could be read from a file that is
// no disc image or a cue sheet whose track file is missing.
TEST(LauncherWindow, TheGamePanelSaysWhatTheFileIs) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> shown, not_shown;
        std::function<void(const std::string& shown)> check = nullptr;
    };
    // A cue sheet naming forty missing track files: its reason is longer
    // than the field the launcher holds it in (1,024 characters with its
    // end), so the panel shows it ended at a word, with "...".
    std::string many_cue, many_reason = "The cue sheet \"many.cue\" references files that are not next to it: ";
    for (int k = 1; k <= 40; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "missing_track_%02d_of_the_long_set.bin", k);
        many_cue += std::string("FILE \"") + name + "\" BINARY\n  TRACK " + (k < 10 ? "0" : "") + std::to_string(k) +
                    " MODE2/2352\n    INDEX 01 00:00:00\n";
        many_reason += std::string(k > 1 ? ", " : "") + "\"" + name + "\"";
    }
    many_reason += ".";
    auto ended_at_a_word = [&many_reason](const std::string& shown) {
        const size_t start = shown.find("The cue sheet \"many.cue\"");
        ASSERT_NE(start, std::string::npos) << shown;
        const size_t dots = shown.find("...", start);
        ASSERT_NE(dots, std::string::npos) << shown;
        const std::string kept = shown.substr(start, dots - start);
        EXPECT_LE(kept.size() + 3, 1023u) << "it fits the field with its end";
        EXPECT_EQ(many_reason.compare(0, kept.size(), kept), 0) << kept;
        ASSERT_LT(kept.size(), many_reason.size());
        // The reason goes on with a space: the last word shown is whole, and
        // the next one would not have fitted.
        EXPECT_EQ(many_reason[kept.size()], ' ') << kept.substr(kept.size() > 40 ? kept.size() - 40 : 0);
        EXPECT_GT(many_reason.find(' ', kept.size() + 1), 1023u - 3) << "a word more fitted";
    };
    const Case cases[] = {
        {"a disc that names no region", "disc/bare.iso", {"Region", "None (NTSC)"}, {"PAL"}},
        {"a text file named .iso", "disc/notes.iso",
         {"This file is not a disc image: it holds no disc's file system (ISO 9660). Marrowgate needs its disc "
          "SLES-12345."},
         {"PAL", "track file"}},
        {"a cue sheet whose track file is missing", "disc/game.cue",
         {"The cue sheet \"game.cue\" references files that are not next to it: \"game.bin\"."}, {"PAL"}},
        {"a cue sheet with an INDEX that does not read", "disc/zz.cue",
         {"The cue sheet \"zz.cue\" cannot be used: line 3, \"INDEX zz 00:00:00\", is no INDEX: it needs a number "
          "00..99 and a time mm:ss:ff, with seconds under 60 and frames under 75."},
         {"PAL", "Disc verified"}},
        {"a cue sheet whose reason is longer than its field", "disc/many.cue", {}, {"PAL"}, ended_at_a_word},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree t(LAUNCHER_WINDOW_PROGRAM);
        t.file("game.toml", game_toml());
        write_bytes(t.dir / "bios" / "SCPH1001.BIN", rom_from_exe(WINDOW_GUEST_EXE));
        write_bytes(t.dir / "disc" / "bare.iso",
                    disc_test::build_iso("OTHER", {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\GAME.EXE;1\r\n")},
                                                   {"GAME.EXE", disc_test::psx_exe(no_game_code())}},
                                         40));
        t.file("disc/notes.iso", std::string(64 * 1024, 'x'));
        t.file("disc/game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        write_bytes(t.dir / "disc" / "zz.bin", game_iso());
        t.file("disc/zz.cue", "FILE \"zz.bin\" BINARY\n  TRACK 01 MODE2/2048\n    INDEX zz 00:00:00\n");
        t.file("disc/many.cue", many_cue);
        t.file("settings.toml", "[disc]\npath = \"" + c.file + "\"\n");
        const fs::path texts = t.work / "texts.txt";
        const RunResult r = t.run({"--launcher"},
                                  {"ZOV_SCRIPT=wait:3;" + std::string(kSize) + ";wait:3;texts:" + texts.string(),
                                   "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy"},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        const std::string shown = read_text(texts);
        for (const std::string& s : c.shown) EXPECT_THAT(shown, HasSubstr(s)) << shown;
        for (const std::string& s : c.not_shown) EXPECT_THAT(shown, Not(HasSubstr(s))) << shown;
        if (c.check) c.check(shown);
    }
}

// A direct start (no launcher) with no disc chosen, on a desktop without a
// file dialog program: the player is told in a box on screen, not only on
// the terminal, and the start ends once the box is closed.
TEST(LauncherWindow, ADirectStartWithoutADiscOrADialogProgramSaysSoOnScreen) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    t.file("game.toml", game_toml());
    fs::create_directories(t.work / "empty");
    psx::SpawnOptions o;
    o.working_dir = t.work.string();
    o.stdin_null = true;
    o.capture_stdout = true;
    o.merge_stderr = true;
    // No stub answers the dialog or the box: the player has neither.
    o.remove_env = {"RECOMP_UI_PICKER_ANSWER", "PSX_FILE_DIALOG_ANSWER"};
    o.extra_env = {"SDL_AUDIODRIVER=dummy", "XDG_STATE_HOME=", "PATH=" + (t.work / "empty").string()};
    psx::ChildProcess child;
    std::string error;
    ASSERT_TRUE(psx::spawn_process({t.program.string(), "--no-launcher"}, o, child, &error)) << error;
    // The player closes the box, once the program shows it.
    int closed = 0;
    std::string early;
    psx_test::wait_until(psx_test::Progress(child.pid).output([&] { return early; }), [&] {
        psx_test::read_available(child.stdout_fd, early);
        return (closed = psx_test::kill_windows_named("No Disc Image")) != 0;
    }, std::chrono::milliseconds(50));
    const psx_test::Ran ran = psx_test::finish(child, early);
    const int code = ran.code;
    const std::string& output = ran.output;
    EXPECT_EQ(closed, 1) << output;
    EXPECT_EQ(code, 1) << output;
    EXPECT_THAT(output, HasSubstr("No disc image is chosen yet, and this desktop has no file dialog program (zenity "
                                  "or kdialog) to choose one with."));
    EXPECT_THAT(output, HasSubstr("kestrune: no disc image selected; exiting."));
    // The box was shown, and closed by the kill as by its button: the display
    // stayed.
    EXPECT_THAT(output, Not(HasSubstr("not shown")));
    EXPECT_THAT(output, Not(HasSubstr("display connection was lost")));
}

// The launcher's own file browser (no desktop dialog program on the path):
// the first picker opens in the program's folder; a typed folder is
// entered; a typed name that is not there is refused with the reason; the
// chosen disc is taken; a new memory card's picker opens in the card's
// folder; a new card typed into a folder that cannot be made says why, one
// typed into a folder that does not exist yet makes that folder.
TEST(LauncherWindow, TheBuiltInBrowserStartsWhereItShouldAndSaysWhyAChoiceFails) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    t.file("game.toml", game_toml());
    write_bytes(t.dir / "bios" / "SCPH1001.BIN", rom_from_exe(WINDOW_GUEST_EXE));
    const fs::path discs = t.work / "my discs";
    write_bytes(discs / "mydisc.iso", game_iso());
    fs::create_directories(t.work / "empty");
    const fs::path card = t.work / "new cards" / "slot1.mcd";
    std::vector<fs::path> texts;
    std::string script = "wait:3;" + std::string(kSize) + ";wait:5";
    auto look = [&] {
        texts.push_back(t.work / ("texts" + std::to_string(texts.size()) + ".txt"));
        script += ";wait:3;texts:" + texts.back().string();
    };
    // The wizard (no disc yet) with the BIOS beside the program taken up:
    // its "Browse Disc" and "Continue to launcher".
    const std::string browse_disc = "click:530,562", wizard_done = "click:363,743";
    script += ";" + browse_disc;
    look();  // 0: the browser in the program's folder
    script += ";text:" + discs.string() + ";key:return";
    look();  // 1: in the typed folder
    script += ";text:nothere.iso;key:return";
    look();  // 2: the reason
    script += ";text:mydisc.iso;key:return;wait:3;" + wizard_done;
    look();  // 3: the dashboard with the disc
    // A new card where no folder can be made (under a file), then one in a
    // folder that does not exist yet.
    write_text(t.work / "a file", "not a folder");
    script += std::string(";") + kNewCard1;
    look();  // 4: the browser in the card's folder
    script += ";text:" + (t.work / "a file" / "x.mcd").string() + ";key:return";
    look();  // 5: the reason on the dashboard
    // The reason stands above the card's buttons, which moved down.
    script += ";click:656,716;wait:3;text:" + card.string() + ";key:return";
    look();  // 6: the new card in its new folder
    const RunResult r = t.run({"--launcher"}, {"ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy",
                                               "RECOMP_UI_PICKER_ANSWER", "PATH=" + (t.work / "empty").string()},
                              true);
    ASSERT_EQ(r.code, 0) << r.output;
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_THAT(read_text(texts[0]), HasSubstr(t.dir.string() + "\n")) << read_text(texts[0]);
    EXPECT_THAT(read_text(texts[1]), HasSubstr(discs.string() + "\n")) << read_text(texts[1]);
    EXPECT_THAT(read_text(texts[1]), HasSubstr("mydisc.iso")) << read_text(texts[1]);
    EXPECT_THAT(read_text(texts[2]), HasSubstr("nothere.iso does not exist in " + discs.string() + ".")) << read_text(texts[2]);
    EXPECT_THAT(read_text(texts[3]), HasSubstr("mydisc.iso")) << read_text(texts[3]);
    EXPECT_THAT(read_text(texts[4]), HasSubstr("Create new memory card\n" + t.dir.string() + "\n")) << read_text(texts[4]);
    EXPECT_THAT(read_text(texts[4]), HasSubstr("PS1 memory card (.mcd)")) << read_text(texts[4]);
    EXPECT_THAT(read_text(texts[5]), HasSubstr("Could not make the folder \"a file\": Not a directory."))
        << read_text(texts[5]);
    EXPECT_THAT(read_text(texts[6]), HasSubstr("slot1.mcd")) << read_text(texts[6]);
    EXPECT_THAT(read_text(texts[6]), Not(HasSubstr("could not be made"))) << read_text(texts[6]);
    std::error_code ec;
    EXPECT_EQ(fs::file_size(card, ec), 131072u) << r.output;
}

namespace {

// A player at the shipped program's launcher: what the script sets up, the
// keys then pressed through the X server (XTEST, as the keyboard gives them:
// "Shift+Tab" is Tab tapped with Shift held), what the script does after
// them, and what the launcher shows before and after.
struct KeysCase {
    const char* name;
    std::string before;  // script commands before the first look
    std::vector<std::string> keys;
    std::string after;   // script commands between the keys and the second look
    std::function<void(const std::string& first, const std::string& second, const InstallTree& t)> check;
};

const char* kLongFeature = "An Extraordinarily Long Feature Name That No List Column Could Ever Hold Whole";

}  // namespace

// Keys from the X server and long names in the shipped program's launcher:
// Tab moves the focus (Dear ImGui 1.86 moves it with the arrow keys alone),
// Escape answers a question as its Cancel does, Return and the keypad's
// Enter confirm a field only alone, a feature name wider than the Mods list
// ends in "…" and is whole in its tooltip.
namespace {

// Starts the program's launcher with the automation's script and the
// environment given, its output into log.
void start_launcher(const InstallTree& t, const fs::path& log, std::vector<std::string> env, psx::ChildProcess& child) {
    psx::SpawnOptions o;
    o.working_dir = t.work.string();
    o.stdin_null = true;
    o.merge_stderr = true;
    o.extra_env = std::move(env);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    o.stdout_to_fd = fd;
    std::string error;
    ASSERT_TRUE(psx::spawn_process({t.program.string(), "--launcher"}, o, child, &error)) << error;
    ::close(fd);
}

}  // namespace

// PLAY, focused from the start (its ring drawn), takes Return, the
// keypad's Enter and Space, pressed as a hand presses them; the footer says
// which keys press it.
TEST(LauncherWindow, TheFocusedPlayTakesReturnTheKeypadsEnterAndSpace) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    for (const char* key : {"Return", "KP_Enter", "space"}) {
        SCOPED_TRACE(key);
        InstallTree t(LAUNCHER_WINDOW_PROGRAM);
        set_up_with_own_bios(t);
        t.file("settings.toml", read_text(t.dir / "settings.toml") + "[video]\nrenderer = \"software\"\n");
        const fs::path look = t.work / "look.txt", pressed = t.work / "pressed";
        // Nothing after the key presses PLAY: a launcher that did not take it
        // ends by its script.
        const std::string script = std::string(kSize) + ";wait:5;texts:" + look.string() + ";until:" + pressed.string() +
                                   ";wait:60;quit";
        const fs::path log = t.work / "log.txt";
        psx::ChildProcess child;
        start_launcher(t, log,
                       {"ZOV_SCRIPT=" + script, "SDL_AUDIODRIVER=dummy", "WINDOW_TEST_QUIT_FRAME=20",
                        "RECOMP_UI_PICKER_ANSWER=cancel"},
                       child);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(psx_test::wait_until(psx_test::Progress(child.pid).output(log), [&] {
            return read_text(log).find("[dbg] texts -> " + look.string()) != std::string::npos;
        })) << read_text(log);
        EXPECT_THAT(read_text(look), HasSubstr("Return, Enter or Space: PLAY")) << read_text(look);
        {
            psx_test::XKeys x(psx_test::shown_window_of(child.pid));
            ASSERT_TRUE(x.ok());
            EXPECT_TRUE(x.press(key));
        }
        write_text(pressed, "");
        const int code = wait_program(child, int(psx_test::kPatience.count()));
        const std::string out = read_text(log);
        EXPECT_EQ(code, 0) << out;
        EXPECT_THAT(out, HasSubstr("kestrune: launcher play disc=")) << out;
    }
}

TEST(LauncherWindow, PlayersKeysAndLongNames) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    // At 1100 x 880: the footer's "Skip launcher on boot"; the Mods page's
    // search box and its first feature.
    const char* skip_box = "click:41,818";
    const char* search = "click:470,190";
    const char* first_feature = "click:200,306";
    // The CD Speed feature's "Sectors per frame" (32 until changed), 7 typed
    // into it and not yet confirmed.
    const std::string sectors_typed = std::string("view:mods;wait:5;") + search +
                                      ";wait:2;key:ctrl+a;wait:2;key:backspace;wait:2;text:CD Speed;wait:2;" +
                                      first_feature + ";wait:5;click:700,502;wait:2;key:ctrl+a;wait:2;text:7;wait:5";
    auto sectors_field = [](const std::string& look) {
        const size_t at = look.find("Sectors per frame");
        return at == std::string::npos ? std::string() : look.substr(at, 40);
    };
    // The dashboard's controls in the order it draws them: the header's
    // Settings and Mods, the game panel, the controller panel, the two card
    // panels (Enabled, Browse, New each), the footer's two switches and the
    // greyed PLAY, which the focus passes over.
    const KeysCase cases[] = {
        {"Shift+Tab from the end to the footer's switch, Space presses it", "", {"Shift+Tab", "Shift+Tab", "space"}, "",
         [](const std::string& first, const std::string& second, const InstallTree&) {
             EXPECT_THAT(first, Not(HasSubstr("Skip the launcher on boot?")));
             EXPECT_THAT(second, HasSubstr("Skip the launcher on boot?")) << second;
         }},
        {"Shift+Tab into the second card's panel, Space unticks its switch", "",
         {"Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "space"}, "",
         [](const std::string& first, const std::string& second, const InstallTree&) {
             EXPECT_THAT(first, HasSubstr("[x] Enabled\ncard1.mcd\n0 / 15\n[ Browse ] [ New ]\n[x] Enabled\ncard2.mcd"));
             EXPECT_THAT(second, HasSubstr("[x] Enabled\ncard1.mcd\n0 / 15\n[ Browse ] [ New ]\n[ ] Enabled\ncard2.mcd"))
                 << second;
         }},
        {"Tab past the last control comes round to the first, Space presses it", "",
         {"Shift+Tab", "Shift+Tab", "Tab", "Tab", "space"}, "",
         [](const std::string& first, const std::string& second, const InstallTree&) {
             // Skip, Heartbeat, then past the greyed PLAY to the header's
             // Settings: its page opens.
             EXPECT_THAT(first, Not(HasSubstr("[ < Back ]")));
             EXPECT_THAT(second, HasSubstr("[ < Back ]")) << second;
         }},
        {"Escape closes the Skip launcher question as Cancel does", std::string(skip_box) + ";wait:20", {"Escape"}, "",
         [](const std::string& first, const std::string& second, const InstallTree& t) {
             EXPECT_THAT(first, HasSubstr("Skip the launcher on boot?")) << first;
             EXPECT_THAT(second, Not(HasSubstr("Skip the launcher on boot?"))) << second;
             EXPECT_THAT(read_text(t.dir / "settings.toml"), Not(::testing::ContainsRegex("skip_launcher *= *(true|1)")));
         }},
        {"The keypad's Enter alone confirms what was typed into a number field: Escape after it cancels nothing",
         sectors_typed, {"KP_Enter", "Escape"}, "",
         [sectors_field](const std::string& first, const std::string& second, const InstallTree&) {
             EXPECT_THAT(sectors_field(first), HasSubstr("{ 7 }")) << first;
             EXPECT_THAT(sectors_field(second), HasSubstr("{ 7 }")) << second;
         }},
        // (Alt alone already ends the typing, as Dear ImGui 1.86 takes it.)
        {"The keypad's Enter or Return with Ctrl or Shift held confirms nothing: Escape still cancels the typing",
         sectors_typed, {"Ctrl+KP_Enter", "Shift+KP_Enter", "Ctrl+Return", "Shift+Return", "Escape"}, "",
         [sectors_field](const std::string& first, const std::string& second, const InstallTree&) {
             EXPECT_THAT(sectors_field(first), HasSubstr("{ 7 }")) << first;
             EXPECT_THAT(sectors_field(second), HasSubstr("{ 32 }")) << second;
         }},
        {"A long feature name ends in an ellipsis, whole in its tooltip",
         std::string("view:mods;wait:5;") + search + ";wait:2;text:Extraordinarily;wait:5", {},
         std::string(first_feature) + ";wait:5",
         [](const std::string& first, const std::string& second, const InstallTree&) {
             // The list's entry (its package under it), cut short; the
             // detail pane beside it wraps the whole name.
             EXPECT_THAT(first, ::testing::ContainsRegex("\\[ \\] An Extraordinarily Long[^\n]*\xE2\x80\xA6\nLong Names"))
                 << first;
             EXPECT_THAT(first, Not(HasSubstr(std::string(kLongFeature) + "\nLong Names"))) << first;
             // Pointed at: the tooltip, the whole name over the package.
             EXPECT_THAT(second, HasSubstr(std::string(kLongFeature) + "\nLong Names  1.0.0")) << second;
         }},
    };
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree t(SHIPPED_PROGRAM_PAL, "Marrowgate_Recompiled");
        copy_shipped(t.dir, true, true);
        t.file("mods/installed/long/1.0.0/manifest.toml",
               std::string("format_version = 5\nid = \"long\"\nversion = \"1.0.0\"\nname = \"Long Names\"\n"
                           "author = \"Me\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"long\"\nname = \"") +
                   kLongFeature + "\"\ndescription = \"A name to cut.\"\n");
        const fs::path first = t.work / "first.txt", second = t.work / "second.txt", pressed = t.work / "pressed";
        // The set-up (this program's game is not translated here) is left
        // with Escape first.
        // After the keys: a Tab's focus move takes up to two frames, and the
        // keys after it wait for it, so the second look comes frames (not
        // milliseconds) later: enough for every move and the page it opens.
        const std::string script = std::string(kSize) + ";wait:5;key:escape;wait:5;" + c.before + ";texts:" +
                                   first.string() + ";until:" + pressed.string() + ";wait:30;" + c.after + ";texts:" +
                                   second.string() + ";wait:2;quit";
        const fs::path log = t.work / "log.txt";
        psx::ChildProcess child;
        start_launcher(t, log,
                       {"ZOV_SCRIPT=" + script, "SDL_AUDIODRIVER=dummy", "XDG_STATE_HOME=", "RECOMP_UI_PICKER_ANSWER=cancel"},
                       child);
        if (::testing::Test::HasFatalFailure()) return;
        // The first look is written whole once the launcher says so.
        ASSERT_TRUE(psx_test::wait_until(psx_test::Progress(child.pid).output(log), [&] {
            return read_text(log).find("[dbg] texts -> " + first.string()) != std::string::npos;
        }));
        psx_test::XKeys x(psx_test::shown_window_of(child.pid));
        ASSERT_TRUE(x.ok());
        for (const std::string& k : c.keys) {
            // "Shift+Tab": Tab tapped with Shift held (and so Alt+, Ctrl+).
            const char* held = nullptr;
            std::string key = k;
            for (const auto& [prefix, name] : {std::pair{"Shift+", "Shift_L"}, {"Alt+", "Alt_L"}, {"Ctrl+", "Control_L"}})
                if (k.rfind(prefix, 0) == 0) {
                    held = name;
                    key = k.substr(std::strlen(prefix));
                }
            if (held) {
                EXPECT_TRUE(x.key(held, true));
            }
            EXPECT_TRUE(x.tap(key.c_str())) << k;
            if (held) {
                EXPECT_TRUE(x.key(held, false));
            }
            // Each press reaches the window in a frame of its own.
            psx_test::pause_for(std::chrono::milliseconds(100));
        }
        write_text(pressed, "");
        const int code = wait_program(child, int(psx_test::kPatience.count()));
        const std::string out = read_text(log);
        ASSERT_EQ(code, 0) << out;
        ASSERT_THAT(out, HasSubstr("[dbg] texts -> " + second.string())) << out;
        c.check(read_text(first), read_text(second), t);
    }
}
