#include "sw_fixture.h"

using Cover = std::set<std::pair<int, int>>;

static Cover rows(std::initializer_list<std::tuple<int, int, int>> spans) {
    Cover c;
    for (auto [y, x0, x1] : spans)
        for (int x = x0; x <= x1; ++x) c.insert({x, y});
    return c;
}

TEST_F(SwTest, TriangleCoverageFollowsTheFillRule) {
    struct Case {
        int v[6];
        Cover expect;
    } cases[] = {
        {{0, 0, 4, 0, 0, 4}, rows({{0, 0, 3}, {1, 0, 2}, {2, 0, 1}, {3, 0, 0}})},
        {{0, 0, 4, 4, 0, 4}, rows({{1, 0, 0}, {2, 0, 1}, {3, 0, 2}})},
        {{0, 0, 8, 2, 0, 4}, rows({{1, 0, 3}, {2, 0, 7}, {3, 0, 3}})},
        {{0, 0, 5, 0, 9, 0}, {}},
    };
    for (auto& c : cases) {
        std::fill(vram.begin(), vram.end(), 0);
        sw_draw_flat_triangle(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5], 0x1F);
        EXPECT_EQ(covered(), c.expect) << c.v[2] << "," << c.v[3];
    }
}

TEST_F(SwTest, QuadHalvesShareTheirEdgeWithoutGapOrOverlap) {
    // Two triangles of a 16x16 quad with additive blending: every pixel of
    // the 16x16 area is written exactly once.
    sw_set_semi_transparency(1, 1);
    sw_draw_flat_triangle(10, 10, 26, 10, 10, 26, rgb15(1, 0, 0));
    sw_draw_flat_triangle(10, 26, 26, 10, 26, 26, rgb15(1, 0, 0));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 10 && x < 26 && y >= 10 && y < 26;
            ASSERT_EQ(at(x, y), inside ? rgb15(1, 0, 0) : 0) << x << "," << y;
        }
}

TEST_F(SwTest, GouraudInterpolatesAlongSpans) {
    // Red 0 on the left edge to 31 on the right: the span parameter rule.
    sw_draw_gouraud_triangle(0, 0, rgb15(0, 0, 0), 32, 0, rgb15(31, 0, 0), 0, 2, rgb15(0, 0, 0));
    for (int x = 0; x < 32; ++x) {
        const int expect = int(float(x) / 32.0f * 31.0f);
        EXPECT_EQ(at(x, 0) & 31, expect) << x;
        EXPECT_EQ(at(x, 0) & 0x8000, 0);
    }
}

TEST_F(SwTest, BlendModesAndModulation) {
    EXPECT_EQ(blend_pixels(rgb15(10, 31, 0), rgb15(20, 0, 0), 2), rgb15(0, 31, 0));
    EXPECT_EQ(blend_pixels(rgb15(30, 0, 0), rgb15(8, 0, 0), 3), rgb15(31, 0, 0));
    EXPECT_EQ(blend_pixels(rgb15(31, 1, 3), rgb15(0, 2, 3), 0), rgb15(15, 1, 3));
    EXPECT_EQ(blend_pixels(rgb15(20, 20, 20), rgb15(20, 5, 0), 1), rgb15(31, 25, 20));
    // Modulation 0x80 leaves the texel alone; 0xFF scales by 31/16.
    at(0, 0) = rgb15(10, 20, 5);
    sw_set_color_modulation(0x80, 0xFF, 0xFF, 0);
    sw_draw_textured_rect(100, 100, 1, 1, 0, 0, 0, 0, 0x100);
    EXPECT_EQ(at(100, 100), rgb15(10, 31, 9));
}

TEST_F(SwTest, TexelFetchAtEveryDepthWithClut) {
    // Page at x 64: 4-bit word 0x4321, 8-bit word 0xBBAA at column 2.
    at(64, 0) = 0x4321;
    at(65, 0) = 0x8765;
    at(66, 0) = 0xBBAA;
    for (int i = 0; i < 256; ++i) at(i, 100) = uint16_t(0x1000 + i);
    EXPECT_EQ(texel_fetch(1, 0, 0x001, 0, 100), 0x1002);           // 4-bit, nibble 1
    EXPECT_EQ(texel_fetch(5, 0, 0x001, 0, 100), 0x1006);           // 4-bit u=5: bits 4-7 of column +1
    EXPECT_EQ(texel_fetch(5, 0, 0x081, 0, 100), 0x10BB);           // 8-bit u=5: high byte of column +2
    EXPECT_EQ(texel_fetch(2, 0, 0x101, 0, 100), 0xBBAA);           // 15-bit
    EXPECT_EQ(texel_fetch(2, 0, 0x111, 0, 100), at(66, 256));      // page y 256
}

TEST_F(SwTest, TextureWindowRepeatsACell) {
    // Mask 3 (bits 3-4 of u), offset 2: those bits always read 10b.
    sw_set_texture_window(3 | 2 << 10);
    for (int i = 0; i < 64; ++i) at(i, 0) = uint16_t(0x100 + i);
    EXPECT_EQ(texel_fetch(3, 0, 0x100, 0, 0), 0x100 + 19);
    EXPECT_EQ(texel_fetch(11, 0, 0x100, 0, 0), 0x100 + 19);
    EXPECT_EQ(texel_fetch(27, 0, 0x100, 0, 0), 0x100 + 19);
    EXPECT_EQ(texel_fetch(35, 0, 0x100, 0, 0), 0x100 + 51);
    sw_set_texture_window(0);
}

TEST_F(SwTest, TexturedPixelsHonourTransparencyAndMaskBits) {
    at(0, 0) = 0x0000;             // transparent
    at(1, 0) = 0x8000;             // black with bit 15: drawn and blended
    at(2, 0) = rgb15(8, 8, 8);     // opaque
    sw_set_color_modulation(0x80, 0x80, 0x80, 0);
    at(200, 10) = at(201, 10) = at(202, 10) = rgb15(16, 16, 16);
    sw_set_semi_transparency(1, 0);
    sw_draw_textured_rect(200, 10, 3, 1, 0, 0, 0, 0, 0x100);
    EXPECT_EQ(at(200, 10), rgb15(16, 16, 16));
    EXPECT_EQ(at(201, 10), 0x8000 | rgb15(8, 8, 8));
    EXPECT_EQ(at(202, 10), rgb15(8, 8, 8));  // no bit 15: not blended

    // Mask check protects words with bit 15 from triangles, rectangles and lines.
    sw_set_semi_transparency(0, 0);
    sw_set_mask_bits(1, 1);
    at(300, 0) = 0x8001;
    sw_draw_flat_rect(298, 0, 4, 1, 0x7C00);
    sw_draw_line(298, 0, 301, 0, 0x7C00);
    sw_draw_flat_triangle(298, 0, 310, 0, 298, 5, 0x7C00);
    EXPECT_EQ(at(300, 0), 0x8001);
    EXPECT_EQ(at(299, 0), 0xFC00);  // mask set adds bit 15
}

TEST_F(SwTest, RectanglesClipToTheDrawingArea) {
    sw_set_draw_area(10, 10, 19, 19);
    sw_draw_flat_rect(0, 0, 64, 64, 0x1F);
    EXPECT_EQ(covered().size(), 100u);
    EXPECT_EQ(at(10, 10), 0x1F);
    EXPECT_EQ(at(20, 20), 0);
    int x1, y1, x2, y2;
    sw_set_draw_area(-5, 600, 2000, -1);
    sw_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{0, 511, 1023, 0}));
}

TEST_F(SwTest, ScaledRectangleSamplesEveryOtherTexel) {
    for (int i = 0; i < 8; ++i) at(i, 0) = uint16_t(1 + i);
    sw_draw_textured_rect_scaled(100, 100, 4, 1, 0, 0, 8, 1, 0, 0, 0x100);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(at(100 + j, 100), 1 + 2 * j);
    // A mirrored range walks backwards.
    sw_draw_textured_rect_scaled(100, 101, 4, 1, 7, 0, 3, 1, 0, 0, 0x100);
    EXPECT_EQ(at(100, 101), 8);
    EXPECT_EQ(at(103, 101), 5);
}

TEST_F(SwTest, LinesPlotBothEndsAndShade) {
    sw_draw_line(0, 0, 3, 1, 0x1F);
    EXPECT_EQ(covered(), (Cover{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    std::fill(vram.begin(), vram.end(), 0);
    sw_draw_line(5, 5, 5, 5, 0x1F);
    EXPECT_EQ(covered().size(), 1u);
    sw_draw_shaded_line(0, 10, rgb15(0, 0, 0), 4, 10, rgb15(8, 0, 0));
    for (int k = 0; k <= 4; ++k) EXPECT_EQ(at(k, 10), rgb15(2 * k, 0, 0));
}

TEST_F(SwTest, DegenerateTexturedTriangleClearsOneShotData) {
    EXPECT_EQ(sw_set_perspective_triangle(1, 1.0f, 0.0f, 1.0f), 0);
    const int before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
    sw_draw_textured_triangle(0, 0, 0, 0, 5, 5, 0, 0, 10, 10, 0, 0, 0, 0, 0x100);
    sw_set_faithful_authority(1);
    sw_set_perspective_triangle(1, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 2);  // counted even when refused
}

TEST_F(SwTest, PerspectiveWeightsChangeTheTexelsSampled) {
    for (int i = 0; i < 64; ++i) at(i, 0) = uint16_t(1 + i);
    // Affine: u runs 0..32 across 32 pixels. Perspective with far right edge
    // (small q) keeps more of the left texels.
    sw_draw_textured_triangle(100, 100, 0, 0, 132, 100, 32, 0, 100, 104, 0, 0, 0, 0, 0x100);
    const uint16_t affine = at(116, 100);
    sw_set_perspective_triangle(1, 1.0f, 0.25f, 1.0f);
    sw_draw_textured_triangle(100, 200, 0, 0, 132, 200, 32, 0, 100, 204, 0, 0, 0, 0, 0x100);
    EXPECT_EQ(affine, 1 + 16);
    EXPECT_LT(at(116, 200), affine);
}

TEST_F(SwTest, BilinearFilterBlendsNeighbours) {
    at(0, 0) = rgb15(0, 0, 0) | 0x8000;
    at(1, 0) = rgb15(30, 0, 0) | 0x8000;
    at(0, 1) = at(0, 0), at(1, 1) = at(1, 0);
    // Half-way between the two texels horizontally, on the texel row.
    const uint16_t t = texel_fetch_bilinear(1.0f, 0.5f, 0x100, 0, 0);
    EXPECT_EQ(t & 31, 15);
    EXPECT_TRUE(t & 0x8000);
    at(5, 5) = 0;
    EXPECT_EQ(texel_fetch_bilinear(5.5f, 5.5f, 0x100, 0, 0), 0);
}
