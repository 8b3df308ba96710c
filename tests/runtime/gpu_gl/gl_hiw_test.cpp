// High-resolution windows (VRAM at 1x, the displayed columns in tiles at
// the output scale) against the plain full-VRAM surface, the mask stencils
// of the native-wide surfaces, and mod texture banks.
#include <algorithm>
#include <cstdlib>

#include "gl_observe.h"
#include "gpu/gpu_services.h"
#include "gpu_gl/gl_internal.h"
#include "tests/runtime/gpu_gl/gl_fixture.h"
#include "psx_bus.h"
#include "psx_mod_texture_banks.h"
#include "psx_ws_bg2d.h"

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

// A copy whose source lies partly outside the tile: the part a tile holds
// arrives at full resolution, the rest from 1x VRAM.
TEST(GlHiresWindow, CopyTakesTheTiledPartOfItsSourceAtFullResolution) {
    struct Restore {
        ~Restore() {
            unsetenv("PSX_GL_HIRES_WINDOW");
            gl_renderer_shutdown();
            gr_set_backend(0);
        }
    } restore;
    setenv("PSX_GL_HIRES_WINDOW", "1", 1);
    gl_renderer_shutdown();
    const int sc = 2;
    GL_TEST_UP(sc);
    reset_gpu(1);
    common_scene();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);  // the tile [0, 320)
    int tx = -1, tw = -1;
    ASSERT_EQ(gl_renderer_hiw_tile(0, 320, &tx, &tw), 3);
    ASSERT_EQ(tx + tw, 320);
    // Thin slanted triangles: their edges differ between 1x and 2x.
    for (int i = 0; i < 8; ++i) {
        const int x = 280 + 8 * i;
        gp0({0x20000000u | c24(255, 255 - 30 * i, 30 * i), xy(x, 0), xy(x + 5, 0), xy(x + 2, 64)});
    }
    gp0({0x80000000u, xy(288, 0), xy(64, 128), uint32_t(64) << 16 | 64});
    std::vector<uint32_t> px(size_t(320 * sc) * size_t(240 * sc));
    int w = 0, h = 0;
    ASSERT_EQ(gl_read_display_argb(0, 0, 320, 240, px.data(), 320 * sc * 4, int(px.size()), &w, &h),
              int(px.size()));
    // Columns 288..319 of the source were in the tile: the copy at 64..95
    // must be the same pixels at 2x.
    size_t differ = 0;
    for (int y = 0; y < 64 * sc; ++y)
        for (int x = 0; x < 32 * sc; ++x)
            differ += px[size_t(y) * 640 + size_t(288 * sc + x)] != px[size_t(128 * sc + y) * 640 + size_t(64 * sc + x)];
    EXPECT_EQ(differ, 0u);
}

// Uploads, fills and copies have no edges that depend on the scale, so a
// tile must hold exactly the software renderer's words, each as a 2 x 2
// block: copies into a tile that does not start at column 0, from the tile
// itself, from 1x VRAM and from both, with mask set and mask check.
TEST(GlHiresWindow, CopiesIntoATileGiveTheSoftwareWordsAtScale) {
    struct Restore {
        ~Restore() {
            unsetenv("PSX_GL_HIRES_WINDOW");
            gl_renderer_shutdown();
            gr_set_backend(0);
        }
    } restore;
    const auto copies = [] {
        gp0({0x02000000u | c24(0, 128, 255), xy(96, 200), uint32_t(30) << 16 | 48});    // fill
        gp0({0x80000000u, xy(150, 10), xy(200, 100), uint32_t(40) << 16 | 64});       // source in the tile
        gp0({0x80000000u, xy(600, 300), xy(120, 150), uint32_t(48) << 16 | 64});      // source only at 1x
        gp0({0x80000000u, xy(30, 20), xy(300, 40), uint32_t(60) << 16 | 80});         // across the tile's edge
        gp0({0xE6000002u});                                                              // mask check
        gp0({0x80000000u, xy(520, 260), xy(90, 20), uint32_t(100) << 16 | 100});
        gp0({0xE6000001u});                                                              // mask set
        gp0({0x80000000u, xy(100, 100), xy(105, 103), uint32_t(50) << 16 | 50});      // overlapping
        gp0({0xE6000003u});
        gp0({0x80000000u, xy(700, 300), xy(110, 110), uint32_t(60) << 16 | 60});
        gp0({0xE6000000u});
        upload(380, 180, 16, 16, noise(256, 23));
    };
    reset_gpu(0);
    common_scene();
    copies();
    const std::vector<uint16_t> sw(gpu_get_vram(), gpu_get_vram() + 1024 * 512);

    setenv("PSX_GL_HIRES_WINDOW", "1", 1);
    gl_renderer_shutdown();
    const int sc = 2;
    GL_TEST_UP(sc);
    reset_gpu(1);
    common_scene();
    gl_renderer_present_vram(80, 0, 320, 240, 0, 1);
    int tx = -1, tw = -1;
    ASSERT_EQ(gl_renderer_hiw_tile(80, 400, &tx, &tw), 3);
    ASSERT_EQ(tx, 64);
    copies();
    std::vector<uint32_t> px(size_t(320 * sc) * size_t(240 * sc));
    int w = 0, h = 0;
    ASSERT_EQ(gl_read_display_argb(80, 0, 320, 240, px.data(), 320 * sc * 4, int(px.size()), &w, &h),
              int(px.size()));
    size_t differ = 0;
    int first = -1;
    for (int y = 0; y < 240 * sc; ++y)
        for (int x = 0; x < 320 * sc; ++x) {
            const uint16_t word = sw[size_t(y / sc) * 1024 + size_t(80 + x / sc)];
            const uint32_t want = uint32_t(word & 31) << 16 | uint32_t(word >> 5 & 31) << 8 | uint32_t(word >> 10 & 31);
            const bool bad = (px[size_t(y) * size_t(320 * sc) + size_t(x)] >> 3 & 0x1F1F1F) != want;
            if (bad && first < 0) first = (y / sc) * 1024 + 80 + x / sc;
            differ += bad;
        }
    EXPECT_EQ(differ, 0u) << "first at VRAM (" << first % 1024 << "," << first / 1024 << ")";
}

// Lines reach the tiles as quads one VRAM pixel wide at the tile's scale,
// not as the console's 1x pixels blown up: along a shallow line some 2 x 2
// blocks of the 2x picture are only partly lit.
TEST(GlHiresWindow, LinesDrawAtTheTileScale) {
    struct Restore {
        ~Restore() {
            unsetenv("PSX_GL_HIRES_WINDOW");
            gl_renderer_shutdown();
            gr_set_backend(0);
        }
    } restore;
    setenv("PSX_GL_HIRES_WINDOW", "1", 1);
    gl_renderer_shutdown();
    const int sc = 2;
    GL_TEST_UP(sc);
    reset_gpu(1);
    gp0({0x02000000u, xy(0, 0), uint32_t(240) << 16 | 320});
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);  // the tile [0, 320)
    gp0({0x40FFFFFFu, xy(10, 10), xy(210, 90)});
    std::vector<uint32_t> px(size_t(320 * sc) * size_t(240 * sc));
    int w = 0, h = 0;
    ASSERT_EQ(gl_read_display_argb(0, 0, 320, 240, px.data(), 320 * sc * 4, int(px.size()), &w, &h),
              int(px.size()));
    int lit = 0, partly = 0;
    for (int by = 0; by < 120; ++by)
        for (int bx = 0; bx < 120; ++bx) {
            int n = 0;
            for (int k = 0; k < 4; ++k) n += (px[size_t(2 * by + k / 2) * 640 + size_t(2 * bx + k % 2)] & 0xFFFFFF) != 0;
            lit += n;
            partly += n > 0 && n < 4;
        }
    EXPECT_GT(lit, 2 * 200) << "the line is drawn";
    EXPECT_GT(partly, 20) << "a line of 1x pixels lights whole 2 x 2 blocks";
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

// Flushes are counted by the place that asked for them, in the table of the
// batch they flushed; a texture-bank change breaks a textured batch under
// reason 0.
TEST(GlBatchSites, FlushesAreNotedByPlaceAndReason) {
    GL_TEST_UP(1);
    reset_gpu(1);
    common_scene();
    gl_finish_gpu();
    auto table = [](int flat) {
        std::vector<int32_t> sites(128);
        std::vector<uint64_t> counts(128);
        sites.resize(size_t(gl_renderer_batch_sites(flat, sites.data(), counts.data(), 128)));
        uint64_t total = 0;
        for (size_t i = 0; i < sites.size(); ++i) total += counts[i];
        return total;
    };
    // Apart, the untextured triangle flushes the textured batch and the
    // finish flushes the flat one; shared, the finish flushes the one batch.
    for (int shared : {0, 1}) {
        SCOPED_TRACE(shared ? "shared" : "apart");
        gl_set_batch_sharing(shared);
        const uint64_t tex0 = table(0), flat0 = table(1);
        gp0({0xE1000100u});
        gp0({0x65000000u, xy(400, 300), 0, uint32_t(16) << 16 | 16});
        gp0({0x20000000u | c24(255, 0, 0), xy(400, 340), xy(440, 340), xy(400, 380)});
        gl_finish_gpu();
        EXPECT_EQ(table(0), tex0 + 1);
        EXPECT_EQ(table(1), flat0 + (shared ? 0 : 1));
    }
    uint64_t d0[9], d1[9];
    gl_renderer_batch_diag(d0);
    const std::vector<uint16_t> t = bank_texels();
    psx_mod_define_texture_bank(21, 16, 16, t.data());
    gp0({0x65000000u, xy(400, 300), 0, uint32_t(16) << 16 | 16});
    ASSERT_EQ(gl_renderer_select_texture_bank(21), 1);
    gp0({0x65000000u, xy(420, 300), 0, uint32_t(16) << 16 | 16});
    gl_renderer_select_texture_bank(0);
    gl_finish_gpu();
    EXPECT_EQ(gl_renderer_batch_diag(d1), d1[0]);
    EXPECT_EQ(d1[0] - d0[0], 2u) << "the bank change makes two textured batches";
    EXPECT_GE(d1[1] - d0[1], 1u) << "the bank change";
    EXPECT_EQ(gl_renderer_batch_sites(0, nullptr, nullptr, 0), 0);
    gr_set_backend(0);
}

// The decoder asks the mod runtime which packets carry a bank; here the
// packet at kMarked carries s_packet_bank.
constexpr uint32_t kMarked = 0x80012340u;
int s_packet_bank = 0;
int packet_bank(uint32_t address, const uint32_t* words, int count) {
    return address == kMarked && words && count == 9 ? s_packet_bank : 0;
}

// A shaded textured triangle over 15-bit page (0, 0), texel for pixel, from
// the given packet address.
void bank_triangle(int x, int y, uint32_t source) {
    const uint32_t words[9] = {0x34808080u, xy(x, y),      0u, 0x808080u, xy(x + 16, y), 0x0100u << 16 | 16u,
                               0x808080u,   xy(x, y + 16), 16u << 8};
    for (uint32_t w : words) {
        gpu_set_gp0_source(source);
        gpu_write_gp0(w);
    }
}

std::vector<uint16_t> peek16(int x, int y) {
    std::vector<uint16_t> got(256);
    EXPECT_EQ(gl_renderer_fbo_peek(x, y, 16, 16, got.data()), 1);
    return got;
}

TEST(TextureBanks, DecoderSelectsTheBankOfMarkedTriangles) {
    GL_TEST_UP(1);
    reset_gpu(1);
    common_scene();
    const std::vector<uint16_t> t = bank_texels();
    psx_mod_define_texture_bank(21, 16, 16, t.data());
    g_psx_mod_texture_packet_bank = packet_bank;
    // The bank's triangle as the renderer draws it with the bank selected.
    ASSERT_EQ(gl_renderer_select_texture_bank(21), 1);
    bank_triangle(400, 300, PSX_GPU_GP0_ADDR);
    gl_renderer_select_texture_bank(0);
    const std::vector<uint16_t> want = peek16(400, 300);
    // The marked packet selects the bank itself and deselects it afterwards.
    s_packet_bank = 21 | 0x30000;  // only the low 16 bits name the bank
    bank_triangle(440, 300, kMarked);
    EXPECT_EQ(peek16(440, 300), want);
    bank_triangle(480, 300, PSX_GPU_GP0_ADDR);
    EXPECT_NE(peek16(480, 300), want) << "the next unmarked triangle samples VRAM again";
    // A bank that cannot be selected drops the triangle.
    s_packet_bank = 4321;
    const std::vector<uint16_t> before = peek16(520, 300);
    bank_triangle(520, 300, kMarked);
    EXPECT_EQ(peek16(520, 300), before);
    // Without the OpenGL back end a marked triangle draws nothing.
    s_packet_bank = 21;
    reset_gpu(0);
    common_scene();
    std::vector<uint16_t> sw_before(256), sw_after(256);
    gr_vram_transfer_out(440, 300, 16, 16, sw_before.data());
    bank_triangle(440, 300, kMarked);
    gr_vram_transfer_out(440, 300, 16, 16, sw_after.data());
    EXPECT_EQ(sw_after, sw_before);
    bank_triangle(440, 300, PSX_GPU_GP0_ADDR);
    gr_vram_transfer_out(440, 300, 16, 16, sw_after.data());
    EXPECT_NE(sw_after, sw_before) << "an unmarked one is drawn";
    g_psx_mod_texture_packet_bank = nullptr;
    s_packet_bank = 0;
}

// A 16 x 16 tile from a host background packet at base (command at
// base + 4): word +16 names a bank in its high half under the second marker
// at +28, whose bit 31 mirrors the tile.
void host_tile(uint32_t base, int x, int y, uint32_t bank, bool mirrored) {
    psx_write_word(base + 16, bank << 16);
    psx_write_word(base + 28, (mirrored ? 0x80000000u : 0u) | 0x58364248u);
    gp0({0xE1000100u});  // 15-bit page (0, 0)
    for (uint32_t w : {0x7C808080u, xy(x, y), 0u}) {
        gpu_set_gp0_source(base + 4);
        gpu_write_gp0(w);
    }
}

TEST(TextureBanks, HostBackgroundTilesSelectALiveClutBankAndMirror) {
    GL_TEST_UP(1);
    reset_gpu(1);
    common_scene();
    const std::vector<uint16_t> t = bank_texels();
    psx_mod_define_texture_bank(21, 16, 16, t.data());
    const uint32_t base = 0x80060000;
    gpu_ws_bg2d_set_host_arena(base, 128);
    host_tile(base, 600, 300, 21, false);
    EXPECT_EQ(peek16(600, 300), t);
    host_tile(base, 640, 300, 21, true);
    std::vector<uint16_t> mirror(256);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) mirror[size_t(y * 16 + x)] = t[size_t(y * 16 + 15 - x)];
    EXPECT_EQ(peek16(640, 300), mirror);
    // The bank is deselected after the tile: the page's own texels again.
    host_tile(base, 680, 300, 0, false);
    EXPECT_NE(peek16(680, 300), t);
    const std::vector<uint16_t> before = peek16(720, 300);
    host_tile(base, 720, 300, 4321, false);
    EXPECT_EQ(peek16(720, 300), before) << "a bank that cannot be selected drops the tile";
    // Without the OpenGL back end a tile naming a bank is dropped.
    reset_gpu(0);
    common_scene();
    std::vector<uint16_t> sw_before(256), sw_after(256);
    gr_vram_transfer_out(600, 300, 16, 16, sw_before.data());
    host_tile(base, 600, 300, 21, false);
    gr_vram_transfer_out(600, 300, 16, 16, sw_after.data());
    EXPECT_EQ(sw_after, sw_before);
    gpu_ws_bg2d_set_host_arena(0, 0);
}

}  // namespace
