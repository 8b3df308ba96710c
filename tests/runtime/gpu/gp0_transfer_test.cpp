// Fills, VRAM copies and the two CPU transfers.
#include "gpu_fixture.h"

TEST_F(GpuTest, FillAlignsWrapsAndIgnoresTheDrawingArea) {
    gp0({0xE3000000 | 500, 0xE4000000 | 501 | 1 << 10});  // tiny drawing area elsewhere
    gp0({0x020000F8, xy(1013, 509), xy(1, 4)});             // x 1013 -> 1008, width 1 -> 16
    const uint16_t red = rgb15(31, 0, 0);
    for (int y : {509, 511, 0})
        for (int x : {1008, 1023}) EXPECT_EQ(px(x, y), red) << x << "," << y;
    EXPECT_EQ(px(1007, 509), 0);
    EXPECT_EQ(px(0, 509), 0);  // 1008 + 16 ends exactly at the edge
    EXPECT_EQ(px(1008, 1), 0);
    // A fill crossing the right edge wraps to column 0.
    gp0({0x020000F8, xy(1008, 100), xy(32, 1)});
    EXPECT_EQ(px(0, 100), red);
    EXPECT_EQ(px(15, 100), red);
    EXPECT_EQ(px(16, 100), 0);
}

TEST_F(GpuTest, CopyHandlesOverlapAndDefaultSizes) {
    const uint32_t copies = gpu_get_opcode_count(0x80);  // counted for the whole process
    upload(0, 10, 4, 1, {1, 2, 3, 4});
    gp0({0x80000000, xy(0, 10), xy(0, 11), xy(4, 3)});  // each row copies the one just written
    for (int y = 11; y <= 13; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(px(x, y), x + 1);
    upload(100, 20, 8, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    gp0({0x80000000, xy(100, 20), xy(102, 20), xy(6, 1)});  // overlapping within the row
    for (int x = 0; x < 6; ++x) EXPECT_EQ(px(102 + x, 20), x + 1);
    EXPECT_EQ(gpu_get_opcode_count(0x80) - copies, 2u);
}

TEST_F(GpuTest, CpuToVramPacksTwoPixelsPerWordAndDropsTheSpare) {
    gp0({0xA0000000, xy(10, 10), xy(3, 1), 0x00020001, 0x00040003});
    EXPECT_EQ(px(10, 10), 1);
    EXPECT_EQ(px(12, 10), 3);
    EXPECT_EQ(px(13, 10), 0);
    // The next word is a command again.
    gp0({0x680000F8, xy(50, 50)});
    EXPECT_EQ(px(50, 50), 0x1F);
    // Wrapping at the right and bottom edges, words fed as DMA would.
    gp0_dma({0xA0000000, xy(1023, 511), xy(2, 2), 0x00020001, 0x00040003});
    EXPECT_EQ(px(1023, 511), 1);
    EXPECT_EQ(px(0, 511), 2);
    EXPECT_EQ(px(1023, 0), 3);
    EXPECT_EQ(px(0, 0), 4);
}

TEST_F(GpuTest, CpuToVramHonoursMaskBits) {
    gp0({0xE6000001});
    upload(0, 0, 2, 1, {5, 6});
    EXPECT_EQ(px(0, 0), 0x8005);
    gp0({0xE6000002});
    upload(0, 0, 2, 1, {7, 8});
    EXPECT_EQ(px(0, 0), 0x8005);
    EXPECT_EQ(px(1, 0), 0x8006);
}

TEST_F(GpuTest, Gp1ResetCommandBufferCancelsATransfer) {
    gp0({0xA0000000, xy(0, 0), xy(16, 16), 0x00010001});
    gpu_write_gp1(0x01000000);
    gp0({0x680000F8, xy(30, 30)});
    EXPECT_EQ(px(30, 30), 0x1F);
    EXPECT_EQ(px(0, 0), 1);
}

TEST_F(GpuTest, VramToCpuThroughGpuread) {
    upload(1022, 5, 3, 1, {0x1111, 0x2222, 0x3333});
    gp0({0xC0000000, xy(1022, 5), xy(3, 1)});
    EXPECT_TRUE(gpu_read_gpustat() & (1u << 27));
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);  // the read ended with the first halfword
    EXPECT_FALSE(gpu_read_gpustat() & (1u << 27));
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);  // past the end: the last word again
}

TEST_F(GpuTest, TransferHistoriesKeepTheFirstUploadsAndTheLastReads) {
    for (int i = 0; i < 129; ++i) gp0({0xA0000000, xy(i, 0), xy(2, 1), uint32_t(0x10000 | i)});
    EXPECT_EQ(gpu_get_a0_count(), 128);
    int x, y, w, h;
    uint32_t w0, w1, count;
    ASSERT_EQ(gpu_get_a0_history(5, &x, &y, &w, &h, &w0, &w1, &count), 1);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(w0, 0x10005u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(gpu_get_a0_history(128, &x, &y, &w, &h, &w0, &w1, &count), 0);
    for (int i = 0; i < 300; ++i) {
        gp0({0xC0000000, xy(i, 0), xy(2, 1)});
        gpu_read_gpuread();
    }
    EXPECT_EQ(gpu_get_c0_total(), 300u);
    EXPECT_EQ(gpu_get_c0_count(), 256);
    uint32_t func, sp, s1;
    ASSERT_EQ(gpu_get_c0_history(0, &x, &y, &w, &h, &func, &sp, &s1, &w0, &w1, &count), 1);
    EXPECT_EQ(x, 44);  // the 45th read is the oldest kept
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(gpu_get_c0_history(256, &x, &y, &w, &h, &func, &sp, &s1, &w0, &w1, &count), 0);
}

TEST_F(GpuTest, AMachineStartForgetsThePreviousBootsTransfers) {
    gp0({0xA0000000, xy(7, 0), xy(2, 1), 0x1234});
    gp0({0xC0000000, xy(7, 0), xy(2, 1)});
    gpu_read_gpuread();
    gpu_init();
    EXPECT_EQ(gpu_get_a0_count(), 0);
    EXPECT_EQ(gpu_get_c0_total(), 0u);
    gp0({0xA0000000, xy(9, 0), xy(2, 1), 0x5678});  // recorded again from the first slot
    int x, y, w, h;
    uint32_t w0, w1, count;
    ASSERT_EQ(gpu_get_a0_history(0, &x, &y, &w, &h, &w0, &w1, &count), 1);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(w0, 0x5678u);
}
