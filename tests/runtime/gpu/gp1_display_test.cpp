// GP1, GPUSTAT and the description of the displayed picture.
#include <cstdlib>
#include <vector>

#include "gpu_fixture.h"

TEST_F(GpuTest, GpustatFollowsACommandSequence) {
    // After reset: display off, ready bits set.
    uint32_t s = gpu_read_gpustat();
    EXPECT_EQ(s & (1u << 23), 1u << 23);
    EXPECT_EQ(s & (5u << 26), 5u << 26);
    gp0({0xE100063F});  // page 15, y 256, mode 1, 8-bit ... dither and draw-to-display
    s = gpu_read_gpustat();
    EXPECT_EQ(s & 0x7FF, 0x63Fu);
    gpu_write_gp1(0x03000000);                    // display on
    gpu_write_gp1(0x04000002);                    // DMA CPU->GPU
    gpu_write_gp1(0x08000000 | 1 | 1 << 3 | 1 << 4 | 1 << 5 | 1 << 2);  // 320, PAL, 24-bit, interlace, 480 lines
    s = gpu_read_gpustat();
    EXPECT_EQ(s & (1u << 23), 0u);
    EXPECT_EQ(s >> 29 & 3, 2u);
    EXPECT_EQ(s & (1u << 25), 1u << 25);
    EXPECT_EQ(s >> 17 & 3, 1u);
    EXPECT_EQ(s & (1u << 19), 1u << 19);
    EXPECT_EQ(s & (1u << 20), 1u << 20);
    EXPECT_EQ(s & (1u << 21), 1u << 21);
    EXPECT_EQ(s & (1u << 22), 1u << 22);
    const uint32_t lcf = s >> 31;
    gpu_vblank_tick();
    s = gpu_read_gpustat();
    EXPECT_EQ(s >> 31, lcf ^ 1);
    EXPECT_EQ(s >> 13 & 1, lcf);  // interlace field is the inverse of the new line flag
    gr_set_texture_filter(1);
    gpu_write_gp1(0x00000000);    // reset keeps VRAM, clears the rest
    EXPECT_EQ(gpu_read_gpustat() & 0x7FFF, 0u);
    // ... but not the player's texture filter, which is no console state.
    EXPECT_EQ(gr_texture_filter(), 1);
    gr_set_texture_filter(0);
}

struct DisplayCase {
    uint32_t gp1_08, gp1_06, gp1_07;
    GpuDisplayInfo expect;
};

TEST_F(GpuTest, DisplayInfoForTheModes) {
    const DisplayCase cases[] = {
        // NTSC 320x240.
        {0x08000001, 0x06C60260, 0x07040010, {0, 0, 320, 240, 240, 0, 0, 0, 0, 1}},
        // Equal horizontal ends fall back to the mode's width; 368 mode.
        {0x08000040, 0x06260260, 0x07040010, {0, 0, 368, 240, 240, 0, 0, 0, 0, 1}},
        // Range cut at line 256.
        {0x08000001, 0x06C60260, 0x07044030, {0, 0, 320, 208, 208, 0, 0, 16, 0, 1}},
        // PAL 640x480 interlaced.
        {0x0800002F, 0x06C60260, 0x0704A823, {0, 0, 640, 512, 512, 0, 0, 6, 0, 1}},
        // 24-bit NTSC 320 wide, starting above the first visible line.
        {0x08000011, 0x06C60260, 0x07040008, {0, 0, 320, 240, 240, 0, 8, 0, 1, 1}},
        // Inverted vertical range: 240 lines.
        {0x08000000, 0x06C60260, 0x07000010, {0, 0, 256, 240, 240, 0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        gpu_write_gp1(c.gp1_08);
        gpu_write_gp1(c.gp1_06);
        gpu_write_gp1(c.gp1_07);
        GpuDisplayInfo d;
        const int fh = gpu_get_display_info(&d);
        const int32_t* a = &d.vram_x;
        const int32_t* e = &c.expect.vram_x;
        for (int i = 0; i < 10; ++i) EXPECT_EQ(a[i], e[i]) << std::hex << c.gp1_08 << " " << c.gp1_07 << " field " << i;
        EXPECT_EQ(fh, d.frame_height);
    }
    gpu_write_gp1(0x050007F0);  // display origin
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    EXPECT_EQ(d.vram_x, 0x3F0);
    EXPECT_EQ(d.vram_y, 1);
}

TEST_F(GpuTest, TwentyFourBitReadOutAndTheRightEdge) {
    gpu_write_gp1(0x08000011);
    gpu_write_gp1(0x06C60260);
    gpu_write_gp1(0x07040010);
    upload(0, 0, 3, 1, {0x2211, 0x4433, 0x6655});  // bytes 11 22 33 44 55 66
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    uint8_t r, g, b;
    gpu_display_pixel_rgb(&d, 1, 0, &r, &g, &b);
    EXPECT_EQ((int(r) << 16 | g << 8 | b), 0x445566);
    uint32_t row[4];
    gpu_depth24_present_row(&d, 0, row, 4);
    EXPECT_EQ(row[0], 0xFF112233u);
    d.vram_x = 1023;  // byte offset 2046: nothing from VRAM
    gpu_depth24_present_row(&d, 0, row, 4);
    EXPECT_EQ(row[0], 0xFF000000u);
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    EXPECT_EQ(r | g | b, 0);
}

TEST_F(GpuTest, FifteenBitPixelReaderWidensByEightUnlessAScreenIsChosen) {
    gpu_write_gp1(0x08000001);
    upload(0, 0, 1, 1, {0x7FFF});
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFFF8F8F8u);
    EXPECT_EQ(gpu_set_screen_kind(7), 0);
    EXPECT_EQ(gpu_set_screen_kind(3), 3);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFFF9F9F9u);
    gpu_set_screen_kind(0);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFFF8F8F8u);
}

// The row read-out the present uses gives what the pixel reader gives, for
// a display inside VRAM and one that wraps at the right edge, with and
// without a screen look.
TEST_F(GpuTest, RowReadOutMatchesThePixelReader) {
    gpu_write_gp1(0x08000001);
    std::vector<uint16_t> pixels(size_t(1024) * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t(i * 2654435761u >> 7);
    upload(0, 100, 1024, 4, pixels);
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    d.vram_y = 100;
    for (int kind : {0, 3})
        for (int x : {0, 17, 1000}) {
            gpu_set_screen_kind(kind);
            d.vram_x = x;
            constexpr int kWidth = 61;  // whole groups of eight and a tail
            std::vector<uint32_t> rows(size_t(kWidth) * 4);
            gpu_display_rows_argb(&d, rows.data(), kWidth, 4);
            for (int y = 0; y < 4; ++y)
                for (int k = 0; k < kWidth; ++k)
                    ASSERT_EQ(rows[size_t(y) * kWidth + size_t(k)], gpu_display_pixel_argb(&d, k, y))
                        << "screen " << kind << " display x " << x << " pixel " << k << "," << y;
        }
    gpu_set_screen_kind(0);
}

TEST_F(GpuTest, TwentyFourBitHoldStartsOnAHeightChange) {
    gpu_write_gp1(0x08000011);
    gpu_write_gp1(0x07040010);
    gpu_write_gp1(0x07030010);
    int skips = 0;
    for (int i = 0; i < 4; ++i) {
        gpu_vblank_tick();
        skips += gpu_depth24_present_hold_tick();
        EXPECT_EQ(gpu_depth24_present_hold_tick(), i < 3 ? 1 : 0) << i;
    }
    EXPECT_EQ(skips, 3);
    // Uploads of 256 pixels or wider grow the span that may be shown.
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 0);
    gp0({0xA0000000, xy(0, 0), xy(480, 1)});
    for (int i = 0; i < 240; ++i) gp0({0});
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 400), 320);
    gpu_depth24_upload_span_reset();
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 400), 0);
}

TEST_F(GpuTest, PollHackRaisesVblankAfterAThousandReads) {
    setenv("PSX_POLLHACK_VBLANK", "1", 1);
    const uint32_t before = gpu_read_gpustat() >> 31;
    for (int i = 0; i < 998; ++i) gpu_read_gpustat();
    EXPECT_EQ(gpu_read_gpustat() >> 31, before ^ 1);
    unsetenv("PSX_POLLHACK_VBLANK");
}

// Every 15-bit colour reads out alike through each read-out of both
// renderers' pictures (the present's rows, the pixel reader, the software
// renderer's VRAM and scale-2 read-outs) and in the screen model's table the
// OpenGL renderer is given, last entry (white) included: each channel times
// 8 without a model, the model's entry with one.
TEST_F(GpuTest, EveryColourReadsOutAlikeEverywhereAndInTheTableSharedWithOpenGL) {
    gpu_write_gp1(0x08000001);
    std::vector<uint16_t> all(32768);
    for (uint32_t c = 0; c < 32768; ++c) all[c] = uint16_t(c | (c & 1) << 15);  // bit 15 shows nothing
    upload(0, 0, 1024, 32, all);
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    d.vram_x = 0, d.vram_y = 0;
    std::vector<uint8_t> table(3 * 32768);
    for (int kind : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "screen " << kind);
        gpu_set_screen_kind(kind);
        std::fill(table.begin(), table.end(), uint8_t(0xA5));
        const bool model = gpu_screen_lut_rgb(table.data()) != 0;
        EXPECT_EQ(model, kind != 0);
        auto expected = [&](uint32_t c) {
            if (!model) return 0xFF000000u | (c & 31) << 19 | (c >> 5 & 31) << 11 | (c >> 10 & 31) << 3;
            return 0xFF000000u | uint32_t(table[3 * c]) << 16 | uint32_t(table[3 * c + 1]) << 8 | table[3 * c + 2];
        };
        std::vector<uint32_t> rows(size_t(1024) * 32), sw(size_t(1024) * 32);
        gpu_display_rows_argb(&d, rows.data(), 1024, 32);
        ASSERT_EQ(gr_render_display(sw.data(), 1024 * 4, 0, 0, 1024, 32), 1024 * 32);
        int bad_rows = 0, bad_pixel = 0, bad_sw = 0;
        for (uint32_t c = 0; c < 32768; ++c) {
            bad_rows += rows[c] != expected(c);
            bad_sw += sw[c] != expected(c);
            if (c % 97 == 0 || c == 32767) bad_pixel += gpu_display_pixel_argb(&d, int(c % 1024), int(c / 1024)) != expected(c);
        }
        EXPECT_EQ(bad_rows, 0);
        EXPECT_EQ(bad_pixel, 0);
        EXPECT_EQ(bad_sw, 0);
    }
    // The scale-2 picture of the software renderer, read out from its copy.
    gpu_set_screen_kind(0);
    gr_set_scale(2);
    upload(0, 0, 1024, 32, all);
    std::vector<uint32_t> hires(size_t(2048) * 64);
    ASSERT_EQ(gr_render_display_hires(hires.data(), 2048 * 4, 0, 0, 1024, 32), 2048 * 64);
    int bad = 0;
    for (uint32_t c = 0; c < 32768; ++c) {
        const uint32_t want = 0xFF000000u | (c & 31) << 19 | (c >> 5 & 31) << 11 | (c >> 10 & 31) << 3;
        const size_t at = size_t(2 * (c / 1024)) * 2048 + 2 * (c % 1024);
        bad += hires[at] != want || hires[at + 1] != want || hires[at + 2048] != want;
    }
    EXPECT_EQ(bad, 0);
}
