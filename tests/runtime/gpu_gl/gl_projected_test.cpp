// Projected triangles (native-wide 3D from the GTE's homogeneous vertices):
// the back end clips them to the wide surface and draws into its margins,
// on the game thread and from the render ring; the GPU core's projective
// path draws a textured polygon the console's saturated coordinates would
// have thrown away.
#include <cmath>

#include "gpu/gpu_corrections.h"
#include "hd_textures/gpu_hd_textures_api.h"
#include "psx_pgxp.h"
#include "psx_ws.h"
#include "tests/runtime/gpu_gl/gl_fixture.h"
#include "tests/runtime/gte/gte_test_util.h"

namespace {

// One vertex at screen (x, y) with homogeneous weight w.
void vertex(double* v, double x, double y, double w, double u, double t) {
    const double c[8] = {x * w, y * w, w, u, t, 0.5, 0.5, 0.5};
    std::copy(c, c + 8, v);
}

// Lit pixels of the wide picture (426 x 240 VRAM pixels, column 53 is VRAM
// x 0, read at the internal scale) in columns [x0, x1) and rows [y0, y1).
int lit(const std::vector<uint32_t>& px, int x0, int x1, int y0 = 0, int y1 = 240) {
    const int s = gl_scale_in_force();
    int n = 0;
    for (int y = y0 * s; y < y1 * s; ++y)
        for (int x = x0 * s; x < x1 * s; ++x) n += (px[size_t(y) * 426 * s + size_t(x)] & 0xFFFFFF) != 0;
    return n;
}

std::vector<uint32_t> wide_picture() {
    const int s = gl_scale_in_force();
    std::vector<uint32_t> px(size_t(426 * s) * size_t(240 * s));
    EXPECT_EQ(gr_render_wide_display(px.data(), 426 * s * 4, 0, 0, 240), int(px.size()));
    return px;
}

void wide_scene() {
    reset_gpu(1);
    common_scene();
    gr_wide_configure(426, 53);
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    gr_wide_clear(0, 0, 240, 0);
}

void end_wide() {
    gr_wide_disable_target();
    gr_wide_configure(0, 0);
}

// A textured triangle from x = -40 (the left margin) to 100, 4-bit texels of
// page 10 with the palette at (0, 480); the middle vertex lies behind the
// near plane when `behind`.
void draw_margin_triangle(bool behind) {
    double v[24];
    vertex(v, -40, 20, 2.0, 0, 0);
    vertex(v + 8, 100, 20, behind ? 0.25 : 2.0, 63, 0);
    vertex(v + 16, -40, 150, 4.0, 0, 63);
    gl_renderer_draw_projected_triangle(v, 10, 0, 480, 1, -1, 1);
}

TEST(GlProjected, DrawsIntoTheWideMarginAndClipsAtTheNearPlane) {
    GL_TEST_UP(2);
    wide_scene();
    ASSERT_EQ(gl_renderer_projective_supported(), 1);
    draw_margin_triangle(false);
    const std::vector<uint32_t> px = wide_picture();
    EXPECT_GT(lit(px, 53 - 40, 53), 500) << "the margin left of the 4:3 picture";
    EXPECT_EQ(lit(px, 0, 53 - 41), 0);

    // A vertex behind the near plane is clipped away, not divided by.
    gr_wide_clear(0, 0, 240, 0);
    draw_margin_triangle(true);
    const std::vector<uint32_t> clipped = wide_picture();
    EXPECT_GT(lit(clipped, 53 - 40, 53), 100);
    EXPECT_EQ(lit(clipped, 0, 53 - 41), 0);
    EXPECT_EQ(lit(clipped, 373, 426), 0) << "nothing in the right margin";
    end_wide();
    gr_set_backend(0);
}

TEST(GlProjected, RefusedWithoutAWideTargetOrWhileTheCpuCopyRules) {
    GL_TEST_UP(2);
    reset_gpu(1);
    EXPECT_EQ(gl_renderer_projective_supported(), 0) << "no wide target";
    wide_scene();
    EXPECT_EQ(gl_renderer_projective_supported(), 1);
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_projective_supported(), 0) << "dual raster";
    gl_renderer_set_cpu_auth_dual(0);
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(gl_renderer_projective_supported(), 0) << "HD texture mode";
    gl_renderer_set_hd_texture_mode(0);
    EXPECT_EQ(gl_renderer_projective_supported(), 1);
    end_wide();
    gr_set_backend(0);
}

TEST(GlProjected, TheRenderRingCarriesTheTriangle) {
    GL_TEST_UP(2);
    wide_scene();
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gr_wide_configure(426, 53);
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    ASSERT_EQ(gl_renderer_projective_supported(), 1);
    const long long records = report_value("records");
    draw_margin_triangle(false);
    EXPECT_EQ(report_value("records"), records + 1) << "one ring command";
    gl_renderer_render_thread_frame_boundary();
    const std::vector<uint32_t> px = wide_picture();  // borrows after the ring drained
    EXPECT_GT(lit(px, 53 - 40, 53), 500);
    gl_renderer_render_thread_stop();
    end_wide();
    gr_set_backend(0);
}

// The GTE projects three vertices (z = 2000, h = 1000: screen = x / 2); the
// left one lands at x = -1100, which the console saturates to -1024 and the
// decoder's size rule then rejects. With native-wide projection correction
// the GPU core draws the polygon from the projection records instead.
TEST(GlProjected, NativeWideCorrectionDrawsAPolygonTheConsoleWouldReject) {
    GL_TEST_UP(1);
    for (const bool correction : {false, true}) {
        SCOPED_TRACE(correction);
        reset_gpu(1);
        common_scene();
        for (uint32_t w : {0x08000001u, 0x06C60260u, 0x07040010u, 0x05000000u, 0x03000000u}) gpu_write_gp1(w);
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);  // the title renders wide: not a native 4:3 scene
        gp0({0xE3000000, 0xE4000000 | 319 | 239 << 10, 0xE5000000});
        gr_wide_configure(426, 53);
        ASSERT_NE(gr_wide_set_target(0), nullptr);
        gr_wide_clear(0, 0, 240, 0);
        psx_mod_set_native_wide_projection_correction(correction ? 1 : 0);
        ASSERT_EQ(pgxp_set_enabled(1), 1);
        pgxp_invalidate_all();

        gte_test::Gte g;
        g.identity(0);
        g.c(26, 1000);
        constexpr uint32_t kA = 0x80010000u;
        const int pts[3][2] = {{-2200, 40}, {200, 40}, {200, 300}};
        uint32_t sxy[3];
        for (int i = 0; i < 3; ++i) {
            g.vec(0, pts[i][0], pts[i][1], 2000);
            g.run(0x01 | gte_test::kSf);
            sxy[i] = g.d(14);
            psx_pgxp_cop2(&g.cpu, 0xE8000000u | 14u << 16, sxy[i], kA + 8 * uint32_t(i));
            gte_precision_store_word(kA + 8 * uint32_t(i), 14);
        }
        ASSERT_EQ(sxy[0] & 0xFFFF, 0xFC00u) << "saturated at -1024";
        const uint32_t words[7] = {0x25808080u, sxy[0], 480u << 22 | 0, sxy[1], 10u << 16 | 63, sxy[2], 63u << 8};
        for (int i = 0; i < 7; ++i) {
            gpu_set_gp0_source(kA - 4 + 4 * uint32_t(i));
            gpu_write_gp0(words[i]);
        }
        const std::vector<uint32_t> px = wide_picture();
        if (correction)
            EXPECT_GT(lit(px, 0, 53, 20, 150), 1000) << "drawn from the projection, into the margin";
        else
            EXPECT_EQ(lit(px, 0, 53), 0) << "rejected";
        psx_mod_set_native_wide_projection_correction(0);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        end_wide();
    }
    gr_set_backend(0);
}

}  // namespace
