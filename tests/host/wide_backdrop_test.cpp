// The shipped program composes a native-wide frame by what the widescreen
// logic says about the backdrop: with the game's flat backdrop on, the 2D
// backdrop is stretched across the whole wide picture and its 4:3 centre is
// drawn, not copied from the unstretched VRAM picture; with it off, draws
// inside the 4:3 part reach the wide picture through that copy and the
// margins stay empty. With the backdrop phase on, the primitives before the
// frame's first 3D one are the backdrop and are stretched, what follows is
// not. With the render thread on, the answers travel to it with the drawing
// commands, so its picture is the one drawn without it.
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#include "tests/support/png_check.h"

#include <algorithm>
#include <csignal>
#include <map>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "debug_request.h"
#include "install_tree.h"
#include "platform/child_process.h"
#include "tests/support/loopback_client.h"
#include "tests/support/display.h"
#include "tests/support/patience.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

enum class Backdrop { None, Flat, Phase };

struct Case {
    const char* name;
    Backdrop backdrop;
    bool threads;
};

// The colour of a pixel of the shot as 0xRRGGBB.
uint32_t rgb_at(const psx_test::Rgb& img, int x, int y) {
    const uint8_t* p = img.at(x, y);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// How the backdrop game is run and shot: the renderer, the settings'
// [video] keys, more of the environment, and the picture taken (the
// native-wide frame, or the presented picture a player sees).
struct Shot {
    const char* renderer = "opengl";
    const char* video = "window_width = 854\naspect_ratio = \"16:9\"\n";
    std::vector<std::string> env;
    bool presented = false;
};

// The backdrop game's picture, shot through the debug server once it
// exists; false with the log when there is none.
bool picture(const Case& c, const Shot& run, psx_test::Rgb& img, std::string* log) {
    InstallTree t(HOST_PROGRAM_PAL);
    write_bytes(t.dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
    write_bytes(t.dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
    install_disc_game(t, read_bytes(BACKDROP_GUEST_EXE));
    // A game whose 2D screens are its game screens: wide, not held at 4:3.
    t.file("game.toml", read_text(t.dir / "game.toml") +
                            "\n[widescreen]\nnative_wide = true\nfull_2d = true\nnw_flat_backdrop = " +
                            (c.backdrop == Backdrop::Flat ? "true" : "false") +
                            "\nnw_phase_backdrop = " + (c.backdrop == Backdrop::Phase ? "true" : "false") + "\n");
    t.file("settings.toml", std::string("[video]\n") + run.video);
    const fs::path out = t.root.path / "log.txt";
    const std::string threads = c.threads ? "1" : "0";
    psx::SpawnOptions o;
    o.working_dir = t.work.string();
    o.stdin_null = true;
    o.extra_env = {"XDG_STATE_HOME=" + (t.root.path / "state").string(),
                   "SDL_AUDIODRIVER=dummy",
                   "PSX_NO_LAUNCHER=1",
                   "RECOMP_UI_PICKER_ANSWER=",
                   "PSX_FILE_DIALOG_ANSWER=",
                   "PSX_INTERNAL_RESOLUTION=native",
                   "PSX_RENDER_THREAD=" + threads,
                   "PSX_PRESENT_THREAD=" + threads};
    o.extra_env.insert(o.extra_env.end(), run.env.begin(), run.env.end());
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    o.stdout_to_fd = fd;
    psx::ChildProcess child;
    std::string error;
    const bool started = psx::spawn_process({t.program.string(), "--renderer", run.renderer, "--debug-port",
                                             std::to_string(loopback::free_port())},
                                            o, child, &error);
    ::close(fd);
    if (!started) {
        *log = error;
        return false;
    }
    const fs::path state = t.root.path / "state" / "Marrowgate_Recompiled";
    // The first wide frames come once the game runs, which on a loaded
    // machine under Mesa's rasteriser takes a while.
    bool shot = false;
    std::string reply;
    std::string name = "wide.png";
    int shots = 0;
    const auto take = [&] {
        if (!run.presented) {
            reply = ask_debug_server(state, R"("cmd":"wide_shot","path":"wide.png")");
            return reply.find("\"ok\":true") != std::string::npos;
        }
        // Each shot in a file of its own, read once it is whole.
        name = "presented" + std::to_string(++shots) + ".png";
        reply = ask_debug_server(state, R"("cmd":"present_shot","path":")" + name + "\"");
        if (reply.find("\"ok\":true") == std::string::npos) return false;
        psx_test::wait_until(
            [&] { return psx_test::load_png((state / name).string(), img) || ::kill(child.pid, 0) != 0; },
            std::chrono::milliseconds(20));
        // The game's own picture, not the boot's black one: most of it in
        // colour (a notice over it is grey and white).
        if (!psx_test::load_png((state / name).string(), img)) return false;
        size_t coloured = 0;
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x) {
                const uint8_t* p = img.at(x, y);
                coloured += p[0] != p[1] || p[1] != p[2];
            }
        return coloured > size_t(img.w) * img.h / 2;
    };
    psx_test::wait_until(
        [&] {
            shot = take();
            return shot || ::kill(child.pid, 0) != 0;
        },
        std::chrono::milliseconds(100));
    // Shot again a few game frames later: a whole frame's backdrop drawn
    // since the wide picture began.
    const auto frame = [&] {
        const std::string r = ask_debug_server(state, R"("cmd":"frame")");
        const size_t at = r.find("\"frame\":");
        return at == std::string::npos ? -1ll : std::atoll(r.c_str() + at + 8);
    };
    const long long first = frame();
    if (shot) psx_test::wait_until([&] { return frame() >= first + 3; }, std::chrono::milliseconds(20));
    if (shot) shot = first >= 0 && take();
    stop_program(child);
    *log = "last reply: " + reply + "\n" + read_text(out);
    return shot && psx_test::load_png((state / name).string(), img);
}

TEST(WideBackdrop, FlatBackdropStretchesAcrossTheWholeWidePicture) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    constexpr uint32_t kRed = 0xF80000, kBlue = 0x0000F8, kGreen = 0x00F800, kBlack = 0;
    const Case cases[] = {
        {"flat backdrop off", Backdrop::None, false},
        {"flat backdrop off, render thread", Backdrop::None, true},
        {"flat backdrop on", Backdrop::Flat, false},
        {"flat backdrop on, render thread", Backdrop::Flat, true},
        {"backdrop phase", Backdrop::Phase, false},
        {"backdrop phase, render thread", Backdrop::Phase, true},
    };
    psx_test::Rgb without_thread;
    for (const Case& c : cases) {
        psx_test::Rgb img;
        std::string log;
        ASSERT_TRUE(picture(c, Shot{}, img, &log)) << c.name << "\n" << log.substr(0, 4000);
        // 16:9 from a 320-wide picture: 53 columns a side.
        ASSERT_GE(img.w, 420) << c.name;
        ASSERT_EQ(img.h, 240) << c.name;
        const int y = 120, right = img.w - 20, panel = 20;
        if (c.backdrop != Backdrop::None) {
            // Stretched about the centre by the wide width over 320: the red
            // part (columns 0..79) now ends near wide column 107, and the
            // centre is the stretched picture too.
            EXPECT_EQ(rgb_at(img, 20, y), kRed) << c.name;
            EXPECT_EQ(rgb_at(img, 100, y), kRed) << c.name;
            EXPECT_EQ(rgb_at(img, 120, y), kBlue) << c.name << ": the centre is the unstretched copy";
            EXPECT_EQ(rgb_at(img, right, y), kBlue) << c.name;
        } else {
            // The 4:3 picture in the middle, 53 columns in; empty margins.
            EXPECT_EQ(rgb_at(img, 20, y), kBlack) << c.name;
            EXPECT_EQ(rgb_at(img, 120, y), kRed) << c.name;
            EXPECT_EQ(rgb_at(img, 140, y), kBlue) << c.name;
            EXPECT_EQ(rgb_at(img, right, y), kBlack) << c.name;
        }
        // The green panel (columns 0..39): the flat backdrop stretches every
        // flat draw, so it reaches the left edge; drawn after the 3D
        // primitive it is no backdrop in the phase, and stays 53 columns in.
        if (c.backdrop == Backdrop::Flat) {
            EXPECT_EQ(rgb_at(img, 20, panel), kGreen) << c.name;
            EXPECT_EQ(rgb_at(img, 70, panel), kRed) << c.name;
        } else {
            EXPECT_EQ(rgb_at(img, 20, panel), c.backdrop == Backdrop::Phase ? kRed : kBlack) << c.name;
            EXPECT_EQ(rgb_at(img, 70, panel), kGreen) << c.name;
        }
        // Each case without the render thread comes just before its case
        // with it: the same picture.
        if (!c.threads) {
            without_thread = img;
        } else {
            ASSERT_EQ(img.w, without_thread.w) << c.name;
            EXPECT_TRUE(img.px == without_thread.px) << c.name << ": differs from the picture without the render thread";
        }
    }
}

// The flat colours of the backdrop game's picture are the same under both
// renderers at every aspect: the red and the blue a player sees at 16:9 with
// the game's full_2d screens (native wide, at internal scale 1 and 2, and
// with PSX_WS_FORCE_2D) and at 4:3 are 5-bit channels times 8, as OpenGL
// shows them.
TEST(WideBackdrop, TheFlatColoursAreAlikeUnderBothRenderersAtEveryAspect) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const char* const wide = "window_width = 854\naspect_ratio = \"16:9\"\n";
    struct Row {
        const char* name;
        Shot run;
    };
    const Row rows[] = {
        {"software, 16:9", {"software", wide, {}, true}},
        {"software, 16:9 at internal scale 2", {"software", wide, {"PSX_INTERNAL_RESOLUTION=2"}, true}},
        {"software, 16:9 with PSX_WS_FORCE_2D", {"software", wide, {"PSX_WS_FORCE_2D=1"}, true}},
        {"software, 4:3", {"software", "window_width = 640\naspect_ratio = \"4:3\"\n", {}, true}},
        {"OpenGL, 16:9", {"opengl", wide, {}, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        psx_test::Rgb img;
        std::string log;
        ASSERT_TRUE(picture({row.name, Backdrop::None, false}, row.run, img, &log)) << log.substr(0, 4000);
        // The two colours that cover most of the picture, whatever the
        // filtering does at their edges.
        std::map<uint32_t, size_t> count;
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x) ++count[rgb_at(img, x, y)];
        std::vector<std::pair<size_t, uint32_t>> most;
        for (const auto& [colour, n] : count) most.push_back({n, colour});
        std::sort(most.rbegin(), most.rend());
        std::string top;
        for (size_t i = 0; i < most.size() && i < 4; ++i) {
            char b[32];
            std::snprintf(b, sizeof b, " %06X x%zu", most[i].second, most[i].first);
            top += b;
        }
        SCOPED_TRACE("most common colours:" + top + " in " + std::to_string(img.w) + "x" + std::to_string(img.h));
        size_t red = count[0xF80000], blue = count[0x0000F8], total = size_t(img.w) * img.h;
        EXPECT_GT(blue, total / 3) << "blue 0x0000F8 " << blue << " of " << total << " pixels; red " << red
                                   << "; full range " << count[0x0000FF] << ", " << count[0xFF0000];
        EXPECT_GT(red, total / 20) << "red 0xF80000 " << red << " of " << total << " pixels";
    }
}

}  // namespace
