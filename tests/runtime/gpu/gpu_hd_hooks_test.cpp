// The renderer interface's HD-texture observation and invalidation, seen
// through a recording texture service that replaces the absent one.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "gpu/gpu_hd_textures.h"
#include "gpu/gpu_renderer.h"
#include "psx_gpu.h"

// Links its own recording versions of the HD-texture hooks in place of the real service, then
// drives the renderer and reads back what it reported. The invalidate hook appends to one vector
// and the draw hook to another; the remaining hooks do nothing or answer 1. Both vectors outlive a
// single test, so a test empties the one it reads after gpu_init and before it draws.
void sw_uv_extent_triangle(const int x[3], const int y[3], const int t[3], int perspective, int* t_min, int* t_max);
void sw_uv_extent_rect(int t0, int t1, int* t_min, int* t_max);

namespace {
std::vector<std::array<int, 4>> g_invalidated;
std::vector<std::array<int, 4>> g_observed;  // u_min, v_min, u_max, v_max
}  // namespace

void gpu_hd_textures_set_vram(uint16_t*) {}
extern "C" void gpu_hd_textures_bind_vram(uint16_t*) {}
extern "C" void gpu_hd_textures_restage() {}
int gpu_hd_textures_active() { return 1; }
int gpu_hd_textures_dump_enabled() { return 1; }
void gpu_hd_textures_invalidate(int x, int y, int w, int h) { g_invalidated.push_back({x, y, w, h}); }
void gpu_hd_textures_begin_upload(int, int, int, int) {}
void gpu_hd_textures_track_upload(int, int, int, int) {}
void gpu_hd_textures_begin_copy(int, int, int, int, int, int) {}
void gpu_hd_textures_end_copy() {}
extern "C" void gpu_hd_textures_suppress_dumps(int) {}
void gpu_hd_textures_observe_draw(int, int, int, const int32_t e[4], uint32_t, int) {
    g_observed.push_back({e[0], e[1], e[2], e[3]});
}

TEST(HdHooks, FillsInvalidateUnclippedDrawsClipped) {
    gr_set_backend(0);
    gpu_init();
    g_invalidated.clear();
    // The area's corners are inclusive, so columns and rows 0 to 63 can be drawn. The fill at
    // (100, 50) is still reported whole, while the flat rectangle there reports nothing.
    gr_set_draw_area(0, 0, 63, 63);
    gr_fill_rect(100, 50, 16, 16, 0x1F);
    ASSERT_EQ(g_invalidated.size(), 1u);
    EXPECT_EQ(g_invalidated[0], (std::array<int, 4>{100, 50, 16, 16}));
    gr_draw_flat_rect(100, 50, 16, 16, 0x1F);
    EXPECT_EQ(g_invalidated.size(), 1u);
    // Columns and rows 60 to 75 are cut at 63, which leaves 4 by 4.
    gr_draw_flat_rect(60, 60, 16, 16, 0x1F);
    ASSERT_EQ(g_invalidated.size(), 2u);
    EXPECT_EQ(g_invalidated[1], (std::array<int, 4>{60, 60, 4, 4}));
}

TEST(HdHooks, UvExtentsFollowTheSamplingRules) {
    const int x[3] = {0, 10, 20}, y[3] = {0, 0, 10}, u[3] = {10, 20, 30};
    int a, b;
    sw_uv_extent_triangle(x, y, u, 0, &a, &b);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 29);
    sw_uv_extent_triangle(x, y, u, 1, &a, &b);
    EXPECT_EQ(b, 30);
    struct Case {
        int t0, t1, lo, hi;
    } cases[] = {{0, 256, 0, 255}, {0, 16, 0, 15}, {200, 300, 0, 255}, {16, 0, 1, 16}};
    for (auto c : cases) {
        sw_uv_extent_rect(c.t0, c.t1, &a, &b);
        EXPECT_EQ(a, c.lo) << c.t0 << ".." << c.t1;
        EXPECT_EQ(b, c.hi) << c.t0 << ".." << c.t1;
    }
    gr_set_backend(0);
    gpu_init();
    g_observed.clear();
    // The same corners and u values as above, with v fixed at 5. The affine u maximum drops from
    // 30 to 29, but the constant v stays 5.
    gr_draw_textured_triangle(0, 0, 10, 5, 10, 0, 20, 5, 20, 10, 30, 5, 0, 0, 0x100);
    ASSERT_EQ(g_observed.size(), 1u);
    EXPECT_EQ(g_observed[0], (std::array<int, 4>{10, 5, 29, 5}));
}
