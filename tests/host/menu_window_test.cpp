// The in-game menu in a running session under Xvfb: the menu opens with its
// hotkey, pushed keys change the window mode, the menu closes, the change
// took effect, and the guest stood still while the menu was open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "guest_rom.h"
#include "install_tree.h"

using namespace host_test;

TEST(InGameMenu, HotkeyOpensKeysChangeFullscreenAndTheGamePausesMeanwhile) {
    const char* d = std::getenv("DISPLAY");
    ASSERT_TRUE(d && *d) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(HOST_MENU_PROGRAM);
    write_bytes(t.dir / "bios/zazerazi.bin", rom_from_exe(WINDOW_GUEST_EXE));
    t.disc();
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n", "[video]\nantialiasing = false\n"));
    t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"software\"\n");
    const RunResult r = t.run({}, {"SDL_AUDIODRIVER=dummy"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, ::testing::HasSubstr("kestrune: in-game menu ready (dezazo-du)"));
    EXPECT_THAT(r.output, ::testing::HasSubstr("menu test: advanced_while_open=0 fullscreen=1 resumed_frames=30"))
        << r.output;
}
