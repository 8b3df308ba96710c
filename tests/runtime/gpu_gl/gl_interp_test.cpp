// Frame interpolation on llvmpipe: the blended middle present of two frames
// against the midpoint of the two pictures, the change-adaptive and hold
// modes, the rate rules, and presents that stay as before with it off.
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <string>
#include <thread>

#include "gl_observe.h"
#include "gpu_gl/gl_interp.h"
#include "tests/runtime/gpu_gl/gl_fixture.h"
#include "tests/support/png_check.h"
#include "tests/support/patience.h"

namespace {

using psx_test::Rgb;

std::string s_path;
int s_ok = -1;
int take(char* buf, int size) {
    if (s_path.empty()) return 0;
    std::snprintf(buf, size_t(size), "%s", s_path.c_str());
    s_path.clear();
    return 1;
}
void done(int ok) { s_ok = ok; }

// Frame A: the common scene; frame B: the same with a moved bright block.
void frame_a() {
    reset_gpu(1);
    common_scene();
    gp0({0x02000000u | c24(240, 240, 40), xy(40, 60), uint32_t(64) << 16 | 64});
}
void frame_b() { gp0({0x02000000u | c24(40, 40, 240), xy(200, 120), uint32_t(64) << 16 | 96}); }

// Presents the display area and returns the shot of the first executed
// present that follows.
Rgb present_shot(const char* name) {
    Rgb img;
    const std::string out = ::testing::TempDir() + "/" + name;
    gl_renderer_set_present_shot_source(take, done);
    s_path = out, s_ok = -1;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(s_ok, 1) << name;
    EXPECT_TRUE(psx_test::load_png(out, img)) << name;
    return img;
}

double psnr(const Rgb& a, const std::vector<double>& ref) {
    double se = 0;
    for (size_t i = 0; i < a.px.size(); ++i) se += (a.px[i] - ref[i]) * (a.px[i] - ref[i]);
    const double mse = se / double(a.px.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::vector<double> mix(const Rgb& a, const Rgb& b, double t) {
    std::vector<double> m(a.px.size());
    for (size_t i = 0; i < m.size(); ++i) m[i] = a.px[i] + (double(b.px[i]) - a.px[i]) * t;
    return m;
}

struct InterpOff {
    ~InterpOff() {
        gl_renderer_set_interpolation(0, 60, 0, 60, 0);
        gl_renderer_set_interpolation_suspended(0);
        gr_set_backend(0);
    }
};

TEST(GlInterp, RateRules) {
    struct Case {
        double host, requested, source;
        int enabled;
        double target;
    };
    const Case cases[] = {
        {60, 0, 59.94, 1, 60},      {60, 30, 59.94, 1, 59.94}, {144, 0, 59.94, 1, 144},
        {60, 0, 0.5, 0, 0},         {60, 0, 1001, 0, 0},       {2000, 0, 60, 0, 0},
    };
    for (const Case& c : cases) {
        gl_renderer_set_interpolation(1, c.host, c.requested, c.source, 0);
        int enabled = -1;
        double target = -1;
        gl_renderer_interpolation_diag(&enabled, nullptr, nullptr, nullptr, &target, nullptr);
        EXPECT_EQ(enabled, c.enabled) << c.source;
        EXPECT_DOUBLE_EQ(target, c.target) << c.source;
    }
    gl_renderer_set_interpolation(0, 60, 0, 60, 0);
    EXPECT_EQ(gl_renderer_set_interpolation_blend(2), 1);
    EXPECT_EQ(gl_renderer_set_interpolation_blend(0), 0);
}

TEST(GlInterp, OffPresentsAsBefore) {
    GL_TEST_UP(1);
    InterpOff off;
    frame_a();
    const Rgb before = present_shot("interp_before.png");
    uint64_t skip = 0, swap = 0;
    gl_renderer_present_probe_take(&skip, &swap, nullptr, nullptr);
    // On, then off again: the same picture from one present.
    gl_renderer_set_interpolation(1, 120, 0, 60, 0);
    gl_renderer_set_interpolation(0, 120, 0, 60, 0);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    frame_a();
    const Rgb after = present_shot("interp_after.png");
    gl_renderer_present_probe_take(&skip, &swap, nullptr, nullptr);
    EXPECT_EQ(swap, 1u);
    EXPECT_EQ(after.px, before.px);
}

TEST(GlInterp, MiddlePresentIsTheMidpointOfTwoFrames) {
    GL_TEST_UP(1);
    InterpOff off;
    frame_a();
    const Rgb a = present_shot("interp_a.png");
    frame_b();
    const Rgb b = present_shot("interp_b.png");
    ASSERT_EQ(a.px.size(), b.px.size());
    ASSERT_LT(psnr(a, mix(a, b, 0.5)), 30.0);  // the two frames differ enough to tell

    struct Case {
        const char* what;
        int mode;
        double truth;  // weight of B in the true picture
        double min_psnr;
    };
    const Case cases[] = {
        {"linear blend at 0.5", 0, 0.5, 45.0},
        {"hold: the current capture", 2, 1.0, 99.0},
        // Pixels that changed strongly switch at the half-way point.
        {"change-adaptive at 0.5", 1, 1.0, 35.0},
    };
    for (const Case& c : cases) {
        gl_renderer_set_interpolation(1, 120, 0, 60, c.mode);
        ASSERT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
        uint64_t swaps0 = 0, swaps1 = 0;
        gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &swaps0);
        frame_a();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);  // first capture
        // Long enough for the next interval to start afresh at its own now.
        psx_test::pause_for(std::chrono::milliseconds(100));
        frame_a();
        frame_b();
        const Rgb mid = present_shot("interp_mid.png");  // the first present of B's interval
        gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &swaps1);
        EXPECT_EQ(swaps1 - swaps0, 4u) << c.what;  // two presents per guest frame at 120 Hz
        const double p = psnr(mid, mix(a, b, c.truth));
        EXPECT_GE(p, c.min_psnr) << c.what;
        gl_renderer_set_interpolation(0, 120, 0, 60, 0);
    }
}

// In the high-resolution-window mode the picture at the output scale lives
// in the window tile; the held blend shows that picture, not the 1x VRAM.
TEST(GlInterp, WindowModeCapturesTheTile) {
    struct Restore {
        ~Restore() {
            unsetenv("PSX_GL_HIRES_WINDOW");
            gl_renderer_shutdown();
        }
    } restore;
    setenv("PSX_GL_HIRES_WINDOW", "1", 1);
    gl_renderer_shutdown();
    GL_TEST_UP(2);
    InterpOff off;
    int tx = -1, tw = -1;
    frame_a();
    scene_prims();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);  // makes the tile of the displayed columns
    ASSERT_EQ(gl_renderer_hiw_tile(0, 320, &tx, &tw), 3) << "the window mode holds a tile";
    frame_a();
    scene_prims();
    const Rgb plain = present_shot("hiw_plain.png");
    gl_renderer_set_interpolation(1, 120, 0, 60, 2);
    frame_a();
    scene_prims();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);  // first capture
    psx_test::pause_for(std::chrono::milliseconds(100));
    frame_a();
    scene_prims();
    const Rgb held = present_shot("hiw_held.png");
    ASSERT_EQ(held.px.size(), plain.px.size());
    std::vector<double> ref(plain.px.begin(), plain.px.end());
    EXPECT_GE(psnr(held, ref), 99.0) << "the held capture is the tile's picture";
}

TEST(GlInterp, FlipAwareSourceSpreadsAFrameOverItsVBlanks) {
    GL_TEST_UP(1);
    InterpOff off;
    gl_renderer_set_interpolation(1, 240, 0, 120, 0);  // short intervals keep the test quick
    gl_renderer_set_interpolation_source(1);
    uint64_t caps0 = 0, dups0 = 0, caps = 0, dups = 0;
    int vpf = 0;
    gl_renderer_interpolation_source_diag(nullptr, nullptr, &caps0, &dups0);
    // The guest draws every second VBlank.
    for (int frame = 0; frame < 3; ++frame) {
        frame_a();
        if (frame % 2) frame_b();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);  // the flip
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);  // nothing new
    }
    gl_renderer_interpolation_source_diag(nullptr, &vpf, &caps, &dups);
    EXPECT_EQ(caps - caps0, 3u);
    EXPECT_EQ(dups - dups0, 3u);
    EXPECT_EQ(vpf, 2);
    gl_renderer_set_interpolation_source(0);
}

TEST(GlInterp, SuspendedPresentsTheFrame) {
    GL_TEST_UP(1);
    InterpOff off;
    frame_a();
    frame_b();
    const Rgb b = present_shot("interp_plain_b.png");
    gl_renderer_set_interpolation(1, 120, 0, 60, 0);
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    uint64_t swaps0 = 0, swaps1 = 0;
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &swaps0);
    frame_a();
    frame_b();
    const Rgb got = present_shot("interp_suspended.png");
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &swaps1);
    EXPECT_EQ(swaps1, swaps0);
    EXPECT_EQ(got.px, b.px);
}

}  // namespace
