// A game that reads its pad through the kernel's pad service, as games do,
// in the shipped program under Xvfb.
//
// The guest cycle scale (game.toml's [timing] guest_cycle_scale, or
// PSX_GUEST_CYCLE_SCALE) runs the game's instructions faster against the
// console's time: the game gets a real key press (Cross, the X key pushed
// through the X server) at every scale the settings allow, because the
// service's waits count the console's time, not the passes of their loops.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <memory>
#include <string>

#include "debug_request.h"
#include "install_tree.h"
#include "tests/support/display.h"
#include "tests/support/loopback_client.h"
#include "tests/support/patience.h"
#include "tests/support/x11_windows.h"
#include "tests/support/x_keys.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

// The shipped program with our BIOS and the pad-service game, the debug
// server to read the game's counts.
struct Game : InstallTree {
    fs::path state = root.path / "state", cards = root.path / "cards", log = root.path / "log.txt";
    psx::ChildProcess child;

    Game() : InstallTree(HOST_PROGRAM_PAL) {
        write_bytes(dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
        write_bytes(dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
        file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"software\"\n[controller]\n"
                              "p1_device = \"keyboard\"\np1_mode = \"digital\"\n");
        install_disc_game(*this, read_bytes(BIOS_PAD_GUEST_EXE));
    }
    ~Game() {
        if (child.pid > 0) stop_program(child);
    }
    void start(unsigned scale = 1) {
        psx::SpawnOptions o;
        o.working_dir = work.string();
        o.stdin_null = true;
        o.extra_env = {"XDG_STATE_HOME=" + state.string(), "SDL_AUDIODRIVER=dummy", "RECOMP_UI_PICKER_ANSWER=cancel",
                       "PSX_NO_LAUNCHER=1", "PSX_GUEST_CYCLE_SCALE=" + std::to_string(scale)};
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        o.stdout_to_fd = fd;
        o.merge_stderr = true;
        std::string error;
        ASSERT_TRUE(psx::spawn_process({program.string(), "--debug-port", std::to_string(loopback::free_port()),
                                        "--memcard-dir", cards.string()},
                                       o, child, &error))
            << error;
        ::close(fd);
    }
    // The game's count i (see the guest), -1 while the server cannot say.
    long long count(unsigned i) const {
        return debug_guest_word([&](const std::string& b) { return ask_debug_server(state / "Marrowgate_Recompiled", b); },
                                0x80100000u + 4 * i);
    }
    psx_test::Progress progress() const {
        return psx_test::Progress(child.pid).output(log).frames([this] { return count(0); });
    }
};

class PadAtScale : public ::testing::TestWithParam<unsigned> {};

TEST_P(PadAtScale, AKeyPressReachesAGameThatReadsItsPadThroughTheKernel) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    Game t;
    t.start(GetParam());
    // Playing: its frames count on, and the pad service answers.
    ASSERT_TRUE(psx_test::wait_until(t.progress(), [&] { return t.count(1) >= 30; }, std::chrono::milliseconds(50)))
        << "frames " << t.count(0) << ", buffers filled " << t.count(1) << ", failed " << t.count(2) << "\n"
        << read_text(t.log);
    const unsigned long window = psx_test::shown_window_of(t.child.pid);
    ASSERT_NE(window, 0ul);
    psx_test::XKeys x(window);
    ASSERT_TRUE(x.ok());
    EXPECT_EQ(t.count(4), 0) << "no press before the key";
    ASSERT_TRUE(x.key("x", true));
    const bool seen = psx_test::wait_until(t.progress(), [&] { return t.count(4) >= 1; }, std::chrono::milliseconds(20));
    ASSERT_TRUE(x.key("x", false));
    EXPECT_TRUE(seen) << "frames " << t.count(0) << ", buffers filled " << t.count(1) << ", failed " << t.count(2)
                      << ", buttons 0x" << std::hex << t.count(5) << "\n"
                      << read_text(t.log);
    // Every buffer of the service filled, none failed.
    EXPECT_EQ(t.count(2), 0) << "failed exchanges";
    // Before play, an ungated scale names its gate.
    const std::string out = read_text(t.log);
    EXPECT_EQ(out.find("runs without its gate") != std::string::npos, GetParam() != 1) << out;
    if (GetParam() != 1) {
        EXPECT_NE(out.find("guest_cycle_scale_gated = true"), std::string::npos) << out;
        EXPECT_LT(out.find("runs without its gate"), out.find("executing from PC")) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, PadAtScale, ::testing::Values(1u, 8u, 16u, 64u),
                         [](const auto& info) { return "scale" + std::to_string(info.param); });

}  // namespace
