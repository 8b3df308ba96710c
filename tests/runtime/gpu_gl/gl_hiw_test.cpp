// High-resolution windows (VRAM at 1x, the displayed columns in tiles at
// the output scale) against the plain full-VRAM surface, the mask stencils
// of the native-wide surfaces, and mod texture banks.
#include <algorithm>
#include <cstdlib>

#include "tests/runtime/gpu_gl/gl_fixture.h"
#include "psx_mod_texture_banks.h"

namespace {

TEST(GlHiresWindow, ChosenWhenTheFullSurfaceCannotHoldTheScale) {
    struct Case {
        int requested, full, dim;
        uint64_t budget;
        const char* env;
        int want;
    } cases[] = {
        {20, 16, 16384, 2048ull << 20, nullptr, 20},  // the texture limit stops VRAM at 16x
        {16, 11, 0, 512ull << 20, nullptr, 16},       // 16^2 * 1.25 MiB = 320 MiB fits the budget
        {20, 16, 16384, 2048ull << 20, "0", 0},       // never
        {4, 4, 0, 2048ull << 20, nullptr, 0},         // the full surface holds it
        {4, 4, 0, 2048ull << 20, "1", 4},             // forced
        {1, 1, 0, 2048ull << 20, "1", 0},             // nothing to window at 1x
        {8, 2, 2048, 0, nullptr, 4},                  // 512 * 4 = 2048 is the widest window
        {8, 1, 0, 1ull << 20, "1", 0},                // no window scale fits 1 MiB
    };
    for (const Case& c : cases)
        EXPECT_EQ(gl_hiw_decide(c.requested, c.full, c.dim, c.budget, c.env), c.want)
            << c.requested << " " << c.dim << " " << (c.env ? c.env : "unset");
}

// The display area after a scene, at the output scale (BGRA, rows from the
// top of VRAM); the window mode forced or off.
std::vector<uint32_t> display_at(int scale, bool window) {
    if (window) setenv("PSX_GL_HIRES_WINDOW", "1", 1);
    else unsetenv("PSX_GL_HIRES_WINDOW");
    gl_renderer_shutdown();
    const char* why = "";
    std::vector<uint32_t> px;
    if (!GlContext::up(scale, &why)) return px;
    int tx = -2, tw = -2;
    EXPECT_EQ(gl_renderer_hiw_tile(0, 320, &tx, &tw) & 1, window ? 1 : 0);
    reset_gpu(1);
    common_scene();
    // The first present makes the tile of the displayed columns.
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    if (window) {
        EXPECT_EQ(gl_renderer_hiw_tile(0, 320, &tx, &tw), 3);
        EXPECT_EQ(tx, 0);
        EXPECT_EQ(tw, 320);
    }
    scene_prims();
    gp0({0x02000000u | c24(0, 128, 255), xy(280, 200), uint32_t(30) << 16 | 30});       // fill
    gp0({0x80000000u, xy(10, 10), xy(40, 30), uint32_t(50) << 16 | 60});                // copy, overlapping
    upload(300, 5, 16, 16, noise(256, 23));                                              // CPU upload
    gp0({0xE6000002u});                                                                  // mask check
    gp0({0x60000000u | c24(0, 255, 0), xy(0, 0), uint32_t(240) << 16 | 320});
    gp0({0xE6000000u});
    px.resize(size_t(320 * scale) * size_t(240 * scale));
    int w = 0, h = 0;
    EXPECT_EQ(gl_read_display_argb(0, 0, 320, 240, px.data(), 320 * scale * 4, int(px.size()), &w, &h),
              int(px.size()));
    return px;
}

TEST(GlHiresWindow, TilesGiveThePlainPicture) {
    GL_TEST_UP(1);
    const int scale = 2;
    const std::vector<uint32_t> tiled = display_at(scale, true);
    const std::vector<uint32_t> plain = display_at(scale, false);
    unsetenv("PSX_GL_HIRES_WINDOW");
    gl_renderer_shutdown();
    ASSERT_EQ(tiled.size(), plain.size());
    ASSERT_FALSE(tiled.empty());
    // Both draw the same triangles at the same scale; the tiles take 1x
    // uploads and the stretched 1x picture the same way the full surface
    // does. A channel may round one 5-bit step apart where the two targets
    // interpolate across different viewports; beyond that at most 0.5% of
    // the pixels (edges) may differ.
    size_t differ = 0;
    for (size_t i = 0; i < tiled.size(); ++i) {
        int worst = 0;
        for (int sh = 0; sh < 24; sh += 8)
            worst = std::max(worst, std::abs(int(tiled[i] >> sh & 255) - int(plain[i] >> sh & 255)));
        differ += worst > 8;
    }
    EXPECT_LE(differ, tiled.size() / 200) << "pixels more than one step apart";
    gr_set_backend(0);
}

// The native-wide surface of a scene whose texels carry the mask bit into
// the left margin, drawn over with mask checking (1x words, BGRA).
std::vector<uint32_t> masked_wide(int backend, int scale) {
    reset_gpu(backend);
    common_scene();
    gr_wide_configure(426, 53);
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 240, 0);
    gp0({0xE1000118u});  // 15-bit texels at (512, 256)
    gp0({0x65000000u, xy(-40, 20), 0, uint32_t(80) << 16 | 60});
    gp0({0xE6000002u});
    gp0({0x60000000u | c24(255, 0, 0), xy(-50, 10), uint32_t(100) << 16 | 80});
    gp0({0xE6000000u});
    std::vector<uint32_t> px(size_t(426 * scale) * size_t(240 * scale));
    EXPECT_EQ(gr_render_wide_display(px.data(), 426 * scale * 4, 0, 0, 240), int(px.size()));
    gr_wide_disable_target();
    gr_wide_configure(0, 0);
    std::vector<uint32_t> one(426 * 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 426; ++x) one[size_t(y) * 426 + x] = px[size_t(y * scale) * size_t(426 * scale) + size_t(x * scale)];
    return one;
}

TEST(GlWideStencil, DirtyPartsRebuiltGiveTheFullPicture) {
    GL_TEST_UP(1);
    const std::vector<uint32_t> sw = masked_wide(0, 1);
    GL_TEST_UP(2);
    uint64_t before[3], after[3];
    gl_renderer_wide_stencil_stats(before);
    const std::vector<uint32_t> gl = masked_wide(1, 2);
    gl_renderer_wide_stencil_stats(after);
    size_t differ = 0, kept = 0;
    int first = -1;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 53; ++x) {
            const size_t i = size_t(y) * 426 + x;
            const uint32_t a = sw[i] >> 3 & 0x1F1F1F, b = gl[i] >> 3 & 0x1F1F1F;
            if (a != b && first < 0) first = int(i);
            differ += a != b;
            kept += x >= 13 && y >= 20 && y < 80 && b != 0x1F0000u;
        }
    EXPECT_EQ(differ, 0u) << "first at (" << first % 426 << "," << first / 426 << ")";
    EXPECT_GT(kept, 100u) << "masked texels survive the red rectangle";
    // Only the margins the texture touched were rebuilt, not the surface.
    const uint64_t px = after[1] - before[1];
    EXPECT_GT(after[0], before[0]);
    EXPECT_GT(px, 0u);
    EXPECT_LT(px, uint64_t(426) * 512 / 4);
    GL_TEST_UP(1);
    gr_set_backend(0);
}

// A bank of 16 x 16 15-bit texels: a gradient with the mask bit on odd columns.
std::vector<uint16_t> bank_texels() {
    std::vector<uint16_t> t(256);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) t[size_t(y) * 16 + x] = uint16_t((x * 2) | (y * 2) << 5 | 7 << 10 | (x & 1) << 15);
    return t;
}

int s_resolved = 0;
void resolve_bank(uint64_t id, int*, int*) {
    ++s_resolved;
    const std::vector<uint16_t> t = bank_texels();
    psx_mod_define_texture_bank(uint32_t(id), 16, 16, t.data());
}

TEST(TextureBanks, DefinedOnceAndResolvedOnFirstUse) {
    const std::vector<uint16_t> t = bank_texels();
    std::vector<uint16_t> other = t;
    other[3] ^= 1;
    EXPECT_EQ(psx_mod_define_texture_bank(0x10000, 16, 16, t.data()), 0) << "low 16 bits 0";
    EXPECT_EQ(psx_mod_define_texture_bank(9, 0, 16, t.data()), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(9, 1025, 16, t.data()), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(9, 16, 16, nullptr), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(9, 16, 16, t.data()), 1);
    EXPECT_EQ(psx_mod_define_texture_bank(9, 16, 16, t.data()), 1) << "the same content again";
    EXPECT_EQ(psx_mod_define_texture_bank(9, 16, 16, other.data()), 0) << "never replaced";
    int w = 0, h = 0;
    EXPECT_NE(mod_texture_bank_pixels(9, &w, &h), nullptr);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(mod_texture_bank_pixels(10, &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    psx_mod_set_texture_bank_resolver(resolve_bank);
    s_resolved = 0;
    EXPECT_NE(mod_texture_bank_pixels(11, &w, &h), nullptr);
    EXPECT_NE(mod_texture_bank_pixels(11, &w, &h), nullptr);
    EXPECT_EQ(s_resolved, 1);
    psx_mod_set_texture_bank_resolver(nullptr);
    psx_mod_set_texture_bank_batching(1);
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 1), 1);
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 2), 0);
    EXPECT_EQ(mod_texture_bank_batchable(1, 1, 0), 0);
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, -1), 0);
    EXPECT_EQ(mod_texture_bank_batchable(0, 0, 0), 0);
    psx_mod_set_texture_bank_batching(0);
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 1), 0);
}

TEST(TextureBanks, SelectedBankReplacesThePage) {
    GL_TEST_UP(1);
    reset_gpu(1);
    common_scene();
    const std::vector<uint16_t> t = bank_texels();
    psx_mod_define_texture_bank(21, 16, 16, t.data());
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
    EXPECT_EQ(gl_renderer_select_texture_bank(4321), 0) << "an undefined bank";
    ASSERT_EQ(gl_renderer_select_texture_bank(21), 1);
    gp0({0xE1000100u});  // 15-bit texels of page (0, 0), which the bank replaces
    gp0({0x65000000u, xy(400, 300), 0, uint32_t(16) << 16 | 16});
    std::vector<uint16_t> got(256);
    ASSERT_EQ(gl_renderer_fbo_peek(400, 300, 16, 16, got.data()), 1);
    EXPECT_EQ(got, t);
    EXPECT_EQ(gl_renderer_select_texture_bank(0x10000), 1) << "only the low 16 bits count: deselects";
    gp0({0x65000000u, xy(400, 300), 0, uint32_t(16) << 16 | 16});
    ASSERT_EQ(gl_renderer_fbo_peek(400, 300, 16, 16, got.data()), 1);
    std::vector<uint16_t> page(256);
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 16, 16, page.data()), 1);
    for (uint16_t& w : page)
        if (w == 0) w = got[size_t(&w - page.data())];  // transparent texels leave the words below
    EXPECT_EQ(got, page) << "VRAM texels again";
    gr_set_backend(0);
}

}  // namespace
