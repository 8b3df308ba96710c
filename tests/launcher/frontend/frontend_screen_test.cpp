// The launcher window under Xvfb (CTest runs this through xvfb-run): each
// screen is drawn by the real front end and compared with a golden picture
// of our own at a stated tolerance; PLAY, close and the smoke limit end the
// window with the right result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "support/temp_dir.h"
#include "tests/support/display.h"
#include "tests/support/run_process.h"

extern "C" {
unsigned char* stbi_load(const char* filename, int* x, int* y, int* comp, int req_comp);
void stbi_image_free(void* retval_from_stbi_load);
int stbi_write_png(const char* filename, int w, int h, int comp, const void* data, int stride_in_bytes);
}

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Pictures are compared at a quarter of their size (4 x 4 box average), so
// that a glyph edge rasterized a little differently does not count.
constexpr int kShrink = 4;
// Tolerance: the mean difference of all channels at most 3 of 255, and at
// most 2 % of the shrunk pixels off by more than 24 in some channel.
constexpr double kMeanTolerance = 3.0, kOffShare = 0.02;
constexpr int kOffLevel = 24;

std::string run(const fs::path& dir, const std::vector<std::string>& env) {
    psx::SpawnOptions opts;
    opts.capture_stdout = true;
    opts.merge_stderr = true;
    opts.extra_env = env;
    opts.working_dir = dir.string();  // files the launcher writes stay in the test's folder
    opts.extra_env.push_back("SCREEN_DIR=" + dir.string());
    opts.extra_env.push_back("ZOV_TEST_HIDDEN=1");
    opts.extra_env.push_back("SDL_AUDIODRIVER=dummy");
    bool answers = false;
    for (const std::string& e : env) answers = answers || e.rfind("RECOMP_UI_PICKER_ANSWER=", 0) == 0;
    if (!answers) opts.extra_env.push_back("RECOMP_UI_PICKER_ANSWER=cancel");
    const psx_test::Ran ran = psx_test::run_to_end({LAUNCHER_SCREEN_PROGRAM}, opts);
    return ran.code == -1 ? "spawn failed: " + ran.output : ran.output;
}

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
};

Picture load(const fs::path& p) {
    Picture r;
    int comp = 0;
    unsigned char* px = stbi_load(p.c_str(), &r.w, &r.h, &comp, 3);
    if (px) r.rgb.assign(px, px + size_t(r.w) * r.h * 3);
    stbi_image_free(px);
    return r;
}

Picture shrink(const Picture& in) {
    Picture r;
    r.w = in.w / kShrink;
    r.h = in.h / kShrink;
    r.rgb.resize(size_t(r.w) * r.h * 3);
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < kShrink; ++dy)
                    for (int dx = 0; dx < kShrink; ++dx)
                        sum += in.rgb[(size_t(y * kShrink + dy) * in.w + x * kShrink + dx) * 3 + c];
                r.rgb[(size_t(y) * r.w + x) * 3 + c] = static_cast<unsigned char>(sum / (kShrink * kShrink));
            }
    return r;
}

// Compares a screenshot with its golden picture; with
// UPDATE_LAUNCHER_GOLDEN=1 (or no golden yet) the golden is written instead.
void expect_matches_golden(const fs::path& shot, const std::string& name) {
    const Picture got = load(shot);
    ASSERT_GT(got.w, 0) << "no screenshot at " << shot;
    const Picture small = shrink(got);
    const fs::path golden = fs::path(GOLDEN_DIR) / (name + ".png");
    const char* update = std::getenv("UPDATE_LAUNCHER_GOLDEN");
    if ((update && std::string(update) == "1") || !fs::exists(golden)) {
        stbi_write_png(golden.c_str(), small.w, small.h, 3, small.rgb.data(), small.w * 3);
        FAIL() << "golden picture written to " << golden << "; check it and run again";
    }
    const Picture want = load(golden);
    ASSERT_EQ(want.w, small.w);
    ASSERT_EQ(want.h, small.h);
    double sum = 0;
    size_t off = 0;
    for (size_t i = 0; i < small.rgb.size(); i += 3) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(int(small.rgb[i + c]) - int(want.rgb[i + c]));
            sum += d;
            worst = std::max(worst, d);
        }
        if (worst > kOffLevel) ++off;
    }
    const double mean = sum / double(small.rgb.size());
    const double share = double(off) / double(small.rgb.size() / 3);
    EXPECT_LE(mean, kMeanTolerance) << name;
    EXPECT_LE(share, kOffShare) << name;
}

void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::string read_file(const fs::path& p) {
    std::string text;
    if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

}  // namespace

TEST(LauncherScreen, EachScreenMatchesItsGoldenPicture) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    struct Case {
        const char* name;
        const char* script;  // between the resize and the screenshot
        std::vector<std::string> env;
        const char* size = "800x600";
    } cases[] = {
        {"dashboard_no_disc", "", {}},
        {"dashboard_ready", "", {"SCREEN_DISC=@good"}},
        {"dashboard_wrong_disc", "click:671,539;wait:1", {"SCREEN_DISC=@bad"}},
        {"settings", "view:settings;wait:1", {}},
        {"resume", "", {"SCREEN_DISC=@good", "SCREEN_IN_GAME=1"}},
        {"skip_dialog", "click:41,539;wait:20", {}},  // the modal's backdrop fades in
        // Two columns: the game panel beside the memory cards (one holding
        // saves, one without a file).
        {"dashboard_cards", "", {"SCREEN_DISC=@good", "SCREEN_EXTRAS=1"}, "1100x880"},
        // A two-disc set: the disc selector and the numbered browse button.
        {"dashboard_disc_set", "", {"SCREEN_DISC=@good", "SCREEN_DISCS=2"}, "1100x880"},
        // Display with renderer and vsync, audio with languages, system
        // with the player's BIOS.
        {"settings_system", "view:settings;wait:3", {"SCREEN_EXTRAS=1"}, "1100x880"},
        // A disc fixed before the launcher opened: no selector, no browse
        // button, the sentence instead.
        {"dashboard_locked", "", {"SCREEN_DISC=@good", "SCREEN_DISCS=2", "SCREEN_LOCKED=1"}, "1100x880"},
        // A mod that forces vsync off: the locked row and its note.
        {"settings_vsync_mod", "view:settings;wait:3", {"SCREEN_MODS=ok", "SCREEN_VSYNC_MOD=1", "SCREEN_EXTRAS=1"},
         "1100x880"},
        // Four players with the multitap: the settings page gains the
        // input panel beside the hotkeys.
        {"settings_input", "view:settings;wait:3", {"SCREEN_PLAYERS=4"}, "1100x880"},
        // The bindings editor of player 1 (keyboard table, host shortcuts).
        {"controller_view", "view:controller;wait:3", {"SCREEN_DISC=@good"}, "1100x880"},
        // A program that must be set up: the build-tools page, then (Next)
        // the media page, for one disc and for a set of two.
        {"setup_tools", "wait:20", {"SCREEN_SETUP=1"}, "1100x1000"},
        {"setup_media", "click:323,629;wait:20", {"SCREEN_SETUP=1"}, "1100x1000"},
        {"setup_disc_set", "click:323,629;wait:20", {"SCREEN_SETUP=1", "SCREEN_DISCS=2"}, "1100x1000"},
        // Another game's disc in the set-up: its serial and region get no
        // tick, the line under them names the serial this game needs, and
        // the build button stays disabled.
        {"setup_wrong_disc", "click:323,629;wait:20", {"SCREEN_SETUP=1", "SCREEN_DISC=@bad"}, "1100x1000"},
        // Close leaves the set-up for the launcher, nothing generated.
        {"setup_closed", "click:459,629;wait:20", {"SCREEN_SETUP=1"}, "1100x1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psx_test::TempDir dir("launcher_screen");
        write_file(dir.path / "good.iso", "GOOD disc");
        write_file(dir.path / "bad.iso", "BAD! disc");
        write_file(dir.path / "cards" / "slot1.mcd", std::string(131072, '\0'));
        std::vector<std::string> env;
        for (std::string e : c.env) {
            const size_t at = e.find('@');
            if (at != std::string::npos) e = e.substr(0, at) + (dir.path / (e.substr(at + 1) + ".iso")).string();
            env.push_back(e);
        }
        const fs::path shot = dir.path / "shot.png";
        env.push_back(std::string("ZOV_SCRIPT=size:") + c.size + ";wait:3;" + c.script + ";shot:" + shot.string());
        const std::string out = run(dir.path, env);
        ASSERT_THAT(out, HasSubstr("[dbg] shot -> " + shot.string() + " (" + c.size + ")")) << out;
        expect_matches_golden(shot, c.name);
    }
}

TEST(LauncherScreen, SmokeLimitClosesAndAnInGameLauncherResumes) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    psx_test::TempDir dir("launcher_smoke");
    std::string out = run(dir.path, {"ZOV_SMOKE_FRAMES=3", "SCREEN_MODS=ok"});
    EXPECT_THAT(out, HasSubstr("result=1 commits=0")) << out;  // closed, nothing committed
    out = run(dir.path, {"ZOV_SMOKE_FRAMES=3", "SCREEN_MODS=ok", "SCREEN_IN_GAME=1"});
    EXPECT_THAT(out, HasSubstr("result=0 commits=1")) << out;  // closing over the game resumes it, mods committed
}

TEST(LauncherScreen, PlayCommitsTheModsAndStartsOnlyWhenTheCommitWorks) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    psx_test::TempDir dir("launcher_play");
    const fs::path disc = dir.path / "game.iso";
    write_file(disc, "GOOD disc");
    const std::string script = "ZOV_SCRIPT=size:800x600;wait:3;click:671,539;wait:3";
    std::string out = run(dir.path, {script, "SCREEN_MODS=ok", "SCREEN_DISC=" + disc.string()});
    EXPECT_THAT(out, HasSubstr("commit disc=" + disc.string())) << out;
    EXPECT_THAT(out, HasSubstr("result=0 commits=1 skip=0 media=" + disc.string())) << out;

    out = run(dir.path, {script, "SCREEN_MODS=fail", "SCREEN_DISC=" + disc.string()});
    EXPECT_THAT(out, HasSubstr("result=1 commits=1")) << "a failed commit keeps the launcher open: " << out;

    // A disc of another game: PLAY stays disabled and a click does nothing.
    const fs::path other = dir.path / "other.iso";
    write_file(other, "BAD! disc");
    out = run(dir.path, {script, "SCREEN_MODS=ok", "SCREEN_DISC=" + other.string()});
    EXPECT_THAT(out, HasSubstr("result=1 commits=0")) << out;
}

// With a package installed in the game's own mod runtime: the mods page
// switches a feature on, changes its option, and PLAY commits the choice
// into the selection state file.
TEST(LauncherScreen, ModsPageTogglesAFeatureChangesAnOptionAndCommits) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    psx_test::TempDir dir("launcher_mods");
    const fs::path disc = dir.path / "game.iso";
    write_file(disc, "GOOD disc");
    write_file(dir.path / "mods" / "installed" / "fx" / "1.0.0" / "manifest.toml",
               "format_version = 11\nid = \"fx\"\nversion = \"1.0.0\"\nname = \"Effects Pack\"\nauthor = \"Ann and Bo\"\n"
               "[[target]]\ngame_id = \"*\"\n"
               "[[feature]]\nid = \"look\"\nname = \"Sharper Look\"\ndescription = \"Crisper menus.\"\n"
               "default_enabled = false\n"
               "[[option]]\nfeature = \"look\"\nid = \"simple\"\nlabel = \"Simple mode\"\ntype = \"boolean\"\n"
               "default = \"true\"\n");
    const fs::path features = dir.path / "features.png", packages = dir.path / "packages.png";
    // Mods button; the feature's check box; the option's check box; a
    // picture; the packages tab and a picture; back to features; PLAY.
    const std::string script = "ZOV_SCRIPT=size:800x600;wait:3;click:721,47;wait:2;click:65,306;wait:2;"
                               "click:410,460;wait:2;shot:" + features.string() +
                               ";click:163,140;wait:2;shot:" + packages.string() +
                               ";click:41,140;wait:2;click:671,539;wait:3";
    const std::string out = run(dir.path, {script, "SCREEN_MODS=real", "SCREEN_DISC=" + disc.string()});
    EXPECT_THAT(out, HasSubstr("result=0 ")) << out;
    std::FILE* f = std::fopen((dir.path / "mods" / "state.toml").c_str(), "rb");
    ASSERT_NE(f, nullptr) << out;
    std::string state(4096, '\0');
    state.resize(std::fread(state.data(), 1, state.size(), f));
    std::fclose(f);
    EXPECT_THAT(state, HasSubstr("package_id = \"fx\"\nid = \"look\"\nenabled = true\n")) << state;
    EXPECT_THAT(state, HasSubstr("\"simple\" = \"false\"")) << state;
    expect_matches_golden(features, "mods_features");
    expect_matches_golden(packages, "mods_packages");
}

// Quick controls: the dashboard's quick-mods cell lists the feature marked
// for quick access; a click on its name switches it on, and PLAY commits it.
TEST(LauncherScreen, QuickModsCellSwitchesAFeatureOnAndPlayCommitsIt) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    psx_test::TempDir dir("launcher_quick");
    const fs::path disc = dir.path / "game.iso";
    write_file(disc, "GOOD disc");
    write_file(dir.path / "mods" / "installed" / "fx" / "1.0.0" / "manifest.toml",
               "format_version = 11\nid = \"fx\"\nversion = \"1.0.0\"\nname = \"Effects Pack\"\n"
               "[[target]]\ngame_id = \"*\"\n"
               "[[feature]]\nid = \"look\"\nname = \"Sharper Look\"\ndefault_enabled = false\n"
               "[[feature]]\nid = \"hidden\"\nname = \"Not Quick\"\ndefault_enabled = false\n");
    write_file(dir.path / "mods" / "state.toml", "format_version = 2\n[quick_mods]\n\"fx/look\" = true\n");
    const fs::path shot = dir.path / "quick.png";
    // The feature's name in the quick cell (below the controller panel and
    // the cards, so the window is large); a picture; PLAY.
    const std::string script =
        "ZOV_SCRIPT=size:1280x1000;wait:3;click:564,848;wait:2;shot:" + shot.string() + ";click:1150,937;wait:3";
    const std::string out =
        run(dir.path, {script, "SCREEN_MODS=real", "SCREEN_QUICK=1", "SCREEN_DISC=" + disc.string()});
    EXPECT_THAT(out, HasSubstr("result=0 ")) << out;
    std::FILE* f = std::fopen((dir.path / "mods" / "state.toml").c_str(), "rb");
    ASSERT_NE(f, nullptr) << out;
    std::string state(4096, '\0');
    state.resize(std::fread(state.data(), 1, state.size(), f));
    std::fclose(f);
    EXPECT_THAT(state, HasSubstr("package_id = \"fx\"\nid = \"look\"\nenabled = true\n")) << state;
    expect_matches_golden(shot, "dashboard_quick_mods");
}

// The settings panels change the model through the core's operations: the
// volume stops at 100 and steps by 5, the window size and the language
// cycle, a fullscreen mode is chosen from its list, and "Use ZazeRAZI"
// clears the player's BIOS; PLAY hands the settings back.
TEST(LauncherScreen, SettingsPanelsChangeTheSettingsThatPlayHandsBack) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    psx_test::TempDir dir("launcher_settings");
    const fs::path disc = dir.path / "game.iso";
    write_file(disc, "GOOD disc");
    // "+" (at 100), "-" twice, language, window size, fullscreen list and
    // its "Borderless", "Use ZazeRAZI", PLAY.
    const std::string script =
        "ZOV_SCRIPT=size:1100x880;wait:3;view:settings;wait:3;click:1036,198;wait:1;click:918,198;wait:1;"
        "click:918,198;wait:1;click:976,288;wait:1;click:443,198;wait:1;click:443,282;wait:2;click:425,358;wait:1;"
        "click:704,462;wait:1;click:971,819;wait:3";
    const std::string out = run(dir.path, {script, "SCREEN_EXTRAS=1", "SCREEN_DISC=" + disc.string()});
    EXPECT_THAT(out, HasSubstr("result=0 ")) << out;
    EXPECT_THAT(out, HasSubstr("settings volume=90 fullscreen=1 vsync=1 width=1280 language=1 bios=[]")) << out;
}

// Players 3 to 8 each keep a pad mode of their own: with four players,
// player 3's "D-Pad" lights for player 3 and PLAY hands back that mode for
// player 3 alone.
TEST(LauncherScreen, PadModeOfAPlayerBeyondTheSecondIsItsOwn) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    psx_test::TempDir dir("launcher_pad_mode");
    const fs::path disc = dir.path / "game.iso";
    write_file(disc, "GOOD disc");
    const fs::path shot = dir.path / "player3.png";
    // The PLAYER 3 tab; "D-Pad" once the panel has settled; a picture; PLAY.
    const std::string script = "ZOV_SCRIPT=size:1100x880;wait:3;click:747,139;wait:10;click:880,337;wait:3;shot:" +
                               shot.string() + ";click:971,819;wait:3";
    const std::string out = run(dir.path, {script, "SCREEN_PLAYERS=4", "SCREEN_DISC=" + disc.string()});
    EXPECT_THAT(out, HasSubstr("result=0 ")) << out;
    EXPECT_THAT(out, HasSubstr("pad_modes=1,1,2,1,1,1,1,1")) << out;
    expect_matches_golden(shot, "dashboard_player3_dpad");
}

// A fresh install of a program that must be set up: the wizard installs the
// build tools, takes a BIOS image and a disc image made here, runs the
// generate job behind its progress window, finishes, and PLAY starts the
// game with both.
TEST(LauncherScreen, SetupWizardWalksFromAFreshInstallToPlay) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    psx_test::TempDir dir("launcher_setup");
    const fs::path disc = dir.path / "discs" / "game.cue";
    write_file(disc, "GOOD disc");
    const fs::path bios = dir.path / "bios" / "scph1001.bin";
    write_file(bios, std::string(512 * 1024, '\x5a'));
    const fs::path progress = dir.path / "progress.png";
    // Next (tools); Browse BIOS; Browse Disc; Prepare disc, which takes the
    // disc chosen above without asking again (the pickers have no third
    // answer); a picture of the progress window (the job ends once it
    // exists); Continue to launcher; PLAY.
    const std::string script =
        "ZOV_SCRIPT=size:1100x1000;wait:3;click:323,629;wait:5;click:444,333;wait:5;click:530,528;wait:5;"
        "click:373,767;wait:20;shot:" + progress.string() + ";wait:10;click:479,850;wait:5;click:971,938;wait:3";
    const std::string answers = bios.string() + "\n" + disc.string();
    const std::string out = run(dir.path, {script, "SCREEN_SETUP=1", "RECOMP_UI_PICKER_ANSWER=" + answers});
    EXPECT_THAT(out, HasSubstr("tools installed")) << out;
    // The disc picker's title lists every form the game takes.
    EXPECT_THAT(out, HasSubstr("[picker] \"Select Disc (.cue/.bin/.iso/.img/.chd/.car)\"")) << out;
    EXPECT_THAT(out, HasSubstr("generate disc=" + disc.string())) << out;
    EXPECT_THAT(out, HasSubstr("result=0 commits=0 skip=0 media=" + disc.string())) << out;
    EXPECT_THAT(out, HasSubstr("bios=[" + bios.string() + "]")) << out;
    // The choices are remembered beside the program.
    std::FILE* f = std::fopen((dir.path / "disc.cfg").c_str(), "rb");
    ASSERT_NE(f, nullptr) << out;
    char line[1024] = {};
    std::fgets(line, sizeof line, f);
    std::fclose(f);
    EXPECT_EQ(std::string(line), disc.string() + "\n");
    expect_matches_golden(progress, "setup_progress");
}

// With an SDL virtual game controller plugged in, the controller view's
// source list offers it; choosing it turns the bindings table into the
// gamepad's, and PLAY hands back player 1 on that gamepad.
TEST(LauncherScreen, ControllerViewChoosesAVirtualGamepad) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    psx_test::TempDir dir("launcher_pad");
    const fs::path disc = dir.path / "game.iso";
    write_file(disc, "GOOD disc");
    const fs::path shot = dir.path / "pad.png";
    // The source combo; its "Test Pad" row; a picture; PLAY.
    const std::string script = "ZOV_SCRIPT=size:1100x880;wait:3;view:controller;wait:3;click:260,198;wait:3;"
                               "click:210,300;wait:5;shot:" + shot.string() + ";click:971,819;wait:3";
    const std::string out = run(dir.path, {script, "SCREEN_VPAD=1", "SCREEN_DISC=" + disc.string()});
    EXPECT_THAT(out, HasSubstr("result=0 ")) << out;
    EXPECT_THAT(out, HasSubstr("source1=2 guid1=")) << out;
    EXPECT_THAT(out, Not(HasSubstr("guid1=\n"))) << out;
    expect_matches_golden(shot, "controller_view_pad");
}

// The keyboard table starts a capture for the slot clicked; the next key
// binds it and the binding store keeps it.
TEST(LauncherScreen, ControllerViewBindsAClickedSlotToTheNextKey) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    psx_test::TempDir dir("launcher_keys");
    // Cross's primary slot; the key K; PLAY.
    const std::string script =
        "ZOV_SCRIPT=size:1100x880;wait:3;view:controller;wait:5;click:545,366;wait:2;key:k;wait:2;click:971,819;wait:3";
    const std::string out = run(dir.path, {script});
    std::FILE* f = std::fopen((dir.path / "keybinds.ini").c_str(), "rb");
    ASSERT_NE(f, nullptr) << out;
    std::string text(8192, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    EXPECT_THAT(text, HasSubstr("cross     = K\n")) << text;
}

// One set of host hotkeys: the controller page's shortcut table shows the
// keys the settings page's hotkey panel binds (Rewind F8, save states F7,
// fast-forward Tab and F9), and a key captured there is the one the
// settings page then shows and the key map file holds.
TEST(LauncherScreen, ControllerShortcutsAreTheSettingsPagesHotkeys) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    psx_test::TempDir dir("launcher_hotkeys");
    const fs::path shortcuts = dir.path / "shortcuts.png", settings = dir.path / "settings.png";
    // A picture of the shortcut table; Rewind's key; K; the settings page
    // and its picture.
    const std::string script = "ZOV_SCRIPT=size:1100x1700;wait:3;view:controller;wait:5;shot:" + shortcuts.string() +
                               ";click:814,1028;wait:2;key:k;wait:3;view:settings;wait:3;shot:" + settings.string();
    const std::string out = run(dir.path, {script});
    ASSERT_THAT(out, HasSubstr("[dbg] shot -> " + settings.string())) << out;
    // The launcher writes hotkeys into the file the game names for them
    // (config.ini beside the real program; this test program names its
    // game.toml).
    std::FILE* f = std::fopen((dir.path / "game.toml").c_str(), "rb");
    ASSERT_NE(f, nullptr) << out;
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    EXPECT_THAT(text, HasSubstr("[KeyMap]\nRewind = K\n")) << text;
    expect_matches_golden(shortcuts, "controller_shortcuts");
    expect_matches_golden(settings, "settings_hotkey_from_controller");
}

// A package whose feature is on is removed from the mods page: the
// launcher's own confirmation, then its files are gone and PLAY commits a
// selection without it.
TEST(LauncherScreen, ModsPageRemovesAPackageInUseAfterConfirmation) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    psx_test::TempDir dir("launcher_remove");
    const fs::path disc = dir.path / "game.iso";
    write_file(disc, "GOOD disc");
    const fs::path folder = dir.path / "mods" / "installed" / "fx" / "1.0.0";
    write_file(folder / "manifest.toml",
               "format_version = 11\nid = \"fx\"\nversion = \"1.0.0\"\nname = \"Effects Pack\"\n[[target]]\ngame_id = \"*\"\n"
               "[[feature]]\nid = \"look\"\nname = \"Sharper Look\"\ndefault_enabled = true\n");
    const fs::path confirm = dir.path / "confirm.png";
    // Mods; the packages tab; Remove; a picture of the confirmation once
    // the modal's backdrop has faded in; its Remove; PLAY.
    const std::string script = "ZOV_SCRIPT=size:800x600;wait:3;click:721,47;wait:2;click:163,140;wait:2;click:428,290;"
                               "wait:30;shot:" + confirm.string() + ";click:390,343;wait:3;click:671,539;wait:3";
    const std::string out = run(dir.path, {script, "SCREEN_MODS=real", "SCREEN_DISC=" + disc.string()});
    EXPECT_THAT(out, HasSubstr("result=0 ")) << out;
    EXPECT_FALSE(fs::exists(folder)) << out;
    EXPECT_FALSE(fs::exists(folder.parent_path())) << "nothing of the package is left";
    expect_matches_golden(confirm, "mods_remove_confirm");
}

// A removed package leaves nothing of itself in the selection state file,
// whether PLAY follows or the window is closed; another package's choices
// stay as they were.
TEST(LauncherScreen, ARemovedPackageLeavesNoEntriesInTheStateFile) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const struct {
        const char* name;
        const char* after;  // what follows the confirmation
    } cases[] = {{"play", ";wait:3;click:671,539;wait:3"}, {"close", ";wait:3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        psx_test::TempDir dir("launcher_remove_state");
        const fs::path disc = dir.path / "game.iso";
        write_file(disc, "GOOD disc");
        for (const char* id : {"fx", "keep"})
            write_file(dir.path / "mods" / "installed" / id / "1.0.0" / "manifest.toml",
                       std::string("format_version = 11\nid = \"") + id + "\"\nversion = \"1.0.0\"\nname = \"" +
                           (id[0] == 'f' ? "Effects Pack" : "Keeper") + "\"\n[[target]]\ngame_id = \"*\"\n"
                           "[[feature]]\nid = \"look\"\nname = \"Look\"\ndefault_enabled = false\n"
                           "[[option]]\nfeature = \"look\"\nid = \"simple\"\nlabel = \"Simple\"\ntype = \"boolean\"\n"
                           "default = \"true\"\n");
        // What an earlier PLAY left: both packages chosen, with values and
        // quick-list entries.
        write_file(dir.path / "mods" / "state.toml",
                   "format_version = 2\n[quick_mods]\n\"fx/look\" = true\n\"keep/look\" = true\n"
                   "[[package]]\nid = \"fx\"\nversion = \"1.0.0\"\n[[package]]\nid = \"keep\"\nversion = \"1.0.0\"\n"
                   "[[feature]]\npackage_id = \"fx\"\nid = \"look\"\nenabled = true\n[feature.values]\n\"simple\" = \"false\"\n"
                   "[[feature]]\npackage_id = \"keep\"\nid = \"look\"\nenabled = true\n[feature.values]\n\"simple\" = \"false\"\n");
        // Mods; the packages tab; the first package (Effects Pack) is shown:
        // Remove, and the confirmation's Remove.
        const std::string script = "ZOV_SCRIPT=size:800x600;wait:3;click:721,47;wait:2;click:163,140;wait:2;"
                                   "click:428,290;wait:30;click:390,343" + std::string(c.after);
        const std::string out = run(dir.path, {script, "SCREEN_MODS=real", "SCREEN_DISC=" + disc.string()});
        EXPECT_FALSE(fs::exists(dir.path / "mods" / "installed" / "fx")) << out;
        const std::string state = read_file(dir.path / "mods" / "state.toml");
        EXPECT_THAT(state, Not(HasSubstr("fx"))) << state << out;
        EXPECT_THAT(state, HasSubstr("\"keep/look\" = true")) << state;
        EXPECT_THAT(state, HasSubstr("package_id = \"keep\"\nid = \"look\"\nenabled = true\n[feature.values]\n"
                                     "\"simple\" = \"false\"\n"))
            << state;
    }
}
