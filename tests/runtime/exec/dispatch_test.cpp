// Host functions written in the generated shape, run through the dispatcher.
#include <gtest/gtest.h>

#include "exec/fntrace.h"
#include "exec/scheduler.h"
#include "psx_codegen.h"
#include "test_backend.h"
#include "tests/support/exec_state.h"

using namespace exec_test;

namespace {

int s_a_entries, s_a_resumes, s_b_calls, s_k_calls, s_shell_calls, s_target_calls;
int s_defer_seen;

// ROM function A at 0xBFC00100: calls B, then moves B's result to s0 and
// returns. Resume label 0xBFC00108 (after the call and its delay slot).
extern "C" void ZazeRAZI_func_1FC00100(CPUState* ctx) {
    PSX_GEN_ENTER();
    g_psx_last_fn_entry = 0x1FC00100;
    switch (psx_gen_take_resume(ctx)) {
        case 0xBFC00108: goto L_BFC00108;
        default: break;
    }
    ++s_a_entries;
    psx_icache_fetch(ctx, 0xBFC00100);
    psx_cyc_step(ctx, 1u << 31);  // jal B (links ra)
    ctx->r[31] = 0xBFC00108;
    psx_icache_fetch(ctx, 0xBFC00104);
    psx_cyc_step(ctx, 1);  // nop
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, 0xBFC00200);
    ctx->pc = 0xBFC00200;
    goto exit;
L_BFC00108:
    ++s_a_resumes;
    psx_icache_fetch(ctx, 0xBFC00108);
    psx_cyc_step(ctx, (1u << 16) | (1u << 2));
    ctx->r[16] = ctx->r[2];
    psx_icache_fetch(ctx, 0xBFC0010C);
    psx_cyc_step(ctx, 1u << 1);  // jr ra reads r31: restore it from the frame first
    ctx->r[31] = ctx->r[17];
    {
        const uint32_t ra = ctx->r[31];
        psx_cyc_batch_flush();
        psx_check_interrupts_at(ctx, ra);
        ctx->pc = ra;
    }
exit:
    psx_gen_exit();
}
extern "C" PSX_GEN_BIOS_RESUME_STUB(ZazeRAZI_func_1FC00100_cont_BFC00108, 0xBFC00108, ZazeRAZI_func_1FC00100)

// ROM function B at 0xBFC00200: v0 = 42, jr ra.
extern "C" void ZazeRAZI_func_1FC00200(CPUState* ctx) {
    PSX_GEN_ENTER();
    psx_gen_take_resume(ctx);
    ++s_b_calls;
    s_defer_seen = g_psx_cyc_bb_defer;
    psx_icache_fetch(ctx, 0xBFC00200);
    psx_cyc_step(ctx, 1u << 2);
    ctx->r[2] = 42;
    psx_icache_fetch(ctx, 0xBFC00204);
    psx_cyc_step(ctx, 1u << 31);
    {
        const uint32_t ra = ctx->r[31];
        psx_cyc_batch_flush();
        psx_check_interrupts_at(ctx, ra);
        ctx->pc = ra;
    }
    psx_gen_exit();
}

// A kernel function keyed by its RAM address.
extern "C" void ZazeRAZI_func_00000548(CPUState* ctx) {
    PSX_GEN_ENTER();
    psx_gen_take_resume(ctx);
    ++s_k_calls;
    ctx->pc = ctx->r[31];
    psx_gen_exit();
}

extern "C" void ZazeRAZI_func_1FC0A510(CPUState* ctx) {
    ++s_shell_calls;
    ctx->pc = ctx->r[31];
}

extern "C" void ZazeRAZI_func_1FC01234(CPUState* ctx) {
    ++s_target_calls;
    ctx->pc = ctx->r[31];
}

extern "C" void ZazeRAZI_func_1FC00300(CPUState* ctx) {
    const uint32_t ra = ctx->r[31];
    ctx->r[31] = 0xBFC00308;
    psx_dispatch_call(ctx, 0xBFC00400, 0xBFC00308);
    if (!g_psx_call_bail) ctx->pc = ra;
}

extern "C" void ZazeRAZI_func_1FC00400(CPUState* ctx) {
    ctx->r[31] = 0x80003000;  // returns past its caller
    ctx->pc = 0;
}

// Charges five steps into the batch (generated code defers the flush) and
// then leaves the run loop by a jump to the scheduler, as a stop does.
extern "C" void ZazeRAZI_func_1FC00500(CPUState* ctx) {
    PSX_GEN_ENTER();
    for (int i = 0; i < 5; ++i) psx_cyc_step(ctx, 0);
    psx_request_return_to_lobby();
    psx_gen_exit();
}

class Dispatch : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override {
        s_a_entries = s_a_resumes = s_b_calls = s_k_calls = s_shell_calls = s_target_calls = 0;
        set_rows({{0x1FC00100, 0, ZazeRAZI_func_1FC00100},
                  {0x1FC00108, 0, ZazeRAZI_func_1FC00100_cont_BFC00108},
                  {0x1FC00200, 0, ZazeRAZI_func_1FC00200},
                  {0x00000548, 0, ZazeRAZI_func_00000548},
                  {0x1FC0A510, 0, ZazeRAZI_func_1FC0A510},
                  {0x1FC01234, 0, ZazeRAZI_func_1FC01234},
                  {0x1FC00300, 0, ZazeRAZI_func_1FC00300},
                  {0x1FC00400, 0, ZazeRAZI_func_1FC00400},
                  {0x1FC00500, 0, ZazeRAZI_func_1FC00500}});
        boot(cpu);
    }
};

TEST_F(Dispatch, CallResumesAtLabelAndReturnsToCaller) {
    const uint32_t ret = 0x80001000;
    cpu.r[31] = ret;
    cpu.r[17] = ret;
    const uint64_t c0 = psx_get_cycle_count();
    const uint64_t hits0 = g_dispatch_static_hits;  // counted for the whole process
    psx_dispatch_call(&cpu, 0xBFC00100, ret);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(s_a_entries, 1);
    EXPECT_EQ(s_b_calls, 1);
    EXPECT_EQ(s_a_resumes, 1);
    EXPECT_EQ(cpu.r[16], 42u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    // Every host function left through its exit: nothing nested, the batch
    // flushed into the clock (six uncached ROM fetches of 4 and six steps).
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_get_cycle_count() - c0, 6u * 4 + 6u);
    EXPECT_EQ(s_defer_seen, 1);
    EXPECT_EQ(g_dispatch_static_hits - hits0, 3u);
}

TEST_F(Dispatch, CyclesChargedBeforeAnEscapeToTheSchedulerStayOnTheClock) {
    cpu.pc = 0xBFC00500;
    const uint64_t c0 = psx_get_cycle_count();
    psx_clear_return_to_lobby();
    psx_scheduler_run(&cpu);
    psx_clear_return_to_lobby();
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_get_cycle_count() - c0, 5u);
}

TEST_F(Dispatch, ResumeLabelAloneContinuesAfterTheCall) {
    cpu.r[2] = 7;
    cpu.r[17] = 0x80002000;
    cpu.r[31] = 0x80002000;
    psx_dispatch_call(&cpu, 0xBFC00108, 0x80002000);
    EXPECT_EQ(s_a_entries, 0);
    EXPECT_EQ(s_a_resumes, 1);
    EXPECT_EQ(cpu.r[16], 7u);
}

TEST_F(Dispatch, KernelAliasesFindTheKernelRowAndRecordSegmentMisses) {
    psx_segment_miss_reset();  // misses an earlier case of the process recorded
    cpu.r[31] = 0x80003000;
    psx_dispatch_call(&cpu, 0x80000548, 0x80003000);
    EXPECT_EQ(s_k_calls, 1);
    EXPECT_EQ(psx_segment_miss_total(), 1u);
    PsxSegmentMiss m;
    psx_segment_miss_get(&m, 0);
    EXPECT_EQ(m.home, 0x548u);
    EXPECT_EQ(m.kind, 1u);
    psx_dispatch_call(&cpu, 0xBFC1E51C, 0x80003000);  // the kernel's ROM copy
    EXPECT_EQ(s_k_calls, 2);
    psx_dispatch_call(&cpu, 0x00000548, 0x80003000);  // its home: no miss
    EXPECT_EQ(s_k_calls, 3);
    EXPECT_EQ(psx_segment_miss_total(), 2u);
}

TEST_F(Dispatch, KernelCodeThatNoLongerMatchesTheRomIsNotRunCompiled) {
    // Low RAM equals the ROM's kernel copy (both blank): the row runs. Once
    // the game patches the function, dirty-RAM execution gets it instead.
    cpu.r[31] = 0x80003000;
    psx_dispatch_call(&cpu, 0x80000548, 0x80003000);
    EXPECT_EQ(s_k_calls, 1);
    psx_write_word(0x80000548, 0x03E00008);  // jr ra
    psx_write_word(0x8000054C, 0x24020009);  // addiu v0, zero, 9
    psx_dispatch_call(&cpu, 0x80000548, 0x80003000);
    EXPECT_EQ(s_k_calls, 1);
    EXPECT_EQ(cpu.r[2], 9u);
}

TEST_F(Dispatch, ShellRamRunsCompiledUntilTheGameStarts) {
    poke(0x80030010, {0x03E00008, 0});  // jr ra; nop (what dirty-RAM execution finds)
    cpu.r[31] = 0x80003000;
    psx_dispatch_call(&cpu, 0x80030010, 0x80003000);
    EXPECT_EQ(s_shell_calls, 1);
    // Once the game has started, code it puts there runs in dirty-RAM execution.
    fntrace_restore_game_started(1);
    dirty_ram_mark_executable_range(0x30010, 8);
    psx_dispatch_call(&cpu, 0x80030010, 0x80003000);
    EXPECT_EQ(s_shell_calls, 1);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(Dispatch, TrampolineStubsAreEmulated) {
    const uint32_t stub[] = {0x3C08BFC0, 0x25081234, 0x01000008, 0};
    for (uint32_t at : {0xA0u, 0xB0u}) {
        poke(at, {stub[0], stub[1], stub[2], stub[3]});
        cpu.r[8] = 0;
        cpu.r[31] = 0x80003000;
        psx_dispatch_call(&cpu, at, 0x80003000);
        EXPECT_EQ(cpu.r[8], 0xBFC01234u) << at;
    }
    EXPECT_EQ(s_target_calls, 2);
    // The short form: addiu t0, zero, imm / jr t0 / nop.
    poke(0xC0, {0x24080548, 0x01000008, 0, 0});
    psx_dispatch_call(&cpu, 0xC0, 0x80003000);
    EXPECT_EQ(cpu.r[8], 0x548u);
    EXPECT_EQ(s_k_calls, 1);
}

TEST_F(Dispatch, AbnormalReturnInNestedCallUnwindsToTheMatchingFrame) {
    // F makes a nested host call of G; G leaves with no successor and an r31
    // that is not F's return point: the nested activation bails, F's frame is
    // unwound, and the outer call resolves the bail at its own return.
    cpu.r[31] = 0x80003000;
    const uint64_t first = g_psx_bail_first, resolved = g_psx_bail_resolved;
    psx_dispatch_call(&cpu, 0xBFC00300, 0x80003000);
    EXPECT_EQ(g_psx_bail_first, first + 1);
    EXPECT_EQ(g_psx_bail_resolved, resolved + 1);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(Dispatch, RecursionReachingTheReturnPointWithADeeperStackKeepsRunning) {
    // f(a0): a0 == 0 ? 0 : f(a0 - 1) + 1, with its frame on the stack; the
    // call's return point R (0x80060018) is inside f, so every inner level
    // reaches it first, each with a deeper stack.
    poke(0x80060000, {0x27BDFFF8,    // addiu sp, sp, -8
                      0xAFBF0004,    // sw ra, 4(sp)
                      0x10800007,    // beq a0, zero, base
                      0x2484FFFF,    // addiu a0, a0, -1
                      0x0C018000,    // jal f
                      0x00000000,    // nop
                      0x8FBF0004,    // R: lw ra, 4(sp)
                      0x24420001,    // addiu v0, v0, 1
                      0x03E00008,    // jr ra
                      0x27BD0008,    // addiu sp, sp, 8
                      0x00001021,    // base: addu v0, zero, zero
                      0x8FBF0004,    // lw ra, 4(sp)
                      0x03E00008,    // jr ra
                      0x27BD0008});  // addiu sp, sp, 8
    dirty_ram_mark_executable_range(0x60000, 0x40);
    cpu.r[4] = 3;
    cpu.r[29] = 0x801FF000;
    cpu.r[31] = 0x80060018;
    psx_dispatch_call(&cpu, 0x80060000, 0x80060018);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.r[29], 0x801FF000u);
    EXPECT_EQ(cpu.r[2], 3u);
}

TEST_F(Dispatch, NothingRunsWithoutAnActiveBackend) {
    psx_bios_registry_reset_for_tests();
    cpu.r[31] = 0x80003000;
    psx_dispatch_call(&cpu, 0xBFC00100, 0x80003000);
    psx_dispatch(&cpu, 0xBFC00100);
    EXPECT_EQ(s_a_entries, 0);
}

TEST_F(Dispatch, GeneratedHelpersMatchTheR3000A) {
    EXPECT_EQ(psx_gen_lwl(0x11223344, 0xAABBCCDD, 0), 0xDD223344u);
    EXPECT_EQ(psx_gen_lwl(0x11223344, 0xAABBCCDD, 3), 0xAABBCCDDu);
    EXPECT_EQ(psx_gen_lwr(0x11223344, 0xAABBCCDD, 0), 0xAABBCCDDu);
    EXPECT_EQ(psx_gen_lwr(0x11223344, 0xAABBCCDD, 1), 0x11AABBCCu);
    cpu.cop0[PSX_COP0_SR] = 0x00400001;
    psx_gen_reserved_instruction(&cpu, 0x80010040);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80010040u);
    EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 0x1F, 10u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3F, 0x4u);
    EXPECT_EQ(cpu.pc, 0xBFC00180u);
}

}  // namespace

// Without compiled game code every pc is interpreted, but a jump out of RAM
// and ROM (here to an I/O port) takes the unknown-dispatch path, as it does
// with game rows, instead of running on through the I/O space.
TEST_F(Dispatch, WithoutGameRowsAJumpOutOfRamAndRomIsAnUnknownDispatch) {
    // lui t0, 0x1F80; ori t0, t0, 0x1040; jr t0; nop
    poke(0x80050000, {0x3C081F80, 0x35081040, 0x01000008, 0});
    EXPECT_DEATH(
        {
            cpu.r[31] = 0x80003000;
            psx_dispatch_call(&cpu, 0x80050000, 0x80003000);
        },
        "FAIL-FAST unknown dispatch: addr=0x1F801040");
}
