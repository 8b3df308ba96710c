// Dirty-RAM execution on its own: yields, spans, sentinel, guards.
#include <gtest/gtest.h>

#include <cstring>

#include "exec/dirty_ram_exec.h"
#include "exec/precise_slice.h"
#include "psx_bus.h"
#include "psx_code_integrity.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "runner.h"
#include "test_backend.h"
#include "tests/support/exec_state.h"

using namespace exec_test;

namespace {

class DirtyRam : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override {
        set_rows({});
        boot(cpu);
        dirty_ram_exec_reset_for_tests();
    }
};

TEST_F(DirtyRam, BusyLoopYieldsAfterAMillionInstructions) {
    poke(0x80050000, {0x08014000, 0});  // j 0x80050000; nop
    dirty_ram_mark_executable_range(0x50000, 8);
    const uint64_t yields = g_dirty_ram_guard_yields;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80050000, 0), 1);
    EXPECT_EQ(g_dirty_ram_guard_yields, yields + 1);
    EXPECT_EQ(cpu.pc, 0x80050000u);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
}

TEST_F(DirtyRam, ReachingTheReturnAddressEndsTheRun) {
    poke(0x80050000, {0x24020007, 0x03E00008, 0});  // addiu v0, zero, 7; jr ra; nop
    dirty_ram_mark_executable_range(0x50000, 12);
    cpu.r[31] = 0x80050100;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80050000, 0x80050100), 1);
    EXPECT_EQ(cpu.r[2], 7u);
    EXPECT_EQ(cpu.pc, 0x80050100u);
}

TEST_F(DirtyRam, StraightCodeStopsAtTheReturnAddressAcrossPages) {
    // addiu v0, v0, 1 from 0x80050FF0 on into the next page. With every pc
    // interpreted, and with dirty pages of a backend with rows, the run
    // stops exactly at the return address, with the same count and cycles.
    struct Case {
        uint32_t ret, runs;
    } cases[] = {{0x80050FF8, 2}, {0x80051000, 4}, {0x80051008, 6}};
    for (const Case& c : cases) {
        uint64_t cycles[2] = {};
        for (int accept_all = 0; accept_all < 2; ++accept_all) {
            SCOPED_TRACE(testing::Message() << "ret " << std::hex << c.ret << " accept_all " << accept_all);
            boot(cpu);
            dirty_ram_exec_reset_for_tests();
            if (!accept_all) set_rows({{0x1FC00000, 0, nullptr}});
            for (uint32_t a = 0x80050FF0; a < 0x80051010; a += 4) poke(a, {0x24420001});
            dirty_ram_mark_executable_range(0x50FF0, 0x20);
            g_dirty_ram_accept_all = accept_all;
            cpu.r[2] = 0;
            const uint64_t insns = g_dirty_ram_insns_run;
            psx_cyc_batch_flush();
            const uint64_t cyc = psx_get_cycle_count();
            ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80050FF0, c.ret), 1);
            psx_cyc_batch_flush();
            cycles[accept_all] = psx_get_cycle_count() - cyc;
            EXPECT_EQ(cpu.pc, c.ret);
            EXPECT_EQ(cpu.r[2], c.runs);
            EXPECT_EQ(g_dirty_ram_insns_run - insns, c.runs);
        }
        EXPECT_EQ(cycles[0], cycles[1]);
        EXPECT_GT(cycles[0], 0u);
    }
    g_dirty_ram_accept_all = 0;
}

TEST_F(DirtyRam, CleanCodeOutsideTheWindowsIsRefused) {
    // A clean page below the overlay floor, outside the game text, with no
    // compiled code: not for this driver (a backend with rows is active).
    set_rows({{0x1FC00000, 0, nullptr}});
    poke(0x80050000, {0x24020007});
    g_dirty_ram_accept_all = 0;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80050000, 0), 0);
    EXPECT_EQ(dirty_ram_interp_is_active(), 0);
}

TEST_F(DirtyRam, UnsupportedFirstInstructionIsARefusal) {
    poke(0x80050000, {0xFC000000});  // opcode 0x3F
    dirty_ram_mark_executable_range(0x50000, 4);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80050000, 0), 0);
}

TEST_F(DirtyRam, SentinelOutsideAHandlerEndsWithNoSuccessor) {
    cpu.pc = 0x1234;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, PSX_EXCEPTION_SENTINEL, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(DirtyRam, SpanRunsCallOutAndBack) {
    // Span [0x80050000, 0x80050010): jal 0x80060000 / nop / addiu v0, v0, 1 /
    // nop; the callee (outside the span) sets v0 = 40 and returns.
    poke(0x80050000, {0x0C018000, 0, 0x24420001, 0});
    poke(0x80060000, {0x24020028, 0x03E00008, 0});
    dirty_ram_mark_executable_range(0x50000, 16);
    dirty_ram_mark_executable_range(0x60000, 12);
    ASSERT_EQ(dirty_ram_run_span(&cpu, 0x80050000, 0x80050010, 1000), 1);
    EXPECT_EQ(cpu.r[2], 41u);
    uint32_t lo = 1, hi = 1;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(lo | hi, 0u);
}

TEST_F(DirtyRam, SpanArgumentsAreChecked) {
    DirtySpanFailure f{};
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80050001, 0x80050010, 10), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.code, 6u);
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80050010, 0x80050000, 10), 0);
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80050000, 0x00050010, 10), 0);
    EXPECT_EQ(dirty_ram_run_span(nullptr, 0x80050000, 0x80050010, 10), 0);
}

TEST(DirtyRamWords, LooksDecodable) {
    EXPECT_EQ(dirty_ram_word_looks_decodable(0x24020001), 1);  // addiu
    EXPECT_EQ(dirty_ram_word_looks_decodable(0x03E00008), 1);  // jr ra
    EXPECT_EQ(dirty_ram_word_looks_decodable(0x00000000), 1);  // nop
    EXPECT_EQ(dirty_ram_word_looks_decodable(0xFFFFFFFF), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(0x0000000E), 0);  // SPECIAL 0x0E
    EXPECT_EQ(dirty_ram_word_looks_decodable(0x04050000), 0);  // REGIMM rt 5
    EXPECT_EQ(dirty_ram_word_looks_decodable(0x48000000), 1);  // COP2
    EXPECT_EQ(dirty_ram_word_looks_decodable(0xC4000000), 0);  // LWC1
}

TEST_F(DirtyRam, InterruptReachesAGuestHandlerAndReturns) {
    // The vector jumps to the handler at 0x80000100, which acknowledges
    // I_STAT, counts, and returns through EPC with RFE in the delay slot.
    poke(0x80000080, {0x3C1A8000, 0x275A0100, 0x03400008, 0});  // lui/addiu k0; jr k0; nop
    poke(0x80000100, {0x3C1A1F80,   // lui k0, 0x1F80
                      0xAF401070,   // sw zero, 0x1070(k0)  (acknowledge all)
                      0x3C1B8002,   // lui k1, 0x8002
                      0x8F680100,   // lw t0, 0x100(k1)
                      0x00000000,   // nop
                      0x25080001,   // addiu t0, t0, 1
                      0xAF680100,   // sw t0, 0x100(k1)
                      0x401A7000,   // mfc0 k0, EPC
                      0x00000000,   // nop
                      0x03400008,   // jr k0
                      0x42000010}); // rfe
    // Main loop: spin at 0x80050000.
    poke(0x80050000, {0x08014000, 0});
    dirty_ram_mark_executable_range(0x0, 0x100);
    dirty_ram_mark_executable_range(0x50000, 8);
    i_mask = 1;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.pc = 0x80050000;
    psx_runner::Options opt;
    opt.vblanks = 3;
    const psx_runner::Result r = psx_runner::run(cpu, opt);
    EXPECT_EQ(r.reason, psx_runner::StopReason::VBlanks);
    EXPECT_GE(psx_read_word(0x80020100), 2u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3F, 0x1u);
}

TEST_F(DirtyRam, PreciseSliceOffRunsNothing) {
    g_psx_precise_slice = 0;
    EXPECT_EQ(psx_slice_block_impl(&cpu, 0x80050000, 3, 0), 0);
}

TEST_F(DirtyRam, PreciseSliceRunsTheBlockInTheInterpreter) {
    poke(0x80050000, {0x24020005, 0x24420001, 0x03E00008, 0});  // v0 = 5; v0 += 1; jr ra
    cpu.r[31] = 0x80050100;
    g_psx_precise_slice = 1;
    EXPECT_EQ(psx_slice_block_impl(&cpu, 0x80050000, 4, 0), 0);  // nothing due
    EXPECT_EQ(psx_slice_block_impl(&cpu, 0x80050000, 4, 1), 1);  // forced
    EXPECT_EQ(cpu.r[2], 6u);
    EXPECT_EQ(cpu.pc, 0x80050100u);
    EXPECT_EQ(g_slice_exit_reason, 1u);
    EXPECT_EQ(g_precise_mode, 0);
    g_psx_precise_slice = 0;
}

}  // namespace

// With every pc interpreted (no game rows), a pc outside RAM and ROM is still
// refused, as with rows: I/O ports and unmapped space hold no code, and the
// dispatcher's unknown-dispatch path takes it. A run that jumps there hands
// the pc back instead of running through it.
TEST_F(DirtyRam, AcceptAllRefusesPcsOutsideRamAndRom) {
    g_dirty_ram_accept_all = 1;
    for (uint32_t pc : {0x1F801040u, 0xBF801800u, 0x1F900000u, 0x1F800000u, 0xFFFE0130u, 0x00800000u}) {
        SCOPED_TRACE(testing::Message() << std::hex << pc);
        EXPECT_EQ(dirty_ram_dispatch(&cpu, pc, 0), 0);
        EXPECT_EQ(dirty_ram_interp_is_active(), 0);
    }
    // lui t0, 0x1F80; ori t0, t0, 0x1040; jr t0; nop
    poke(0x80050000, {0x3C081F80, 0x35081040, 0x01000008, 0});
    const uint64_t insns = g_dirty_ram_insns_run;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80050000, 0), 1);
    EXPECT_EQ(cpu.pc, 0x1F801040u);
    EXPECT_EQ(g_dirty_ram_insns_run - insns, 4u);
    // RAM and ROM still run.
    poke(0x80060000, {0x24020007, 0x03E00008, 0});
    cpu.r[31] = 0x80060100;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80060000, 0x80060100), 1);
    EXPECT_EQ(cpu.r[2], 7u);
    g_dirty_ram_accept_all = 0;
}
