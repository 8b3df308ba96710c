// What survives a guest interrupt handler: the interrupted registers, a
// thread switch the handler made through the kernel's TCBs (at once or at a
// later check), the periodic polls, and the snapshot-safety answers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "exec/dirty_ram_exec.h"
#include "exec/exception_frames.h"
#include "exec/func_override.h"
#include "exec/ls_shadow.h"
#include "exec/scheduler.h"
#include "psx_bus.h"
#include "psx_dispatch.h"
#include "psx_exceptions.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_savestate_polls.h"
#include "psx_snapshot_safety.h"
#include "runner.h"
#include "test_backend.h"
#include "tests/support/core_exceptions.h"
#include "tests/support/exec_state.h"
#include "tests/support/override_install.h"

namespace {
int s_debug_polls = 0;
}

// Every debug server poll beats the starvation heartbeat first, whether or
// not a server runs: the polls are counted there.
extern "C" void starvation_watchdog_heartbeat(void) { ++s_debug_polls; }

namespace {

using exec_test::poke;

constexpr uint32_t kPcb = 0x80000400, kTcb0 = 0x80000500, kTcb1 = 0x800005C0;
constexpr uint32_t kThread2 = 0x80010100, kThread2Spin = 0x80010104;
constexpr uint32_t kNop = 0, kRfe = 0x42000010, kJrK0 = 0x03400008, kMfc0K0Epc = 0x401A7000;

void kernel_tables() {
    psx_write_word(0x80000108, kPcb);
    psx_write_word(0x80000110, kTcb0);
    psx_write_word(0x80000114, 2 * 0xC0);
    psx_write_word(kPcb, kTcb0);
    psx_write_word(kTcb0, 0x4000);
    psx_write_word(kTcb0 + 0x88, 0x80010000);
    psx_write_word(kTcb0 + 8 + 4 * 31, 0x80010020);
    psx_write_word(kTcb1, 0x4000);
    psx_write_word(kTcb1 + 8 + 4 * 29, 0x801F0000);
    psx_write_word(kTcb1 + 0x88, kThread2);
}

// The RAM vector leads to a handler at 0x80000200 that acknowledges every
// interrupt, clobbers t0, optionally makes TCB1 current, and returns through
// EPC (plus `skip` bytes) with RFE in the delay slot.
void handler(bool switch_thread, uint32_t skip = 0) {
    poke(0x80000080, {0x3C1A8000, 0x275A0200, kJrK0, kNop});  // lui/addiu k0; jr k0
    poke(0x80000200, {0x3C1A1F80, 0xAF401070,                // lui k0, 0x1F80; sw zero, 0x1070(k0)
                      0x2408005A,                            // addiu t0, zero, 0x5A
                      switch_thread ? 0x3C098000u : kNop,    // lui t1, 0x8000
                      switch_thread ? 0x352905C0u : kNop,    // ori t1, t1, 0x05C0
                      switch_thread ? 0x3C1B8000u : kNop,    // lui k1, 0x8000
                      switch_thread ? 0xAF690400u : kNop,    // sw t1, 0x400(k1)  (PCB -> TCB1)
                      kMfc0K0Epc, kNop, 0x275A0000u | skip,  // mfc0 k0, EPC; addiu k0, k0, skip
                      kJrK0, kRfe});
    dirty_ram_mark_executable_range(0x0, 0x300);
    // Thread 2 marks s2 and spins.
    poke(kThread2, {0x24120077, 0x08004041, kNop});  // addiu s2, zero, 0x77; j 0x80010104; nop
    dirty_ram_mark_executable_range(0x10000, 0x200);
}

void raise_vblank(CPUState& cpu) {
    i_mask = 1;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    cpu.cop0[PSX_COP0_SR] = 0x401;
}

class HandlerExit : public ::testing::Test {
protected:
    CPUState cpu{};
    void boot() {
        psx_scheduler_reset_for_tests();
        psx_scheduler_top_level_resume_clear();
        exec_test::set_rows({});
        exec_test::boot(cpu);
        dirty_ram_exec_reset_for_tests();
    }
    void SetUp() override {
        setenv("PSX_HLE_SCHEDULER", "1", 1);
        boot();
    }
    void TearDown() override {
        unsetenv("PSX_HLE_SCHEDULER");
        unsetenv("PSX_SAME_THREAD_RESTORE");
        unsetenv("PSX_DEFER_SWITCH");
        g_psx_savestate_pending = 0;
        func_override_clear_all_for_tests();
    }
};

struct RestoreCase {
    const char* rule;
    bool tables;
    uint32_t skip;       // the handler returns to EPC + skip
    bool restored;       // t0 comes back
    uint32_t k0;         // k0 after the check
};

class RestoreRules : public HandlerExit, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreRules, DecideWhichRegistersSurvive) {
    const RestoreCase& c = GetParam();
    setenv("PSX_SAME_THREAD_RESTORE", c.rule, 1);
    boot();  // the setting is read again for the run
    if (c.tables) kernel_tables();
    handler(false, c.skip);
    cpu.r[8] = 0x1234;
    cpu.r[26] = 0x11111111;
    raise_vblank(cpu);
    psx_check_interrupts_at(&cpu, 0x80010040);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80010040u);
    EXPECT_EQ(cpu.r[8], c.restored ? 0x1234u : 0x5Au);
    EXPECT_EQ(cpu.r[26], c.k0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3F, 0x01u);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RestoreRules,
    ::testing::Values(
        // Rule 1 (default): back at EPC. The handler's k0 stays only when the
        // thread is known and unchanged.
        RestoreCase{"1", true, 0, true, 0x80010040}, RestoreCase{"1", false, 0, true, 0x11111111},
        RestoreCase{"-1", true, 8, false, 0x80010048}, RestoreCase{"7", true, 0, true, 0x80010040},
        RestoreCase{"0", true, 0, false, 0x80010040},
        // Rule 2 also wants the same, known thread.
        RestoreCase{"2", false, 0, false, 0x80010040}, RestoreCase{"2", true, 0, true, 0x11111111},
        // Rule 3: same thread left through RFE, wherever it returned.
        RestoreCase{"3", true, 8, true, 0x11111111}, RestoreCase{"3", false, 0, false, 0x80010040}));

// A mod's host call into guest code that the handler leaves by a jump.
int host_call_then_leave(CPUState* cpu) {
    psx_snapshot_host_call_begin();
    cpu->pc = cpu->cop0[PSX_COP0_EPC];
    psx_exec_exception_longjmp();
    return 1;
}

TEST_F(HandlerExit, HostCallDepthComesBackAfterTheHandler) {
    handler(false);
    func_override_clear_all_for_tests();
    ASSERT_EQ(override_test::add("leave", 0x80000200, host_call_then_leave, 0), 0);
    func_override_install();
    psx_snapshot_host_call_reset();
    cpu.r[8] = 0x1234;
    raise_vblank(cpu);
    psx_check_interrupts_at(&cpu, 0x80010040);
    EXPECT_EQ(psx_snapshot_host_call_depth(), 0);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(cpu.pc, 0x80010040u);
    EXPECT_EQ(cpu.r[8], 0x1234u);
}

struct EntryCase {
    bool top_level_resume;
    uint32_t pc;  // cpu->pc at the check; no resume pc is known
    uint32_t epc;
};

class EntryWithoutResumePc : public HandlerExit, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryWithoutResumePc, UsesTheRunLoopsPcOrTheSentinel) {
    const EntryCase& c = GetParam();
    kernel_tables();
    handler(false);
    poke(PSX_EXCEPTION_SENTINEL, {0xFFFFFFFF});
    g_sched_top_level_resume = c.top_level_resume;
    cpu.pc = c.pc;
    cpu.r[8] = 0x1234;
    raise_vblank(cpu);
    psx_check_interrupts(&cpu);
    g_sched_top_level_resume = 0;
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], c.epc);
    EXPECT_EQ(cpu.r[8], 0x1234u);  // restored either way
    EXPECT_EQ(psx_get_in_exception(), 0);
    if (c.epc == PSX_EXCEPTION_SENTINEL) {
        EXPECT_EQ(psx_read_word(PSX_EXCEPTION_SENTINEL), 0u);  // made a NOP
        EXPECT_EQ(cpu.pc, 0u);                                 // back to the caller
    } else {
        EXPECT_EQ(psx_read_word(PSX_EXCEPTION_SENTINEL), 0xFFFFFFFFu);
        EXPECT_EQ(cpu.pc, c.epc);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryWithoutResumePc,
                         ::testing::Values(EntryCase{false, 0x80010040, PSX_EXCEPTION_SENTINEL},
                                           EntryCase{true, 0x80010040, 0x80010040},
                                           EntryCase{true, 0xBFC00100, 0xBFC00100},  // BIOS ROM
                                           EntryCase{true, 0x80010042, PSX_EXCEPTION_SENTINEL},
                                           EntryCase{true, 0x1F800000, PSX_EXCEPTION_SENTINEL}));

struct SwitchCase {
    const char* name;
    int extra_depth;      // dispatch frames of a native call around the check
    uint32_t resume;      // the pc the check is made at
    const char* defer;    // PSX_DEFER_SWITCH (null: unset)
    bool deferred;
    bool left_in_check;   // the previous run was left from inside a driver's check
};

SwitchCase s_case;
uint32_t s_from, s_target, s_pc_after, s_t0_after, s_pcb_after, s_sr_after;
int s_need_after, s_checks_done;

// A guest function taken over by the host: makes the check (as compiled
// code at a branch would) with the interrupt pending, then again once the
// native call has unwound.
int check_in_native_call(CPUState* cpu) {
    g_psx_dispatch_depth += s_case.extra_depth;
    raise_vblank(*cpu);
    cpu->r[8] = 0x1234;
    psx_check_interrupts_at(cpu, s_case.resume);
    g_psx_dispatch_depth -= s_case.extra_depth;
    s_checks_done = 1;
    psx_irq_deferred_switch(&s_from, &s_target);
    s_pc_after = cpu->pc;
    s_t0_after = cpu->r[8];
    s_pcb_after = psx_read_word(kPcb);
    s_sr_after = cpu->cop0[PSX_COP0_SR];
    s_need_after = psx_interrupt_delivery_needed(cpu);
    psx_check_interrupts_at(cpu, s_case.resume);
    s_checks_done = 2;
    return 1;
}

class HandlerSwitch : public HandlerExit, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(HandlerSwitch, RunsTheNewThreadFromItsTcb) {
    s_case = GetParam();
    if (s_case.defer) setenv("PSX_DEFER_SWITCH", s_case.defer, 1);
    boot();
    kernel_tables();
    handler(true);
    poke(0x80010020, {0x08004008, kNop});  // where the override "returns": j self
    if (s_case.left_in_check) g_cosim_dirty_pump_site = 1;  // as that escape leaves it
    func_override_clear_all_for_tests();
    ASSERT_EQ(override_test::add("check", 0x80010000, check_in_native_call, 0), 0);
    func_override_install();
    s_checks_done = 0;
    s_from = s_target = 0;
    cpu.r[31] = 0x80010020;
    psx_runner::Options opt;
    opt.stop_pc = kThread2Spin;
    opt.max_cycles = 200000;
    const psx_runner::Result r = psx_runner::run(cpu, opt);
    ASSERT_EQ(r.reason, psx_runner::StopReason::Pc);
    EXPECT_EQ(cpu.r[18], 0x77u);  // thread 2 ran
    EXPECT_EQ(psx_read_word(kPcb), kTcb1);
    EXPECT_EQ(cpu.r[29], 0x801F0000u);  // with its own registers
    uint32_t from = 1, target = 1;
    psx_irq_deferred_switch(&from, &target);
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(target, 0u);
    // The check the switch escaped from paused load/store recording; the run
    // loop's landing lifts that pause.
    EXPECT_EQ(g_ls_suppress_record, 0);
    // Nor is a driver's check site left from it: thread 2 runs outside every check.
    EXPECT_EQ(psx_irq_resume_context_snapshot_site(), 0u);
    if (!s_case.deferred) {
        EXPECT_EQ(s_checks_done, 0);  // the switch left the native call at once
        return;
    }
    // First the interrupted code went on as if nothing had happened...
    EXPECT_EQ(s_checks_done, 1);
    EXPECT_EQ(s_from, kTcb0);
    EXPECT_EQ(s_target, kTcb1);
    EXPECT_EQ(s_pc_after, s_case.resume);
    EXPECT_EQ(s_t0_after, 0x1234u);
    EXPECT_EQ(s_pcb_after, kTcb0);
    EXPECT_EQ(s_sr_after & 0x3F, 0x01u);
    EXPECT_EQ(s_need_after, 1);
    // ...then the next check saved it to resume at that pc and switched.
    EXPECT_EQ(psx_read_word(kTcb0 + 0x88), s_case.resume);
    EXPECT_EQ(psx_read_word(kTcb0 + 8 + 4 * 8), 0x1234u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandlerSwitch,
    ::testing::Values(SwitchCase{"RunLoopLevel", 0, 0x80010040, nullptr, false},
                      SwitchCase{"NativeCallDefers", 1, 0x80010040, nullptr, true},
                      SwitchCase{"DeferOff", 1, 0x80010040, "0", false},
                      SwitchCase{"DeferOn", 1, 0x80010040, "1", true},
                      SwitchCase{"KernelResumePc", 1, 0x80000600, nullptr, false},
                      SwitchCase{"AfterARunLeftInACheck", 1, 0x80010040, nullptr, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A state load made from the check of the RAM code's driver leaves that
// check by the scheduler's jump. No check site may outlive it: the run's
// later snapshot answers would take the stale site's pc for the place to
// resume at (a save would resume somewhere else) and its later switches
// would be refused.
uint32_t s_load_site;
void load_from_a_drivers_check(CPUState*, uint32_t) {
    s_load_site = psx_irq_resume_context_snapshot_site();
    if (!s_load_site) return;
    g_psx_savestate_pending = 0;
    psx_scheduler_resume_at(kThread2);  // as a loaded state resumes
}

TEST_F(HandlerExit, AStateLoadFromTheDriversCheckLeavesNoCheckSite) {
    kernel_tables();
    dirty_ram_mark_executable_range(0x10000, 0x200);
    poke(0x80010000, {0x08004000, kNop});            // j self
    poke(kThread2, {0x24120077, 0x08004041, kNop});  // addiu s2, zero, 0x77; j spin; nop
    const PsxStatePoll prev = g_psx_savestate_poll_fn;
    g_psx_savestate_poll_fn = load_from_a_drivers_check;
    g_psx_savestate_pending = 1;
    s_load_site = 0;
    psx_runner::Options opt;
    opt.stop_pc = kThread2Spin;
    opt.max_cycles = 200000;
    const psx_runner::Result r = psx_runner::run(cpu, opt);
    g_psx_savestate_poll_fn = prev;
    ASSERT_EQ(r.reason, psx_runner::StopReason::Pc);
    ASSERT_NE(s_load_site, 0u);  // the load was made inside a driver's check
    EXPECT_EQ(cpu.r[18], 0x77u);
    EXPECT_EQ(psx_irq_resume_context_snapshot_site(), 0u);
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kThread2Spin), 1);
}

TEST_F(HandlerExit, OutsideTheRunLoopTheHandlersChoiceStands) {
    kernel_tables();
    handler(true);
    // Outside the run loop no switch is possible: nothing is deferred.
    raise_vblank(cpu);
    g_psx_dispatch_depth = 2;
    psx_check_interrupts_at(&cpu, 0x80010040);
    g_psx_dispatch_depth = 0;
    uint32_t from = 1, target = 1;
    psx_irq_deferred_switch(&from, &target);
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(target, 0u);
    EXPECT_EQ(psx_read_word(kPcb), kTcb1);  // the handler's choice stands
}

TEST_F(HandlerExit, PollsRunEvery16384thFastExitAndAtEveryCheckWhileASaveWaits) {
    i_mask = 1;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    cpu.cop0[PSX_COP0_SR] = 0;  // pending but masked: the fast exit
    s_debug_polls = 0;
    const uint32_t base = psx_interrupt_fast_maintenance();
    const uint32_t to_next = 0x4000 - (base & 0x3FFF);
    for (uint32_t i = 0; i + 1 < to_next; ++i) psx_check_interrupts_at(&cpu, 0x80010040);
    EXPECT_EQ(s_debug_polls, 0);
    psx_check_interrupts_at(&cpu, 0x80010040);
    EXPECT_EQ(s_debug_polls, 1);
    g_psx_savestate_pending = 1;
    for (int i = 0; i < 3; ++i) psx_check_interrupts_at(&cpu, 0x80010040);
    EXPECT_EQ(s_debug_polls, 4);
    // Nothing pending at all: the other fast exit polls the same way.
    psx_write_word(0x1F801070u, 0);  // I_STAT acknowledged
    psx_check_interrupts_at(&cpu, 0x80010040);
    EXPECT_EQ(s_debug_polls, 5);
    g_psx_savestate_pending = 0;
    psx_check_interrupts_at(&cpu, 0x80010040);
    EXPECT_EQ(s_debug_polls, 5);
}

struct SafetyCase {
    int host_calls, in_exc, depth;
    uint32_t site, safe_pc, pc;
    int safe;
};

class SnapshotSafety : public HandlerExit, public ::testing::WithParamInterface<SafetyCase> {};

TEST_P(SnapshotSafety, AnswersPerSite) {
    const SafetyCase& c = GetParam();
    for (int i = 0; i < c.host_calls; ++i) psx_snapshot_host_call_begin();
    in_exception = uint8_t(c.in_exc);
    g_psx_dispatch_depth = c.depth;
    g_cosim_dirty_pump_site = c.site;
    g_dirty_safe_resume_pc = c.safe_pc;
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(c.pc), c.safe);
    EXPECT_EQ(psx_irq_resume_context_snapshot_site(), c.site);
    EXPECT_EQ(psx_irq_resume_context_snapshot_pc(), c.safe_pc);
    psx_snapshot_host_call_reset();
    in_exception = 0;
    g_psx_dispatch_depth = 0;
    g_cosim_dirty_pump_site = 0;
    g_dirty_safe_resume_pc = 0;
}

constexpr uint32_t P = 0x80012340;
INSTANTIATE_TEST_SUITE_P(
    Sites, SnapshotSafety,
    ::testing::Values(SafetyCase{0, 0, 1, 0, 0, P, 1},           // not inside dirty-RAM execution's check
                      SafetyCase{1, 0, 1, 0, 0, P, 0},           // a mod's host call into guest code
                      SafetyCase{0, 1, 1, 0, 0, P, 1},           // site 0 wins over the handler test
                      SafetyCase{0, 0, 1, 1, P, P, 1}, SafetyCase{0, 0, 1, 2, P, P, 1},
                      SafetyCase{0, 0, 1, 3, P, P, 1}, SafetyCase{0, 0, 1, 4, P, P, 1},
                      SafetyCase{0, 0, 1, 5, P, P, 0},           // return from a native call
                      SafetyCase{0, 0, 1, 6, P, P, 1}, SafetyCase{0, 0, 1, 7, P, P, 0},
                      SafetyCase{0, 0, 1, 1, P | 0x20000000u, P, 1},  // same in bits 0-28
                      SafetyCase{0, 0, 1, 1, P + 4, P, 0}, SafetyCase{0, 0, 1, 1, 0, 0, 0},
                      SafetyCase{0, 0, 1, 1, P + 2, P + 2, 0}, SafetyCase{0, 1, 1, 1, P, P, 0},
                      SafetyCase{0, 0, 2, 1, P, P, 0}));

}  // namespace

namespace {

class ShadowRecording : public HandlerExit {
protected:
    void SetUp() override {
        HandlerExit::SetUp();
        ls_shadow_abort();  // no recording left open
    }
    void TearDown() override {
        ls_shadow_abort();
        HandlerExit::TearDown();
    }
};

// An interrupt taken while the overlay shadow records is reported, and the
// handler's own accesses are not in the trace.
TEST_F(ShadowRecording, LearnsOfAnInterruptTakenMeanwhile) {
    handler(false);
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    psx_read_word(0x80030000);
    raise_vblank(cpu);
    psx_check_interrupts_at(&cpu, 0x80010040);
    ASSERT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(i_stat & 1, 0u);  // the handler ran
    psx_read_word(0x80030004);  // recording goes on after the check
    uint32_t count = 0, saw = 0;
    EXPECT_EQ(ls_shadow_record_end(&count, &saw), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(saw, 1u);
}

void read_during_service(CPUState*, uint32_t) { psx_read_word(0x80030008); }

// The devices, polls and idle note that a full check runs make bus accesses
// that are not the recorded code's.
TEST_F(ShadowRecording, PausesWhileTheCheckServicesDevices) {
    void (*saved)(CPUState*, uint32_t) = g_psx_idle_note_hook;
    g_psx_idle_note_hook = read_during_service;
    cpu.cop0[PSX_COP0_CAUSE] = 0x100;  // software interrupt 0 pending and enabled,
    cpu.cop0[PSX_COP0_SR] = 0x100;     // but IEc clear: a full check, no delivery
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    psx_check_interrupts_at(&cpu, 0x80010040);
    psx_read_word(0x80030000);
    uint32_t count = 0, saw = 1;
    EXPECT_EQ(ls_shadow_record_end(&count, &saw), 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(saw, 0u);
    g_psx_idle_note_hook = saved;
    cpu.cop0[PSX_COP0_CAUSE] = 0;
}

// A state load discards the frames that paused recording (a check, a debug
// command): recording goes on afterwards.
TEST_F(ShadowRecording, AStateLoadLiftsThePause) {
    ls_suppress_begin();
    ls_suppress_begin();
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    psx_read_word(0x80030000);
    interrupts_resync_after_restore();
    psx_read_word(0x80030004);
    uint32_t count = 0;
    EXPECT_EQ(ls_shadow_record_end(&count, nullptr), 1);
    EXPECT_EQ(count, 1u);
}

// Stores that reach memory past the recording hooks make the recording
// unreplayable; DMA stores are left out of recordings on purpose.
TEST_F(ShadowRecording, StoresPastTheHooksMakeItUnreplayable) {
    const struct {
        const char* name;
        void (*store)(CPUState&);
        int replayable;
    } cases[] = {
        {"raw word store", [](CPUState&) { psx_write_word_raw(0x80030000, 1); }, 0},
        {"cache-isolated store",
         [](CPUState& c) {
             c.cop0[PSX_COP0_SR] |= 0x10000;
             c.write_word(0x80030000, 1);
             c.cop0[PSX_COP0_SR] &= ~0x10000u;
         },
         0},
        {"DMA store",
         [](CPUState&) {
             ++g_dma_exec_depth;
             psx_write_word_raw(0x80030000, 1);
             --g_dma_exec_depth;
         },
         1},
        {"recorded store", [](CPUState& c) { c.write_word(0x80030000, 1); }, 1},
    };
    for (const auto& k : cases) {
        ASSERT_EQ(ls_shadow_record_begin(), 1) << k.name;
        k.store(cpu);
        EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), k.replayable) << k.name;
        EXPECT_EQ(ls_shadow_replay_begin(), k.replayable) << k.name;
        ls_shadow_abort();
    }
}

}  // namespace
