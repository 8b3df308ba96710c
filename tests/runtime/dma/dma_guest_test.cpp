// A guest program runs every DMA channel mode with DICR interrupts.
#include <gtest/gtest.h>

#include "tests/runtime/dma/guest_runner.h"

namespace {

TEST(DmaGuest, ChannelModesWithDicrInterrupts) {
    device_env_reset();
    CPUState cpu;
    guest_load(cpu, DMA_GUEST_EXE);
    ASSERT_EQ(guest_run(cpu, 5000000), 1u);
    auto result = [](int i) { return guest_word(0x80000200 + 4 * i); };
    const uint32_t master_and_enables = 0x00FF0000u | 0x00800000u;
    // Each completion set its channel's flag (and bit 31) under the master enable.
    EXPECT_EQ(result(0), 0x80000000u | master_and_enables | (1u << 30));  // OTC
    EXPECT_EQ(result(1), 0u);                                            // ot[7] -> ot[6]
    EXPECT_EQ(result(2), 0xFFFFFFu);                                     // ot[0] ends the table
    EXPECT_EQ(result(3), 0x80000000u | master_and_enables | (1u << 26));  // GPU block
    EXPECT_EQ(result(4), 0x80000000u | master_and_enables | (1u << 26));  // GPU sync blocks
    EXPECT_EQ(result(5), 32u);                                          // MADR after 8 words
    EXPECT_EQ(result(6), 0u);                                           // held until done
    EXPECT_EQ(result(7), 0x80000000u | master_and_enables | (1u << 26));
    EXPECT_EQ(result(8), 0xFFFFFFu);
    EXPECT_GE(result(9), 16u * 48u);  // SPU: 48 cycles per word
    EXPECT_LT(result(9), 16u * 48u + 64u);
    EXPECT_EQ(result(10), 0x80000000u | master_and_enables | (1u << 28));
    EXPECT_EQ(result(11), master_and_enables);  // all flags acknowledged

    const std::vector<uint32_t> expected_gp0 = {
        0x02000000, 0x00100010, 0x00200020,                                          // immediate block
        0xE1000000, 0xE1000001, 0xE1000002, 0xE1000003, 0xE1000004, 0xE1000005,
        0xE1000006, 0xE1000007,                                                      // sync blocks
        0xAA000001, 0xAA000002, 0xBB000003,                                          // the list, from ot[7] down
    };
    EXPECT_EQ(peer_sink_log().gp0_words, expected_gp0);
    ASSERT_EQ(peer_sink_log().spu_in.size(), 16u);
    EXPECT_EQ(peer_sink_log().spu_in[15], 0x500Fu);
}

}  // namespace
