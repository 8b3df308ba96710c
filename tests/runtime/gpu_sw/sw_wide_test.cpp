#include "sw_fixture.h"

TEST_F(SwTest, WideSurfacesAreKeptUntilTheWidthChanges) {
    sw_renderer_set_scale(2);
    sw_wide_configure(424, 52);
    void* s = sw_wide_set_target(0);
    ASSERT_NE(s, nullptr);
    std::vector<uint32_t> dump(848 * 1024);
    int w = 0, h = 0;
    EXPECT_EQ(sw_wide_dump_full(dump.data(), int(dump.size()), &w, &h, 0), 848 * 1024);
    EXPECT_EQ(w, 848);
    EXPECT_EQ(h, 1024);
    EXPECT_EQ(sw_wide_dump_full(dump.data(), int(dump.size()) - 1, &w, &h, 0), 0);
    sw_wide_configure(424, 60);
    EXPECT_EQ(sw_wide_set_target(0), s);
    sw_wide_configure(432, 56);
    EXPECT_EQ(sw_wide_dump_full(dump.data(), int(dump.size()), &w, &h, 0), 0);  // dropped
}

TEST_F(SwTest, AFifthDisplayBufferGetsNoSurface) {
    sw_wide_configure(400, 40);
    for (int k = 0; k < 4; ++k) EXPECT_NE(sw_wide_set_target(k * 320), nullptr);
    EXPECT_EQ(sw_wide_set_target(999), nullptr);
    // Drawing without a target only reaches VRAM.
    sw_draw_flat_rect(0, 0, 4, 4, 0x1F);
    EXPECT_EQ(at(0, 0), 0x1F);
}

TEST_F(SwTest, PrimitivesLandInTheWideSurfaceShiftedByTheOffset) {
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);
    sw_draw_flat_rect(-30, 0, 10, 1, 0x1F);  // left of the buffer: only the surface gets it
    std::vector<uint32_t> out(400);
    EXPECT_EQ(sw_render_wide_display(out.data(), 400 * 4, 0, 0, 1), 400);
    EXPECT_EQ(out[9], 0xFF000000u);
    EXPECT_EQ(out[10], 0xFFFF0000u);
    EXPECT_EQ(out[19], 0xFFFF0000u);
    EXPECT_EQ(out[20], 0xFF000000u);
    EXPECT_EQ(at(0, 0), 0);
}

TEST_F(SwTest, MarginClearsAndReadOutClamps) {
    sw_wide_configure(400, 0);
    sw_wide_clear_margins(0, 0, 512, 0x1F, 3);  // off = 0: nothing
    std::vector<uint32_t> out(400 * 20);
    sw_render_wide_display(out.data(), 400 * 4, 0, 0, 1);
    EXPECT_EQ(out[0], 0xFF000000u);
    sw_wide_configure(400, 40);
    sw_wide_clear_margins(0, 511, 1, 0x1F, 3);
    sw_render_wide_display(out.data(), 400 * 4, 0, 500, 20);
    EXPECT_EQ(out[0], 0xFF000000u);                // row 500
    EXPECT_EQ(out[11 * 400 + 0], 0xFFFF0000u);    // row 511
    EXPECT_EQ(out[19 * 400 + 399], 0xFFFF0000u);  // clamped to 511
    EXPECT_EQ(out[19 * 400 + 40], 0xFF000000u);   // middle untouched
    EXPECT_EQ(sw_render_wide_display(out.data(), 1600, 77, 0, 1), 0);  // no surface for that key
}

TEST_F(SwTest, FeedbackCopiesNonZeroWordsAsSemiTransparentTexels) {
    sw_wide_configure(400, 40);
    sw_wide_set_target(320);
    sw_wide_clear(320, 0, 1, 0x1F);
    sw_wide_feedback_rect(320, 320, 0, 0, 0, 4, 1, 128, 128, 128, 0, -1);  // same surface: nothing
    sw_wide_set_target(0);
    sw_wide_feedback_rect(320, 320, 0, 0, 0, 4, 1, 128, 128, 128, 0, -1);
    std::vector<uint32_t> out(400);
    sw_render_wide_display(out.data(), 1600, 0, 0, 1);
    EXPECT_EQ(out[40], 0xFFFF0000u);
    EXPECT_EQ(out[44], 0xFF000000u);
}

TEST_F(SwTest, DisplayReadOutWidensChannels) {
    at(0, 0) = 0x7FFF, at(1, 0) = 0x001F, at(2, 0) = 0x8000;
    uint32_t out[3];
    EXPECT_EQ(sw_render_display(out, 12, 0, 0, 3, 1), 3);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xFFFF0000u);
    EXPECT_EQ(out[2], 0xFF000000u);
    EXPECT_EQ(sw_render_display(out, 12, 0, 0, 0, 1), 0);
}

TEST_F(SwTest, PreciseVerticesMoveOnlyTheShadowAndWideCopies) {
    sw_renderer_set_scale(2);
    int w, h;
    const uint16_t* sh = sw_shadow_pixels(&w, &h);
    // Precise positions half a pixel to the right: the shadow edge moves by
    // one shadow pixel, VRAM keeps the integer triangle.
    sw_set_precise_triangle(1, 10 << 16 | 0x8000, 10 << 16, 30 << 16 | 0x8000, 10 << 16, 10 << 16 | 0x8000, 30 << 16);
    sw_draw_flat_triangle(10, 10, 30, 10, 10, 30, 0x1F);
    EXPECT_EQ(at(10, 15), 0x1F);
    EXPECT_EQ(at(9, 15), 0);
    EXPECT_EQ(sh[size_t(30) * w + 20], 0);  // left edge moved from 20 to 21
    EXPECT_EQ(sh[size_t(30) * w + 21], 0x1F);
    // One-shot: the next triangle is drawn without it.
    sw_draw_flat_triangle(100, 10, 120, 10, 100, 30, 0x1F);
    sw_renderer_finish();
    EXPECT_EQ(sh[size_t(30) * w + 200], 0x1F);
}

TEST_F(SwTest, WideTileDrawsSixteenTexelsIntoTheCurrentSurface) {
    for (int i = 0; i < 16; ++i) at(i, 300) = 0x7C00;  // blue texels at (0, 300)
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);
    sw_wide_emit_tile(0, -30, 5, 0, 44, 0, 0, 0x100 | 0x10, 0x808080, 0, 0, 1);
    std::vector<uint32_t> out(400);
    sw_render_wide_display(out.data(), 1600, 0, 5, 1);
    EXPECT_EQ(out[9], 0xFF000000u);
    EXPECT_EQ(out[10], 0xFF0000FFu);
    EXPECT_EQ(out[25], 0xFF0000FFu);
    EXPECT_EQ(out[26], 0xFF000000u);
}

// Primitives inside the 4:3 columns reach the wide surface as they reach
// the reference picture (VRAM at scale 1, the shadow above), moved by the
// offset; those that cross the edge are drawn into the margins as well.
TEST_F(SwTest, WideSurfaceMatchesTheReferencePictureUnderTheFourThreeColumns) {
    for (int i = 0; i < 64 * 64; ++i) at(640 + i % 64, i / 64) = uint16_t((i * 7919) & 0xFFFF);
    struct Case {
        int scale, threads;
    } cases[] = {{1, 1}, {1, 4}, {2, 1}, {2, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << k.scale << " threads " << k.threads);
        sw_renderer_set_threads(k.threads);
        sw_renderer_set_scale(k.scale);
        sw_wide_configure(400, 40);
        sw_wide_set_target(0);
        sw_set_draw_area(0, 0, 319, 239);
        sw_fill_rect(0, 0, 320, 240, rgb15(2, 4, 6));
        sw_wide_clear(0, 0, 240, rgb15(2, 4, 6));
        uint32_t seed = 7;
        auto rnd = [&](int lo, int hi) {
            seed = seed * 1103515245u + 12345u;
            return lo + int((seed >> 8) % uint32_t(hi - lo + 1));
        };
        for (int n = 0; n < 400; ++n) {
            const int x = rnd(-12, 320), y = rnd(-4, 236), s = rnd(4, 20);
            sw_set_semi_transparency(n & 1, rnd(0, 3));
            sw_set_mask_bits(n % 7 == 0, n % 5 == 0);
            sw_set_color_modulation(rnd(64, 200), rnd(64, 200), 128, n % 3 == 0);
            switch (n % 5) {
                case 0: sw_draw_flat_rect(x, y, s, s / 2 + 1, rgb15(rnd(0, 31), 9, 20)); break;
                case 1:
                    sw_draw_gouraud_triangle(x, y, rgb15(31, 0, 0), x + s, y + 3, rgb15(0, 31, 0), x + 2, y + s,
                                             rgb15(0, 0, 31));
                    break;
                case 2:
                    sw_draw_textured_triangle(x, y, 0, 0, x + s, y + 1, 40, 5, x + 1, y + s, 3, 50, 0, 0, 0x10A);
                    break;
                case 3:
                    sw_draw_shaded_textured_triangle(x, y, 1, 1, 0x8040C0, x + s, y, 60, 1, 0x40C080, x, y + s, 1, 60,
                                                     0xC08040, 0, 0, 0x10A, n & 2);
                    break;
                default: sw_draw_textured_rect(x, y, s, s, rnd(0, 40), rnd(0, 40), 0, 0, 0x10A); break;
            }
        }
        sw_renderer_finish();
        const int S = k.scale, width = S * 400;
        std::vector<uint32_t> wide(size_t(width) * S * 512), ref(size_t(S * 320) * S * 240);
        int w = 0, h = 0;
        ASSERT_EQ(sw_wide_dump_full(wide.data(), int(wide.size()), &w, &h, 0), width * S * 512);
        if (S == 1)
            sw_render_display(ref.data(), 320 * 4, 0, 0, 320, 240);
        else
            sw_render_display_hires(ref.data(), S * 320 * 4, 0, 0, 320, 240);
        int differ = 0, margin = 0;
        for (int yy = 0; yy < S * 240; ++yy) {
            for (int xx = 0; xx < S * 320; ++xx)
                differ += wide[size_t(yy) * width + S * 40 + xx] != ref[size_t(yy) * S * 320 + xx];
            for (int xx = 0; xx < S * 40; ++xx)
                margin += wide[size_t(yy) * width + xx] != wide[0] || wide[size_t(yy) * width + width - 1 - xx] != wide[0];
        }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(margin, 0);  // the primitives crossing the edges reached the margins
    }
    sw_renderer_set_threads(1);
}

// At scale 1 VRAM takes the integer vertices and the wide surface the
// precise ones, so the wide surface draws such a triangle itself.
TEST_F(SwTest, PreciseVerticesAtScaleOneAreDrawnIntoTheWideSurface) {
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);
    sw_set_precise_triangle(1, 10 << 16 | 0x8000, 10 << 16, 30 << 16 | 0x8000, 10 << 16, 10 << 16 | 0x8000, 30 << 16);
    sw_draw_flat_triangle(10, 10, 30, 10, 10, 30, 0x1F);
    std::vector<uint32_t> out(400);
    sw_render_wide_display(out.data(), 1600, 0, 15, 1);
    EXPECT_EQ(at(10, 15), 0x1F);
    EXPECT_EQ(out[40 + 10], 0xFF000000u);  // the precise edge lies at 11
    EXPECT_EQ(out[40 + 11], 0xFFFF0000u);
}
