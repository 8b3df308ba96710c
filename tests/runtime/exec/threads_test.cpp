// Guest threads switching through the kernel's thread control blocks, under
// both schedulers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "exec/fntrace.h"
#include "exec/func_override.h"
#include "exec/scheduler.h"
#include "psx_bus.h"
#include "runner.h"
#include "test_backend.h"
#include "tests/support/exec_state.h"
#include "tests/support/override_install.h"

namespace {

// Thread control blocks are 0xC0 bytes apart, which puts the second one at 0x800005C0.
constexpr uint32_t kPcb = 0x80000400, kTcbs = 0x80000500, kTcb0 = kTcbs, kTcb1 = kTcbs + 0xC0;
constexpr uint32_t kDone = 0x80010034;

// Saved registers start at offset 8 of the block, four bytes each: register 29 (sp) is at 8 + 116
// = 0x7C.
void tcb_reg(uint32_t tcb, int n, uint32_t v) { psx_write_word(tcb + 8 + 4 * n, v); }

// The kernel tables as the BIOS would leave them: two open threads, the
// first one current and about to start at the program's entry.
void build_kernel_tables(const CPUState& cpu) {
    // Low memory holds the pointers the kernel goes by: the process block at 0x108, the thread
    // table at 0x110 and the table's size in bytes at 0x114. Two blocks make 0x180 bytes.
    psx_write_word(0x80000108, kPcb);
    psx_write_word(0x80000110, kTcbs);
    psx_write_word(0x80000114, 2 * 0xC0);
    psx_write_word(kPcb, kTcb0);
    // Status 0x4000 marks an open thread. Switching to a block with 0x1000 is refused in a test
    // below.
    psx_write_word(kTcb0, 0x4000);
    tcb_reg(kTcb0, 28, cpu.r[28]);
    tcb_reg(kTcb0, 29, cpu.r[29]);
    // Offset 0x88 is the saved pc. For the first thread it is the current pc, so the CPU state
    // must be set before the tables are built.
    psx_write_word(kTcb0 + 0x88, cpu.pc);
    psx_write_word(kTcb1, 0x4000);
    // Register s1 points the second thread at the counters that the tests read from 0x80020000 on.
    tcb_reg(kTcb1, 17, 0x80020000);
    tcb_reg(kTcb1, 29, 0x801F0000);
    psx_write_word(kTcb1 + 0x88, 0x80010100);
}

psx_runner::Result run_threads(const char* hle, CPUState& cpu) {
    // The variable must be in place before the scheduler is reset and used, as it chooses between
    // the two schedulers.
    setenv("PSX_HLE_SCHEDULER", hle, 1);
    psx_scheduler_reset_for_tests();
    exec_test::set_rows({});
    exec_test::boot(cpu);
    std::string err;
    EXPECT_TRUE(psx_runner::load_exe(cpu, GUEST_THREADS_EXE, err)) << err;
    // Runs after the load, because the first block copies gp, sp and pc from the CPU state.
    build_kernel_tables(cpu);
    psx_runner::Options opt;
    opt.stop_pc = kDone;
    // Ends the run if the guest never reaches kDone, so a broken switch fails the test instead of
    // hanging it.
    opt.max_cycles = 2000000;
    return psx_runner::run(cpu, opt);
}

// The parameter is the value of PSX_HLE_SCHEDULER: "1" for the high-level scheduler, "0" for
// fibers.
class Threads : public ::testing::TestWithParam<const char*> {};

// Global because the hook is a plain function pointer, and a lambda can only become one without
// captures.
std::vector<uint32_t> g_switch_targets;

TEST_P(Threads, ChangeThreadHandsControlBackAndForth) {
    CPUState cpu{};
    g_switch_targets.clear();
    // The parity trace's view of the switches: each target, once it is current.
    g_psx_parity_on_thread_switch = [](CPUState* c, uint32_t target) {
        EXPECT_EQ(psx_read_word(kPcb), target);
        EXPECT_NE(c, nullptr);
        g_switch_targets.push_back(target);
    };
    const psx_runner::Result r = run_threads(GetParam(), cpu);
    // Taken out before the first fatal assertion, which could otherwise leave the hook set for
    // later tests.
    g_psx_parity_on_thread_switch = nullptr;
    // Three rounds of one switch away and one back. Even positions go to the second thread, odd
    // ones return to the first.
    ASSERT_EQ(g_switch_targets.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(g_switch_targets[i], i % 2 ? kTcb0 : kTcb1) << i;
    EXPECT_EQ(psx_hle_scheduler_enabled(), GetParam()[0] == '1');
    ASSERT_EQ(r.reason, psx_runner::StopReason::Pc);
    EXPECT_EQ(r.pc, kDone);
    EXPECT_EQ(psx_read_word(0x80020000), 3u);  // the main thread's count
    EXPECT_EQ(psx_read_word(0x80020004), 3u);  // thread 2 ran once per switch
    EXPECT_EQ(psx_read_word(kPcb), kTcb0);
    // Each change back to the main thread undid the change away from it:
    // nothing is left for the run loop to hand control to when main returns.
    if (psx_hle_scheduler_enabled()) EXPECT_EQ(g_sched_return_tcb, 0u);
    // Thread 2 was saved at its ChangeThread call, resuming after it.
    EXPECT_EQ(psx_read_word(kTcb1 + 0x88), 0x8001011Cu);
    EXPECT_EQ(psx_read_word(kTcb1 + 8 + 4 * 17), 0x80020000u);
    unsetenv("PSX_HLE_SCHEDULER");
}

INSTANTIATE_TEST_SUITE_P(Schedulers, Threads, ::testing::Values("1", "0"),
                         [](const auto& info) { return std::string(info.param[0] == '1' ? "Hle" : "Fibers"); });

class ThreadSwitch : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override {
        setenv("PSX_HLE_SCHEDULER", "1", 1);
        psx_scheduler_reset_for_tests();
        exec_test::set_rows({});
        exec_test::boot(cpu);
        // Set before the tables are built, so the first block starts out with this pc and stack.
        cpu.pc = 0x80010000;
        cpu.r[29] = 0x801FFF00;
        build_kernel_tables(cpu);
    }
    void TearDown() override { unsetenv("PSX_HLE_SCHEDULER"); }
};

TEST_F(ThreadSwitch, ToTheRunningThreadReturnsAtOnce) {
    cpu.r[31] = 0x80010020;
    EXPECT_EQ(psx_sched_change_thread(&cpu, kTcb0), 0);
    EXPECT_EQ(cpu.pc, 0u);
    // Saving would have stored the return address 0x80010020 here instead of the pc from the
    // setup.
    EXPECT_EQ(psx_read_word(kTcb0 + 0x88), 0x80010000u);  // nothing saved
}

TEST_F(ThreadSwitch, InvalidTargetsFallBackToTheRunningThread) {
    // The three addresses are one block past the end of the table, inside a block but not at its
    // start, and below the table.
    for (uint32_t target : {kTcbs + 0x180u, kTcbs + 4u, 0x80000000u}) {
        cpu.r[5] = 0x12345678;
        EXPECT_EQ(psx_sched_change_thread(&cpu, target), 1) << std::hex << target;
        EXPECT_EQ(cpu.pc, 0x80010000u);  // reloaded from the current TCB
    }
    psx_write_word(kTcb1, 0x1000);  // a closed thread
    EXPECT_EQ(psx_sched_change_thread(&cpu, kTcb1), 1);
    EXPECT_EQ(psx_read_word(kPcb), kTcb0);
}

TEST_F(ThreadSwitch, ContextSaveAndRestoreRoundTrip) {
    // Each register gets its own value, so a register stored in the wrong slot would show.
    // Register 0 is left out because it is fixed at zero.
    for (int n = 1; n < 32; ++n) cpu.r[n] = 0x1000 + n;
    cpu.hi = 0xAAAA;
    cpu.lo = 0xBBBB;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    psx_save_context_to_tcb(&cpu, kTcb1, 0x80010200);
    // The low six bits move up by two and the interrupt mask stays: 0x401 becomes 0x400 | (0x01 <<
    // 2) = 0x404. Restoring moves them back down to 0x401.
    EXPECT_EQ(psx_read_word(kTcb1 + 0x94), 0x404u);  // pushed as on exception entry
    CPUState other{};
    // The second state uses the same memory callbacks, so the restore can read the block that the
    // save wrote.
    other.read_word = cpu.read_word;
    other.write_word = cpu.write_word;
    EXPECT_EQ(psx_restore_context_from_tcb(&other, kTcb1), 0x80010200u);
    for (int n = 1; n < 32; ++n) {
        if (n != 26) {
            EXPECT_EQ(other.r[n], 0x1000u + n) << n;
        }
    }
    EXPECT_EQ(other.r[26], 0x80010200u);  // k0 carries the resume pc
    EXPECT_EQ(other.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(other.hi, 0xAAAAu);
    EXPECT_EQ(other.lo, 0xBBBBu);
}

TEST(Fibers, SwitchAndComeBack) {
    // Static, so that the captureless lambda below can use them.
    static PsxFiber* main_fiber;
    static int steps;
    main_fiber = psx_fiber_convert_thread();
    ASSERT_NE(main_fiber, nullptr);
    EXPECT_EQ(psx_fiber_convert_thread(), main_fiber);
    steps = 0;
    PsxFiber* f = psx_fiber_create(
        256 * 1024,
        [](void*) {
            // The first switch enters at the top of the loop, the second resumes behind
            // psx_fiber_switch and goes round once more, hence two steps. The function must not
            // return, and the fiber is destroyed while suspended.
            for (;;) {
                ++steps;
                psx_fiber_switch(main_fiber);
            }
        },
        nullptr);
    ASSERT_NE(f, nullptr);
    psx_fiber_switch(f);
    psx_fiber_switch(f);
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(psx_fiber_current(), main_fiber);
    psx_fiber_destroy(f);
}

}  // namespace

namespace {

TEST(Fibers, StackSizeFromTheEnvironment) {
    psx_scheduler_reset_for_tests();
    unsetenv("PSX_FIBER_STACK_KB");
    EXPECT_EQ(psx_fiber_stack_bytes(), 1024u * 1024);
    // The size is remembered once read, so a reset is needed before a changed variable counts.
    psx_scheduler_reset_for_tests();
    setenv("PSX_FIBER_STACK_KB", "100", 1);
    // 100 KB is below the minimum and is raised to 256 KB.
    EXPECT_EQ(psx_fiber_stack_bytes(), 256u * 1024);
    unsetenv("PSX_FIBER_STACK_KB");
    psx_scheduler_reset_for_tests();
}

TEST(FibersDeathTest, ThirtyThirdThreadEndsTheProcess) {
    // The statement runs in a child process, so the exit does not end the test program. Each slot
    // gets a tcb of its own to mark it as used, and the 33rd request finds no free one.
    EXPECT_EXIT(
        {
            psx_scheduler_reset_for_tests();
            for (int i = 0; i < 33; ++i) psx_alloc_host_thread()->tcb = 0x80000500 + 0xC0 * i;
        },
        ::testing::ExitedWithCode(1), "BIOS thread fiber table full");
}

int resume_elsewhere(CPUState*) {
    psx_scheduler_resume_at(0x80010040);  // a state load that lands at `done`
}

TEST(RunLoop, StateLoadResumesAtItsPc) {
    CPUState cpu{};
    exec_test::set_rows({});
    exec_test::boot(cpu);
    func_override_clear_all_for_tests();
    // The entry sits on a function the guest program calls, so the resume request arrives in the
    // middle of a nested call.
    ASSERT_EQ(override_test::add("load", 0x80010100, resume_elsewhere, 0), 0);
    func_override_install();
    std::string err;
    ASSERT_TRUE(psx_runner::load_exe(cpu, GUEST_MIXED_EXE, err)) << err;
    psx_runner::Options opt;
    // The same address the override resumes at, so the run stops as soon as the load has taken
    // effect.
    opt.stop_pc = 0x80010040;
    opt.max_cycles = 1000000;
    const psx_runner::Result r = psx_runner::run(cpu, opt);
    EXPECT_EQ(r.reason, psx_runner::StopReason::Pc);
    EXPECT_EQ(psx_read_word(0x80020000), 0u);  // the first call never returned
    // The nested calls were abandoned, not returned from, and still the depth is back at zero.
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    func_override_clear_all_for_tests();
}

}  // namespace
