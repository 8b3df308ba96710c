/*
 * Checks fills, copies, single words and transfers against a VRAM of 1024 x 512 words, then the
 * scaled shadow and the count of dirty rows. The tests seed and inspect words directly through
 * at(), so each expectation is about stored words, not a read-out. Mask, scale and tracking
 * settings stay in force until set again, so the order of calls within a test matters.
 */
#include "sw_fixture.h"

TEST_F(SwTest, FillWrapsAtTheVramEdges) {
    sw_fill_rect(1020, 508, 8, 8, 0x8421);
    for (int y : {508, 511, 0, 3})
        for (int x : {1020, 1023, 0, 3}) EXPECT_EQ(at(x, y), 0x8421) << x << "," << y;
    // Eight columns from 1020 end at column 3 and eight rows from 508 end at row 3, so column 4,
    // column 1019 and row 4 must stay clear.
    EXPECT_EQ(at(4, 0), 0);
    EXPECT_EQ(at(1019, 508), 0);
    EXPECT_EQ(at(0, 4), 0);
}

TEST_F(SwTest, CopyRepeatsRowsWhenTheDestinationOverlapsBelow) {
    for (int x = 0; x < 4; ++x) at(x, 10) = uint16_t(x + 1), at(x, 11) = 0x55, at(x, 12) = 0x66;
    // Rows go top to bottom, each reading what the previous one wrote: row 12 takes the new row
    // 11, so 0x55 and 0x66 never spread.
    sw_copy_rect(0, 10, 0, 11, 4, 3);
    for (int y = 11; y <= 13; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(at(x, y), x + 1);
    // Within one row the source is read whole before writing.
    for (int x = 0; x < 8; ++x) at(x, 20) = uint16_t(x);
    // Copying word by word from the left would give 0, 1, 0, 1, 0, 1 instead of 0 to 5.
    sw_copy_rect(0, 20, 2, 20, 6, 1);
    for (int x = 2; x < 8; ++x) EXPECT_EQ(at(x, 20), x - 2);
}

TEST_F(SwTest, CopyHonoursMaskBits) {
    at(0, 0) = 0x8001;  // keeps its bit 15 when copied
    at(1, 0) = 0x0002;
    at(10, 5) = 0x8000;  // protected destination
    sw_set_mask_bits(0, 1);
    sw_copy_rect(0, 0, 10, 5, 2, 1);
    EXPECT_EQ(at(10, 5), 0x8000);
    EXPECT_EQ(at(11, 5), 0x0002);
    // Now bit 15 is set on every word written, so 0x0002 arrives as 0x8002.
    sw_set_mask_bits(1, 0);
    sw_copy_rect(0, 0, 20, 5, 2, 1);
    EXPECT_EQ(at(20, 5), 0x8001);
    EXPECT_EQ(at(21, 5), 0x8002);
}

TEST_F(SwTest, SingleWordsAndTransfersIgnoreMaskAndWrap) {
    sw_set_mask_bits(0, 1);
    at(7, 7) = 0x8000;
    sw_vram_write(7, 7, 0x1234);
    EXPECT_EQ(sw_vram_read(7 + 1024, 7 + 512), 0x1234);
    const uint16_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Columns wrap within their row, so words 3 and 4 land at columns 0 and 1 of row 511, and the
    // second row continues in row 0.
    sw_vram_transfer_in(1022, 511, 4, 2, src);
    EXPECT_EQ(at(1022, 511), 1);
    EXPECT_EQ(at(1, 511), 4);
    EXPECT_EQ(at(1022, 0), 5);
    EXPECT_EQ(at(1, 0), 8);
    uint16_t out[8] = {};
    sw_vram_transfer_out(1022, 511, 4, 2, out);
    EXPECT_TRUE(std::equal(out, out + 8, src));
    sw_vram_transfer_in(0, 0, 0, 5, src);  // empty: nothing
    sw_vram_transfer_in(0, 0, 2, 2, nullptr);
}

TEST_F(SwTest, ScaleSelectsAShadowAndDrawsIntoIt) {
    int w, h;
    // Scales are clamped to 1..4, and scale 1 has no shadow.
    sw_renderer_set_scale(0);
    EXPECT_EQ(sw_renderer_scale(), 1);
    EXPECT_EQ(sw_shadow_pixels(&w, &h), nullptr);
    sw_renderer_set_scale(8);
    EXPECT_EQ(sw_renderer_scale(), 4);
    sw_renderer_set_scale(3);
    const uint16_t* sh = sw_shadow_pixels(&w, &h);
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(w, 3072);
    EXPECT_EQ(h, 1536);
    sw_renderer_set_scale(2);
    sw_draw_flat_rect(4, 6, 10, 10, 0x1F);
    sh = sw_shadow_pixels(&w, &h);  // waits for the drawing threads
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // At scale 2, columns 4..13 become 8..27 and rows 6..15 become 12..31.
            const bool inside = x >= 8 && x <= 27 && y >= 12 && y <= 31;
            ASSERT_EQ(sh[size_t(y) * w + x], inside ? 0x1F : 0) << x << "," << y;
        }
    // Fills and single words reach the shadow blocks too.
    sw_vram_write(100, 100, 0x7FFF);
    // (201, 201) is the last pixel of the word's 2 x 2 block, which starts at (200, 200).
    EXPECT_EQ(sh[size_t(201) * w + 201], 0x7FFF);
}

TEST_F(SwTest, TransferInOfAllVramMarksEverythingDirty) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    std::vector<uint16_t> all(1024 * 512, 0x1111);
    sw_vram_transfer_in(0, 0, 1024, 512, all.data());
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_EQ(at(1023, 511), 0x1111);
    // Without this clear the 512 rows of the upload would still be counted.
    gpu_vram_dirty_clear();
    sw_draw_flat_rect(0, 100, 4, 2, 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
    gpu_vram_dirty_set_tracking(0);
}
