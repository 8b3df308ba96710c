/*
 * Pins the size and field offsets of the CPU state, checks the values that set-up leaves in it,
 * and runs a multiply whose product needs both result registers.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "machine.h"

TEST(CpuState, LayoutIsTheBinaryInterface) {
    EXPECT_EQ(sizeof(CPUState), 632u);
    EXPECT_EQ(offsetof(CPUState, read_word), 528u);
    EXPECT_EQ(offsetof(CPUState, ld_pending), 627u);
    EXPECT_EQ(offsetof(CPUState, ld_pending_len), 628u);
}

TEST(CpuState, SetUpLeavesResetState) {
    Machine m;
    CPUState c;
    // Filled with 0xAB first, so a field that set-up skips cannot pass as zero.
    std::memset(&c, 0xAB, sizeof c);
    psx_cpu_state_init(&c);
    for (uint32_t r : c.r) EXPECT_EQ(r, 0u);
    EXPECT_EQ(c.pc, 0xBFC00000u);
    EXPECT_EQ(c.cop0[PSX_COP0_SR], 0x00400000u);
    EXPECT_EQ(c.ld_pending, 32);
    EXPECT_EQ(c.ld_last, 0);
    EXPECT_EQ(c.ld_absorb, 0);
    EXPECT_EQ(c.read_word, &psx_read_word);
    EXPECT_EQ(c.write_byte, &psx_write_byte);
    EXPECT_EQ(g_psx_icache_tv[0], 1u);  // all lines invalid
}

TEST(CpuState, MultProductSplitsIntoHiLo) {
    Machine m;
    // 0x10000 * 0x10000 + 2 would need an add; use 0x80000001 * 2 = 2^32 + 2.
    m.put(0x80010000u, {enc::lui(8, 0x8000), enc::ori(8, 8, 1), enc::addiu(9, 0, 2), 0x01090019u /* multu */,
                        enc::jr(0), enc::nop});
    m.cpu.pc = 0x80010000u;
    m.run();
    // 0x80000001 * 2 = 0x100000002: the bit above 32 goes to hi, the rest to lo.
    EXPECT_EQ(m.cpu.hi, 1u);
    EXPECT_EQ(m.cpu.lo, 2u);
}
