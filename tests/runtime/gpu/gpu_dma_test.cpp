// GP0 command streams delivered by DMA channel 2 from guest RAM: a block
// transfer and an ordering-table linked list.
#include <gtest/gtest.h>

#include "gpu/gpu_renderer.h"
#include "psx_gpu.h"
#include "tests/runtime/dma/device_env.h"

namespace {

constexpr uint32_t kDpcr = 0x1F8010F0;
constexpr uint32_t kMadr2 = 0x1F8010A0, kBcr2 = 0x1F8010A4, kChcr2 = 0x1F8010A8;

uint16_t px(int x, int y) { return gpu_get_vram()[y * 1024 + x]; }

class GpuDma : public ::testing::Test {
protected:
    void SetUp() override {
        device_env_reset();
        gpu_install_mmio_row();
        gr_set_backend(0);
        gpu_init();
        dma_write(kDpcr, 0x0FFFFFFF);
    }
    void TearDown() override { psx_mmio_set_device(PSX_DEV_GPU, nullptr); }
};

TEST_F(GpuDma, BlockTransferUploadsPixels) {
    // A0h set-up by the CPU, then 8 data words (4x4 pixels) by DMA sync mode 1.
    gpu_write_gp0(0xA0000000);
    gpu_write_gp0(0x00200010);  // (16, 32)
    gpu_write_gp0(0x00040004);  // 4 x 4
    for (uint32_t i = 0; i < 8; ++i) set_ram_word(0x2000 + 4 * i, (2 * i + 1) | (2 * i + 2) << 16);
    dma_write(kMadr2, 0x2000);
    dma_write(kBcr2, 0x00020004);  // 2 blocks of 4 words
    dma_write(kChcr2, 0x01000201);
    run_cycles(2000);
    EXPECT_EQ(px(16, 32), 1);
    EXPECT_EQ(px(19, 35), 16);
    EXPECT_FALSE(dma_read(kChcr2) & 0x01000000u);
}

TEST_F(GpuDma, LinkedListDrawsEveryNodeAndLatchesPacketAddresses) {
    // Node 1: drawing area and a 4x2 flat rectangle; node 2: a 1x1; then the end.
    const uint32_t n1[] = {0x05001100, 0xE3000000, 0xE4000000 | 1023 | 511 << 10, 0x600000F8, 0x00000000,
                           0x00020004};
    const uint32_t n2[] = {0x02FFFFFF, 0x680000F8, 0x000A000A};
    for (uint32_t i = 0; i < 6; ++i) set_ram_word(0x1000 + 4 * i, n1[i]);
    for (uint32_t i = 0; i < 3; ++i) set_ram_word(0x1100 + 4 * i, n2[i]);
    dma_write(kMadr2, 0x1000);
    dma_write(kChcr2, 0x01000401);
    run_cycles(10000);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(px(0, 0), 0x1F);
    EXPECT_EQ(px(3, 1), 0x1F);
    EXPECT_EQ(px(4, 0), 0);
    EXPECT_EQ(px(10, 10), 0x1F);
    // The last command latched the RAM address of its first word.
    std::vector<uint8_t> snap(288);
    gpu_snapshot_write(snap.data());
    const uint32_t src = snap[220] | snap[221] << 8 | snap[222] << 16 | uint32_t(snap[223]) << 24;
    EXPECT_EQ(src & 0x1FFFFF, 0x1104u);
}

}  // namespace
