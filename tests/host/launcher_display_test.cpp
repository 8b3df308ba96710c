// The shipped program's launcher and the display. On an X server that is
// the program's alone and resets when its last client leaves (xvfb-run's,
// a bare X session's), on a machine the test keeps busy, every start opens
// the launcher: the program's own windows coming and going never leave the
// server without a client. A run whose video driver shows nothing plays
// without the launcher; a launcher that cannot open on a display says why
// in SDL's words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "install_tree.h"
#include "tests/support/display.h"
#include "tests/support/patience.h"
#include "tests/support/x_server.h"

using namespace host_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The shipped program with its own BIOS, a disc and game.toml naming it.
struct ShippedInstall : InstallTree {
    ShippedInstall() : InstallTree(HOST_PROGRAM_PAL) {
        write_bytes(dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
        write_bytes(dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
        disc();
        file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
        file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"software\"\n");
    }
};

// Busy child processes, one more than the cores, for as long as it lives.
struct BusyMachine {
    std::vector<pid_t> children;
    BusyMachine() {
        const unsigned n = std::min(16u, std::max(2u, std::thread::hardware_concurrency()) + 1);
        for (unsigned i = 0; i < n; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0)
                for (volatile unsigned long spin = 0;; ++spin) {
                }
            if (pid > 0) children.push_back(pid);
        }
    }
    ~BusyMachine() {
        for (pid_t pid : children) ::kill(pid, SIGKILL);
        for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    }
};

}  // namespace

TEST(LauncherDisplay, OpensAtEveryStartOnADisplayThatResetsWhenLeftAlone) {
    psx_test::XServer x(true);
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    ShippedInstall t;
    BusyMachine busy;
    constexpr int kStarts = 10;
    int opened = 0;
    std::string failures;
    for (int i = 0; i < kStarts; ++i) {
        const RunResult r = t.run({"--launcher"}, {"DISPLAY=" + x.display, "ZOV_SCRIPT=wait:2;quit",
                                                   "SDL_AUDIODRIVER=dummy"},
                                  true);
        const bool ok = r.code == 0 && r.output.find("kestrune: launcher closed; exiting.") != std::string::npos &&
                        r.output.find("[launcher] no display") == std::string::npos;
        opened += ok;
        if (!ok) failures += "start " + std::to_string(i + 1) + ":\n" + r.output + "\n";
    }
    std::printf("launcher display: %d starts, %d opened the launcher\n", kStarts, opened);
    EXPECT_EQ(opened, kStarts) << failures;
}

// SDL_VIDEODRIVER naming a driver that shows nothing: the launcher is not
// opened (nobody could answer it) and the game plays, even on a display.
TEST(LauncherDisplay, ADriverThatShowsNothingPlaysWithoutTheLauncher) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    for (const char* driver : {"offscreen", "dummy"}) {
        SCOPED_TRACE(driver);
        ShippedInstall t;
        const std::string log = (t.work / "log.txt").string();
        psx::SpawnOptions o;
        o.working_dir = t.work.string();
        o.stdin_null = true;
        o.merge_stderr = true;
        o.extra_env = {std::string("SDL_VIDEODRIVER=") + driver, "SDL_AUDIODRIVER=dummy", "XDG_STATE_HOME=",
                       "RECOMP_UI_PICKER_ANSWER=cancel"};
        o.remove_env = {"PSX_NO_LAUNCHER"};
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        o.stdout_to_fd = fd;
        psx::ChildProcess child;
        std::string error;
        ASSERT_TRUE(psx::spawn_process({t.program.string()}, o, child, &error)) << error;
        ::close(fd);
        bool running = false;
        psx_test::wait_until(
            [&] {
                running = read_text(log).find("kestrune runtime: executing from PC=") != std::string::npos;
                return running || ::kill(child.pid, 0) != 0;
            },
            std::chrono::milliseconds(50));
        const int code = running ? stop_program(child) : (psx::kill_process_group(child), -1);
        const std::string out = read_text(log);
        EXPECT_TRUE(running) << out;
        EXPECT_EQ(code, 0) << out;
        EXPECT_THAT(out, HasSubstr(std::string("kestrune: SDL_VIDEODRIVER=") + driver +
                                   " shows no window; playing without the launcher"));
        EXPECT_THAT(out, Not(HasSubstr("[launcher] SDL runtime")));
    }
}

// The display answers but the launcher's OpenGL window cannot be made: the
// box (and the terminal) give SDL's reason and do not blame the place.
TEST(LauncherDisplay, ALauncherThatCannotOpenOnADisplayGivesSDLsReason) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    ShippedInstall t;
    const RunResult r = t.run({"--launcher"}, {"SDL_OPENGL_LIBRARY=/nonexistent/libGL.so.1", "SDL_AUDIODRIVER=dummy"},
                              true);
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: The launcher window could not be opened, so the game was not started.\n\n"
                                    "SDL: SDL_CreateWindow failed: Failed loading /nonexistent/libGL.so.1"));
    EXPECT_THAT(r.output, HasSubstr("Pass --no-launcher to play with the settings as they are, or --headless"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: message box \"Launcher could not open\" answered by the dialog stub"));
    EXPECT_THAT(r.output, Not(HasSubstr("Start the program where it can open a window")));
    EXPECT_THAT(r.output, Not(HasSubstr("executing from PC=")));
}
