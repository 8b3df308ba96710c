// The game window under Xvfb (CTest runs this program through xvfb-run): a
// guest that draws through the GPU is presented, a present shot equals the
// display read-out pixel for pixel, closing the window ends the program with
// status 0 and the exit trace, and the SDL audio device plays the guest's
// SPU voice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "guest_rom.h"
#include "install_tree.h"

namespace fs = std::filesystem;
using namespace host_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct WindowInstall : InstallTree {
    WindowInstall() : InstallTree(HOST_WINDOW_PROGRAM) {
        write_bytes(dir / "bios/zazerazi.bin", rom_from_exe(WINDOW_GUEST_EXE));
        disc();
        file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n", "[video]\nantialiasing = false\n"));
        file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"software\"\n");
    }
};

bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// The pitch from the spacing of rising zero crossings. When the machine is
// too busy to keep the device fed, the output is chopped into short stretches
// with silence between them; a spectrum over the whole window then wanders by
// tens of hertz with the stretches' phases, while the crossing spacing inside
// each stretch stays the tone's own. Spacings far from the median (the gaps)
// are left out of the mean.
double pitch_from_crossings(const std::vector<double>& x, double rate) {
    std::vector<double> spans;
    double last = -1;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0 && x[i] - x[i - 1] > 500) {
            const double at = double(i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
            if (last >= 0) spans.push_back(at - last);
            last = at;
        }
    }
    if (spans.size() < 10) return 0;
    std::vector<double> sorted = spans;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0;
    int n = 0;
    for (double s : spans)
        if (s > median * 0.8 && s < median * 1.2) sum += s, ++n;
    return n ? rate * n / sum : 0;
}

// How often the colour changes from one pixel to the next in a PNG shot (in
// reading order): a flat or missing picture gives few; -1 when none was written.
int colour_changes(const fs::path& shot) {
    int w = 0, h = 0, n = 0;
    unsigned char* png = stbi_load(shot.string().c_str(), &w, &h, &n, 3);
    if (!png) return -1;
    int changes = 0;
    uint32_t last = 0;
    for (int i = 0; i < w * h; ++i) {
        const uint32_t rgb = uint32_t(png[3 * i]) << 16 | uint32_t(png[3 * i + 1]) << 8 | png[3 * i + 2];
        if (rgb != last) ++changes, last = rgb;
    }
    stbi_image_free(png);
    return changes;
}

}  // namespace

// The fullscreen hotkey leaves fullscreen for a window and returns to the
// mode the player chose in settings.toml (here exclusive), not a fixed one.
TEST(GameWindow, FullscreenHotkeyReturnsToTheChosenMode) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    WindowInstall t;
    t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"software\"\nfullscreen = 2\n");
    const RunResult r = t.run({}, {"WINDOW_TEST_FULLSCREEN_KEYS=20:40", "WINDOW_TEST_QUIT_FRAME=60", "SDL_AUDIODRIVER=dummy"},
                              true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("window test: fullscreen mode 0 at frame 30")) << r.output;
    EXPECT_THAT(r.output, HasSubstr("window test: fullscreen mode 2 at frame 50")) << r.output;
}

TEST(GameWindow, PresentShotEqualsTheDisplayReadOutAndClosingEndsTheRun) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    WindowInstall t;
    const fs::path shot = t.work / "shot.png";
    const RunResult r = t.run({}, {"WINDOW_TEST_SHOT=" + shot.string(), "WINDOW_TEST_QUIT_FRAME=600", "SDL_AUDIODRIVER=dummy", "PSX_FRAME_REPORT_MS=1000"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune runtime: window closed (sdl_window_close)"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: present cadence:"));
    // The picture went to the window from the presenting thread while the
    // guest ran on; the shot it took is still the frame's picture.
    EXPECT_THAT(r.output, HasSubstr("kestrune: software present on its own thread"));
    // No state folder named: the report lies beside the program.
    EXPECT_TRUE(fs::exists(t.dir / "psx_cps_exit_trace.json"));
    EXPECT_THAT(read_text(t.dir / "psx_cps_exit_trace.json"), HasSubstr("\"final_pc\""));

    int w = 0, h = 0, n = 0;
    unsigned char* png = stbi_load(shot.string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(png, nullptr) << "no PNG written\n" << r.output;
    const std::string display = read_text(fs::path(shot.string() + ".display"));
    ASSERT_GE(display.size(), 8u);
    int32_t dw = 0, dh = 0;
    std::memcpy(&dw, display.data(), 4);
    std::memcpy(&dh, display.data() + 4, 4);
    ASSERT_EQ(dw, 640);
    ASSERT_EQ(dh, 480);
    ASSERT_EQ(w, dw);
    ASSERT_EQ(h, dh);
    ASSERT_EQ(display.size(), 8u + size_t(dw) * size_t(dh) * 4);
    int mismatches = 0, colours = 0;
    uint32_t last = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t argb = 0;
            std::memcpy(&argb, display.data() + 8 + (size_t(y) * size_t(dw) + size_t(x)) * 4, 4);
            const unsigned char* p = png + (size_t(y) * size_t(w) + size_t(x)) * 3;
            const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (rgb != (argb & 0xFFFFFF) && mismatches++ < 5)
                ADD_FAILURE() << "pixel (" << x << "," << y << ") shot " << std::hex << rgb << " display " << argb;
            if (rgb != last) ++colours, last = rgb;
        }
    }
    stbi_image_free(png);
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(colours, 1000) << "the scene should not be flat";
}

TEST(GameWindow, AudioDevicePlaysTheGuestVoiceAtItsPitch) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    WindowInstall t;
    const fs::path out = t.work / "audio.raw";
    const RunResult r = t.run({}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + out.string(),
                                   "WINDOW_TEST_QUIT_FRAME=150"},
                              true);
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string raw = read_text(out);
    ASSERT_GT(raw.size(), 44100u * 4 / 2) << "less than half a second of audio";
    // Signed 16-bit stereo at 44,100 Hz: take the left channel.
    std::vector<double> left;
    for (size_t i = 0; i + 3 < raw.size(); i += 4) {
        int16_t s;
        std::memcpy(&s, raw.data() + i, 2);
        left.push_back(s);
    }
    double energy = 0;
    for (double v : left) energy += v * v;
    ASSERT_GT(std::sqrt(energy / double(left.size())), 500.0) << "the output is silent";
    // The last second holds the steady tone.
    std::vector<double> tail(left.end() - std::min<long>(long(left.size()), 44100), left.end());
    EXPECT_NEAR(pitch_from_crossings(tail, 44100), 44100.0 / 28, 15.0);
}

// Supersampling 8 is accepted by game.toml, but the software renderer
// carries at most 4: the renderer and the present's buffers both go by the
// capped scale, whether software was chosen or OpenGL could not be had.
TEST(GameWindow, SupersamplingAboveWhatTheSoftwareRendererCarriesIsCappedForThePresentToo) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    struct Case {
        const char* renderer;
        std::vector<std::string> env;
    } cases[] = {
        {"software", {}},
        // No OpenGL library: the window opens without OpenGL.
        {"opengl", {"SDL_OPENGL_LIBRARY=/nonexistent/libGL.so.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer);
        WindowInstall t;
        t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n", "[video]\nantialiasing = false\nsupersampling = 8\n"));
        t.file("settings.toml", std::string("[video]\nwindow_width = 640\nrenderer = \"") + c.renderer + "\"\n");
        const fs::path shot = t.work / "shot.png";
        std::vector<std::string> env = {"WINDOW_TEST_SHOT=" + shot.string(), "WINDOW_TEST_QUIT_FRAME=200",
                                        "SDL_AUDIODRIVER=dummy"};
        env.insert(env.end(), c.env.begin(), c.env.end());
        const RunResult r = t.run({}, env, true);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr("supersampling 8x clamped to 4x (software maximum)"));
        EXPECT_GT(colour_changes(shot), 1000) << "the scene is presented\n" << r.output;
    }
}

// The launcher's road: the OpenGL renderer with its render and present
// threads. The run reaches its quit frame, the threads start, and the
// present shot (taken on the render thread) holds the scene.
TEST(GameWindow, OpenGLWithRenderAndPresentThreadsRunsToTheEnd) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    WindowInstall t;
    t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"opengl\"\n");
    const fs::path shot = t.work / "shot.png";
    // The shot ends the run: taken late enough for several frame reports
    // after the render thread has started.
    const RunResult r = t.run({}, {"WINDOW_TEST_SHOT=" + shot.string(), "WINDOW_TEST_SHOT_FRAME=150",
                                   "WINDOW_TEST_QUIT_FRAME=300",
                                   "SDL_AUDIODRIVER=dummy", "PSX_RENDER_THREAD=1", "PSX_PRESENT_THREAD=1",
                                   "PSX_FRAME_REPORT_MS=500", "LIBGL_ALWAYS_SOFTWARE=1"},
                              true);
    ASSERT_EQ(r.code, 0) << r.output;
    if (r.output.find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
    EXPECT_THAT(r.output, HasSubstr("kestrune: present thread on (3 slots)"));
    // The frame report carries the render thread's busy share. This scene
    // is a few commands a frame (llvmpipe draws at the swap, on the present
    // thread), so on a quiet machine the share rounds to 0.0%.
    EXPECT_THAT(r.output, ::testing::ContainsRegex("render_busy=[0-9]+\\.[0-9]% dynres=1 "));
    EXPECT_GT(colour_changes(shot), 1000) << "the scene should not be flat\n" << r.output;
}

// OpenGL at bring-up: a "display" internal resolution is measured on the
// window's display (Xvfb: 1024 lines, 5x at 240), dynamic resolution engages
// from the environment and its VBlank sample runs (it names its hold) with
// the render thread's controller once that thread runs, and the frame report
// carries the level.
TEST(GameWindow, OpenGLBringUpMeasuresTheDisplayAndStartsDynamicResolution) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    WindowInstall t;
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n",
                                  "[video]\nantialiasing = false\ninternal_resolution = \"display\"\n"));
    t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"opengl\"\n");
    const fs::path trace = t.work / "dynres.csv";
    const RunResult r = t.run({}, {"WINDOW_TEST_QUIT_FRAME=120", "WINDOW_TEST_REPORT=1", "SDL_AUDIODRIVER=dummy",
                                   "PSX_DYNRES=1", "PSX_DYNRES_TRACE=" + trace.string(), "PSX_FRAME_REPORT_MS=500",
                                   "PSX_RENDER_THREAD=1", "LIBGL_ALWAYS_SOFTWARE=1"},
                              true);
    ASSERT_EQ(r.code, 0) << r.output;
    if (r.output.find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
    EXPECT_THAT(r.output, HasSubstr("kestrune: internal resolution Match display: 1024 px -> 5x requested"));
    EXPECT_THAT(r.output, HasSubstr("GL GPU pipeline ready (internal scale 5x"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: dynamic resolution on: 3x..5x (720..1200 lines)"));
    EXPECT_EQ(read_text(trace).rfind("t_s,level,load,late,vblank_hz,decision\n", 0), 0u);
    EXPECT_THAT(r.output, HasSubstr("kestrune: render thread on (OpenGL"));
    EXPECT_THAT(r.output, ::testing::ContainsRegex("window test: dynres \\{\"mode\":\"render_thread\",\"enabled\":1,"
                                                   "\"requested\":1,\"ceiling\":5,\"floor\":3,\"level\":[3-5],"
                                                   ".*\"hold\":\"[a-z ]+\""))
        << r.output;
    EXPECT_THAT(r.output, ::testing::ContainsRegex("frames=[0-9]+ elapsed_ms=[0-9]+ .* dynres=[3-5] load="));
}

// The log's requested scale is the one the OpenGL pipeline takes.
TEST(GameWindow, RequestedInternalScaleIsTheOneTheOpenGLPipelineTakes) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    WindowInstall t;
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n",
                                  "[video]\nantialiasing = false\ninternal_resolution = 960\n"));
    t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"opengl\"\n");
    const RunResult r = t.run({}, {"WINDOW_TEST_QUIT_FRAME=20", "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    if (r.output.find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
    EXPECT_THAT(r.output, ::testing::ContainsRegex("kestrune: internal resolution [^\n]*: 4x requested"));
    EXPECT_THAT(r.output, HasSubstr("GL GPU pipeline ready (internal scale 4x"));
}

// The FPS readout (PSX_FPS_TELEMETRY) reaches the window title and the
// on-screen status line.
TEST(GameWindow, FpsReadoutReachesTheTitleAndTheOnScreenDisplay) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    WindowInstall t;
    const RunResult r = t.run({}, {"WINDOW_TEST_QUIT_FRAME=150", "WINDOW_TEST_REPORT=1", "SDL_AUDIODRIVER=dummy",
                                   "PSX_FPS_TELEMETRY=1"},
                              true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, ::testing::ContainsRegex(
                              "window test: title \"Marrowgate Recompiled  \\[Game [0-9]+ fps [0-9.]+x\\] \\[Present "
                              "[0-9.]+ fps, [0-9]+ hitch, max [0-9]+ ms\\]\""))
        << r.output;
    // The OSD's font has capitals only.
    EXPECT_THAT(r.output, ::testing::ContainsRegex("window test: osd \"GAME [0-9]+ FPS  [0-9.]+X\""));
    EXPECT_THAT(r.output, ::testing::ContainsRegex("\\[FPS\\] game: [0-9.]+ fps"));
}

// Rewind's key with rewind off: the message is drawn whole in the OSD's
// own glyphs (no dash the font lacks) and names the Mods page, where the
// Rewind feature is switched on.
TEST(GameWindow, RewindKeyOffSaysWhereToSwitchItOn) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    WindowInstall t;
    const RunResult r = t.run({}, {"WINDOW_TEST_QUIT_FRAME=40", "WINDOW_TEST_REPORT=1", "WINDOW_TEST_KEY=F8@20",
                                   "SDL_AUDIODRIVER=dummy"},
                              true);
    ASSERT_EQ(r.code, 0) << r.output;
    // Read back glyph by glyph: capitals only, every character one the font has.
    EXPECT_THAT(r.output, HasSubstr("window test: osd \"REWIND IS OFF - SWITCH IT ON IN MODS\"")) << r.output;
}

// With the adaptive view on (a title's plugin asks for it), the display
// aspect follows the window's shape.
TEST(GameWindow, AdaptiveViewFollowsTheWindowShape) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    WindowInstall t;
    const RunResult r = t.run({}, {"WINDOW_TEST_QUIT_FRAME=60", "WINDOW_TEST_REPORT=1", "SDL_AUDIODRIVER=dummy",
                                   "WINDOW_TEST_ADAPTIVE=1280x540"},
                              true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: mod selected adaptive display aspect (initial 4:3, fit to window"));
    EXPECT_THAT(r.output, HasSubstr("window test: aspect 64:27")) << r.output;
}

// The runtime cadence line counts what really ran: the SPU's samples keep
// pace with the guest's frames (735 a frame at 59.94 Hz), also when a
// headless run goes as fast as it can.
TEST(GameWindow, CadenceLineCountsTheSpuSamplesTheGuestProduced) {
    WindowInstall t;
    const RunResult r = t.run({"--headless"}, {"WINDOW_TEST_QUIT_FRAME=900", "SDL_AUDIODRIVER=dummy",
                                               "PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=250"});
    ASSERT_EQ(r.code, 0) << r.output;
    const size_t at = r.output.find("kestrune: runtime cadence: guest=");
    ASSERT_NE(at, std::string::npos) << r.output;
    double guest = 0, spu = 0;
    ASSERT_EQ(std::sscanf(r.output.c_str() + at, "kestrune: runtime cadence: guest=%lf Hz, spu=%lf Hz", &guest, &spu), 2);
    ASSERT_GT(guest, 0);
    EXPECT_NEAR(spu / guest, 44100.0 / 59.94, 44100.0 / 59.94 * 0.03) << r.output.substr(at, 400);
}

// After a state load the post-load probe (PSX_POST_LOAD_PROBE=1) prints its
// line at the end of the frames that follow, and its closing line after 300.
TEST(GameWindow, PostLoadProbeStepsThroughTheFramesAfterALoad) {
    WindowInstall t;
    const RunResult r = t.run({"--headless"}, {"WINDOW_TEST_QUIT_FRAME=420", "WINDOW_TEST_STATE=40:80",
                                               "SDL_AUDIODRIVER=dummy", "PSX_POST_LOAD_PROBE=1"});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("savestate: post_load_probe armed (300 vblanks"));
    EXPECT_THAT(r.output, ::testing::ContainsRegex("post_load_probe #1: live=0x[0-9A-F]{8} .* turbo=0 reached=0 "));
    EXPECT_THAT(r.output, HasSubstr("post_load_probe DONE: n=300 ")) << r.output;
}

// A headless self-check with button mashing feeds its mash words to pad 1
// (a headless run otherwise leaves the pads released).
TEST(GameWindow, HeadlessSelfCheckMashReachesThePad) {
    WindowInstall t;
    const RunResult idle = t.run({"--headless"}, {"WINDOW_TEST_QUIT_FRAME=300", "WINDOW_TEST_REPORT=1",
                                                  "SDL_AUDIODRIVER=dummy"});
    ASSERT_EQ(idle.code, 0) << idle.output;
    EXPECT_THAT(idle.output, HasSubstr("window test: pad pressed in 0 frames"));
    const RunResult r = t.run({"--headless"}, {"WINDOW_TEST_QUIT_FRAME=300", "WINDOW_TEST_REPORT=1",
                                               "SDL_AUDIODRIVER=dummy", "PSX_RB_SELFCHECK=1",
                                               "PSX_RB_SELFCHECK_MASH=1"});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: selfcheck enabled"));
    EXPECT_THAT(r.output, ::testing::ContainsRegex("window test: pad pressed in [1-9][0-9]* frames")) << r.output;
}

// A mod's bezel artwork (the built-in bezel plugin with the player's
// picture) is loaded when the OpenGL window comes up.
TEST(GameWindow, ModBezelArtworkIsLoadedWithTheOpenGLWindow) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    WindowInstall t;
    t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"opengl\"\n");
    std::vector<uint8_t> rgba(32 * 16 * 4, 0x80);
    const fs::path picture = t.root.path / "bezel.png";
    ASSERT_TRUE(stbi_write_png(picture.string().c_str(), 32, 16, 4, rgba.data(), 32 * 4));
    t.file("mods/installed/bezel-mod/1.0.0/manifest.toml",
           "format_version = 11\nid = \"bezel-mod\"\nversion = \"1.0.0\"\nname = \"Bezel\"\n"
           "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"b\"\nname = \"B\"\ndefault_enabled = true\n"
           "[[plugin]]\nfeature = \"b\"\nid = \"psx.bezel\"\n"
           "[[resource]]\nfeature = \"b\"\nid = \"artwork\"\nlabel = \"Artwork\"\n");
    t.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"bezel-mod\"\nenabled = true\n"
                              "[[feature]]\npackage_id = \"bezel-mod\"\nid = \"b\"\nenabled = true\n"
                              "[feature.resources]\nartwork = \"" + picture.string() + "\"\n");
    const RunResult r = t.run({}, {"WINDOW_TEST_QUIT_FRAME=20", "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    if (r.output.find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
    EXPECT_THAT(r.output, HasSubstr("kestrune: mod selected bezel artwork " + picture.string()));
    EXPECT_THAT(r.output, HasSubstr("kestrune: bezel artwork 32x16 from " + picture.string())) << r.output;
}

// --headless-opengl: the OpenGL renderer on a hidden window, never the
// software renderer in its place; without a display the run refuses.
TEST(GameWindow, HeadlessOpenGLRunsOnAHiddenWindowOrRefuses) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    WindowInstall t;
    t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"opengl\"\n");
    const RunResult r = t.run({"--headless-opengl"}, {"WINDOW_TEST_QUIT_FRAME=60", "LIBGL_ALWAYS_SOFTWARE=1"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    if (r.output.find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
    EXPECT_THAT(r.output, HasSubstr("kestrune: renderer backend requested: opengl (hidden context)"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 "
                                    "controllers=0)"));
    EXPECT_THAT(r.output, Not(HasSubstr("headless frontend enabled")));

    const RunResult none = t.run({"--headless-opengl"}, {"WINDOW_TEST_QUIT_FRAME=60"});
    EXPECT_EQ(none.code, 1) << none.output;
    EXPECT_THAT(none.output, ::testing::ContainsRegex("hidden OpenGL (SDL init failed|window failed|validation "
                                                      "unavailable)"));
}

