// Frame generation on llvmpipe: synthetic camera frames with their GTE
// source records drawn through the render thread, captured, fitted and
// replayed by the renderer at an in-between time.
#include <Eigen/Dense>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gl_observe.h"
#include "framegen/fg_camera.h"
#include "framegen/fg_state.h"
#include "gpu_gl/gl_fg.h"
#include "gpu_gl/gl_fg_hooks.h"
#include "render_thread/rt_ring.h"
#include "tests/runtime/gpu_gl/gl_fixture.h"
#include "tests/support/patience.h"

namespace {

constexpr double kH = 200.0;

struct Camera {
    double yaw;  // radians about the vertical axis
    Eigen::Vector3d pos;
    Eigen::Vector3d view(const Eigen::Vector3d& w) const {
        return Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitY()).toRotationMatrix() * (w - pos);
    }
};

// A floor and a back wall of coloured quads that fill the whole picture.
struct Scene {
    std::vector<Eigen::Vector3d> pts;
    std::vector<std::array<int, 3>> tris;
    std::vector<uint32_t> colour;
    Scene() {
        auto grid = [&](auto at, int nx, int ny, uint32_t seed) {
            const int base = int(pts.size());
            for (int j = 0; j <= ny; ++j)
                for (int i = 0; i <= nx; ++i) pts.push_back(at(i, j));
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    const int a = base + j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
                    seed = seed * 1664525u + 1013904223u;
                    const uint32_t col = c24(40 + (seed >> 24) % 200, 40 + (seed >> 16) % 200, 40 + (seed >> 8) % 200);
                    tris.push_back({a, b, c});
                    colour.push_back(col);
                    tris.push_back({b, d, c});
                    colour.push_back(col ^ 0x202020u);
                }
        };
        grid([](int i, int j) { return Eigen::Vector3d(-800 + 200.0 * i, 150, 200 + 200.0 * j); }, 8, 9, 3);
        grid([](int i, int j) { return Eigen::Vector3d(-2000 + 250.0 * i, 150 - 150.0 * j, 2000); }, 16, 10, 5);
    }
};

// Screen position of a camera-space point (display origin at 0, 0).
Eigen::Vector2d project(const Eigen::Vector3d& c) { return {160 + c.x() * kH / c.z(), 120 + c.y() * kH / c.z()}; }

// Draws the scene from a camera into the display buffer at row `top`, with
// each triangle's GTE sources handed over as the GPU core does.
void render(const Scene& s, const Camera& cam, int top, bool sources) {
    gp0({0xE3000000u | uint32_t(top) << 10, 0xE4000000u | 319 | uint32_t(top + 239) << 10,
         0xE5000000u | uint32_t(top) << 11});
    gp0({0x02000000u, xy(0, top), uint32_t(240) << 16 | 320});
    for (size_t t = 0; t < s.tris.size(); ++t) {
        uint32_t ids[3];
        int32_t xyz[9], h[3], xs[3], ys[3];
        for (int v = 0; v < 3; ++v) {
            const Eigen::Vector3d c = cam.view(s.pts[s.tris[t][v]]);
            const Eigen::Vector2d p = project(c);
            ids[v] = uint32_t(s.tris[t][v] + 1);
            for (int k = 0; k < 3; ++k) xyz[3 * v + k] = int32_t(std::lround(c[k]));
            h[v] = int32_t(kH);
            xs[v] = int32_t(std::lround(p.x())), ys[v] = int32_t(std::lround(p.y())) + top;
        }
        if (sources) gl_renderer_fg_source(ids, xyz, h, xs, ys);
        gp0({0x20000000u | s.colour[t], xy(xs[0], ys[0] - top), xy(xs[1], ys[1] - top), xy(xs[2], ys[2] - top)});
    }
}

// Waits until the render thread has executed every frame.
void wait_idle() {
    psx_test::wait_until([] { return report_value("frames_consumed") >= report_value("frames_produced"); },
                         std::chrono::milliseconds(1));
}

std::vector<uint32_t> display(int top) {
    std::vector<uint32_t> px(320 * 240);
    int w = 0, h = 0;
    EXPECT_GT(gl_read_display_argb(0, top, 320, 240, px.data(), 320 * 4, int(px.size()), &w, &h), 0);
    return px;
}

double psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const double d = double((a[i] >> (8 * k)) & 0xFF) - double((b[i] >> (8 * k)) & 0xFF);
            se += d * d;
        }
    const double mse = se / (3.0 * double(a.size()));
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Six double-buffered real frames on the render thread with frame
// generation forced on: the last two (cameras a and b) are captured, fitted
// and armed; the tick presents a generated frame, then the kept real one.
// The leading frames of camera a let the older frame be kept as a scene copy
// for the reprojection even as the process's first generation.
// The generated frame at t = 0.5 is drawn again by the renderer and
// compared with the project's render from the true midpoint camera.
struct Generated {
    double p_gen = 0, p_newest = 0;
    std::string json;
};

void generate_middle(int method, Generated* out) {
    reset_gpu(1);
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    gl_renderer_frame_gen_configure(2.2, 1.1);  // slow enough for llvmpipe to keep the schedule
    gl_renderer_set_frame_generation_method(method);
    gl_renderer_set_frame_generation(1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const Scene scene;
    const Camera a{0.0, {0, -60, 0}}, b{0.06, {40, -60, 60}};
    const Camera mid{0.03, {20, -60, 30}};
    uint64_t gen0 = 0, real0 = 0;
    gl_renderer_frame_gen_counts(&gen0, &real0);
    const Camera* cams[6] = {&a, &a, &a, &a, &a, &b};
    for (int f = 0; f < 6; ++f) {
        const int top = (f & 1) * 256;
        render(scene, *cams[f], top, true);
        gl_renderer_present_vram(0, top, 320, 240, 0, 1);
        gl_renderer_render_thread_frame_boundary();
        wait_idle();
    }
    // The tick shows the generated frame at once and the kept real frame
    // one step later; on a machine too loaded to make the present hook's
    // work within the slot, the slot ends and the real frame shows.
    const uint64_t late0 = g_fg.end_phase;
    uint64_t gen = 0, real = 0;
    psx_test::wait_until(
        [&] {
            gl_renderer_frame_gen_counts(&gen, &real);
            return (gen > gen0 || g_fg.end_phase > late0) && real > real0;
        },
        std::chrono::milliseconds(1));
    EXPECT_TRUE(gen > gen0 || g_fg.end_phase > late0);
    EXPECT_GT(real, real0);
    char json[4096];
    gl_renderer_frame_gen_json(json, sizeof json);
    out->json = json;
    EXPECT_NE(out->json.find("\"verdict_ok\":1"), std::string::npos) << json;
    EXPECT_NE(out->json.find("\"last_n\":1"), std::string::npos) << json;

    std::vector<uint32_t> generated(320 * 240);
    int w = 0, h = 0;
    EXPECT_EQ(gl_renderer_fg_render_generated(0.5, generated.data(), int(generated.size()), &w, &h), 320 * 240);
    const auto newest = display(256);
    render(scene, mid, 0, false);
    const auto truth = display(0);
    gl_renderer_frame_gen_json(json, sizeof json);
    out->json = json;
    gl_renderer_render_thread_stop();
    unsetenv("PSX_FRAME_GEN_FORCE");
    gl_renderer_set_frame_generation(0);
    gl_renderer_set_frame_generation_method(0);
    out->p_gen = psnr(generated, truth), out->p_newest = psnr(newest, truth);
    gr_set_backend(0);
}

TEST(GlFrameGen, GeneratedMiddleFrameMatchesTheMidpointRender) {
    GL_TEST_UP(1);
    Generated g;
    generate_middle(0, &g);
    RecordProperty("psnr_generated", std::to_string(g.p_gen));
    RecordProperty("psnr_newest", std::to_string(g.p_newest));
    EXPECT_GE(g.p_gen, 24.0) << "newest frame: " << g.p_newest << g.json;
    EXPECT_GT(g.p_gen, g.p_newest + 6.0);  // clearly better than showing the newer frame again
}

// The same frames with the reprojection method: the kept newer and older
// pictures are warped to the midpoint camera.
TEST(GlFrameGen, ReprojectedMiddleFrameMatchesTheMidpointRender) {
    GL_TEST_UP(1);
    Generated g;
    generate_middle(1, &g);
    RecordProperty("psnr_reprojected", std::to_string(g.p_gen));
    EXPECT_NE(g.json.find("\"reprojected\":"), std::string::npos);
    EXPECT_EQ(g.json.find("\"reprojected\":0,"), std::string::npos) << g.json;
    // A pixel warp with nearest sampling: stretched cells near the camera
    // show the base picture, so the bar is lower than the replay's.
    EXPECT_GE(g.p_gen, 20.0) << "newest frame: " << g.p_newest << g.json;
    EXPECT_GT(g.p_gen, g.p_newest + 6.0);
}

}  // namespace

namespace {

// The tick's decisions on an injected clock (no real frames kept, so the
// real present shows nothing; a slot whose records are missing is skipped).
TEST(GlFrameGen, TickEndsAndAdvancesIntervalsAsPlanned) {
    GL_TEST_UP(1);
    using glr::FR;
    g_fg.force = 0;
    struct Case {
        const char* name;
        bool pending;
        int k, n;
        uint64_t due, now, t0, step, flip, bp_seen;
        uint64_t result;  // next due time, 0 none
        bool still_pending;
        int k_after;
        uint64_t flushed, end_phase, end_bp;
    };
    const Case cases[] = {
        {"nothing armed", false, 1, 2, 100, 500, 0, 100, 300, 0, 0, false, 1, 0, 0, 0},
        {"before the due time", true, 1, 2, 1000, 900, 800, 100, 300, 0, 1000, true, 1, 0, 0, 0},
        {"all frames shown", true, 3, 2, 1000, 1000, 800, 100, 300, 0, 0, false, 3, 0, 0, 0},
        {"seen at 98.5 % or later", true, 1, 2, 1000, 1000, 800, 100, 300, 0, 0, false, 1, 1, 1, 0},
        {"back-pressure since arming", true, 1, 2, 1000, 1000, 800, 100, 300, 7, 0, false, 1, 1, 0, 1},
        {"skipped slot still advances", true, 1, 2, 1000, 1000, 950, 100, 300, 0, 1100, true, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        glr::FgRt& f = FR();
        f.pending = c.pending, f.k = c.k, f.n = c.n, f.due = c.due, f.t0 = c.t0, f.step_ns = c.step,
        f.flip_ns = c.flip, f.bp_seen = c.bp_seen + rt_backpressure_events();
        f.pa = f.pb = -1;
        const uint64_t fl0 = g_fg.flushed, ep0 = g_fg.end_phase, bp0 = g_fg.end_bp, gen0 = g_fg.generated;
        EXPECT_EQ(glr::fg_tick(nullptr, c.now), c.result) << c.name;
        EXPECT_EQ(f.pending, c.still_pending) << c.name;
        EXPECT_EQ(f.k, c.k_after) << c.name;
        EXPECT_EQ(g_fg.flushed - fl0, c.flushed) << c.name;
        EXPECT_EQ(g_fg.end_phase - ep0, c.end_phase) << c.name;
        EXPECT_EQ(g_fg.end_bp - bp0, c.end_bp) << c.name;
        EXPECT_EQ(g_fg.generated, gen0) << c.name;
    }
    FR().pending = false;
}

}  // namespace
