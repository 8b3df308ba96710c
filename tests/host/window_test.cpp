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
#include <memory>

#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "guest_rom.h"
#include "install_tree.h"
#include "psx_checksum.h"
#include "tests/support/display.h"
#include "tests/support/loopback_client.h"
#include "tests/support/x11_windows.h"
#include "tests/support/x_keys.h"

namespace fs = std::filesystem;
using namespace host_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct WindowInstall : InstallTree {
    explicit WindowInstall(const char* program = HOST_WINDOW_PROGRAM, const char* guest = WINDOW_GUEST_EXE)
        : InstallTree(program) {
        write_bytes(dir / "bios/zazerazi.bin", rom_from_exe(guest));
        disc();
        file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n", "[video]\nantialiasing = false\n"));
        file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"software\"\n");
    }
};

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

// The last second of what was played before the output fell silent: the
// device goes on writing silence while the program shuts down, and on a busy
// machine that can take longer than a second.
std::vector<double> last_second_of_sound(const std::vector<double>& x) {
    size_t end = x.size();
    while (end > 0 && std::abs(x[end - 1]) < 200) --end;
    const size_t begin = end > 44100 ? end - 44100 : 0;
    return std::vector<double>(x.begin() + long(begin), x.begin() + long(end));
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

// Where the save-state menu's accent colour (its title, the selected row's
// frame) lies in a PNG shot, as fractions of the shot's width, and how many
// pixels carry it; count -1 when no shot was written.
struct AccentSpan {
    int count = -1;
    double left = 0, right = 0;
};

AccentSpan accent_span(const fs::path& shot) {
    int w = 0, h = 0, n = 0;
    unsigned char* png = stbi_load(shot.string().c_str(), &w, &h, &n, 3);
    AccentSpan a;
    if (!png) return a;
    a.count = 0;
    int lo = w, hi = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = png + (size_t(y) * size_t(w) + size_t(x)) * 3;
            if (std::abs(p[0] - 0xFF) <= 16 && std::abs(p[1] - 0xD2) <= 16 && std::abs(p[2] - 0x4D) <= 16) {
                ++a.count;
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
    stbi_image_free(png);
    if (a.count) a.left = double(lo) / w, a.right = double(hi + 1) / w;
    return a;
}

// The share of pixels whose colour differs by more than a few steps between
// two shots of one size; 1 when either is missing or the sizes differ.
double differing_share(const fs::path& a, const fs::path& b) {
    int aw = 0, ah = 0, bw = 0, bh = 0, n = 0;
    unsigned char* pa = stbi_load(a.string().c_str(), &aw, &ah, &n, 3);
    unsigned char* pb = stbi_load(b.string().c_str(), &bw, &bh, &n, 3);
    double share = 1.0;
    if (pa && pb && aw == bw && ah == bh && aw > 0 && ah > 0) {
        size_t differ = 0;
        for (size_t i = 0; i < size_t(aw) * size_t(ah); ++i)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(pa[i * 3 + c]) - int(pb[i * 3 + c])) > 8) {
                    ++differ;
                    break;
                }
        share = double(differ) / (double(aw) * double(ah));
    }
    if (pa) stbi_image_free(pa);
    if (pb) stbi_image_free(pb);
    return share;
}

}  // namespace

// A host pause shows the picture of the frame before it again, with the
// OpenGL renderer on the game thread and with its render and present threads
// (where the held picture is drawn from the frame's slot).
TEST(GameWindow, OpenGLPauseShowsTheLastPictureAgain) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    for (const char* threads : {"0", "1"}) {
        SCOPED_TRACE(std::string("render and present threads ") + threads);
        WindowInstall t;
        t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"opengl\"\n");
        const fs::path shot = t.work / "paused.png", before = t.work / "paused.png.before.png";
        const RunResult r = t.run({}, {"WINDOW_TEST_PAUSE_SHOT=" + shot.string(), "SDL_AUDIODRIVER=dummy",
                                       std::string("PSX_RENDER_THREAD=") + threads,
                                       std::string("PSX_PRESENT_THREAD=") + threads, "LIBGL_ALWAYS_SOFTWARE=1"},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        if (r.output.find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
        if (*threads == '1') EXPECT_THAT(r.output, HasSubstr("kestrune: present thread on"));
        ASSERT_GT(colour_changes(before), 1000) << "the scene is in the picture\n" << r.output;
        EXPECT_LT(differing_share(before, shot), 0.01) << "the paused window shows the same picture\n" << r.output;
    }
}

// F7 opens the save-state menu: the game pauses and the menu's picture
// covers the game picture, whole, with the OpenGL renderer (at the default
// window size and at 640 wide) and with the software renderer. Its title
// starts 24 of 640 columns in, the selected row's frame ends at 612.
TEST(GameWindow, OpenGLSaveStateMenuIsShownWholeOverThePicture) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    struct Case {
        const char* settings;
    } cases[] = {
        {"[video]\nrenderer = \"opengl\"\n"},
        {"[video]\nwindow_width = 640\nrenderer = \"opengl\"\n"},
        {"[video]\nrenderer = \"software\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        WindowInstall t;
        t.file("settings.toml", c.settings);
        const fs::path shot = t.work / "menu.png";
        const RunResult r = t.run({}, {"WINDOW_TEST_MENU_SHOT=" + shot.string(), "SDL_AUDIODRIVER=dummy",
                                       "LIBGL_ALWAYS_SOFTWARE=1"},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(accent_span(fs::path(shot.string() + ".before.png")).count, 0) << "the game's own picture";
        const AccentSpan a = accent_span(shot);
        ASSERT_GT(a.count, 200) << "the menu is in the picture\n" << r.output;
        EXPECT_NEAR(a.left, 24.0 / 640, 0.01);
        EXPECT_NEAR(a.right, 612.0 / 640, 0.01) << "the menu's right side is in the picture";
    }
}

// The save-state menu and the rewind strip leave a picture that stands still
// once they are closed: the OpenGL window is drawn again without them (and
// without the message closing puts up once it has gone), with and without
// the render and present threads. What the X server shows is read back, so
// a present the renderer skipped leaves the overlay in the reading.
TEST(GameWindow, OpenGLOverlaysClosedOverAStillPictureLeaveTheWindow) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    for (const char* overlay : {"menu", "rewind"})
        for (const char* threads : {"0", "1"}) {
            SCOPED_TRACE(std::string(overlay) + ", render and present threads " + threads);
            WindowInstall t;
            t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"opengl\"\n");
            const fs::path grab = t.work / "window";
            const RunResult r = t.run({}, {std::string("WINDOW_TEST_OVERLAY_CLOSE=") + overlay,
                                           "WINDOW_TEST_GRAB=" + grab.string(), "PSX_REWIND=1", "SDL_AUDIODRIVER=dummy",
                                           std::string("PSX_RENDER_THREAD=") + threads,
                                           std::string("PSX_PRESENT_THREAD=") + threads, "LIBGL_ALWAYS_SOFTWARE=1"},
                                      true);
            ASSERT_EQ(r.code, 0) << r.output;
            if (r.output.find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
            const fs::path before = grab.string() + ".before.png", open = grab.string() + ".open.png",
                           after = grab.string() + ".after.png";
            ASSERT_GT(colour_changes(before), 1000) << "the scene is in the window\n" << r.output;
            EXPECT_GT(differing_share(before, open), 0.1) << "the overlay was on the window\n" << r.output;
            EXPECT_LT(differing_share(before, after), 0.005) << "nothing of it is left\n" << r.output;
        }
}

// In the rewind strip only the keys it shows load a point: Alt+Return (the
// window's key) pressed as the player's keyboard sends it through the X
// server, Alt held down while Return goes down, and let go before Return or
// after it, leaves it open and loads nothing, under both renderers, and so
// do Space and the keyboard's Cross (X); Return
// alone loads the point it shows, and the window is left as it was.
TEST(GameWindow, TheRewindStripLoadsOnlyWithTheKeysItShows) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    for (const char* renderer : {"software", "opengl"}) {
        SCOPED_TRACE(renderer);
        WindowInstall t;
        t.file("settings.toml", std::string("[video]\nwindow_width = 640\nrenderer = \"") + renderer + "\"\n");
        const fs::path grab = t.work / "window";
        const RunResult r = t.run({}, {"WINDOW_TEST_OVERLAY_CLOSE=rewind-keys", "WINDOW_TEST_GRAB=" + grab.string(),
                                       "PSX_REWIND=1", "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        if (*renderer == 'o' && r.output.find("OpenGL context created") == std::string::npos)
            GTEST_SKIP() << "no OpenGL here";
        EXPECT_THAT(r.output, HasSubstr("window test: strip keys \"KEYS: ARROWS SEEK  ENTER LOAD  ESC CLOSE\""));
        const size_t at = r.output.find("window test: after Alt+Return, Space and X the strip is open, ");
        ASSERT_NE(at, std::string::npos) << r.output;
        int kept = -1, snaps = -2;
        ASSERT_EQ(std::sscanf(r.output.c_str() + at, "window test: after Alt+Return, Space and X the strip is open, %d of %d", &kept,
                              &snaps),
                  2);
        EXPECT_GE(snaps, 2) << "points to go back to";
        EXPECT_EQ(kept, snaps) << "no point loaded (a load drops the later ones)\n" << r.output;
        const size_t loaded = r.output.find("window test: after Return the strip is closed, ");
        ASSERT_NE(loaded, std::string::npos) << r.output;
        ASSERT_EQ(std::sscanf(r.output.c_str() + loaded, "window test: after Return the strip is closed, %d of %d", &kept,
                              &snaps),
                  2);
        EXPECT_EQ(kept, snaps - 1) << "the point before the last loaded, the last one dropped\n" << r.output;
        EXPECT_LT(differing_share(grab.string() + ".before.png", grab.string() + ".after.png"), 0.005)
            << "nothing of the strip is left\n" << r.output;
    }
}

// With a picture that stands still the OpenGL window is drawn again after
// the player resizes it (from the program, or through the window system) or
// the display aspect changes (its presents are skipped until then), and the
// scene fills the window's new shape: no old, cropped picture stays.
TEST(GameWindow, OpenGLStillPictureIsRedrawnAfterAResizeOrAnAspectChange) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    struct Case {
        const char* change;
        bool window_manager;
        int w, h;
        // Where the guest's grey quad (columns 40..600, rows 400..460 of the
        // 640 x 480 picture) ends up: a column near its right end, the rows
        // to look at there, and a row near its bottom.
        int right_x, rows_from, rows_to, low_y;
        // Played without a game configuration (the disc named on the
        // command line): nothing names the game's start.
        bool no_configuration = false;
        // What the player is told of a wide aspect that is not shown.
        const char* notice = nullptr;
        // The game configuration's [widescreen] keys, and a switch.
        const char* widescreen = "";
        const char* env = "PSX_WS_FORCE_2D=0";
    } cases[] = {
        {"size:960x720", false, 960, 720, 880, 610, 680, 670},
        // Another X client resizes it (xdotool, or a window manager's own
        // resize): the program learns of it only from the X server's
        // events. Under twm the request goes through the manager, which
        // resizes its frame and the window.
        {"outside:960x720", false, 960, 720, 880, 610, 680, 670},
        {"outside:480x360", false, 480, 360, 440, 304, 342, 340},
        {"outside:960x720", true, 960, 720, 880, 610, 680, 670},
        {"outside:480x360", true, 480, 360, 440, 304, 342, 340},
        // This guest's picture is shown 4:3 whatever the display aspect: it
        // is drawn again, in the same place, and the player is told why.
        // Nothing tells its scenes from 2D screens, with or without a game
        // configuration:
        {"aspect:16:9", false, 640, 480, 590, 405, 455, 455, false,
         "kestrune: widescreen 16:9 cannot be shown for this game: game.toml's [widescreen] has no full_2d, "
         "gte_game_mode, gameplay_state_addr or sprite_tag_funcs, so it stays 4:3. Set one, or choose 4:3."},
        {"aspect:16:9", false, 640, 480, 590, 405, 455, 455, true,
         "kestrune: widescreen 16:9 cannot be shown for this game: there is no game configuration (game.toml) to "
         "tell its scenes from its 2D screens, so it stays 4:3. Choose 4:3."},
        // Or something does, but its own code never reaches the start the
        // configuration gives (the BIOS enters no executable), or nothing
        // names the start: the boot's 4:3 holds.
        {"aspect:16:9", false, 640, 480, 590, 405, 455, 455, false,
         "kestrune: widescreen 16:9 begins once the game's own code runs (the game configuration gives its start "
         "as 0x80010000); until then the picture is 4:3",
         "[widescreen]\nfull_2d = true\n"},
        {"aspect:16:9", false, 640, 480, 590, 405, 455, 455, true,
         "kestrune: widescreen 16:9 begins once the game's own code runs (its start is known when the BIOS enters "
         "it); until then the picture is 4:3",
         "", "PSX_WS_FORCE_2D=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.change) + (c.window_manager ? " under twm" : ""));
        std::unique_ptr<psx_test::WindowManager> manager;
        if (c.window_manager) {
            manager = std::make_unique<psx_test::WindowManager>();
            ASSERT_TRUE(manager->running) << "twm did not start";
        }
        WindowInstall t;
        t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"opengl\"\n");
        t.file("game.toml", read_text(t.dir / "game.toml") + c.widescreen);
        std::vector<std::string> args;
        if (c.no_configuration) {
            fs::remove(t.dir / "game.toml");
            args = {"--disc", (t.dir / "disc/game.iso").string()};
        }
        const fs::path shot = t.work / "changed.png";
        const RunResult r = t.run(args, {std::string("WINDOW_TEST_CHANGE=") + c.change, "WINDOW_TEST_CHANGE_SHOT=" + shot.string(),
                                       "WINDOW_TEST_QUIT_FRAME=2000", "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1",
                                       c.env},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        if (r.output.find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
        unsigned long long skipped[2] = {}, swapped[2] = {};
        for (int i = 0; i < 2; ++i) {
            const std::string line =
                i ? "window test: presents after the change: " : "window test: presents before the change: ";
            const size_t at = r.output.find(line);
            ASSERT_NE(at, std::string::npos) << r.output;
            ASSERT_EQ(std::sscanf(r.output.c_str() + at + line.size(), "skipped %llu swapped %llu", &skipped[i],
                                  &swapped[i]), 2);
        }
        EXPECT_GT(skipped[0], 0u) << "the picture stands still: its presents are skipped";
        EXPECT_GE(swapped[1], 1u) << "the window is drawn again after the change";
        int w = 0, h = 0, n = 0;
        unsigned char* png = stbi_load(shot.string().c_str(), &w, &h, &n, 3);
        ASSERT_NE(png, nullptr) << r.output;
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        auto grey = [&](int x, int y) {
            const unsigned char* p = png + (size_t(y) * size_t(w) + size_t(x)) * 3;
            return p[0] > 0x90 && p[0] < 0xF0 && std::abs(p[0] - p[1]) < 16 && std::abs(p[1] - p[2]) < 16;
        };
        int right = 0, low = 0;
        for (int y = c.rows_from; y < c.rows_to; ++y) right += grey(c.right_x, y);
        for (int x = w / 8; x < c.right_x; ++x) low += grey(x, c.low_y);
        stbi_image_free(png);
        EXPECT_GT(right, (c.rows_to - c.rows_from) * 2 / 3) << "the quad's right end in the new shape";
        EXPECT_GT(low, (c.right_x - w / 8) * 3 / 4) << "the quad's lower rows in the new shape";
        // And the player is told why it stays 4:3.
        if (c.notice) EXPECT_THAT(r.output, HasSubstr(c.notice));
    }
}

// A press shorter than a frame reaches the game: the X key (Cross) pushed
// down and up through the X server, and a controller's A button (Cross)
// reported down and up, both between two of the game's pad polls, are read
// by the game at its next poll, as one press that lasts the VBlanks a
// press lasts at least (a game polling every VBlank sees it in as many
// polls).
TEST(GameWindow, APressBetweenTwoPadPollsReachesTheGame) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    for (const char* device : {"keyboard", "gamepad"}) {
        SCOPED_TRACE(device);
        WindowInstall t(PAD_TAP_PROGRAM, PAD_TAP_GUEST_EXE);
        t.file("settings.toml", std::string("[video]\nwindow_width = 640\nrenderer = \"software\"\n[controller]\n"
                                            "p1_device = \"") + device + "\"\np1_mode = \"digital\"\n");
        const std::string tap = std::string(*device == 'k' ? "key" : "button") + "@60";
        const RunResult r = t.run({}, {"WINDOW_TEST_TAP=" + tap, "SDL_AUDIODRIVER=dummy"}, true);
        ASSERT_EQ(r.code, 0) << r.output;
        unsigned before = 99, seen = 0, polls = 0, buttons = 0, lasts = 0;
        const size_t at = r.output.find("window test: cross polls before the tap ");
        ASSERT_NE(at, std::string::npos) << r.output;
        ASSERT_EQ(std::sscanf(r.output.c_str() + at, "window test: cross polls before the tap %u", &before), 1);
        const size_t got = r.output.find("window test: guest saw cross in ");
        ASSERT_NE(got, std::string::npos) << r.output;
        ASSERT_EQ(std::sscanf(r.output.c_str() + got,
                              "window test: guest saw cross in %u of %u polls (last buttons 0x%x); a press lasts %u",
                              &seen, &polls, &buttons, &lasts),
                  4);
        EXPECT_EQ(before, 0u) << "nothing pressed before";
        EXPECT_GT(polls, 20u) << "the game polled the pad frame after frame";
        EXPECT_GE(lasts, 3u) << "a game on a 20 Hz tick polls every third VBlank";
        EXPECT_EQ(seen, lasts) << "the tap counts as held for the VBlanks a press lasts, no more\n" << r.output;
    }
}

namespace {

// One run of the pad tap guest polling every third VBlank (a game on its
// own 20 Hz tick) with Cross tapped and held as WINDOW_TEST_SLOW_TAPS says.
struct SlowRun {
    unsigned seen = 0, taps = 0, tap_polls = 0;
    double fps = 0;
    bool held = false;
    unsigned hold_ms = 0, hold_polls = 0, down_after = 0, down_after_total = 99;
    double hold_fps = 0, end_s = 0;
};

SlowRun slow_run(const char* low_latency, const std::string& what, const char* device = "keyboard") {
    WindowInstall t(PAD_TAP_PROGRAM, PAD_TAP_GUEST_EXE);
    t.file("settings.toml", std::string("[video]\nwindow_width = 640\nrenderer = \"software\"\nlow_latency_input = ") +
                                low_latency + "\n[controller]\np1_device = \"" + device + "\"\np1_mode = \"digital\"\n");
    const RunResult r = t.run({}, {"WINDOW_TEST_SLOW_TAPS=" + what, "SDL_AUDIODRIVER=dummy"}, true);
    SlowRun s;
    EXPECT_EQ(r.code, 0) << r.output;
    const size_t at = r.output.find("window test: guest saw ");
    EXPECT_NE(at, std::string::npos) << r.output;
    if (at == std::string::npos) return s;
    EXPECT_EQ(std::sscanf(r.output.c_str() + at, "window test: guest saw %u of %u taps in %u polls at %lf", &s.seen,
                          &s.taps, &s.tap_polls, &s.fps),
              4)
        << r.output;
    const size_t held = r.output.find("window test: the ");
    if (held == std::string::npos) return s;
    s.held = std::sscanf(r.output.c_str() + held,
                         "window test: the %u ms hold was found by %u polls at %lf frames/s; after its release %u "
                         "polls found it still down, the first to find it up came %lf",
                         &s.hold_ms, &s.hold_polls, &s.hold_fps, &s.down_after, &s.end_s) == 5;
    const size_t total = r.output.find("window test: ", held + 1);
    if (total != std::string::npos)
        std::sscanf(r.output.c_str() + total, "window test: %u polls after the release", &s.down_after_total);
    EXPECT_TRUE(s.held) << r.output;
    return s;
}

}  // namespace

// Every tap of 40 ms reaches a game on its own tick (a poll every third
// VBlank) when the game runs slow (frames forced to 300 ms: 2-4 frames a
// second, as OpenGL at a high internal resolution runs), with the pads read
// once a frame or again after the pacing wait: each tap falls at another
// moment of its frame, and each is seen as one press, none lost, none
// doubled. The keys go through the X server as the player's keyboard sends
// them.
TEST(GameWindow, EveryTapReachesAGameOnItsOwnTickAtTwoToFourFramesASecond) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    for (const char* low_latency : {"true", "false"}) {
        SCOPED_TRACE(std::string("low_latency_input = ") + low_latency);
        const SlowRun s = slow_run(low_latency, "300:10:40:0:3");
        std::printf("taps at 2-4 frames/s (low latency %s): the guest saw %u of %u taps of 40 ms in %u polls at %.1f "
                    "frames/s\n",
                    low_latency, s.seen, s.taps, s.tap_polls, s.fps);
        EXPECT_EQ(s.taps, 10u);
        EXPECT_EQ(s.seen, s.taps) << "every tap, once";
        EXPECT_GE(s.tap_polls, s.taps);
        EXPECT_LT(s.fps, 4.0) << "the game ran as slow as it was made to";
    }
}

// The same at 10-30 frames a second (frames forced to 50 ms) and at the
// console's speed, from the keyboard and (at 20 frames a second) from a
// controller.
TEST(GameWindow, EveryTapReachesAGameOnItsOwnTickAtTenToThirtyFramesASecondAndAtFullSpeed) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const struct {
        const char* low_latency;
        const char* what;
        const char* device;
    } cases[] = {
        {"true", "50:10:40:0:3", "keyboard"}, {"false", "50:10:40:0:3", "keyboard"},
        {"true", "0:10:40:0:3", "keyboard"},  {"false", "0:10:40:0:3", "keyboard"},
        {"true", "50:10:40:0:3:button", "gamepad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("low_latency_input = ") + c.low_latency + ", " + c.what);
        const SlowRun s = slow_run(c.low_latency, c.what, c.device);
        std::printf("taps (%s, %s, low latency %s): the guest saw %u of %u taps of 40 ms in %u polls at %.1f "
                    "frames/s\n",
                    c.what, c.device, c.low_latency, s.seen, s.taps, s.tap_polls, s.fps);
        EXPECT_EQ(s.taps, 10u);
        EXPECT_EQ(s.seen, s.taps) << "every tap, once";
        EXPECT_GE(s.tap_polls, s.taps);
        if (c.what[0] == '5') EXPECT_LT(s.fps, 21.0) << "the game ran as slow as it was made to";
    }
}

// A hold ends for the game when the player lets go, however slow the game
// runs: a 3 s hold at 5 frames a second (frames forced to 200 ms), read by
// a game on its own tick (a poll every third VBlank), is found down by its
// polls while it lasts and up from the first poll after the release on (the
// one poll that may still find it down is the one of the frame the release
// fell in), with the pads read once a frame or again after the pacing wait.
TEST(GameWindow, AHoldEndsAtTheGamesFirstPollAfterItsReleaseAtFiveFramesASecond) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    for (const char* low_latency : {"true", "false"}) {
        SCOPED_TRACE(std::string("low_latency_input = ") + low_latency);
        const SlowRun s = slow_run(low_latency, "200:0:40:3000:3");
        ASSERT_TRUE(s.held);
        std::printf("hold at 5 frames/s (low latency %s): the %u ms hold was found by %u polls at %.1f frames/s; "
                    "after its release %u polls found it still down, the first to find it up %.2f s after it\n",
                    low_latency, s.hold_ms, s.hold_polls, s.hold_fps, s.down_after, s.end_s);
        EXPECT_GE(s.hold_polls, 3u) << "the hold was seen while it lasted";
        EXPECT_LE(s.down_after, 1u) << "released within one of the game's polls";
        EXPECT_EQ(s.down_after_total, s.down_after) << "and not found down again";
        EXPECT_LT(s.hold_fps, 6.0) << "the game ran as slow as it was made to";
    }
}

namespace {

// A way of asking for a load, at a speed of the game: each frame takes
// frame_ms at least, so the game runs at fps_to frames a second at most (a
// slower machine makes it slower still, never faster).
struct LoadWay {
    const char* name;  // the case's name
    const char* path;  // WINDOW_TEST_LOADS's way
    unsigned frame_ms;
    double fps_to;
};

std::string load_way_name(const ::testing::TestParamInfo<LoadWay>& info) { return info.param.name; }
void PrintTo(const LoadWay& w, std::ostream* os) { *os << w.path << " at " << w.frame_ms << " ms a frame"; }

class LoadTable : public ::testing::TestWithParam<LoadWay> {};

}  // namespace

// A key let go just before a load leaves nothing of its press in the loaded
// game, whichever way the load is asked for (the save-state menu, F7; the
// rewind strip, F8; the debug server's savestate command, which comes
// between two of the game's event drains), with the game made slow (frames of
// 300 and 100 ms at least: 2-4 and 8-12 frames a second, or slower on a busy
// machine, never faster): 20 loads each after a 40 ms tap let go 0 to 50
// ms before the request, and one after a hold of a second; no poll of the
// loaded game finds Cross down over the VBlanks a press lasts. A key held
// through the load stays down for it. The keys go through the X server as
// the player's keyboard sends them.
TEST_P(LoadTable, AKeyLetGoBeforeALoadIsNotPressedInTheLoadedGame) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const LoadWay& way = GetParam();
    WindowInstall t(PAD_TAP_PROGRAM, PAD_TAP_GUEST_EXE);
    t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"software\"\n[controller]\n"
                            "p1_device = \"keyboard\"\np1_mode = \"digital\"\n");
    std::vector<std::string> env = {std::string("WINDOW_TEST_LOADS=") + way.path + ":" + std::to_string(way.frame_ms) +
                                        ":20",
                                    "SDL_AUDIODRIVER=dummy"};
    std::vector<std::string> args;
    if (std::strcmp(way.path, "rewind") == 0) env.insert(env.end(), {"PSX_REWIND=1", "PSX_REWIND_INTERVAL=1"});
    if (std::strcmp(way.path, "debug") == 0) args = {"--debug-port", std::to_string(loopback::free_port())};
    RunResult r;
    const auto line = [&](const char* head) {
        const size_t at = r.output.find(head);
        return at == std::string::npos ? "" : r.output.c_str() + at + std::strlen(head);
    };
    unsigned found = 99, loads = 0, polls = 99, hold = 99, held = 0;
    if (std::strcmp(way.path, "start") == 0) {
        // The start's load (PSX_LOAD_SLOT) comes before the window takes
        // any key: a key let go before it never reaches the game. One held
        // from before the start through the load stays down.
        r = t.run({}, {"WINDOW_TEST_LOADS=save:0:0", "SDL_AUDIODRIVER=dummy"}, true);
        ASSERT_EQ(r.code, 0) << r.output;
        unsigned saved = 99;
        ASSERT_EQ(std::sscanf(line("window test: saved with "), "%u", &saved), 1) << r.output;
        psx_test::XKeys x(nullptr);
        ASSERT_TRUE(x.ok());
        x.key("x", true);
        r = t.run({}, {std::string("WINDOW_TEST_LOADS=start:") + std::to_string(way.frame_ms) + ":" + std::to_string(saved),
                       "PSX_LOAD_SLOT=0", "SDL_AUDIODRIVER=dummy"},
                  true);
        x.key("x", false);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr("savestate: LOADED slot 0 "));  // the first slot, its file _slot00
        ASSERT_EQ(std::sscanf(line("window test: with Cross held through the load: "), "%u", &held), 1) << r.output;
        std::printf("load at the start (%s): held through %u polls\n", way.name, held);
        EXPECT_GT(held, 0u) << "a key still held stays down\n" << r.output;
        return;
    }
    r = t.run(args, env, true);
    ASSERT_EQ(r.code, 0) << r.output;
    double fps = 0;
    ASSERT_EQ(std::sscanf(line("window test: after the taps: "), "%u of %u loads showed the loaded game Cross (%u polls) "
                          "at %lf frames/s", &found, &loads, &polls, &fps),
              4)
        << r.output;
    ASSERT_EQ(std::sscanf(line("let go 20 ms before the load: "), "%u", &hold), 1) << r.output;
    ASSERT_EQ(std::sscanf(line("window test: with Cross held through the load: "), "%u", &held), 1) << r.output;
    std::printf("loads by %s: %u of %u after a tap showed Cross to the loaded game (%u polls), after a 1 s hold %u "
                "polls, held through %u polls, at %.1f frames/s\n",
                way.name, found, loads, polls, hold, held, fps);
    EXPECT_EQ(loads, 20u);
    EXPECT_EQ(found, 0u) << "no press outlives the load\n" << r.output;
    EXPECT_EQ(hold, 0u) << "nor a hold let go before it\n" << r.output;
    EXPECT_GT(held, 0u) << "a key still held stays down\n" << r.output;
    EXPECT_LE(fps, way.fps_to) << "the game ran as slow as it was made to";
}

INSTANTIATE_TEST_SUITE_P(GameWindow, LoadTable,
                         ::testing::Values(LoadWay{"MenuAtTwoToFourFramesASecond", "menu", 300, 4},
                                           LoadWay{"MenuAtEightToTwelveFramesASecond", "menu", 100, 12},
                                           LoadWay{"RewindStripAtTwoToFourFramesASecond", "rewind", 300, 4},
                                           LoadWay{"RewindStripAtEightToTwelveFramesASecond", "rewind", 100, 12},
                                           LoadWay{"DebugServerAtTwoToFourFramesASecond", "debug", 300, 4},
                                           LoadWay{"DebugServerAtEightToTwelveFramesASecond", "debug", 100, 12},
                                           LoadWay{"StartAtTwoToFourFramesASecond", "start", 300, 4},
                                           LoadWay{"StartAtEightToTwelveFramesASecond", "start", 100, 12}),
                         load_way_name);

namespace {

// A speed of the game and a way of reading the pads.
struct ChordRun {
    const char* name;
    unsigned frame_ms;  // 0: as fast as the game runs
    bool low_latency;
    unsigned times;  // presses of each chord
};

std::string chord_run_name(const ::testing::TestParamInfo<ChordRun>& info) { return info.param.name; }
void PrintTo(const ChordRun& c, std::ostream* os) {
    *os << c.frame_ms << " ms a frame, low_latency_input = " << (c.low_latency ? "true" : "false");
}

class ChordTable : public ::testing::TestWithParam<ChordRun> {};

}  // namespace

// A key the host takes as a hotkey is the host's until it goes up: the
// game sees nothing of Alt+Return or Ctrl+F (the full-screen keys), with
// the modifier let go first or last, the keys quick or a frame apart, while
// the window does go full screen and back; Return alone (the keyboard's
// Start) and F alone (bound to Start beside it here, with F's own hotkey
// unbound) reach the game as Start every time; and Return held before Alt
// goes down stays down for the game through Alt's press. The game polls its
// pad on its own tick (every third VBlank), at full speed and slowed to
// 250 ms a frame (4 frames a second), with the pads read once a frame or
// again after the pacing wait. The keys go through the X server as the
// player's keyboard sends them.
TEST_P(ChordTable, AHostHotkeyShowsTheGameNothingAndItsKeysAloneStillDo) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const ChordRun& run = GetParam();
    WindowInstall t(PAD_TAP_PROGRAM, PAD_TAP_GUEST_EXE);
    t.file("settings.toml", std::string("[video]\nwindow_width = 640\nrenderer = \"software\"\nlow_latency_input = ") +
                                (run.low_latency ? "true" : "false") +
                                "\n[controller]\np1_device = \"keyboard\"\np1_mode = \"digital\"\n");
    t.file("config.ini", "[KeyMap]\nDisplayPerf = none\n");
    t.file("keybinds.ini", "[player1]\nstart = Return, F\n");
    const RunResult r =
        t.run({}, {"WINDOW_TEST_CHORDS=" + std::to_string(run.frame_ms) + ":3:" + std::to_string(run.times),
                   "SDL_AUDIODRIVER=dummy"},
              true);
    ASSERT_EQ(r.code, 0) << r.output;
    const struct {
        const char* name;
        bool host;
    } chords[] = {{"Alt+Return, Alt let go first", true}, {"Alt+Return, Alt let go last", true},
                  {"Ctrl+F, Ctrl let go first", true},    {"Ctrl+F, Ctrl let go last", true},
                  {"Return", false},                      {"F", false}};
    for (const auto& c : chords) {
        SCOPED_TRACE(c.name);
        const std::string head = std::string("window test: chord ") + c.name + ": ";
        const size_t at = r.output.find(head);
        ASSERT_NE(at, std::string::npos) << r.output;
        unsigned polls = 99, seen = 0, times = 0, changed = 0;
        ASSERT_EQ(std::sscanf(r.output.c_str() + at + head.size(),
                              "Start in %u polls, seen after %u of %u, full screen changed after %u", &polls, &seen,
                              &times, &changed),
                  4)
            << r.output;
        std::printf("%s (%s): Start in %u polls, seen after %u of %u presses, full screen changed after %u\n", c.name,
                    run.name, polls, seen, times, changed);
        EXPECT_EQ(times, run.times);
        if (c.host) {
            EXPECT_EQ(polls, 0u) << "the host's key shows the game nothing\n" << r.output;
            EXPECT_EQ(changed, times) << "the window went full screen and back\n" << r.output;
        } else {
            EXPECT_EQ(seen, times) << "the key alone is the game's Start\n" << r.output;
            EXPECT_EQ(changed, 0u);
        }
    }
    const size_t held = r.output.find("window test: Return held, Alt pressed and let go: ");
    ASSERT_NE(held, std::string::npos) << r.output;
    unsigned down = 0, polls = 0;
    ASSERT_EQ(std::sscanf(r.output.c_str() + held, "window test: Return held, Alt pressed and let go: %u of %u polls",
                          &down, &polls),
              2);
    std::printf("Return held, Alt pressed and let go (%s): Start down in %u of %u polls\n", run.name, down, polls);
    EXPECT_GE(polls, 2u);
    EXPECT_EQ(down, polls) << "a key held before the modifier stays the game's\n" << r.output;
}

INSTANTIATE_TEST_SUITE_P(GameWindow, ChordTable,
                         ::testing::Values(ChordRun{"FullSpeedReadAgainAfterTheWait", 0, true, 4},
                                           ChordRun{"FullSpeedReadOnceAFrame", 0, false, 4},
                                           ChordRun{"At250msAFrameReadAgainAfterTheWait", 250, true, 2},
                                           ChordRun{"At250msAFrameReadOnceAFrame", 250, false, 2}),
                         chord_run_name);

// The hotkeys do what their messages say, in what the window shows, under
// both renderers: F6 ("Scanlines on") darkens the edges of the picture's
// lines (a flat 240-line picture in a 960-pixel-high window: every 4 rows)
// and F6 again takes them away (in the 640 x 480 window, every other row);
// the volume keys show the level in the gauge (95 % after Keypad -, 100 %
// after Keypad +: 220 and 232 of its 232 rows, at 2 pixels a row in the
// default window).
TEST(GameWindow, HotkeysDoWhatTheirMessagesSay) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    struct Image {
        int w = 0, h = 0;
        std::vector<unsigned char> rgb;
        const unsigned char* at(int x, int y) const { return &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3]; }
    };
    auto load = [](const fs::path& p) {
        Image i;
        int n = 0;
        unsigned char* png = stbi_load(p.string().c_str(), &i.w, &i.h, &n, 3);
        if (png) i.rgb.assign(png, png + size_t(i.w) * size_t(i.h) * 3), stbi_image_free(png);
        return i;
    };
    // The blue channel's largest step between neighbouring rows down the
    // middle of the picture's lower half (below the message box).
    auto row_steps = [](const Image& i) {
        int most = 0;
        for (int y = i.h / 2; y + 1 < i.h * 7 / 8; ++y)
            most = std::max(most, std::abs(int(i.at(i.w / 2, y)[2]) - int(i.at(i.w / 2, y + 1)[2])));
        return most;
    };
    // The gauge's level: white rows down its middle column, found by its
    // frame's colour in the right quarter of the window.
    auto gauge_rows = [](const Image& i) {
        int left = -1, right = -1;
        for (int x = i.w * 3 / 4; x < i.w; ++x) {
            const unsigned char* p = i.at(x, i.h / 2);
            if (p[0] == 0xE0 && p[1] == 0xE0 && p[2] == 0xE0) {
                if (left < 0) left = x;
                right = x;
            }
        }
        if (left < 0) return -1;
        int rows = 0;
        for (int y = 0; y < i.h; ++y) {
            const unsigned char* p = i.at((left + right) / 2, y);
            rows += p[0] > 0xF0 && p[1] > 0xF0 && p[2] > 0xF0;
        }
        return rows;
    };
    // The smallest window gives each line two rows: one lit, one dark.
    const struct {
        const char* renderer;
        int width;  // 0: the default window
    } cases[] = {{"software", 0}, {"opengl", 0}, {"software", 640}};
    for (const auto& c : cases) {
        const char* renderer = c.renderer;
        SCOPED_TRACE(std::string(renderer) + " " + std::to_string(c.width));
        WindowInstall t(PAD_TAP_PROGRAM, PAD_TAP_GUEST_EXE);
        t.file("settings.toml", std::string("[video]\nrenderer = \"") + renderer + "\"\n" +
                                    (c.width ? "window_width = " + std::to_string(c.width) + "\n" : std::string()));
        const fs::path grab = t.work / "window";
        const RunResult r = t.run({}, {"WINDOW_TEST_KEYS=F6@40,F6@80,Keypad -@120,Keypad +@160",
                                       "WINDOW_TEST_GRAB=" + grab.string(), "SDL_AUDIODRIVER=dummy",
                                       "LIBGL_ALWAYS_SOFTWARE=1"},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        if (*renderer == 'o' && r.output.find("OpenGL context created") == std::string::npos)
            GTEST_SKIP() << "no OpenGL here";
        const Image base = load(grab.string() + ".base.png"), on = load(grab.string() + ".40.png"),
                    off = load(grab.string() + ".80.png"), down = load(grab.string() + ".120.png"),
                    up = load(grab.string() + ".160.png");
        const int height = c.width ? 480 : 960, gauge = height / 480;
        ASSERT_EQ(base.h, height) << r.output;
        ASSERT_EQ(on.h, height);
        ASSERT_EQ(off.h, height);
        EXPECT_LE(row_steps(base), 2) << "a flat picture";
        EXPECT_GE(row_steps(on), 12) << "scanlines on: the lines' edges darker\n" << r.output;
        EXPECT_LE(row_steps(off), 2) << "scanlines off again";
        EXPECT_EQ(gauge_rows(base), -1) << "no gauge before a volume key";
        EXPECT_NEAR(gauge_rows(down), 220 * gauge, 4);
        EXPECT_NEAR(gauge_rows(up), 232 * gauge, 4);
    }
}

// Scanlines at internal scale 2 darken the same window rows under both
// renderers: each samples the picture from half a texel of the internal
// scale's inside its edges and takes the beam's phase from there, so the
// rows of a flat 240-line picture in the 960-row window (4 rows a line)
// agree from its top to its bottom. (At scale 1 the half texel is half a
// line, and a software present that kept that at 2 would put the lines'
// dark rows up to a window row away from OpenGL's near the picture's top
// and bottom.)
TEST(GameWindow, ScanlinesAtInternalScale2DarkenTheSameRowsUnderBothRenderers) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    struct Image {
        int w = 0, h = 0;
        std::vector<unsigned char> rgb;
    };
    auto column = [](const fs::path& p) {
        Image i;
        int n = 0;
        unsigned char* png = stbi_load(p.string().c_str(), &i.w, &i.h, &n, 3);
        if (png) i.rgb.assign(png, png + size_t(i.w) * size_t(i.h) * 3), stbi_image_free(png);
        // The blue channel down the middle column.
        std::vector<int> out;
        for (int y = 0; y < i.h; ++y) out.push_back(i.rgb[(size_t(y) * size_t(i.w) + size_t(i.w / 2)) * 3 + 2]);
        return out;
    };
    std::vector<int> rows[2];
    for (int gl = 0; gl < 2; ++gl) {
        const char* renderer = gl ? "opengl" : "software";
        SCOPED_TRACE(renderer);
        WindowInstall t(PAD_TAP_PROGRAM, PAD_TAP_GUEST_EXE);
        t.file("settings.toml", std::string("[video]\nrenderer = \"") + renderer + "\"\n");
        const fs::path grab = t.work / "window";
        // F6 at frame 40 turns them on; the window is read 10 frames later,
        // once the message box has gone from the picture's lower half.
        const RunResult r = t.run({}, {"WINDOW_TEST_KEYS=F6@40", "WINDOW_TEST_GRAB=" + grab.string(),
                                       "PSX_INTERNAL_RESOLUTION=480", "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        if (gl && r.output.find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
        rows[gl] = column(grab.string() + ".40.png");
        ASSERT_EQ(rows[gl].size(), 960u) << r.output;
    }
    // The picture's lower half (below the message box), to an eighth above
    // its bottom.
    int most = 0, at = -1, lines = 0;
    for (int y = 480; y < 840; ++y) {
        const int d = std::abs(rows[0][size_t(y)] - rows[1][size_t(y)]);
        if (d > most) most = d, at = y;
        lines += y + 1 < 840 && std::abs(rows[0][size_t(y)] - rows[0][size_t(y + 1)]) >= 12;
    }
    std::printf("scanlines at 2x: %d of the rows' steps, the renderers' rows %d apart at the most (row %d)\n", lines,
                most, at);
    EXPECT_GE(lines, 60) << "scanlines on: the lines' edges darker";
    EXPECT_LE(most, 8) << "the renderers' rows differ most at row " << at << ": software " << rows[0][size_t(at)]
                       << ", OpenGL " << rows[1][size_t(at)];
}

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
    // The last second of sound holds the steady tone.
    const std::vector<double> tail = last_second_of_sound(left);
    EXPECT_NEAR(pitch_from_crossings(tail, 44100), 44100.0 / 28, 15.0);
}

// The shipped Enhanced Audio package switched on: the SPU's float shadow
// re-mixes the guest's voice beside the console mix, its verifier finds the
// two agree (the voice's envelope steps loud and soft) and the shadow's mix
// goes to the audio device, still at the tone's pitch. Without the package
// no window is judged.
TEST(GameWindow, AudioDeviceCarriesTheFloatShadowWithEnhancedAudio) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "enhanced audio" : "console mix");
        WindowInstall t(SPRITE_PROGRAM, SPRITE_GUEST_EXE);
        fs::create_directories(t.dir / "mods");
        fs::copy(SHIPPED_BUNDLED_MODS, t.dir / "mods" / "bundled", fs::copy_options::recursive);
        if (on)
            t.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"psx.enhancement.enhanced-audio\"\n"
                                      "[[feature]]\npackage_id = \"psx.enhancement.enhanced-audio\"\n"
                                      "id = \"enhanced-audio\"\nenabled = true\n");
        const fs::path out = t.work / "audio.raw", timing = t.work / "timing.json";
        const RunResult r = t.run({}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + out.string(),
                                       "WINDOW_TEST_QUIT_FRAME=200", "WINDOW_TEST_TIMING=" + timing.string()},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        const std::string json = read_text(timing);
        auto number = [&](const std::string& key) {
            const size_t at = json.find("\"" + key + "\":");
            return at == std::string::npos ? -1.0 : std::atof(json.c_str() + at + key.size() + 3);
        };
        if (on) {
            EXPECT_THAT(r.output, HasSubstr("kestrune: SPU float-shadow enabled (verified-enhancement)"));
            EXPECT_THAT(json, HasSubstr("\"spu_hq_enabled\":1,\"spu_hq_proven\":1,")) << json;
            EXPECT_GT(number("spu_hq_correlation"), 0.9) << json;
            EXPECT_NEAR(number("spu_hq_level_ratio"), 1.0, 0.2) << json;
        } else {
            EXPECT_THAT(json, HasSubstr("\"spu_hq_enabled\":0,\"spu_hq_proven\":0,")) << json;
            EXPECT_EQ(number("spu_hq_level_ratio"), 0.0) << json;
        }
        const std::string raw = read_text(out);
        ASSERT_GT(raw.size(), 44100u * 4 / 2) << "less than half a second of audio";
        std::vector<double> left;
        for (size_t i = 0; i + 3 < raw.size(); i += 4) {
            int16_t v;
            std::memcpy(&v, raw.data() + i, 2);
            left.push_back(v);
        }
        const std::vector<double> tail = last_second_of_sound(left);
        EXPECT_NEAR(pitch_from_crossings(tail, 44100), 44100.0 / 28, 15.0);
    }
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
// The Start-button diagnostics follow the pad sampled each frame: with
// their switches on, a consumer line for the first frame and for each later
// one, and a bisect line per sample (no key held: Start up everywhere);
// without them, none.
TEST(GameWindow, StartButtonDiagnosticsFollowEverySampledFrame) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    WindowInstall t;
    RunResult r = t.run({}, {"WINDOW_TEST_QUIT_FRAME=20", "SDL_AUDIODRIVER=dummy", "PSX_START_CONSUMER=1",
                             "PSX_START_BISECT=1"},
                        true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: start-consumer ON"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: start-bisect ON"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: start-consumer n=1 mode=offline sim=1 slot=0 start=0 edge=- buttons=ffff"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: start-consumer n=2 mode=offline sim=2 slot=0 start=0 edge=-"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: start-bisect n=1 mode=offline path=offline "));
    EXPECT_THAT(r.output, HasSubstr(" sim=1 sdl=0 cap=0 deb=0 sio=0 latch=1 tip_hold=0 resim=0\n"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: start-bisect n=2 "));

    r = t.run({}, {"WINDOW_TEST_QUIT_FRAME=20", "SDL_AUDIODRIVER=dummy"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("kestrune: start-")));
}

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

// The window picture OpenGL presents with its lighter programs equals the one
// its full present program gives (PSX_GL_PRESENT_PLAIN=0), byte for byte:
// the display drawn at a scale and resolved into a window that needs one
// tap of the area resolve a side, two, exactly the most one tap covers, and
// no area resolve at all.
TEST(GameWindow, OpenGLPresentsTheFullProgramsPictureWithItsLighterForms) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const struct {
        const char* lines;
        const char* width;
    } cases[] = {{"720", "1280"}, {"960", "960"}, {"960", "1280"}, {"native", "960"}};
    for (const auto& c : cases) {
        const char* width = c.width;
        SCOPED_TRACE(std::string(c.lines) + " lines, window width " + width);
        std::vector<uint8_t> pictures[2];
        int sizes[2][2] = {};
        for (int full = 0; full < 2; ++full) {
            WindowInstall t;
            t.file("settings.toml", std::string("[video]\nwindow_width = ") + width + "\nrenderer = \"opengl\"\n");
            const fs::path shot = t.work / "shot.png";
            const RunResult r =
                t.run({}, {"WINDOW_TEST_SHOT=" + shot.string(), "WINDOW_TEST_SHOT_FRAME=60", "WINDOW_TEST_QUIT_FRAME=400",
                           "SDL_AUDIODRIVER=dummy", std::string("PSX_INTERNAL_RESOLUTION=") + c.lines, "LIBGL_ALWAYS_SOFTWARE=1",
                           std::string("PSX_GL_PRESENT_PLAIN=") + (full ? "0" : "1")},
                      true);
            ASSERT_EQ(r.code, 0) << r.output;
            if (r.output.find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
            int n = 0;
            unsigned char* png = stbi_load(shot.string().c_str(), &sizes[full][0], &sizes[full][1], &n, 3);
            ASSERT_NE(png, nullptr) << "no shot written\n" << r.output;
            pictures[full].assign(png, png + size_t(sizes[full][0]) * size_t(sizes[full][1]) * 3);
            stbi_image_free(png);
            EXPECT_GT(colour_changes(shot), 1000) << "the scene is presented\n" << r.output;
        }
        ASSERT_EQ(sizes[0][0], sizes[1][0]);
        ASSERT_EQ(sizes[0][1], sizes[1][1]);
        size_t differ = 0;
        for (size_t i = 0; i < pictures[0].size(); ++i) differ += pictures[0][i] != pictures[1][i];
        EXPECT_EQ(differ, 0u) << "of " << pictures[0].size() << " bytes";
    }
}

// A netplay launch in a window fails to start after the window, its OpenGL
// context and the audio device are up: they are released and the run ends
// with code 1 and the reason, which the player is also shown.
TEST(GameWindow, NetplayLaunchInAWindowEndsWithItsReason) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    WindowInstall t;
    t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"opengl\"\n");
    const RunResult r = t.run({"--netplay"}, {"SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"}, true);
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("Netplay Could Not Start: This build has no netplay: it was built without the "
                                    "netplay library.\n"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: message box \"Netplay Could Not Start\" answered by the dialog stub"));
    EXPECT_THAT(r.output, Not(HasSubstr("kestrune runtime: executing from PC=")));
    // A netplay value that cannot be taken is shown in a box too, before the window opens.
    const RunResult bad = t.run({"--net-slot", "abc"}, {"SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"}, true);
    EXPECT_EQ(bad.code, 1) << bad.output;
    EXPECT_THAT(bad.output, HasSubstr("Netplay Settings Refused: --net-slot abc: expected a seat number 0..31\n"));
    EXPECT_THAT(bad.output, HasSubstr("kestrune: message box \"Netplay Settings Refused\" answered by the dialog stub"));
    EXPECT_THAT(bad.output, Not(HasSubstr("OpenGL context created")));
}

// The render thread takes the OpenGL context only while nothing redraws the
// picture between guest frames on the game thread: with frame interpolation
// on it never starts, with it off it does.
TEST(GameWindow, OpenGLRenderThreadStaysOffWhileFramesAreInterpolated) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    for (const bool interpolated : {false, true}) {
        SCOPED_TRACE(interpolated ? "frame interpolation on" : "frame interpolation off");
        WindowInstall t;
        t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"opengl\"\n");
        // Frame interpolation is the mods' in the files: the variables switch
        // it on (Xvfb reports no refresh rate: the blend target is given).
        const RunResult r = t.run({}, {"WINDOW_TEST_QUIT_FRAME=60", "SDL_AUDIODRIVER=dummy", "PSX_RENDER_THREAD=1",
                                       "LIBGL_ALWAYS_SOFTWARE=1", "PSX_FRAME_INTERPOLATION_FPS=120",
                                       std::string("PSX_FRAME_INTERPOLATION=") + (interpolated ? "1" : "0")},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        if (r.output.find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
        if (interpolated) {
            EXPECT_THAT(r.output, HasSubstr("kestrune: GL temporal frame blending enabled"));
            EXPECT_THAT(r.output, HasSubstr("kestrune: render thread requested but not started"));
            EXPECT_THAT(r.output, Not(HasSubstr("kestrune: render thread on")));
        } else {
            EXPECT_THAT(r.output, HasSubstr("kestrune: render thread on (OpenGL"));
        }
    }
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

// The precise-geometry renderer options and movie chroma smoothing, from
// game.toml's [video] keys or their environment variables, reach the
// OpenGL renderer: with a 3D scene the renderer depth-tests its triangles
// and widens their seams, and smooths the 24-bit picture; with the options
// off it does neither.
TEST(GameWindow, OpenGLPreciseGeometryAndMovieOptionsReachTheRenderer) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const std::string base = "[video]\nantialiasing = false\ngeometry_correction = true\nsupersampling = 2\n";
    struct Case {
        const char* name;
        std::string video;
        std::vector<std::string> env;
        bool on;
    } cases[] = {
        {"game.toml", base + "pgxp_depth_buffer = true\npgxp_seam = \"fine\"\npgxp_color_correction = true\n"
                             "fmv_chroma_smoothing = true\n", {}, true},
        {"environment", base, {"PSX_PGXP_DEPTH=1", "PSX_PGXP_SEAM=1", "PSX_PGXP_COLOR=1", "PSX_FMV_CHROMA=1"}, true},
        {"off", base, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowInstall t(GL_SCENE_PROGRAM, GL_SCENE_GUEST_EXE);
        t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n", c.video));
        t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"opengl\"\n");
        std::vector<std::string> env = {"WINDOW_TEST_QUIT_FRAME=60", "WINDOW_TEST_REPORT=1", "SDL_AUDIODRIVER=dummy",
                                        "LIBGL_ALWAYS_SOFTWARE=1"};
        env.insert(env.end(), c.env.begin(), c.env.end());
        const RunResult r = t.run({}, env, true);
        ASSERT_EQ(r.code, 0) << r.output;
        if (r.output.find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
        unsigned depth = 0;
        unsigned long long tris = 0, seams = 0, chroma = 0;
        const size_t at = r.output.find("window test: pgxp ");
        ASSERT_NE(at, std::string::npos) << r.output;
        ASSERT_EQ(std::sscanf(r.output.c_str() + at, "window test: pgxp depth_buffer %u depth_tris %llu seam_tris %llu",
                              &depth, &tris, &seams), 3);
        const size_t fmv = r.output.find("window test: fmv chroma frames ");
        ASSERT_NE(fmv, std::string::npos) << r.output;
        chroma = std::strtoull(r.output.c_str() + fmv + 31, nullptr, 10);
        if (c.on) {
            EXPECT_EQ(depth, 1u);
            EXPECT_GT(tris, 0u) << r.output.substr(at, 200);
            EXPECT_GT(seams, 0u) << r.output.substr(at, 200);
            EXPECT_GT(chroma, 0u);
        } else {
            EXPECT_EQ(depth, 0u);
            EXPECT_EQ(tris, 0u);
            EXPECT_EQ(seams, 0u);
            EXPECT_EQ(chroma, 0u);
        }
    }
}

// The shipped HD Textures package with a pack that replaces the guest's
// texture: every textured draw is replaced with the OpenGL renderer, with
// the render thread on as with it off, and after a savestate load too.
TEST(GameWindow, OpenGLHdTexturesReplaceEveryDrawWithTheRenderThread) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    struct Case {
        const char* name;
        std::vector<std::string> env;
        bool load;
    } cases[] = {
        {"render thread off", {"PSX_RENDER_THREAD=0"}, false},
        {"render thread on", {"PSX_RENDER_THREAD=1"}, false},
        {"render thread on, savestate load", {"PSX_RENDER_THREAD=1", "WINDOW_TEST_STATE=60:100"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowInstall t(SPRITE_PROGRAM, SPRITE_GUEST_EXE);
        t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"opengl\"\n");
        fs::create_directories(t.dir / "mods");
        fs::copy(SHIPPED_BUNDLED_MODS, t.dir / "mods" / "bundled", fs::copy_options::recursive);
        // The pack: the guest's 16 x 16 red texture by the CRC of its words.
        const std::vector<uint16_t> texture(256, 0x001F);
        char name[32];
        std::snprintf(name, sizeof name, "%08X-00000000.png", crc32_compute(texture.data(), texture.size() * 2));
        const fs::path pack = t.root.path / "pack-texture-replacements";
        fs::create_directories(pack);
        std::vector<uint8_t> green(64 * 64 * 4, 0);
        for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = 255, green[i + 3] = 255;
        ASSERT_TRUE(stbi_write_png((pack / name).string().c_str(), 64, 64, 4, green.data(), 64 * 4));
        t.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"psx.enhancement.hd-textures\"\n"
                                  "[[feature]]\npackage_id = \"psx.enhancement.hd-textures\"\nid = \"hd-textures\"\n"
                                  "enabled = true\n[feature.resources]\npack = \"" + pack.string() + "\"\n");
        std::vector<std::string> env = {"WINDOW_TEST_QUIT_FRAME=200", "WINDOW_TEST_REPORT=1", "SDL_AUDIODRIVER=dummy",
                                        "LIBGL_ALWAYS_SOFTWARE=1"};
        env.insert(env.end(), c.env.begin(), c.env.end());
        const RunResult r = t.run({}, env, true);
        ASSERT_EQ(r.code, 0) << r.output;
        if (r.output.find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
        auto draws = [&](const std::string& when, unsigned long long* queried, unsigned long long* replaced) {
            const std::string line = "window test: hd draws " + when + ": ";
            const size_t at = r.output.find(line);
            return at != std::string::npos &&
                   std::sscanf(r.output.c_str() + at + line.size(), "%llu queried %llu replaced", queried, replaced) == 2;
        };
        // From frame 100 on (the pack's image decoded long before) every
        // textured draw is replaced.
        unsigned long long queried = 0, replaced = 0, q100 = 0, r100 = 0;
        ASSERT_TRUE(draws("at the end", &queried, &replaced)) << r.output;
        ASSERT_TRUE(draws("at frame 100", &q100, &r100)) << r.output;
        EXPECT_GT(queried - q100, 50u) << r.output;
        EXPECT_EQ(replaced - r100, queried - q100) << replaced << " of " << queried << " replaced";
        if (c.load) {
            EXPECT_THAT(r.output, HasSubstr("window test: load staged 1"));
            unsigned long long q0 = 0, r0 = 0;
            ASSERT_TRUE(draws("after the load", &q0, &r0)) << r.output;
            EXPECT_GT(queried - q0, 50u);
            EXPECT_EQ(replaced - r0, queried - q0) << "every draw after the load is replaced";
        }
    }
}

// A listening debug server keeps its display ring of the frames shown
// without taking the OpenGL context from the render thread: the render
// thread draws the frames, with the server as without it.
TEST(GameWindow, OpenGLRenderThreadDrawsTheFramesWhileTheDebugServerListens) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const std::string port = std::to_string(loopback::free_port());
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug server" : "no debug server");
        WindowInstall t;
        t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"opengl\"\n");
        std::vector<std::string> args;
        if (debug) args = {"--debug-port", port};
        const RunResult r = t.run(args, {"WINDOW_TEST_QUIT_FRAME=200", "WINDOW_TEST_REPORT=1", "SDL_AUDIODRIVER=dummy",
                                         "PSX_RENDER_THREAD=1", "LIBGL_ALWAYS_SOFTWARE=1"},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        if (r.output.find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
        if (debug) ASSERT_THAT(r.output, HasSubstr("kestrune: debug server LISTENING on 127.0.0.1:" + port));
        const std::string line = "window test: render thread executed ";
        const size_t at = r.output.find(line);
        ASSERT_NE(at, std::string::npos) << r.output;
        unsigned long long frames = 0, borrows = 0;
        ASSERT_EQ(std::sscanf(r.output.c_str() + at + line.size(), "%llu frames, %llu borrows", &frames, &borrows), 2);
        EXPECT_GT(frames, 100u) << "the render thread drew the frames";
        EXPECT_LT(borrows, 50u) << "the context is not taken back every frame\n" << r.output.substr(at);
    }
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
// on-screen status line; its log line names the pictures presented and the
// emulation thread's waits on the renderer.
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
    EXPECT_THAT(r.output, ::testing::ContainsRegex("\\[FPS\\] game: [0-9.]+ fps \\([0-9.]+x\\) \\| frames: [0-9]+ \\| "
                                                   "presented: [0-9.]+ fps \\| renderer waits \\(ms/s\\): read-back "
                                                   "[0-9.]+, borrow [0-9.]+, behind [0-9.]+"));
}

// A hotkey with nothing to do says why, drawn whole in the OSD's own glyphs:
// rewind's key with rewind off names the Mods page, where the Rewind
// feature is switched on (no dash the font lacks); the menu key in a game
// of one disc without a mod's menu says there is none and why.
TEST(GameWindow, HotkeysWithNothingToDoSayWhy) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const struct {
        const char* key;
        const char* shown;  // lines joined by '|', as read back
    } cases[] = {
        {"F8", "REWIND IS OFF - SWITCH IT ON IN MODS"},
        {"F10", "NO IN-GAME MENU: THIS GAME HAS ONE DISC AND NO MOD ADDS A MENU"},
    };
    auto bare = [](const std::string& t) {
        std::string out;
        for (char c : t)
            if (c != ' ' && c != '|') out += c;
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        WindowInstall t;
        const RunResult r = t.run({}, {"WINDOW_TEST_QUIT_FRAME=40", "WINDOW_TEST_REPORT=1",
                                       std::string("WINDOW_TEST_KEY=") + c.key + "@20", "SDL_AUDIODRIVER=dummy"},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        // Read back glyph by glyph: capitals only, every character one the font has.
        const size_t at = r.output.find("window test: osd \"");
        ASSERT_NE(at, std::string::npos) << r.output;
        const size_t end = r.output.find("\"\n", at + 18);
        EXPECT_EQ(bare(r.output.substr(at + 18, end - at - 18)), bare(c.shown)) << r.output;
    }
}

// A notice longer than a line of a 640-pixel-wide window is wrapped, so the
// window shows all of it at the smallest scale.
TEST(GameWindow, LongNoticesAreWrappedToTheSmallestWindow) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    WindowInstall t;
    const RunResult r = t.run({"--bios", "/nonexistent/bios/scph.bin"},
                              {"WINDOW_TEST_QUIT_FRAME=40", "WINDOW_TEST_REPORT=1", "WINDOW_TEST_OSD_HOLD=1",
                               "SDL_AUDIODRIVER=dummy"},
                              true);
    ASSERT_EQ(r.code, 0) << r.output;
    // Read back line by line ('|' between lines, shorter lines padded).
    EXPECT_THAT(r.output, HasSubstr("window test: osd \"THE BIOS NAMED WAS NOT FOUND; ANOTHER |BIOS IS USED. MISSING: "
                                    "/NONEXISTENT/  |BIOS/SCPH.BIN "))
        << r.output;
    int w = 0, h = 0;
    const size_t at = r.output.find("window test: osd image ");
    ASSERT_NE(at, std::string::npos) << r.output;
    ASSERT_EQ(std::sscanf(r.output.c_str() + at, "window test: osd image %dx%d", &w, &h), 2);
    // Drawn 8 pixels in from the left edge of a 640-pixel-wide window.
    EXPECT_LE(8 + w, 640);
}

// The longest texts the program puts on screen, drawn into the smallest and
// the default window under each renderer (the software one also at twice
// the picture's scale) and read back from what the window shows: every
// character is there, the box lies inside the window, and its cells are the
// same size on screen for one window whatever draws them (16 pixels at 640
// x 480, 32 at 1280 x 960).
TEST(GameWindow, MessagesAreWrappedToTheWindowAndTheSameSizeUnderEveryRenderer) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const std::vector<std::string> texts = {
        "Memory cards 1 and 2 cannot be written; saves are lost. Folder: "
        "/home/player/.local/share/Marrowgate Recompiled/memory cards",
        "The BIOS named was not found; another BIOS is used. Missing: /home/player/Games/PlayStation/bios/SCPH-1001.BIN",
        "Mod \"Marrowgate Widescreen\" (Wider field of view) not applied: expected bytes differ",
        "Rewind is off - switch it on in Mods",
        "Fast forward: max (locked)",
        "Disc changes are unavailable in this game mode.",
    };
    std::string lines;
    for (const std::string& t : texts) lines += (lines.empty() ? "" : "\n") + t;
    struct Case {
        const char* renderer;
        int width;  // 0: the default window
        int supersampling;
        int cell;   // on-screen pixels per character cell
    } cases[] = {
        {"software", 640, 1, 16}, {"software", 0, 1, 32}, {"software", 0, 2, 32},
        {"opengl", 640, 1, 16},   {"opengl", 0, 1, 32},
    };
    // Spaces are where lines break: compare without them.
    auto bare = [](std::string t) {
        std::string out;
        for (char c : t)
            if (c != ' ' && c != '|') out += char(std::toupper(static_cast<unsigned char>(c)));
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.renderer) + " " + std::to_string(c.width) + " x" + std::to_string(c.supersampling));
        WindowInstall t;
        t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n", "[video]\nantialiasing = false\nsupersampling = " +
                                                                        std::to_string(c.supersampling) + "\n"));
        t.file("settings.toml", "[video]\n" + (c.width ? "window_width = " + std::to_string(c.width) + "\n" : std::string()) +
                                    "renderer = \"" + c.renderer + "\"\n");
        const RunResult r = t.run({}, {"WINDOW_TEST_OSD_TEXTS=" + lines, "WINDOW_TEST_GRAB=" + (t.work / "osd").string(),
                                       "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        if (*c.renderer == 'o' && r.output.find("OpenGL context created") == std::string::npos)
            GTEST_SKIP() << "no OpenGL here";
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string key = "window test: window osd " + std::to_string(i) + " \"";
            const size_t at = r.output.find(key);
            ASSERT_NE(at, std::string::npos) << r.output;
            const size_t end = r.output.find("\" at ", at + key.size());
            ASSERT_NE(end, std::string::npos) << r.output;
            const std::string shown = r.output.substr(at + key.size(), end - at - key.size());
            int x = 0, y = 0, w = 0, h = 0, e = 0, W = 0, H = 0;
            ASSERT_EQ(std::sscanf(r.output.c_str() + end, "\" at %d,%d size %dx%d scale %d in %dx%d", &x, &y, &w, &h, &e,
                                  &W, &H), 7);
            EXPECT_EQ(bare(shown), bare(texts[i])) << "all of it is in the window: " << shown;
            EXPECT_EQ(e * 16, c.cell) << shown;
            EXPECT_EQ(x, e * 8) << "a margin of 8 pixels at the scale";
            EXPECT_LE(x + w + e * 8, W) << "the box and its margin inside the window";
            EXPECT_LE(y + h, H);
        }
    }
}

// The in-game menu under the software renderer, in the smallest and the
// default window: every help text of every row (and the hint of the
// section list) is in the footer whole, wrapped to the panel, read back
// from what the window shows.
TEST(GameWindow, TheSoftwareMenusHelpTextsAreWholeAtEveryWindowSize) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    // The font has no semicolon: it shows its question mark.
    const std::vector<std::string> helps = {
        "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT  ESC BACK",
        "Choose windowed or fullscreen output.",
        "Close settings and return to the game.",
        "Hold the game while a menu is open.",
        "Close the game, open the launcher. Press twice.",
        "Close the game. Press twice.",
        "Use a second CPU thread? restarts when this menu closes.",
        "Choose a disc, then Insert disc and resume.",
        "Change the disc while the game keeps running.",
    };
    auto bare = [](const std::string& t) {
        std::string out;
        for (char c : t)
            if (c != ' ' && c != '|') out += char(std::toupper(static_cast<unsigned char>(c)));
        return out;
    };
    for (int width : {640, 0}) {
        SCOPED_TRACE(width ? "640 x 480" : "the default window");
        WindowInstall t;
        // Two discs: the built-in menu is the game's.
        fs::copy_file(t.dir / "disc/game.iso", t.dir / "disc/game2.iso");
        t.file("game.toml", game_toml("discs = [\"disc/game.iso\", \"disc/game2.iso\"]\n", "[video]\nantialiasing = false\n"));
        t.file("settings.toml", "[video]\n" + (width ? "window_width = 640\n" : std::string()) + "renderer = \"software\"\n");
        const RunResult r = t.run({}, {"WINDOW_TEST_MENU_TEXTS=" + (t.work / "menu").string(), "SDL_AUDIODRIVER=dummy"}, true);
        ASSERT_EQ(r.code, 0) << r.output;
        std::vector<std::string> shown;
        for (size_t at = r.output.find("window test: menu footer "); at != std::string::npos;
             at = r.output.find("window test: menu footer ", at + 1)) {
            const size_t open = r.output.find('"', at), close = r.output.find("\" in ", open + 1);
            ASSERT_NE(close, std::string::npos) << r.output;
            shown.push_back(r.output.substr(open + 1, close - open - 1));
            int W = 0, H = 0;
            ASSERT_EQ(std::sscanf(r.output.c_str() + close, "\" in %dx%d", &W, &H), 2);
            EXPECT_EQ(W, width ? 640 : 1280);
        }
        ASSERT_FALSE(shown.empty()) << r.output;
        // Under a row's help, the keys the menu takes, whole (the section
        // list's hint names them itself).
        const std::string keys = "|ENTER ACCEPT  ESC BACK";
        for (std::string& line : shown) {
            // The section list's hint names the keys itself (and ends as
            // the line under a help does).
            if (bare(line) == bare(helps[0])) continue;
            if (line.size() > keys.size() && line.compare(line.size() - keys.size(), keys.size(), keys) == 0)
                line.resize(line.size() - keys.size());
            else
                ADD_FAILURE() << "the footer ends in the menu's keys: \"" << line << "\"";
        }
        for (const std::string& help : helps) {
            bool found = false;
            for (const std::string& line : shown) found = found || bare(line) == bare(help);
            EXPECT_TRUE(found) << "the footer shows \"" << help << "\" whole\n" << r.output;
        }
    }
}

// How close a text comes to the edge of the panel it is drawn in, in a
// window picture of the OpenGL (Dear ImGui) menu: the fewest pixels between
// a lit pixel and a panel's border (a vertical line of the theme's border
// colour, one pixel wide) on the same row. A text too long for its panel is
// cut at the panel's clip edge, half its padding inside the border; a whole
// one keeps the padding and more.
int text_room_in_panels(const unsigned char* rgb, int w, int h) {
    auto px = [&](int x, int y) { return rgb + (size_t(y) * size_t(w) + size_t(x)) * 3; };
    auto border = [&](int x, int y) {
        if (x < 0 || x >= w) return false;
        const unsigned char* p = px(x, y);
        return std::abs(p[0] - 40) < 8 && std::abs(p[1] - 50) < 8 && std::abs(p[2] - 72) < 8;
    };
    auto lit = [&](int x, int y) {
        const unsigned char* p = px(x, y);
        return int(p[0]) + int(p[1]) + int(p[2]) > 240;
    };
    int room = 1 << 30;
    for (int y = 8; y + 8 < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool line = true;
            for (int d = -8; d <= 8 && line; ++d) line = border(x, y + d) && !border(x - 1, y + d) && !border(x + 1, y + d);
            if (!line) continue;
            for (int d = 1; d < room && d < w; ++d)
                if ((x - d >= 0 && lit(x - d, y)) || (x + d < w && lit(x + d, y))) room = d;
        }
    return room;
}

// Under OpenGL every text of the in-game menu (each section's page, its
// disc section among them, and the footer) stays inside its panel at 640 x
// 480 and in the default window, and the save-state menu's and the rewind
// strip's rows of keys, their longest texts, are whole; read back from the
// window.
TEST(GameWindow, TheOpenGLMenusTextsAreWholeAtEveryWindowSize) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    for (int width : {640, 0}) {
        SCOPED_TRACE(width ? "640 x 480" : "the default window");
        WindowInstall t;
        // Two discs: the built-in menu is the game's, with its disc section.
        fs::copy_file(t.dir / "disc/game.iso", t.dir / "disc/game2.iso");
        t.file("game.toml", game_toml("discs = [\"disc/game.iso\", \"disc/game2.iso\"]\n", "[video]\nantialiasing = false\n"));
        t.file("settings.toml", "[video]\n" + (width ? "window_width = 640\n" : std::string()) + "renderer = \"opengl\"\n");
        const fs::path prefix = t.work / "menu";
        const RunResult r = t.run({}, {"WINDOW_TEST_MENU_TEXTS=" + prefix.string(), "SDL_AUDIODRIVER=dummy",
                                       "LIBGL_ALWAYS_SOFTWARE=1"},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        ASSERT_THAT(r.output, HasSubstr("OpenGL context created")) << r.output;
        int pictures = 0;
        for (int n = 0;; ++n, ++pictures) {
            const fs::path shot = prefix.string() + "." + std::to_string(n) + ".png";
            int w = 0, h = 0, c = 0;
            unsigned char* png = stbi_load(shot.string().c_str(), &w, &h, &c, 3);
            if (!png) break;
            EXPECT_EQ(w, width ? 640 : 1280);
            // Whole texts keep 25 pixels or more at both sizes; a cut one
            // comes within 12 to 15.
            EXPECT_GE(text_room_in_panels(png, w, h), 20) << shot.filename();
            stbi_image_free(png);
        }
        EXPECT_GE(pictures, 30) << r.output;
        for (const char* overlay : {"menu", "rewind-keys"}) {
            SCOPED_TRACE(overlay);
            WindowInstall o;
            o.file("settings.toml", "[video]\n" + (width ? "window_width = 640\n" : std::string()) + "renderer = \"opengl\"\n");
            const RunResult k = o.run({}, {std::string("WINDOW_TEST_OVERLAY_CLOSE=") + overlay,
                                           "WINDOW_TEST_GRAB=" + (o.work / "window").string(), "PSX_REWIND=1",
                                           "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"},
                                      true);
            ASSERT_EQ(k.code, 0) << k.output;
            EXPECT_THAT(k.output, HasSubstr(*overlay == 'm'
                                                ? "window test: menu keys \"KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK\""
                                                : "window test: strip keys \"KEYS: ARROWS SEEK  ENTER LOAD  ESC CLOSE\""))
                << k.output;
        }
    }
}

// Return to launcher: while the session is taken down the game window says
// that the launcher is on its way (the player does not face a still or an
// empty window without a word), and it says so until the launcher's window
// is up (the screen is never empty between the two).
TEST(GameWindow, ReturnToLauncherSaysItIsOnItsWay) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    for (const char* renderer : {"software", "opengl"}) {
        SCOPED_TRACE(renderer);
        WindowInstall t;
        // Two discs: the built-in menu is the game's.
        fs::copy_file(t.dir / "disc/game.iso", t.dir / "disc/game2.iso");
        t.file("game.toml", game_toml("discs = [\"disc/game.iso\", \"disc/game2.iso\"]\n", "[video]\nantialiasing = false\n"));
        t.file("settings.toml", std::string("[video]\nwindow_width = 640\nrenderer = \"") + renderer + "\"\n");
        // The launcher's window is shown (the player's), for long enough to
        // be seen by the hook that watched the game window go.
        const RunResult r = t.run({}, {"WINDOW_TEST_RETURN=" + (t.work / "returning").string(), "ZOV_SCRIPT=wait:60;quit",
                                       "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_THAT(r.output, ::testing::ContainsRegex("window test: while returning the window showed \"RETURNING TO "
                                                       "THE LAUNCHER\\.\\.\\.[^\"]*\", last \"RETURNING TO THE LAUNCHER\\.\\.\\.[^\"]*\"; "
                                                       "the launcher's window came up before it went"))
            << r.output;
        EXPECT_THAT(r.output, HasSubstr("kestrune runtime: game session ended, back to the launcher"));
        EXPECT_THAT(r.output, HasSubstr("kestrune: launcher closed; exiting."));
    }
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
    // A frame's interrupt checks: the guest runs with every interrupt
    // masked, so its checks leave by the fast exit with nothing pending;
    // entries are at least the fast exits and the evaluations together. No
    // VSync query jumps here.
    const size_t line = r.output.find("post_load_probe #2: ");
    ASSERT_NE(line, std::string::npos) << r.output;
    const size_t chk = r.output.find(" chk(", line);
    ASSERT_NE(chk, std::string::npos);
    unsigned long long e = 0, fsr = 0, fn = 0, mid = 0, eval = 0, irq = 0;
    ASSERT_EQ(std::sscanf(r.output.c_str() + chk, " chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu)", &e, &fsr,
                          &fn, &mid, &eval, &irq),
              6)
        << r.output.substr(line, 900);
    const std::string text = r.output.substr(chk, r.output.find('\n', chk) - chk);
    EXPECT_GT(e, 0u) << text;
    EXPECT_GT(fn, 0u) << text;
    EXPECT_GE(e, fsr + fn + eval) << text;
    const size_t hz = r.output.find(" hz(", line);
    ASSERT_NE(hz, std::string::npos);
    EXPECT_EQ(r.output.substr(hz, 14), " hz(n=0 cyc=0)");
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

// There is no Vulkan renderer: asking for one on the command line is
// answered with that and the game runs with OpenGL.
TEST(GameWindow, AVulkanRequestRunsWithOpenGL) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    WindowInstall t;
    t.file("settings.toml", "[video]\nwindow_width = 640\n");
    const RunResult r = t.run({"--renderer", "vulkan"}, {"WINDOW_TEST_QUIT_FRAME=20", "SDL_AUDIODRIVER=dummy",
                                                         "LIBGL_ALWAYS_SOFTWARE=1"}, true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: this program has no Vulkan renderer; using OpenGL instead.\n"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: renderer backend requested: opengl\n")) << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("vulkan")));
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

