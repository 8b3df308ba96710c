// Internal scales 2 and 4: the shadow, sampled once per VRAM pixel, shows the
// same picture as VRAM for every primitive whose pixels map to whole blocks.
#include "gpu_fixture.h"
#include "tests/support/sw_shadow.h"

class ScaleTest : public GpuTest, public ::testing::WithParamInterface<int> {};

TEST_P(ScaleTest, BlockExactPrimitivesMatchScaleOne) {
    const int s = GetParam();
    gr_set_scale(s);
    ASSERT_EQ(gr_scale(), s);
    // Texture and CLUT, fills, rectangles of each kind, a copy and blending.
    std::vector<uint16_t> tex(64);
    for (int i = 0; i < 64; ++i) tex[i] = uint16_t(0x1234 * (i + 1) & 0x7FFF) | (i % 5 == 0 ? 0x8000 : 0);
    upload(512, 256, 8, 8, tex);
    gp0({0x02000000 | c24(4, 8, 12), xy(0, 0), xy(128, 64)});
    gp0({0xE1000128, 0x600000F8, xy(5, 5), xy(30, 20)});           // page (512,256), 15-bit, mode 1
    gp0({0x6600A0A0, xy(20, 10), 0, xy(24, 16)});                  // semi-transparent textured
    gp0({0x7D808080, xy(60, 30), 0x0304});                         // 16x16 raw
    gp0({0x80000000, xy(0, 0), xy(70, 40), xy(40, 20)});
    gp0({0xE6000001, 0x7800FF00, xy(100, 40)});
    std::vector<uint32_t> lo(128 * 64), hi(size_t(128 * s) * 64 * s);
    gr_render_display(lo.data(), 128 * 4, 0, 0, 128, 64);
    ASSERT_EQ(gr_render_display_hires(hi.data(), 128 * s * 4, 0, 0, 128, 64), 128 * s * 64 * s);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            for (int j = 0; j < s; ++j)
                for (int i = 0; i < s; ++i)
                    ASSERT_EQ(hi[size_t(y * s + j) * 128 * s + x * s + i], lo[size_t(y) * 128 + x])
                        << x << "," << y << " block " << i << "," << j;
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaleTest, ::testing::Values(1, 2, 4));

TEST_F(GpuTest, ScaledTrianglesKeepTheirInteriorColour) {
    // Triangle edges differ between scales; the interior does not.
    gr_set_scale(2);
    gp0({0x200000F8, xy(10, 10), xy(50, 10), xy(10, 50)});
    int w, h;
    const uint16_t* sh = sw_shadow_pixels(&w, &h);
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(sh[size_t(2 * 20) * w + 2 * 20], px(20, 20));
    EXPECT_EQ(sh[size_t(2 * 60) * w + 2 * 60], 0);
}
