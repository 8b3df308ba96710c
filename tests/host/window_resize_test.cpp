// The shipped program's OpenGL window over a picture that stands still (its
// presents are skipped), resized by another X client as xdotool or a window
// manager does it: the test process itself, with nothing sent to the program
// first, on the CTest X server and on one that resets when left alone, with
// and without twm, on the game thread and with the render and present
// threads. What the X server shows is read back: the whole scene in the new
// shape, some frames after each resize and still a second later.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <memory>
#include <regex>
#include <thread>

#include "debug_request.h"
#include "install_tree.h"
#include "tests/support/display.h"
#include "tests/support/loopback_client.h"
#include "tests/support/window_grab.h"
#include "tests/support/x11_windows.h"
#include "tests/support/x_server.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

struct Picture {
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
};

bool read_picture(unsigned long window, Picture& p) { return psx_test::read_x_window(window, p.rgb, p.w, p.h); }

// The guest's grey quad (columns 40..600, rows 400..460 of its 640 x 480
// picture) where the 4:3 picture fitted into the window puts it: its right
// end and its lower rows. A picture drawn for the old size, or the old
// picture left in the corner, misses one of them.
bool quad_in_place(const Picture& p) {
    if (p.w <= 0 || p.h <= 0 || p.rgb.size() != size_t(p.w) * size_t(p.h) * 3) return false;
    int fw = p.w, fh = p.w * 3 / 4;
    if (fh > p.h) fh = p.h, fw = p.h * 4 / 3;
    const int ox = (p.w - fw) / 2, oy = (p.h - fh) / 2;
    auto grey = [&](int x, int y) {
        const unsigned char* c = &p.rgb[(size_t(y) * size_t(p.w) + size_t(x)) * 3];
        return c[0] > 0x90 && c[0] < 0xF0 && std::abs(c[0] - c[1]) < 16 && std::abs(c[1] - c[2]) < 16;
    };
    auto at_x = [&](int px) { return ox + px * fw / 640; };
    auto at_y = [&](int py) { return oy + py * fh / 480; };
    int right = 0, rows = 0, low = 0, across = 0;
    for (int y = at_y(410); y < at_y(450); ++y, ++rows) right += grey(at_x(590), y);
    for (int x = at_x(60); x < at_x(590); ++x, ++across) low += grey(x, at_y(455));
    return rows > 0 && across > 0 && right > rows * 2 / 3 && low > across * 3 / 4;
}

// The shipped program on its own BIOS, the window guest as the disc's game
// (it draws its scene once and spins), the OpenGL renderer chosen in a
// 640 x 480 window.
struct ResizeRun : InstallTree {
    psx::ChildProcess child;
    fs::path log = root.path / "log.txt";
    int port = loopback::free_port();

    explicit ResizeRun(bool threads) : InstallTree(HOST_PROGRAM_PAL) {
        write_bytes(dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
        write_bytes(dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
        install_disc_game(*this, read_bytes(WINDOW_GUEST_EXE));
        const std::string on = threads ? "true" : "false";
        file("settings.toml", "[video]\nrenderer = \"opengl\"\nwindow_width = 640\nrender_thread = " + on +
                                  "\npresent_thread = " + on + "\n");
    }
    ~ResizeRun() {
        if (child.pid > 0) psx::kill_process_group(child);
    }
    bool start(const std::string& display) {
        psx::SpawnOptions o;
        o.working_dir = work.string();
        o.stdin_null = true;
        o.merge_stderr = true;
        o.extra_env = {"DISPLAY=" + display, "PSX_NO_LAUNCHER=1", "SDL_AUDIODRIVER=dummy", "XDG_STATE_HOME=",
                       "RECOMP_UI_PICKER_ANSWER=cancel", "LIBGL_ALWAYS_SOFTWARE=1"};
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        o.stdout_to_fd = fd;
        std::string error;
        const bool ok = psx::spawn_process({program.string(), "--debug-port", std::to_string(port)}, o, child, &error);
        ::close(fd);
        return ok;
    }
    std::string output() const { return read_text(log); }
    // The frames the program has run, -1 while its debug server is not up.
    long frame() const {
        std::smatch m;
        const std::string reply = ask_debug_server(dir, R"("cmd":"frame_wall_ring","id":1,"n":1)");
        static const std::regex total_pattern("\"total\":(\\d+)");
        return std::regex_search(reply, m, total_pattern) ? std::stol(m[1]) : -1;
    }
    // Whether the program still runs (one that ended is reaped: a zombie
    // would still take signals).
    bool alive() { return still_running(child); }
    // The program as the tests' waits watch it.
    psx_test::Progress progress() const {
        return psx_test::Progress(child.pid).output(log).frames([this] { return (long long)frame(); });
    }
    // Waits (in the program's frames, not the clock's) for n more.
    bool frames_pass(long n) {
        const long from = frame();
        return from >= 0 && psx_test::wait_until(progress(), [&] { return frame() >= from + n; });
    }
};

// Where the window is and who resizes it: the CTest X server or one that
// resets when left alone, with twm or without, on the game thread or with
// the render and present threads. Each its own CTest entry.
struct ResizeCase {
    bool own_server, window_manager, threads;
};

std::string resize_case_name(const ::testing::TestParamInfo<ResizeCase>& i) {
    return std::string(i.param.own_server ? "ResettingServer" : "CTestServer") + (i.param.window_manager ? "Twm" : "") +
           (i.param.threads ? "RenderAndPresentThreads" : "GameThread");
}

void PrintTo(const ResizeCase& c, std::ostream* os) {
    *os << (c.own_server ? "a server that resets when left alone" : "the CTest server") << (c.window_manager ? ", twm" : "")
        << (c.threads ? ", render and present threads" : "");
}

class ShippedWindowResize : public ::testing::TestWithParam<ResizeCase> {};

}  // namespace

TEST_P(ShippedWindowResize, OpenGLStillPictureIsWholeAfterAnotherClientResizesIt) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const ResizeCase& c = GetParam();
    {
        std::unique_ptr<psx_test::XServer> server;
        if (c.own_server) {
            server = std::make_unique<psx_test::XServer>(true);
            ASSERT_FALSE(server->display.empty()) << "Xvfb did not start";
        }
        const std::string display = server ? server->display : std::getenv("DISPLAY");
        // The program's and the test's connections go to that server.
        const std::string ctest_display = std::getenv("DISPLAY");
        ::setenv("DISPLAY", display.c_str(), 1);
        struct Restore {
            std::string d;
            ~Restore() { ::setenv("DISPLAY", d.c_str(), 1); }
        } restore{ctest_display};
        std::unique_ptr<psx_test::WindowManager> manager;
        if (c.window_manager) {
            manager = std::make_unique<psx_test::WindowManager>();
            ASSERT_TRUE(manager->running) << "twm did not start";
        }
        ResizeRun run(c.threads);
        ASSERT_TRUE(run.start(display));
        // The test touches the server only once the program holds its
        // connection (its debug server comes up after that): on a server
        // that resets when left alone, a client of the test's coming and
        // going every few milliseconds would keep it resetting while the
        // program connects, which no player's desktop does.
        psx_test::wait_until(run.progress(), [&] { return run.frame() >= 0; });
        ASSERT_GE(run.frame(), 0) << run.output();
        unsigned long window = 0;
        psx_test::wait_until(run.progress(), [&] { return (window = psx_test::shown_window_of(run.child.pid)) != 0; });
        ASSERT_NE(window, 0u) << run.output();
        // The scene, then a picture that stands still over ten frames.
        Picture p, q;
        bool still = false;
        psx_test::wait_until(run.progress(), [&] {
            return still = read_picture(window, p) && quad_in_place(p) && run.frames_pass(10) && read_picture(window, q) &&
                           q.rgb == p.rgb;
        }, std::chrono::milliseconds(20));
        ASSERT_TRUE(still) << run.output();
        ASSERT_NE(run.output().find("OpenGL context created"), std::string::npos) << run.output();
        // Several sizes, each after the picture stood still a while longer.
        const struct {
            int w, h;
            long still_frames;
        } sizes[] = {{960, 720, 0}, {480, 360, 30}, {800, 600, 90}};
        for (const auto& s : sizes) {
            SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
            if (s.still_frames) {
                ASSERT_TRUE(run.frames_pass(s.still_frames)) << run.output();
            }
            ASSERT_TRUE(psx_test::resize_x_window(window, s.w, s.h));
            ASSERT_TRUE(run.frames_pass(30)) << run.output();
            ASSERT_TRUE(read_picture(window, p));
            EXPECT_EQ(p.w, s.w);
            EXPECT_EQ(p.h, s.h);
            EXPECT_TRUE(quad_in_place(p)) << "the scene whole in the new shape, 30 frames after the resize";
            ASSERT_TRUE(run.frames_pass(60)) << run.output();
            ASSERT_TRUE(read_picture(window, q));
            EXPECT_TRUE(quad_in_place(q)) << "and so it stays";
        }
        EXPECT_EQ(stop_program(run.child), 0) << run.output();
    }
}

INSTANTIATE_TEST_SUITE_P(Places, ShippedWindowResize,
                         ::testing::Values(ResizeCase{false, false, false}, ResizeCase{true, false, false},
                                           ResizeCase{false, true, false}, ResizeCase{true, true, true},
                                           ResizeCase{false, false, true}),
                         resize_case_name);
