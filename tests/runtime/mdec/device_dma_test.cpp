// The SPU and MDEC behind the real DMA controller: channel 4 to and from
// sound RAM, channels 0 and 1 carrying a movie frame through the MDEC.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "psx_mdec.h"
#include "psx_spu.h"
#include "tests/runtime/dma/device_env.h"

namespace {

constexpr uint32_t kDpcr = 0x1F8010F0;
constexpr uint32_t madr(int ch) { return 0x1F801080u + 0x10u * ch; }
constexpr uint32_t bcr(int ch) { return madr(ch) + 4; }
constexpr uint32_t chcr(int ch) { return madr(ch) + 8; }

class DeviceDma : public ::testing::Test {
protected:
    void SetUp() override {
        device_env_reset();
        spu_init();
        mdec_init();
        dma_write(kDpcr, 0x0FFFFFFF);
    }
};

TEST_F(DeviceDma, Channel4FillsAndReadsBackSoundRam) {
    for (uint32_t i = 0; i < 64; ++i) set_ram_word(0x30000 + 4 * i, 0xC0DE0000u + i);
    mmio_write16(0x1F801DA6, 0x1000 / 8);
    dma_write(madr(4), 0x30000);
    dma_write(bcr(4), 0x00040010);  // 4 blocks of 16 words
    dma_write(chcr(4), 0x01000201);
    run_cycles(64 * 48 + 1);
    uint32_t w;
    spu_ram_peek(0x1000 + 63 * 4, &w, 4);
    EXPECT_EQ(w, 0xC0DE0000u + 63);
    mmio_write16(0x1F801DA6, 0x1000 / 8);
    dma_write(madr(4), 0x40000);
    dma_write(chcr(4), 0x01000200);
    run_cycles(64 * 48 + 1);
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(ram_word(0x40000 + 4 * i), 0xC0DE0000u + i);
}

TEST_F(DeviceDma, MovieFrameThroughChannelsZeroAndOne) {
    mmio_write32(0x1F801824, 0x60000000u);
    // Tables written through the data port, as a game's library does.
    mmio_write32(0x1F801820, 0x40000001u);
    for (int i = 0; i < 32; ++i) mmio_write32(0x1F801820, 0x02020202u);
    mmio_write32(0x1F801820, 0x60000000u);
    for (int i = 0; i < 32; ++i) mmio_write32(0x1F801820, 0x5A825A82u);
    // A 15-bit command of 4 macroblocks (DC-only blocks) in guest RAM.
    std::vector<uint16_t> h;
    for (int m = 0; m < 4; ++m)
        for (int b = 0; b < 6; ++b) {
            h.push_back((uint16_t)((1 << 10) | (m * 20 + b)));
            h.push_back(0xFE00);
        }
    const uint32_t words = (uint32_t)h.size() / 2;
    set_ram_word(0x50000, 0x38000000u | words);
    for (uint32_t i = 0; i < words; ++i) set_ram_word(0x50004 + 4 * i, h[i * 2] | (uint32_t)h[i * 2 + 1] << 16);
    dma_write(madr(0), 0x50000);
    dma_write(bcr(0), 0x00010000u | (words + 1));
    dma_write(chcr(0), 0x01000201);
    run_cycles(words + 2);
    EXPECT_FALSE(dma_read(chcr(0)) & 0x01000000u);
    uint32_t st = mmio_read32(0x1F801824);
    EXPECT_TRUE(st & (1u << 27));  // output ready for channel 1
    dma_write(madr(1), 0x60000);
    dma_write(bcr(1), 0x00040080);  // 4 x 128 words = 4 macroblocks of 512 bytes
    dma_write(chcr(1), 0x01000200);
    run_cycles(512 * 14 + 1);
    EXPECT_FALSE(dma_read(chcr(1)) & 0x01000000u);
    st = mmio_read32(0x1F801824);
    EXPECT_TRUE(st & 0x80000000u);  // nothing pending
    EXPECT_TRUE(st & (1u << 28));   // ready for the next input
    // Each macroblock is uniform and brighter than the one before it.
    uint16_t prev = 0;
    for (int m = 0; m < 4; ++m) {
        uint32_t first = ram_word(0x60000 + m * 512);
        for (int i = 1; i < 128; ++i) ASSERT_EQ(ram_word(0x60000 + m * 512 + 4 * i), first);
        uint16_t px = (uint16_t)first;
        EXPECT_EQ(px, (uint16_t)(first >> 16));
        EXPECT_GE(px & 31, prev & 31);
        prev = px;
    }
}

}  // namespace
