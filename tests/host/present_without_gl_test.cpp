// Where the only OpenGL is a software rasteriser (here Mesa's llvmpipe) the
// shipped program at its default settings draws with the software renderer
// and shows the picture without OpenGL: no rasteriser thread runs while it
// plays, and the window shows what the same picture shown through OpenGL
// (SDL_RENDER_DRIVER=opengl, a player's own override) shows: the same
// picture to the smoothing's rounding at the window's own size, and with
// edges placed to the whole pixel once the window is resized to a size the
// picture does not divide.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "install_tree.h"
#include "tests/support/display.h"
#include "tests/support/patience.h"
#include "tests/support/window_grab.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

// The two stretches round their weights each their own way (SDL's software
// stretch in 7 bits); the picture is the same to a few levels.
constexpr int kSmoothingRounding = 16;

struct Shown {
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    int rasteriser_threads = -1;  // threads named llvmpipe-N while it plays
    std::string log;
};

int threads_named(pid_t pid, const std::string& prefix) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        if (read_text(e.path() / "comm").rfind(prefix, 0) == 0) ++n;
    return n;
}

// The game's window as the X server shows it once the picture has settled,
// at its own size or resized from outside to width x height.
Shown run(bool through_opengl, int width = 0, int height = 0) {
    InstallTree t(HOST_PROGRAM_PAL);
    write_bytes(t.dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
    write_bytes(t.dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
    install_disc_game(t, read_bytes(WINDOW_GUEST_EXE));
    const fs::path log = t.root.path / "log.txt";
    psx::SpawnOptions o;
    o.working_dir = t.work.string();
    o.stdin_null = true;
    o.extra_env = {"XDG_STATE_HOME=" + (t.root.path / "state").string(), "SDL_AUDIODRIVER=dummy", "PSX_NO_LAUNCHER=1",
                   "RECOMP_UI_PICKER_ANSWER=cancel"};
    if (through_opengl) o.extra_env.push_back("SDL_RENDER_DRIVER=opengl");
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    o.stdout_to_fd = fd;
    o.merge_stderr = true;
    psx::ChildProcess child;
    std::string error;
    Shown s;
    const bool started = psx::spawn_process({t.program.string()}, o, child, &error);
    ::close(fd);
    if (!started) {
        s.log = error;
        return s;
    }
    unsigned long w = 0;
    psx_test::wait_until([&] { return (w = psx_test::shown_x_window_of(child.pid)) != 0 || ::kill(child.pid, 0) != 0; });
    if (w && width > 0) psx_test::resize_x_window(w, width, height);
    // The picture settles: two reads a second apart agree (the guest draws
    // its scene once and then only spins).
    std::vector<unsigned char> last;
    psx_test::wait_until(
        [&] {
            std::vector<unsigned char> now;
            int ww = 0, hh = 0;
            if (!w || !psx_test::read_x_window(w, now, ww, hh)) {
                // A renderer that needs an OpenGL window makes the window anew.
                if ((w = psx_test::shown_x_window_of(child.pid)) != 0 && width > 0)
                    psx_test::resize_x_window(w, width, height);
                return ::kill(child.pid, 0) != 0;
            }
            size_t lit = 0;
            for (unsigned char c : now) lit += c > 40;
            // The scene is up (the boot shows black a while) and stays.
            const bool settled = lit > now.size() / 20 && now == last &&
                                 (width <= 0 || (ww == width && hh == height));
            last = now, s.width = ww, s.height = hh;
            return settled;
        },
        std::chrono::milliseconds(1000));
    s.rgb = last;
    s.rasteriser_threads = threads_named(child.pid, "llvmpipe");
    ::kill(child.pid, SIGTERM);
    int code = -1;
    if (!psx::wait_process(child, int(psx_test::kPatience.count()), &code)) psx::kill_process_group(child);
    s.log = read_text(log);
    return s;
}

// The mean difference of the channels.
double mean_difference(const Shown& a, const Shown& b) {
    double sum = 0;
    const size_t n = std::min(a.rgb.size(), b.rgb.size());
    for (size_t i = 0; i < n; ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return n ? sum / double(n) : 255.0;
}

// The largest difference of any channel of any pixel.
int largest_difference(const Shown& a, const Shown& b) {
    int most = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) most = std::max(most, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    return most;
}

TEST(PresentWithoutOpenGl, NoRasteriserThreadAndTheSamePicture) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    const Shown plain = run(false);
    ASSERT_FALSE(plain.rgb.empty()) << plain.log;
    ASSERT_NE(plain.log.find("the software renderer is the default"), std::string::npos) << plain.log;
    EXPECT_EQ(plain.rasteriser_threads, 0) << plain.log;
    const Shown gl = run(true);
    ASSERT_FALSE(gl.rgb.empty()) << gl.log;
    // The check can tell: shown through OpenGL, the rasteriser's threads run.
    EXPECT_GT(gl.rasteriser_threads, 0);
    // SDL's software renderer has no driver vsync: the log says the
    // program's clock paces the frames, and not through OpenGL.
    const std::string no_vsync = "no driver vsync (the picture reaches the window through SDL's software renderer)";
    EXPECT_NE(plain.log.find(no_vsync), std::string::npos) << plain.log;
    EXPECT_EQ(gl.log.find(no_vsync), std::string::npos) << gl.log;
    ASSERT_EQ(plain.width, gl.width);
    ASSERT_EQ(plain.height, gl.height);
    // Not a blank window either way: the scene has colours.
    size_t lit = 0;
    for (unsigned char c : plain.rgb) lit += c > 40;
    EXPECT_GT(lit, plain.rgb.size() / 20);
    EXPECT_LE(largest_difference(plain, gl), kSmoothingRounding) << "at " << plain.width << "x" << plain.height;

    // Stretched by the smoothing (the default) into a window of another size.
    const Shown big = run(false, 1000, 740), big_gl = run(true, 1000, 740);
    ASSERT_FALSE(big.rgb.empty()) << big.log;
    ASSERT_FALSE(big_gl.rgb.empty()) << big_gl.log;
    ASSERT_EQ(big.width, 1000);
    ASSERT_EQ(big_gl.width, 1000);
    size_t differ = 0;
    for (size_t i = 0; i < big.rgb.size() && i < big_gl.rgb.size(); ++i) differ += big.rgb[i] != big_gl.rgb[i];
    std::printf("stretched to 1000x740: largest difference %d, mean %.2f, %zu of %zu channels differ\n",
                largest_difference(big, big_gl), mean_difference(big, big_gl), differ, big.rgb.size());
    // OpenGL places the stretched picture at a fraction of a pixel, SDL's
    // software renderer at a whole one: the shapes' edges may differ by a
    // pixel, nothing else does.
    EXPECT_LT(mean_difference(big, big_gl), 2.0);
    EXPECT_LT(differ, big.rgb.size() / 8);
}

}  // namespace
