// Precise geometry in the OpenGL renderer: sub-pixel positions on the
// internal-scale surface, depth buffering, seams and their settings, fed
// with synthetic PGXP values through the back-end table.
#include <cmath>

#include "gpu_gl/gl_internal.h"
#include "tests/runtime/gpu_gl/gl_fixture.h"

extern "C" {
int gl_renderer_set_pgxp_depth(int on);
int gl_renderer_set_pgxp_color_perspective(int on);
int gl_renderer_set_pgxp_seam(int mode);
void gl_renderer_pgxp_render_stats(uint64_t* tris, uint64_t* clears, uint64_t* seams);
void gl_renderer_pgxp_depth_clear_reasons(uint64_t* out);
}

namespace {

int32_t fx(float v) { return int32_t(std::lround(v * 65536.0f)); }

// Surface pixels of VRAM row y (at the internal scale, first sample row).
std::vector<uint32_t> surface_row(int y, int x0, int w) {
    const int s = gl_scale_in_force();
    std::vector<uint32_t> px(size_t(w) * s * s);
    int ow = 0, oh = 0;
    EXPECT_GT(gl_read_display_argb(x0, y, w, 1, px.data(), w * s * 4, int(px.size()), &ow, &oh), 0);
    px.resize(size_t(w) * s);
    return px;
}

int first_lit(const std::vector<uint32_t>& row) {
    for (size_t i = 0; i < row.size(); ++i)
        if (row[i] & 0xFFFFFF) return int(i);
    return -1;
}

void flat_triangle(const float x[3], const float y[3], uint16_t colour, bool precise, const float* sz = nullptr) {
    if (precise)
        GL_BACKEND.set_precise_triangle(1, fx(x[0]), fx(y[0]), fx(x[1]), fx(y[1]), fx(x[2]), fx(y[2]));
    if (sz) GL_BACKEND.set_depth_triangle(1, sz[0], sz[1], sz[2]);
    GL_BACKEND.draw_flat_triangle(int(x[0]), int(y[0]), int(x[1]), int(y[1]), int(x[2]), int(y[2]), colour);
}

TEST(GlPgxp, SubPixelPositionsReachTheSurface) {
    GL_TEST_UP(4);
    reset_gpu(1);
    const float x[3] = {40, 200, 40}, y[3] = {40, 40, 200};
    flat_triangle(x, y, 0x7FFF, false);
    const int plain = first_lit(surface_row(100, 0, 64));
    GL_BACKEND.fill_rect(0, 0, 256, 256, 0);
    // The same triangle half a VRAM pixel to the right: two surface pixels at 4x.
    const float xh[3] = {40.5f, 200.5f, 40.5f};
    flat_triangle(xh, y, 0x7FFF, true);
    const int precise = first_lit(surface_row(100, 0, 64));
    EXPECT_EQ(plain, 160);
    EXPECT_EQ(precise, plain + 2);
    // The data serves one triangle: the next one draws at its integers.
    GL_BACKEND.fill_rect(0, 0, 256, 256, 0);
    GL_BACKEND.draw_flat_triangle(40, 40, 200, 40, 40, 200, 0x7FFF);
    EXPECT_EQ(first_lit(surface_row(100, 0, 64)), plain);
    gr_set_backend(0);
}

TEST(GlPgxp, DepthKeepsNearerOpaqueTrianglesInFront) {
    GL_TEST_UP(2);
    const float x[3] = {20, 120, 20}, y[3] = {20, 20, 120};
    const float near_z[3] = {1500, 1500, 1500}, far_z[3] = {3000, 3000, 3000};
    const uint16_t red = 31, blue = 31 << 10;
    auto centre = [] { return surface_row(40, 40, 1)[0] & 0xFFFFFF; };
    for (int depth : {0, 1}) {
        reset_gpu(1);
        gl_renderer_set_pgxp_depth(depth);
        uint64_t tris0 = 0, clears0 = 0;
        gl_renderer_pgxp_render_stats(&tris0, &clears0, nullptr);
        // Depth orders triangles of different batches; within one the
        // colour pass keeps the drawing order.
        flat_triangle(x, y, red, true, near_z);
        gl_renderer_flush_cpu_uploads();
        flat_triangle(x, y, blue, true, far_z);
        const uint32_t c = centre();
        if (depth) {
            EXPECT_EQ(c, 0xF80000u) << "the farther triangle stays behind";
            uint64_t tris = 0, clears = 0;
            gl_renderer_pgxp_render_stats(&tris, &clears, nullptr);
            EXPECT_EQ(tris - tris0, 2u);
            EXPECT_EQ(clears - clears0, 1u) << "switching depth on asks for one clear";
            // Near-coplanar geometry keeps the game's order (decals).
            gl_renderer_flush_cpu_uploads();
            flat_triangle(x, y, blue, true, near_z);
            EXPECT_EQ(centre(), 0x0000F8u);
            // Semi-transparent triangles are never depth-tested.
            gp0({0xE1000000u | 1 << 5});
            GL_BACKEND.set_semi_transparency(1, 1);
            flat_triangle(x, y, red, true, far_z);
            EXPECT_EQ(centre(), 0xF800F8u);
        } else {
            EXPECT_EQ(c, 0x0000F8u) << "without depth the last triangle wins";
        }
    }
    // A changed drawing area starts a new depth layer once depth was used.
    uint64_t reasons[5] = {};
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    GL_BACKEND.set_draw_area(0, 0, 511, 255);
    const float z2[3] = {2000, 2000, 2000};
    GL_BACKEND.set_semi_transparency(0, 0);
    flat_triangle(x, y, red, true, z2);
    uint64_t after[5] = {};
    gl_renderer_pgxp_depth_clear_reasons(after);
    EXPECT_EQ(after[1], reasons[1] + 1);
    gl_renderer_set_pgxp_depth(0);
    gr_set_backend(0);
}

TEST(GlPgxp, SeamsWidenDepthTestedTriangles) {
    using namespace glr;
    // A right-angled corner moves diagonally by the width; weights stay affine.
    float xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10}, w[9];
    ASSERT_EQ(seam_expand(xs, ys, 0.5f, w), 1);
    EXPECT_FLOAT_EQ(xs[0], -0.5f);
    EXPECT_FLOAT_EQ(ys[0], -0.5f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(w[3 * k] + w[3 * k + 1] + w[3 * k + 2], 1.0f, 1e-5f);
    // A sharp corner is cut off at twice the width.
    float sx[3] = {0, 100, 100}, sy[3] = {0, 1, -1};
    ASSERT_EQ(seam_expand(sx, sy, 1.0f, w), 1);
    EXPECT_NEAR(std::hypot(sx[0], sy[0]), 2.0f, 1e-4f);
    // Degenerate triangles and no width stay as they are.
    float dx[3] = {0, 5, 10}, dy[3] = {0, 5, 10};
    EXPECT_EQ(seam_expand(dx, dy, 1.0f, w), 0);
    EXPECT_EQ(seam_expand(xs, ys, 0.0f, w), 0);

    // Attributes: count 2 leaves the third component; a zero weighted sum
    // of inverse weights falls back to the affine sum.
    const float id[9] = {0.5f, 0.25f, 0.25f, 0, 1, 0, 0, 0, 1};
    float attr[9] = {4, 8, 100, 0, 0, 200, 0, 0, 300};
    seam_attr(id, attr, 3, 2, nullptr);
    EXPECT_FLOAT_EQ(attr[0], 2.0f);
    EXPECT_FLOAT_EQ(attr[1], 4.0f);
    EXPECT_FLOAT_EQ(attr[2], 100.0f);
    const float zero[3] = {0, 0, 0};
    float attr2[9] = {4, 8, 0, 0, 0, 0, 0, 0, 0};
    seam_attr(id, attr2, 3, 1, zero);
    EXPECT_FLOAT_EQ(attr2[0], 2.0f);

    // Settings: the mode is clamped; the answer is whether PGXP rendering is wanted.
    EXPECT_EQ(gl_renderer_set_pgxp_seam(5), 1);
    EXPECT_EQ(glr::P().seam, 2);
    EXPECT_EQ(gl_renderer_set_pgxp_seam(-1), 0);
    EXPECT_EQ(glr::P().seam, 0);

    // On the surface: a depth-tested triangle at 4x covers more pixels with seams.
    GL_TEST_UP(4);
    const float x[3] = {40.25f, 200.25f, 40.25f}, y[3] = {40, 40, 200}, z[3] = {2000, 2000, 2000};
    int edge[2];
    for (int seam : {0, 1}) {
        reset_gpu(1);
        gl_renderer_set_pgxp_depth(1);
        gl_renderer_set_pgxp_seam(seam);
        flat_triangle(x, y, 0x7FFF, true, z);
        edge[seam] = first_lit(surface_row(100, 0, 64));
    }
    EXPECT_EQ(edge[1], edge[0] - 1) << "one surface pixel wider with the default width";
    uint64_t seams = 0;
    gl_renderer_pgxp_render_stats(nullptr, nullptr, &seams);
    EXPECT_GE(seams, 1u);
    gl_renderer_set_pgxp_seam(0);
    gl_renderer_set_pgxp_depth(0);
    gr_set_backend(0);
}

}  // namespace

namespace {

// Wide aspects fitted into the GPU's size limit, and the scale report.
TEST(GlSettings, WideAspectFitsTheGpuLimit) {
    GL_TEST_UP(1);
    glr::State& s = glr::S();
    const int dim = s.gl_max_dim, out = s.out_scale;
    const uint64_t budget = s.vram_budget;
    s.out_scale = 8;
    const struct {
        int limit, width, num, den, result, want_num, want_den;
    } cases[] = {
        {4096, 320, 16, 9, 0, 16, 9},    // widest 512, needs 426
        {8192, 640, 21, 9, 1, 341, 160},  // widest 1024, needs 1120
        {4000, 640, 21, 9, 1, 4, 3},      // below 512 x scale: 4:3
        {8192, 640, 4, 3, 0, 4, 3},
    };
    for (const auto& c : cases) {
        s.gl_max_dim = c.limit;
        int num = c.num, den = c.den;
        EXPECT_EQ(gl_renderer_fit_wide_aspect(c.width, &num, &den), c.result) << c.limit << " " << c.width;
        EXPECT_EQ(num, c.want_num);
        EXPECT_EQ(den, c.want_den);
    }
    EXPECT_EQ(gl_renderer_fit_wide_aspect(640, nullptr, nullptr), 0);
    s.gl_max_dim = 8192, s.vram_budget = 2048ull << 20;
    GlScaleInfo info;
    ASSERT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.largest, 16) << "8 by the full surface, raised to 8192 / 512";
    EXPECT_EQ(info.effective, 8);
    EXPECT_EQ(info.budget_mib, 2048);
    EXPECT_EQ(gl_renderer_scale_info(nullptr), 0);
    s.gl_max_dim = dim, s.out_scale = out, s.vram_budget = budget;
}

}  // namespace
