// Every switch a player or modder is told about, through the shipped program:
// the session switches that game.toml, settings.toml and the environment
// settle in that order, and each documented option, variable and key against
// a run without it. What a row reads is what the switch moves: the guest's
// own projection and pad in its RAM, the picture, the files the program
// writes, or the value the debug server answers for the frame body.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#define STB_IMAGE_IMPLEMENTATION
#include "switch_run.h"
#include "tests/support/display.h"
#include "tests/support/png_check.h"

namespace fs = std::filesystem;
using namespace host_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The probe vertex's screen x (160 plus 100 units times the projection's
// plane over the depth of 1000).
std::string projected_x(SwitchRun& r) {
    const int64_t sxy = r.word(kSwitchSxy);
    return sxy < 0 ? "?" : std::to_string(int16_t(sxy & 0xFFFF));
}

// Whether the frame body samples input after its wait for the frame's time
// (low-latency input): the latency ring stamps both, frame by frame.
std::string input_after_wait(SwitchRun& r) {
    const std::string reply = r.ask(R"("cmd":"latency","id":7,"raw":1,"count":40)");
    int after = 0, before = 0;
    static const std::regex frame("\"input\":(-?[0-9.]+),\"paced\":(-?[0-9.]+)");
    for (std::sregex_iterator it(reply.begin(), reply.end(), frame), end; it != end; ++it) {
        const double input = std::stod((*it)[1]), paced = std::stod((*it)[2]);
        if (paced <= 0 || input <= 0) continue;
        ++(input >= paced ? after : before);
    }
    if (after + before < 10) return "too few paced frames";
    return after > 3 * before ? "after" : before > 3 * after ? "before" : "mixed";
}

std::string vsync_requested(SwitchRun& r) { return json_value(r.ask(R"("cmd":"display_timing","id":8)"), "vsync_requested"); }

// The game window's height at its width of 640: the display aspect shapes it.
std::string window_height(SwitchRun& r) { return json_value(r.ask(R"("cmd":"video_info","id":9)"), "window_h"); }

// The OpenGL presenter's blending: on or off, and its present rate.
std::string interpolation(SwitchRun& r) {
    const std::string reply = r.ask(R"("cmd":"gl_interp","id":10)");
    return json_value(reply, "enabled") + " at " + json_value(reply, "target_hz");
}

}  // namespace

// The session switches of the settings stage, each read through the running
// program: game.toml's value, settings.toml's over it, the environment's
// over both. Frame interpolation from either file is the mods' and is
// dropped with a word, its variable is not; the 60 FPS smoothing is the
// software present's and says so under OpenGL.
TEST(SessionSwitches, EachLayerWinsOverTheOneBefore) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    SwitchSetup game;
    game.game = {{"video", "fov_scale = 1.5"},        {"video", "aspect_ratio = \"16:9\""},
                 {"video", "low_latency_input = false"}, {"video", "vsync = \"off\""},
                 {"video", "frame_interpolation = true"}, {"video", "frame_interpolation_fps = 240"}};
    SwitchSetup settings = game;
    settings.settings = {{"video", "fov_scale = 2.0"},          {"video", "aspect_ratio = \"21:9\""},
                         {"video", "low_latency_input = true"}, {"video", "vsync = \"vrr\""},
                         {"video", "frame_interpolation = true"}};
    SwitchSetup env = settings;
    env.env = {"PSX_GTE_FOV_SCALE=4", "PSX_ASPECT_RATIO=4:3", "PSX_LOW_LATENCY_INPUT=0", "PSX_VSYNC=0",
               "PSX_SMOOTH_60FPS=1"};
    // The interpolating presenter keeps the cadence itself (the frame body
    // no longer waits): its own run.
    SwitchSetup blend = settings;
    blend.env = {"PSX_FRAME_INTERPOLATION=1", "PSX_FRAME_INTERPOLATION_FPS=120"};
    SwitchSetup display_rate = settings;
    display_rate.env = {"PSX_FRAME_INTERPOLATION=1", "PSX_FRAME_INTERPOLATION_FPS=60"};
    const char* kDropped = "kestrune: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value";
    const char* kNoSmoothing = "kestrune: PSX_SMOOTH_60FPS has no effect with the OpenGL renderer";
    const struct {
        const char* layers;
        const SwitchSetup& setup;
        const char *x, *height, *interp, *input, *vsync;
        bool smoothing_said;
    } cases[] = {
        {"game.toml", game, "226", "360", "0 at 0.000", "before", "0", false},
        {"settings.toml over game.toml", settings, "210", "274", "0 at 0.000", "after", "2", false},
        {"the environment over both", env, "185", "480", "0 at 0.000", "before", "0", true},
        {"frame interpolation from the environment", blend, "210", "274", "1 at 120.000", "", "2", false},
        // A rate below 90 is ignored: the display's (the settings' rate, 0).
        {"an interpolation rate it ignores", display_rate, "210", "274", "1 at display", "", "2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layers);
        SwitchRun run(SwitchMode::OpenGL, c.setup);
        ASSERT_TRUE(run.frames(40)) << run.output();
        if (run.output().find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
        EXPECT_EQ(projected_x(run), c.x);
        std::string interp = interpolation(run);
        if (interp.rfind("1 at ", 0) == 0 && interp != "1 at 120.000" && interp != "1 at 60.000") interp = "1 at display";
        EXPECT_EQ(interp, c.interp);
        EXPECT_EQ(window_height(run), c.height);
        if (*c.input) {
            EXPECT_EQ(input_after_wait(run), c.input);
        }
        EXPECT_EQ(vsync_requested(run), c.vsync);
        const std::string out = run.output();
        // game.toml asks for it in every case: it is dropped every time.
        EXPECT_THAT(out, HasSubstr(kDropped));
        EXPECT_EQ(out.find(kNoSmoothing) != std::string::npos, c.smoothing_said) << out;
        EXPECT_EQ(run.stop(), 0) << out;
    }
}
