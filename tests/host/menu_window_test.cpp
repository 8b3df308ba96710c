// The in-game menu in a running session under Xvfb: the menu opens with its
// hotkey, pushed keys change the window mode, the menu closes, the change
// took effect and was saved, and the guest stood still while the menu was
// open; a mod's own menu changes a mod option live.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "guest_rom.h"
#include "install_tree.h"
#include "tests/support/display.h"

using namespace host_test;

namespace {

// The menu program with the window guest as its BIOS, the software renderer
// unless a test names another.
struct MenuInstall : InstallTree {
    MenuInstall() : InstallTree(HOST_MENU_PROGRAM) {
        write_bytes(dir / "bios/zazerazi.bin", rom_from_exe(WINDOW_GUEST_EXE));
        disc();
        file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n", "[video]\nantialiasing = false\n"));
        file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"software\"\n");
    }
};

}  // namespace

// The change the menu made is saved in settings.toml too.
TEST(InGameMenu, HotkeyOpensKeysChangeFullscreenAndTheGamePausesMeanwhile) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    MenuInstall t;
    const RunResult r = t.run({}, {"SDL_AUDIODRIVER=dummy"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, ::testing::HasSubstr("kestrune: in-game menu ready (dezazo-du)"));
    EXPECT_THAT(r.output, ::testing::HasSubstr("menu test: advanced_while_open=0 fullscreen=1 resumed_frames=30"))
        << r.output;
    const std::string saved = read_text(t.dir / "settings.toml");
    EXPECT_THAT(saved, ::testing::HasSubstr("fullscreen        = 1"));
    EXPECT_THAT(saved, ::testing::HasSubstr("window_width = 640"));
}

// When settings.toml cannot be parsed any more when the menu saves, the
// player is told and the file is left alone (it is never replaced by
// defaults).
TEST(InGameMenu, ABrokenSettingsFileIsLeftAloneWhenTheMenuSaves) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    MenuInstall t;
    const std::string settings = (t.dir / "settings.toml").string();
    const RunResult r = t.run({}, {"SDL_AUDIODRIVER=dummy", "MENU_TEST_BREAK_SETTINGS=" + settings}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, ::testing::HasSubstr("kestrune: video settings not saved: " + settings +
                                               " has a TOML syntax error; the file is left as it is"));
    EXPECT_EQ(read_text(t.dir / "settings.toml"), "[video\n");
}

// A mod's own menu changes one of its options while the game runs: the
// option reaches the mod's plugin at once and is saved for the next run;
// the host tells the menu player 1's input source.
TEST(InGameMenu, ModOptionsChangeLiveAndAreSaved) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    MenuInstall t;
    // Another provider than the built-in one draws through OpenGL.
    t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"opengl\"\n[controller]\np1_device = \"keyboard\"\n");
    t.file("mods/installed/test-mod/1.0.0/manifest.toml",
           "format_version = 11\nid = \"test-mod\"\nversion = \"1.0.0\"\nname = \"Test\"\n"
           "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
           "[[option]]\nfeature = \"f\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
           "default = 3\n[[plugin]]\nfeature = \"f\"\nid = \"test.live\"\n");
    t.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"test-mod\"\nenabled = true\n"
                              "[[feature]]\npackage_id = \"test-mod\"\nid = \"f\"\nenabled = true\n");
    const RunResult r = t.run({}, {"SDL_AUDIODRIVER=dummy", "MENU_TEST_MODS=1", "LIBGL_ALWAYS_SOFTWARE=1"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    if (r.output.find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
    EXPECT_THAT(r.output, ::testing::HasSubstr("kestrune: in-game menu ready (test-mods)"));
    EXPECT_THAT(r.output, ::testing::HasSubstr("menu test: input_source=1 in_game=1 live=1"));
    EXPECT_THAT(r.output, ::testing::HasSubstr("menu test: plugin took level = 5"));
    EXPECT_THAT(r.output, ::testing::HasSubstr("kestrune: in-game menu mod option test-mod/f level = 5 (live)"));
    EXPECT_THAT(read_text(t.dir / "mods/state.toml"), ::testing::ContainsRegex("\"?level\"? = \"5\""));
}


// The width and the size of a PNG file (0 when it is none).
std::pair<uint32_t, uintmax_t> png_width_and_size(const std::filesystem::path& png) {
    const std::vector<uint8_t> b = read_bytes(png);
    if (b.size() < 24 || b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return {0, 0};
    return {uint32_t(b[16]) << 24 | uint32_t(b[17]) << 16 | uint32_t(b[18]) << 8 | b[19], b.size()};
}

// "Return to launcher": the menu's request ends the game session (torn down,
// the menu detached, no run report) and the launcher opens in the same
// process, although the first session started without it; its PLAY starts
// the game again (the frame hook runs in the second session and returns once
// more), and the launcher, its script done, is closed, which ends the
// program; with and without the render and present threads. The menu drew
// in the renderer's real OpenGL context.
TEST(InGameMenu, ReturnToLauncherOpensTheLauncherWhosePlayStartsTheGameAgain) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    for (const char* threads : {"0", "1"}) {
        SCOPED_TRACE(std::string("render and present threads ") + threads);
        MenuInstall t;
        t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"opengl\"\n");
        const std::filesystem::path shot = t.work / "launcher.png";
        // PLAY at the bottom right of the launcher at 1100 x 880.
        const std::string script = "wait:3;size:1100x880;wait:5;shot:" + shot.string() + ";click:971,819;wait:5";
        const RunResult r = t.run({}, {"SDL_AUDIODRIVER=dummy", "MENU_TEST_RETURN=1", "LIBGL_ALWAYS_SOFTWARE=1",
                                       "ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1",
                                       std::string("PSX_RENDER_THREAD=") + threads,
                                       std::string("PSX_PRESENT_THREAD=") + threads},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        if (r.output.find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
        EXPECT_THAT(r.output, ::testing::HasSubstr("menu test: attach gl_context=real"));
        EXPECT_THAT(r.output, ::testing::HasSubstr("kestrune: in-game menu -> frontend loop"));
        EXPECT_THAT(r.output, ::testing::ContainsRegex("menu test: detached draws_in_given_context=[1-9][0-9]* "
                                                       "draws_elsewhere=0"));
        // Each session ran its frames and went back to the launcher.
        auto count = [&](const std::string& text) {
            size_t n = 0;
            for (size_t at = r.output.find(text); at != std::string::npos; at = r.output.find(text, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("kestrune runtime: executing from PC="), 2u) << r.output;
        EXPECT_EQ(count("menu test: request_exit -> 2"), 2u) << r.output;
        EXPECT_EQ(count("kestrune runtime: game session ended, back to the launcher"), 2u) << r.output;
        // The launcher between them drew its screen at the size its script set,
        // and its PLAY started the second session.
        const auto [width, bytes] = png_width_and_size(shot);
        EXPECT_EQ(width, 1100u) << r.output;
        EXPECT_GT(bytes, 20000u) << "the launcher's screen, not an empty picture";
        EXPECT_THAT(r.output, ::testing::HasSubstr("kestrune: launcher play disc="));
        EXPECT_THAT(r.output, ::testing::HasSubstr("kestrune: launcher closed; exiting."));
        EXPECT_THAT(r.output, ::testing::Not(::testing::HasSubstr("menu test: still running")));
        EXPECT_THAT(r.output, ::testing::Not(::testing::HasSubstr("kestrune runtime: execution completed")));
    }
}
