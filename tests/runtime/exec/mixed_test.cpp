// Guest programs whose functions run partly as host functions in the
// generated game shape and partly in the interpreter.
#include <gtest/gtest.h>

#include <cstring>

#include "psx_codegen.h"
#include "runner.h"
#include "test_backend.h"

namespace {

// Bumped by the host functions and never reset, so the exact counts expected below build up over
// the whole process.
int s_sumdown_runs, s_twice_entries, s_twice_resumes, s_one_runs;

inline void I(CPUState* ctx, uint32_t pc) { psx_icache_fetch(ctx, pc); }
// Register bit mask. Omitted arguments default to 0 and set bit 0, so M(4, 4) is 0x11 and M(2, 4,
// 2) is 0x14.
constexpr uint32_t M(uint32_t a, uint32_t b = 0, uint32_t c = 0) { return (1u << a) | (1u << b) | (1u << c); }

// sumdown: v0 = a0 + ... + 1; counts its calls at 12(s1).
extern "C" void func_80010100(CPUState* ctx) {
    uint32_t* r = ctx->r;
    uint32_t target;
    PSX_GEN_ENTER();
    // The resume value is dropped because this function has just one entry point, its top.
    psx_gen_take_resume(ctx);
    g_psx_last_fn_entry = 0x80010100;
    // Leaving here skips the counter below, so s_sumdown_runs counts only runs that execute the
    // body. The 5 matches the instructions from 0x80010100 through the delay slot at 0x80010110.
    if (psx_gen_block_head(ctx, 0x80010100, 5)) goto exit;
    ++s_sumdown_runs;
    I(ctx, 0x80010100); psx_cyc_step(ctx, M(0, 0, 2)); r[2] = 0;
// The test comes after the add, so a0 must be nonzero on entry: 3 gives 3 + 2 + 1 = 6, while 0
// would wrap to 0xFFFFFFFF and keep looping.
L_80010104:
    I(ctx, 0x80010104); psx_cyc_step(ctx, M(2, 4, 2)); r[2] += r[4];
    I(ctx, 0x80010108); psx_cyc_step(ctx, M(4, 4)); r[4] -= 1;
    {
        I(ctx, 0x8001010C); psx_cyc_step(ctx, M(4, 0));
        const bool taken = r[4] != 0;
        I(ctx, 0x80010110); psx_cyc_step(ctx, M(0));
        // Batched cycles are flushed before the check, which is given the pc where the guest goes
        // on: the loop head or the fall-through.
        psx_cyc_batch_flush();
        psx_check_interrupts_at(ctx, taken ? 0x80010104 : 0x80010114);
        if (taken) goto L_80010104;
    }
    I(ctx, 0x80010114); r[8] = psx_cyc_load_word(ctx, r[17] + 12, 8, 1u << 17);
    I(ctx, 0x80010118); psx_cyc_step(ctx, M(8, 8)); r[8] += 1;
    // The jump target is read before the delay slot runs; the store at 0x80010120 still happens
    // before control leaves.
    I(ctx, 0x8001011C); psx_cyc_step(ctx, M(31, 0)); target = r[31];
    I(ctx, 0x80010120); psx_cyc_step(ctx, M(17, 8));
    g_debug_last_store_pc = 0x80010120;
    ctx->write_word(r[17] + 12, r[8]);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, target);
    ctx->pc = target;
exit:
    psx_gen_exit();
}

// twice: 2 * sumdown(a0) through a stack frame; resume label after the call.
extern "C" void func_80010200(CPUState* ctx) {
    uint32_t* r = ctx->r;
    uint32_t target;
    PSX_GEN_ENTER();
    // A resume at 0x80010210 continues after the call; any other value starts from the top and
    // builds a new stack frame.
    switch (psx_gen_take_resume(ctx)) {
        case 0x80010210: goto L_80010210;
        default: break;
    }
    g_psx_last_fn_entry = 0x80010200;
    if (psx_gen_block_head(ctx, 0x80010200, 4)) goto exit;
    ++s_twice_entries;
    I(ctx, 0x80010200); psx_cyc_step(ctx, M(29, 29)); r[29] -= 8;
    I(ctx, 0x80010204); psx_cyc_step(ctx, M(29, 31));
    g_debug_last_store_pc = 0x80010204;
    ctx->write_word(r[29] + 4, r[31]);
    I(ctx, 0x80010208); psx_cyc_step(ctx, M(31)); r[31] = 0x80010210;
    I(ctx, 0x8001020C); psx_cyc_step(ctx, M(0));
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, 0x80010100);
    // The guest call is not a nested host call. The function sets pc and leaves; sumdown then
    // returns through r31 = 0x80010210, which has its own dispatch row leading back here.
    ctx->pc = 0x80010100;
    goto exit;
L_80010210:
    if (psx_gen_block_head(ctx, 0x80010210, 5)) goto exit;
    ++s_twice_resumes;
    I(ctx, 0x80010210); psx_cyc_step(ctx, M(2, 2, 2)); r[2] += r[2];
    // Host locals do not survive the exit at the call, so the return address comes back from the
    // guest stack, where the first part stored it.
    I(ctx, 0x80010214); r[31] = psx_cyc_load_word(ctx, r[29] + 4, 31, 1u << 29);
    I(ctx, 0x80010218); psx_cyc_step(ctx, M(29, 29)); r[29] += 8;
    I(ctx, 0x8001021C); psx_cyc_step(ctx, M(31, 0)); target = r[31];
    I(ctx, 0x80010220); psx_cyc_step(ctx, M(0));
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, target);
    ctx->pc = target;
exit:
    psx_gen_exit();
}

// one: v0 = 1 (the guest rewrites its first word later).
extern "C" void func_80010100_one(CPUState* ctx) {
    PSX_GEN_ENTER();
    psx_gen_take_resume(ctx);
    ++s_one_runs;
    I(ctx, 0x80010100); psx_cyc_step(ctx, M(0, 2)); ctx->r[2] = 1;
    I(ctx, 0x80010104); psx_cyc_step(ctx, M(31, 0));
    const uint32_t target = ctx->r[31];
    I(ctx, 0x80010108); psx_cyc_step(ctx, M(0));
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, target);
    ctx->pc = target;
    psx_gen_exit();
}

// One entry per guest word: 0xC0 entries cover the 0x300 bytes from 0x10000.
uint16_t s_index[0xC0];

PsxGameTables make_tables(const PsxGameDispatchRow* rows, uint32_t n, const PsxGameCodeRange* ranges) {
    std::memset(s_index, 0, sizeof s_index);
    // Entries hold the row number plus one, leaving 0 for "no row". Row 2 at 0x80010210 gives
    // (0x10210 - 0x10000) / 4 = 0x84, so s_index[0x84] = 3. Each guest_pc must lie within the
    // 0x300 bytes. The index is shared, so making new tables replaces the previous contents.
    for (uint32_t i = 0; i < n; ++i) s_index[((rows[i].guest_pc & 0x1FFFFFFF) - 0x10000) / 4] = uint16_t(i + 1);
    return PsxGameTables{rows, n, ranges, s_index, 0xC0, 0x10000, 0x300, 0x1FFFF000, 0x10000, 0x1000};
}

// Holds copies of the guest memory, so one run's outcome can still be compared after the next run
// has booted.
struct Outcome {
    CPUState cpu;
    std::vector<uint8_t> results;
    std::vector<uint8_t> stack;
    uint64_t cycles;
    psx_runner::Result r;
};

// Null tables give the pure interpreter run. Load failures use EXPECT because a fatal gtest
// assertion cannot be used in a function that returns a value.
Outcome run(const char* exe, uint32_t stop_pc, const PsxGameTables* tables) {
    Outcome o{};
    exec_test::set_rows({});
    exec_test::boot(o.cpu);
    psx_game_tables_install(tables);
    std::string err;
    EXPECT_TRUE(psx_runner::load_exe(o.cpu, exe, err)) << err;
    psx_runner::Options opt;
    opt.stop_pc = stop_pc;
    opt.max_cycles = 5000000;
    o.r = psx_runner::run(o.cpu, opt);
    o.cycles = psx_get_cycle_count();
    const uint8_t* ram = memory_get_ram_ptr();
    o.results.assign(ram + 0x20000, ram + 0x20020);
    o.stack.assign(ram + 0x1FFF00, ram + 0x200000);
    // The tables are taken out again so that a later test does not dispatch to these host
    // functions.
    psx_game_tables_install(nullptr);
    return o;
}

// Reads in host byte order; the caller must keep o + 4 within the vector.
uint32_t word(const std::vector<uint8_t>& b, size_t o) {
    uint32_t w;
    std::memcpy(&w, b.data() + o, 4);
    return w;
}

TEST(MixedExecution, NativeFunctionsMatchTheInterpreter) {
    const Outcome interp = run(GUEST_MIXED_EXE, 0x80010040, nullptr);
    ASSERT_EQ(interp.r.reason, psx_runner::StopReason::Pc);
    // 55 is 10 + ... + 1, 28 is 7 + ... + 1, and 812 is twice 406, the sum 28 + ... + 1.
    EXPECT_EQ(word(interp.results, 0), 55u);
    EXPECT_EQ(word(interp.results, 4), 28u);
    EXPECT_EQ(word(interp.results, 8), 812u);
    EXPECT_EQ(word(interp.results, 12), 3u);
    EXPECT_EQ(word(interp.results, 16), 812u * 812u);
    // Proves that the reference run used no host function, otherwise the comparison below would
    // mean little.
    EXPECT_EQ(s_sumdown_runs, 0);

    // The third row enters the same function as the second, but at its resume label; without it
    // the return from sumdown would have no native row.
    static const PsxGameDispatchRow rows[] = {{0x80010100, 0, 0, 1, func_80010100},
                                              {0x80010200, 0, 1, 1, func_80010200},
                                              {0x80010210, 0x80010210, 1, 1, func_80010200}};
    // 0x24 bytes are nine instructions, 0x80010100 through 0x80010120. No count is passed for
    // ranges, so the zero pair closes the list.
    static const PsxGameCodeRange ranges[] = {{0x80010100, 0x24}, {0x80010200, 0x24}, {0, 0}};
    static PsxGameTables t = make_tables(rows, 3, ranges);
    const Outcome mixed = run(GUEST_MIXED_EXE, 0x80010040, &t);
    ASSERT_EQ(mixed.r.reason, psx_runner::StopReason::Pc);
    // Three runs for one entry and one resume of twice: one sumdown call comes from twice, the
    // other two from elsewhere in the guest.
    EXPECT_EQ(s_sumdown_runs, 3);
    EXPECT_EQ(s_twice_entries, 1);
    EXPECT_EQ(s_twice_resumes, 1);

    EXPECT_EQ(0, std::memcmp(interp.cpu.r, mixed.cpu.r, sizeof interp.cpu.r));
    EXPECT_EQ(interp.cpu.hi, mixed.cpu.hi);
    EXPECT_EQ(interp.cpu.lo, mixed.cpu.lo);
    EXPECT_EQ(interp.results, mixed.results);
    EXPECT_EQ(interp.stack, mixed.stack);
    // Equal totals require the host functions to charge every fetch, step and load just as the
    // interpreter does.
    EXPECT_EQ(interp.cycles, mixed.cycles);
}

TEST(MixedExecution, RewrittenCodeFallsBackToTheInterpreter) {
    static const PsxGameDispatchRow rows[] = {{0x80010100, 0, 0, 1, func_80010100_one}};
    // Covers the three instructions of the native function, including the first word that the
    // guest rewrites.
    static const PsxGameCodeRange ranges[] = {{0x80010100, 0xC}, {0, 0}};
    static PsxGameTables t = make_tables(rows, 1, ranges);
    const Outcome o = run(GUEST_SMC_EXE, 0x80010030, &t);
    ASSERT_EQ(o.r.reason, psx_runner::StopReason::Pc);
    EXPECT_EQ(word(o.results, 0), 1u);
    EXPECT_EQ(word(o.results, 4), 2u);  // the rewritten instruction ran
    EXPECT_EQ(s_one_runs, 1);           // the native row ran only before the rewrite
}

TEST(Runner, RunsAGuestProgramForVBlanks) {
    CPUState cpu{};
    exec_test::set_rows({});
    exec_test::boot(cpu);
    std::string err;
    ASSERT_TRUE(psx_runner::load_exe(cpu, GUEST_SUM_EXE, err)) << err;
    psx_runner::Options opt;
    // No stop pc is set here; the run is meant to end on the second vblank.
    opt.vblanks = 2;
    const psx_runner::Result r = psx_runner::run(cpu, opt);
    EXPECT_EQ(r.reason, psx_runner::StopReason::VBlanks);
    EXPECT_EQ(r.vblanks, 2u);
    EXPECT_EQ(psx_read_word(0x80000100), 1240u);  // sum of i*i for i < 16
    // 0x4D8 is 1240, so r2 still holds the sum when the registers are printed.
    EXPECT_NE(psx_runner::format_registers(cpu).find("r2 000004D8"), std::string::npos);
}

TEST(Runner, BadExecutableIsReported) {
    CPUState cpu{};
    exec_test::boot(cpu);
    std::string err;
    EXPECT_FALSE(psx_runner::load_exe(cpu, "/nonexistent/program.exe", err));
    // A failed load must also fill in the message, which starts out empty.
    EXPECT_FALSE(err.empty());
}

}  // namespace
