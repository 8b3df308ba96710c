// Interrupt check at branch and boundary sites, and R3000A exception entry.
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "psx_bus.h"
#include <cstdio>
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_mmio.h"
#include "psx_netplay.h"
#include "psx_savestate_polls.h"
#include "psx_stop_request.h"
#include "core/bus_internal.h"
#include "core/event_note.h"
#include "core/exceptions_internal.h"

// The debug server serves requests at the periodic polls when it is linked.
extern "C" void debug_server_poll(void);

extern "C" {
int32_t exception_nest_depth = 0;
uint32_t g_exception_real_epc = 0;
uint32_t dispatch_count = 0;
uint64_t exception_entries_total = 0;
PsxHandlerRunFn g_psx_handler_run = nullptr;
void (*g_psx_idle_note_hook)(CPUState* cpu, uint32_t pc) = nullptr;
int32_t g_exc_escape_reason = 0;
int32_t g_rfe_escape_pending = 0;
uint32_t g_psx_last_irq_check_pc = 0;
uint64_t g_psx_last_irq_check_cycle = ~0ull;
uint64_t g_exc_deliveries = 0;
uint64_t g_exc_vblank_deliveries = 0;
uint64_t g_exc_cdrom_deliveries = 0;
uint64_t exception_reentry_blocks = 0;
const PsxExecIrqServices* g_psx_exec_irq_services = nullptr;
}

namespace psx_core {
uint8_t s_defer_switch_pending = 0;
uint32_t s_defer_switch_from = 0, s_defer_switch_target = 0;
}  // namespace psx_core

using psx_core::s_defer_switch_from;
using psx_core::s_defer_switch_pending;
using psx_core::s_defer_switch_target;

namespace {
// Escape point of the innermost handler run as a nested host call. Frames
// between it and the jump hold only trivially destructible locals.
std::jmp_buf exception_jmpbuf;
uint64_t g_exc_setjmp_epoch = 0;
int s_snapshot_host_calls = 0;
uint32_t s_compiled_interrupt_resume_pc = 0;
uint64_t post_exception_cooldown_until = 0;
uint64_t total_checks = 0;
uint32_t s_fast_maintenance = 0;
uint64_t s_need_irq = 0, s_need_defer = 0, s_skip_none = 0, s_skip_sr = 0, s_skip_cooldown = 0, s_skip_nested = 0;
// Check paths: fast exits with a pending interrupt the status register
// masks, fast exits with nothing pending, checks inside a handler (taken or
// masked there), evaluations. Entries are the sum of the ways a check ends.
uint64_t s_path_fast_masked = 0, s_path_fast_idle = 0, s_path_in_handler = 0, s_path_handler_masked = 0,
         s_path_evaluations = 0;
// Event ring bookkeeping: the last refusal reason recorded (0 after a
// delivery) so a polling loop leaves one gate event, not thousands, and
// I_STAT as the previous evaluating check saw it.
uint8_t s_last_gate_reason = 0;
uint32_t s_last_seen_istat = 0;

inline void note_gate(uint8_t reason) {
    if (reason == s_last_gate_reason) return;
    s_last_gate_reason = reason;
    psx_event_note(EVENT_IRQ_GATE, reason);
}

// One record per delivery, read by the debug server.
using IrqCtxRec = PsxIrqCtxRecord;
IrqCtxRec g_irqctx_ring[4096];
uint64_t g_irqctx_seq = 0;
// Deliveries and guest cycles spent in the handler, by the lowest pending
// interrupt source at entry.
uint64_t s_exc_src_deliveries[12], s_exc_src_cycles[12], s_exc_exits, s_exc_cycles;

int s_restore_setting = -2;
int same_thread_restore_rule() {
    if (s_restore_setting == -2) {
        const char* v = std::getenv("PSX_SAME_THREAD_RESTORE");
        int r = v ? std::atoi(v) : -1;
        s_restore_setting = (r < -1 || r > 3) ? -1 : r;
    }
    if (s_restore_setting != -1) return s_restore_setting;
    return psx_selfcheck_enabled() ? 3 : 1;
}

int s_defer_setting = -1;
int defer_switch_enabled() {
    if (s_defer_setting < 0) {
        const char* v = std::getenv("PSX_DEFER_SWITCH");
        s_defer_setting = !(v && v[0] == '0');
    }
    return s_defer_setting;
}

int s_clear_latch_setting = -1;
int clear_resume_latch() {
    int& v = s_clear_latch_setting;
    if (v < 0) {
        const char* e = std::getenv("PSX_EXC_CLEAR_RESUME_LATCH");
        v = e ? (std::atoi(e) != 0) : 1;
    }
    return v;
}

uint32_t current_tcb() {
    const uint32_t pcb = psx_read_word_raw(0x108);
    return pcb ? psx_read_word_raw(pcb & 0x1FFFFFFFu) : 0;
}

// Handler frames run in line (no dispatcher installed): what RFE must undo.
struct InlineFrame {
    uint8_t prev_in_exception;
    uint32_t istat_at_entry;
    uint32_t enabled_at_entry;
};
InlineFrame s_inline_frames[4];
int s_inline_depth = 0;

inline uint32_t& SR(CPUState* c) { return c->cop0[PSX_COP0_SR]; }
inline uint32_t& CAUSE(CPUState* c) { return c->cop0[PSX_COP0_CAUSE]; }

bool candidate_ok(uint32_t pc) {
    if (!pc || (pc & 3)) return false;
    const uint32_t p = pc & 0x1FFFFFFFu;
    if (p < g_psx_ram_size) return true;
    return (p & 0x1FF80000u) == 0x1FC00000u && psx_is_dispatchable(pc);
}

void set_cooldown(uint32_t istat_entry, uint32_t enabled_entry) {
    const uint64_t now = psx_get_cycle_count();
    const uint32_t pending = i_stat & i_mask & 0x7FF;
    if (pending && i_stat == istat_entry)
        post_exception_cooldown_until = now + 8192;
    else if ((pending & 0x80) || ((enabled_entry & 0x80) && !(i_stat & 0x80)))
        post_exception_cooldown_until = 0;
    else
        post_exception_cooldown_until = now + 128;
}

// Savestate, netplay, self-check and rewind work, then the debug server.
void run_polls(CPUState* cpu, uint32_t pc, bool debug) {
    if (g_psx_savestate_poll_fn) g_psx_savestate_poll_fn(cpu, pc);
    psx_netplay_poll_snap(cpu, pc);
    if (g_psx_selfcheck_poll_fn) g_psx_selfcheck_poll_fn(cpu, pc);
    if (g_psx_rewind_poll_fn) g_psx_rewind_poll_fn(cpu, pc);
    if (debug) debug_server_poll();
    if (debug) psx_stop_poll();
}

uint32_t resume_hint() { return g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_compiled_interrupt_resume_pc; }

bool top_level_resume_active() {
    const PsxExecIrqServices* sv = g_psx_exec_irq_services;
    return sv && sv->top_level_resume_active && sv->top_level_resume_active();
}

bool switch_possible() {
    const PsxExecIrqServices* sv = g_psx_exec_irq_services;
    return sv && sv->hle_switch_possible && sv->hle_switch_possible();
}

void set_current_tcb(uint32_t tcb) {
    const uint32_t pcb = psx_read_word_raw(0x108);
    if (pcb) psx_write_word_raw(pcb & 0x1FFFFFFFu, tcb);
}

// A switch postponed by a handler, tried at a check outside handlers;
// returns only when it is not performed.
void try_deferred_switch(CPUState* cpu) {
    const PsxExecIrqServices* sv = g_psx_exec_irq_services;
    if (!switch_possible() || !s_defer_switch_from || !s_defer_switch_target ||
        current_tcb() != s_defer_switch_from) {
        s_defer_switch_pending = 0;
        return;
    }
    const uint32_t pc = g_psx_last_irq_check_pc;
    if ((sv->pump_site && sv->pump_site()) || !pc || (pc & 3) || !psx_is_dispatchable(pc)) return;
    s_defer_switch_pending = 0;
    sv->save_context(cpu, s_defer_switch_from, pc);
    s_compiled_interrupt_resume_pc = 0;
    sv->switch_to_thread(cpu, s_defer_switch_target);
}

void deliver(CPUState* cpu) {
    ++g_exc_deliveries;
    const uint32_t pend = i_stat & i_mask;
    if (pend & 1) ++g_exc_vblank_deliveries;
    if (pend & 4) ++g_exc_cdrom_deliveries;
    // A load/store recording that spans a handler cannot be compared.
    if (g_ls_exception_hook) g_ls_exception_hook();
    const uint8_t prev_in = in_exception;
    const uint32_t istat_entry = i_stat;
    ++exception_nest_depth;
    in_exception = 1;
    ++exception_entries_total;

    CAUSE(cpu) &= 0xFFFFFF83u;
    psx_irq_refresh_cause_ip2();
    const uint32_t sr_before = SR(cpu);
    SR(cpu) = (sr_before & 0xFFFFFFC0u) | ((sr_before & 0xF) << 2);
    g_rfe_escape_pending = 0;

    uint32_t cand = g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_compiled_interrupt_resume_pc;
    if (!cand && top_level_resume_active() && cpu->pc && !(cpu->pc & 3)) {
        const uint32_t p = cpu->pc & 0x1FFFFFFCu;
        if (p < g_psx_ram_size || (p & 0x1FF80000u) == 0x1FC00000u) cand = cpu->pc;
    }
    uint32_t epc;
    if (candidate_ok(cand)) {
        epc = cand;
        g_exc_escape_reason = 0;
    } else {
        psx_host_write_word(PSX_EXCEPTION_SENTINEL, 0);
        epc = PSX_EXCEPTION_SENTINEL;
        g_exc_escape_reason = 3;
    }
    cpu->cop0[PSX_COP0_EPC] = epc;
    g_exception_real_epc = epc;
    s_last_gate_reason = 0;
    psx_event_note(EVENT_IRQ_DELIVER, 0, epc);

    if (!g_psx_handler_run) {
        // In line: the caller's loop runs the vector code itself; RFE closes
        // the frame (psx_rfe_mark_escape).
        if (s_inline_depth < 4) s_inline_frames[s_inline_depth] = {prev_in, istat_entry, pend};
        ++s_inline_depth;
        cpu->pc = (sr_before & (1u << 22)) ? PSX_VECTOR_ROM : PSX_VECTOR_RAM;
        return;
    }

    // The interrupted registers, before the vector's own instructions run.
    uint32_t saved[32];
    const uint32_t saved_hi = cpu->hi, saved_lo = cpu->lo;
    std::memcpy(saved, cpu->r, sizeof saved);
    uint32_t handler;
    if (sr_before & (1u << 22)) {
        handler = PSX_VECTOR_ROM;
    } else {
        uint32_t w0 = 0, w1 = 0;
        psx_peek_word(PSX_VECTOR_RAM, &w0);
        psx_peek_word(PSX_VECTOR_RAM + 4, &w1);
        handler = ((w0 & 0xFFFF) << 16) + (uint32_t)(int32_t)(int16_t)(w1 & 0xFFFF);
        const uint32_t rt = (w1 >> 16) & 31;
        if (rt) cpu->r[rt] = handler;
    }
    IrqCtxRec& rec = g_irqctx_ring[g_irqctx_seq & 0xFFF];
    rec = IrqCtxRec{};
    rec.seq = g_irqctx_seq++;
    rec.cycle_entry = psx_get_cycle_count();
    rec.frame = g_psx_frame_number;
    rec.istat = istat_entry;
    rec.imask = i_mask;
    rec.sr_before = sr_before;
    psx_peek_word(0x80079D44u, &rec.probe);
    rec.vblank = pend & 1;
    rec.dma_depth = (uint32_t)g_dma_exec_depth;
    rec.resume_cand = cand;
    rec.epc = epc;
    rec.sp_entry = cpu->r[29];
    if (const PsxExecIrqServices* sv = g_psx_exec_irq_services; sv && sv->pump_site) rec.pump_site = sv->pump_site();

    const uint32_t tcb_before = current_tcb();
    const bool nested = prev_in != 0;
    const uint32_t saved_resume = g_dirty_safe_resume_pc;
    const bool cleared_resume = clear_resume_latch() != 0;
    if (cleared_resume) g_dirty_safe_resume_pc = 0;
    // A mod's host calls left by a jump out of the handler do not count.
    const int host_calls = s_snapshot_host_calls;
    std::jmp_buf outer;
    std::memcpy(outer, exception_jmpbuf, sizeof outer);
    ++g_exc_setjmp_epoch;
    // volatile: written after setjmp and read after a longjmp back here.
    volatile uint32_t target = handler;
    int v = setjmp(exception_jmpbuf);
    if (v == 2) {
        // Restart the handler frame at the pc a register-set reload left;
        // the buffer stays armed while this frame lives.
        ++g_exc_setjmp_epoch;
        ++rec.restarts;
        target = cpu->pc;
        v = 0;
    }
    if (v == 0) g_psx_handler_run(cpu, target);
    std::memcpy(exception_jmpbuf, outer, sizeof outer);
    s_snapshot_host_calls = host_calls;
    if (cleared_resume) g_dirty_safe_resume_pc = saved_resume;

    // Which registers survive the handler.
    const int reason = g_exc_escape_reason;
    const uint32_t tcb_after = current_tcb();
    const bool tcb_same = tcb_after == tcb_before && tcb_after != 0;
    const bool same_pc = ((cpu->pc ^ epc) & 0x1FFFFFFFu) == 0;
    const bool rule1 = epc != 0 && reason != 3 && same_pc;
    bool restore;
    switch (same_thread_restore_rule()) {
    case 0: restore = false; break;
    case 2: restore = rule1 && tcb_same; break;
    case 3: restore = tcb_same && (reason == 1 || reason == 2); break;
    default: restore = rule1; break;
    }
    if (tcb_same && epc == PSX_EXCEPTION_SENTINEL && (reason == 1 || reason == 2)) {
        restore = true;
        if (top_level_resume_active()) {
            // The run loop's resume point is the only place to go back to.
            const uint32_t back =
                s_compiled_interrupt_resume_pc ? s_compiled_interrupt_resume_pc : g_psx_last_irq_check_pc;
            if (back) cpu->pc = back;
        } else {
            cpu->pc = 0;  // return to the caller
        }
    }
    rec.exit_pc = cpu->pc;
    rec.exit_reason = (uint32_t)reason;
    rec.restored = restore;
    rec.restored_or_3 = restore || reason == 3;
    rec.v0_exit = cpu->r[2], rec.v0_saved = saved[2];
    rec.v1_exit = cpu->r[3], rec.v1_saved = saved[3];
    rec.ra_exit = cpu->r[31], rec.ra_saved = saved[31];
    rec.cycle_exit = psx_get_cycle_count();
    {
        const uint64_t spent = rec.cycle_exit - rec.cycle_entry;
        const uint32_t pending = rec.istat & rec.imask & 0x7FFu;
        const int src = pending ? __builtin_ctz(pending) : 11;  // 11: a software interrupt
        ++s_exc_src_deliveries[src];
        s_exc_src_cycles[src] += spent;
        ++s_exc_exits;
        s_exc_cycles += spent;
    }
    if (restore || reason == 3) {
        const bool keep_k0 = tcb_same && !nested && reason == 1 && same_thread_restore_rule() == 1 &&
                             epc != 0 && epc != PSX_EXCEPTION_SENTINEL && same_pc &&
                             ((cpu->pc ^ g_exception_real_epc) & 0x1FFFFFFFu) == 0;
        const uint32_t k0 = cpu->r[26];
        std::memcpy(cpu->r, saved, sizeof saved);
        cpu->hi = saved_hi;
        cpu->lo = saved_lo;
        if (keep_k0) cpu->r[26] = k0;
    }
    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 0;
    if (!(SR(cpu) & 1)) SR(cpu) = (SR(cpu) & 0xFFFFFFC0u) | ((SR(cpu) >> 2) & 0xF);
    in_exception = prev_in;
    if (exception_nest_depth > 0) --exception_nest_depth;
    set_cooldown(istat_entry, pend);

    // The handler made another thread current: run it now from the run loop,
    // or, while host frames of the interrupted code must not be discarded,
    // let that code continue untouched and switch at a later check.
    if (nested || !tcb_before || tcb_after == tcb_before || !tcb_after || !switch_possible() ||
        psx_read_word_raw(tcb_after & 0x1FFFFFFFu) != 0x4000)
        return;
    const PsxExecIrqServices* sv = g_psx_exec_irq_services;
    const bool nested_calls = sv->nested_host_calls && sv->nested_host_calls();
    if (!defer_switch_enabled() || !(epc & 0x1FFF0000u) || !nested_calls || epc == PSX_EXCEPTION_SENTINEL ||
        (epc & 3) || !psx_is_dispatchable(epc)) {
        s_compiled_interrupt_resume_pc = 0;
        sv->switch_to_thread(cpu, tcb_after);
        return;
    }
    std::memcpy(cpu->r, saved, sizeof saved);
    cpu->hi = saved_hi;
    cpu->lo = saved_lo;
    SR(cpu) = sr_before;
    cpu->pc = epc;
    set_current_tcb(tcb_before);
    s_defer_switch_pending = 1;
    s_defer_switch_from = tcb_before;
    s_defer_switch_target = tcb_after;
    s_compiled_interrupt_resume_pc = 0;
}
// Decides whether the pending interrupt is taken now, and takes it.
void evaluate(CPUState* cpu, uint32_t sw) {
    ++s_path_evaluations;
    if (i_stat != s_last_seen_istat) {
        s_last_seen_istat = i_stat;
        psx_event_note(EVENT_ISTAT_CHANGE, 0);
    }
    const uint32_t pend2 = i_stat & i_mask;
    if (!pend2 && !sw) return;
    if (in_exception && (exception_nest_depth >= 2 || g_rfe_escape_pending || g_exc_escape_reason)) {
        ++exception_reentry_blocks;
        note_gate(1);
        return;
    }
    if (post_exception_cooldown_until) {
        if (psx_get_cycle_count() < post_exception_cooldown_until) {
            note_gate(2);
            return;
        }
        post_exception_cooldown_until = 0;
    }
    if (!(SR(cpu) & 1)) {
        note_gate(3);
        return;
    }
    if (!(((SR(cpu) & 0x400) && pend2) || sw)) {
        note_gate(4);
        return;
    }
    if (pend2 & 1) ++g_vblank_deliver_count;
    deliver(cpu);
}

// A full check pauses load/store recording: the devices it services, the
// polls and the handler are not the recorded code's accesses. Every way out
// of the check lowers the count again; an escape to the run loop resets it.
void ls_pause_recording() { ++g_ls_suppress_record; }
void ls_resume_recording() {
    if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}

}  // namespace

uint64_t g_vblank_deliver_count = 0;

extern "C" uint32_t psx_exception_enter(CPUState* cpu, uint32_t code, uint32_t epc) {
    CAUSE(cpu) = (CAUSE(cpu) & 0x7FFFFF83u) | ((code & 0x1F) << 2);
    const uint32_t sr = SR(cpu);
    SR(cpu) = (sr & ~0x3Fu) | ((sr & 0x0F) << 2);
    cpu->cop0[PSX_COP0_EPC] = epc;
    return (sr & (1u << 22)) ? PSX_VECTOR_ROM : PSX_VECTOR_RAM;
}

namespace {

// The check once the first tests are passed outside a handler: `pending`
// as read last, `sw` the software interrupt bits.
__attribute__((noinline)) void check_outside_handler(CPUState* cpu, uint32_t pending, uint32_t sw) {
    g_psx_last_irq_check_pc = resume_hint();
    g_psx_last_irq_check_cycle = psx_get_cycle_count();
    ls_pause_recording();
    ++total_checks;
    if (!pending || s_defer_switch_pending) {
        // Full maintenance: a deferred switch or a software interrupt.
        if ((total_checks & 0x3FFF) == 0) debug_server_poll();
        interrupts_service_scheduled_events();
        if (!(i_stat & i_mask) && g_psx_idle_note_hook) g_psx_idle_note_hook(cpu, g_psx_last_irq_check_pc);
        run_polls(cpu, g_psx_last_irq_check_pc, false);
        if (s_defer_switch_pending) try_deferred_switch(cpu);
        ++dispatch_count;
    } else if ((total_checks & 0x3FFF) == 0 || g_psx_savestate_pending) {
        run_polls(cpu, g_psx_last_irq_check_pc, true);
    }
    evaluate(cpu, sw);
    ls_resume_recording();
}

// Nothing pending and nothing owed: the idle skip's note and the count of
// quiet checks.
inline void check_quiet(CPUState* cpu) {
    if (g_psx_idle_note_hook) {
        g_psx_last_irq_check_pc = resume_hint();
        g_psx_last_irq_check_cycle = psx_get_cycle_count();
        g_psx_idle_note_hook(cpu, g_psx_last_irq_check_pc);
    }
    const uint32_t pending = i_stat & i_mask;
    if (pending) {
        check_outside_handler(cpu, pending, 0);
        return;
    }
    ++s_fast_maintenance;
    ++s_path_fast_idle;
    if ((s_fast_maintenance & 0x3FFF) == 0 || g_psx_savestate_pending)
        run_polls(cpu, s_compiled_interrupt_resume_pc, true);
}

__attribute__((noinline)) void check_full(CPUState* cpu) {
    psx_cyc_batch_flush();
    if (!in_exception && g_psx_savestate_pending && g_psx_savestate_poll_fn)
        g_psx_savestate_poll_fn(cpu, resume_hint());
    uint32_t pending = i_stat & i_mask;
    if (!in_exception && !s_defer_switch_pending && pending && (SR(cpu) & 0x401) != 0x401) {
        ++s_fast_maintenance;
        ++s_path_fast_masked;
        if ((s_fast_maintenance & 0x3FFF) == 0 || g_psx_savestate_pending)
            run_polls(cpu, s_compiled_interrupt_resume_pc, true);
        return;
    }
    const uint32_t sw = CAUSE(cpu) & SR(cpu) & 0x300;
    if (!in_exception) {
        if (!pending && !sw && !s_defer_switch_pending) {
            // Nothing pending: the idle skip may fast-forward a polling loop.
            check_quiet(cpu);
            return;
        }
        check_outside_handler(cpu, pending, sw);
        return;
    }
    ++s_path_in_handler;
    if (!(SR(cpu) & 1)) {
        // A handler that waits with interrupts off (a stuck game) reaches
        // no poll and no frame: now and then the debug server and a stop
        // signal are still served, and a save or load asked for fails in
        // time.
        if ((++s_path_handler_masked & 0x3FFF) == 0) {
            debug_server_poll();
            if (g_psx_savestate_expire_fn) g_psx_savestate_expire_fn(cpu, 0);
            psx_stop_poll();
        }
        return;
    }
    g_psx_last_irq_check_pc = s_compiled_interrupt_resume_pc;
    g_psx_last_irq_check_cycle = psx_get_cycle_count();
    ls_pause_recording();
    ++total_checks;
    if ((total_checks & 0x3FFF) == 0) debug_server_poll();
    interrupts_service_scheduled_events();
    evaluate(cpu, sw);
    ls_resume_recording();
}

// The common check: no cycles held in the batch, outside a handler, no
// savestate waiting, nothing pending, no software interrupt, no deferred
// switch. It then goes as in the full check, without its set-up.
inline void check(CPUState* cpu) {
    if (g_psx_guest_time_frozen) return;
    if (__builtin_expect((g_psx_cyc_batch | in_exception | g_psx_savestate_pending | s_defer_switch_pending |
                          (i_stat & i_mask) | (CAUSE(cpu) & SR(cpu) & 0x300)) == 0,
                         1)) {
        check_quiet(cpu);
        return;
    }
    check_full(cpu);
}

// The check with `pc` as the place compiled code resumes at.
inline void check_at(CPUState* cpu, uint32_t pc) {
    const uint32_t saved = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = pc;
    check(cpu);
    s_compiled_interrupt_resume_pc = saved;
}

}  // namespace

extern "C" void psx_check_interrupts(CPUState* cpu) { check(cpu); }

extern "C" void psx_check_interrupts_at(CPUState* cpu, uint32_t pc) { check_at(cpu, pc); }

extern "C" void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc) {
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    check_at(cpu, pc);
}

extern "C" void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    if (!pc || (pc & 3)) return;
    s_compiled_interrupt_resume_pc = pc;
    g_psx_last_irq_check_pc = pc;
}

extern "C" int psx_interrupt_delivery_needed(CPUState* cpu) {
    if (g_psx_guest_time_frozen) return 0;
    if (s_defer_switch_pending) {
        ++s_need_defer;
        return 1;
    }
    if (!(i_stat & i_mask)) {
        ++s_skip_none;
        return 0;
    }
    if ((SR(cpu) & 0x401) != 0x401) {
        ++s_skip_sr;
        return 0;
    }
    if (post_exception_cooldown_until && psx_get_cycle_count() < post_exception_cooldown_until) {
        ++s_skip_cooldown;
        return 0;
    }
    if (in_exception && (exception_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason)) {
        ++s_skip_nested;
        return 0;
    }
    ++s_need_irq;
    return 1;
}

extern "C" void psx_interrupt_delivery_diag(uint64_t* need_irq, uint64_t* need_defer, uint64_t* skip_none,
                                            uint64_t* skip_sr, uint64_t* skip_cooldown, uint64_t* skip_nested) {
    if (need_irq) *need_irq = s_need_irq;
    if (need_defer) *need_defer = s_need_defer;
    if (skip_none) *skip_none = s_skip_none;
    if (skip_sr) *skip_sr = s_skip_sr;
    if (skip_cooldown) *skip_cooldown = s_skip_cooldown;
    if (skip_nested) *skip_nested = s_skip_nested;
}

extern "C" void psx_interrupt_check_path_diag(uint64_t* entries, uint64_t* fast_masked, uint64_t* fast_idle,
                                              uint64_t* in_handler, uint64_t* evaluations, uint64_t* delivered) {
    // Every check ends in a full check, a fast exit or a masked check inside
    // a handler.
    if (entries) *entries = total_checks + s_path_fast_masked + s_path_fast_idle + s_path_handler_masked;
    if (fast_masked) *fast_masked = s_path_fast_masked;
    if (fast_idle) *fast_idle = s_path_fast_idle;
    if (in_handler) *in_handler = s_path_in_handler;
    if (evaluations) *evaluations = s_path_evaluations;
    if (delivered) *delivered = g_exc_deliveries;
}

extern "C" void psx_rfe_mark_escape(void) {
    if (in_exception != 1) return;
    if (!g_psx_handler_run && s_inline_depth > 0) {
        --s_inline_depth;
        const InlineFrame f = s_inline_depth < 4 ? s_inline_frames[s_inline_depth] : InlineFrame{0, i_stat, 0};
        in_exception = f.prev_in_exception;
        if (exception_nest_depth > 0) --exception_nest_depth;
        g_exc_escape_reason = 0;
        set_cooldown(f.istat_at_entry, f.enabled_at_entry);
        return;
    }
    g_rfe_escape_pending = 1;
    if (g_exc_escape_reason != 3) g_exc_escape_reason = 1;
}

extern "C" void psx_rfe_escape_check(CPUState* cpu) {
    if (!g_rfe_escape_pending || !in_exception || !g_psx_handler_run || cpu->pc == PSX_EXCEPTION_SENTINEL) return;
    g_rfe_escape_pending = 0;
    if (g_exc_escape_reason == 3) g_exc_escape_reason = 1;
    std::longjmp(exception_jmpbuf, 1);
}

extern "C" void psx_restore_state_escape(void) {
    if (in_exception != 1 || !g_psx_handler_run) return;
    std::longjmp(exception_jmpbuf, 2);
}

extern "C" uint32_t psx_last_irq_check_pc(void) { return g_psx_last_irq_check_pc; }
extern "C" uint32_t psx_compiled_irq_resume_pc(void) { return s_compiled_interrupt_resume_pc; }
extern "C" uint64_t psx_last_irq_check_cycle(void) { return g_psx_last_irq_check_cycle; }
extern "C" uint64_t psx_interrupt_total_checks(void) { return total_checks; }
extern "C" uint32_t psx_interrupt_fast_maintenance(void) { return s_fast_maintenance; }
extern "C" void psx_get_freeze_diag(uint64_t* checks, uint64_t* entries, int* in_exc, uint64_t* cooldown_left,
                                    uint64_t* reentry_blocks, uint32_t* dispatches) {
    const uint64_t now = psx_get_cycle_count();
    if (checks) *checks = total_checks;
    if (entries) *entries = exception_entries_total;
    if (in_exc) *in_exc = in_exception;
    if (cooldown_left) *cooldown_left = post_exception_cooldown_until > now ? post_exception_cooldown_until - now : 0;
    if (reentry_blocks) *reentry_blocks = exception_reentry_blocks;
    if (dispatches) *dispatches = dispatch_count;
}

extern "C" void psx_snapshot_host_call_begin(void) { ++s_snapshot_host_calls; }
extern "C" void psx_snapshot_host_call_end(void) {
    if (s_snapshot_host_calls > 0) --s_snapshot_host_calls;
}
extern "C" void psx_snapshot_host_call_reset(void) { s_snapshot_host_calls = 0; }
extern "C" int psx_snapshot_host_call_depth(void) { return s_snapshot_host_calls; }
extern "C" void psx_snapshot_host_call_restore(int depth) { s_snapshot_host_calls = depth < 0 ? 0 : depth; }

extern "C" void interrupts_log_last_vblank_irqctx(const char* tag) {
    static bool logged = false;
    if (logged) return;
    const uint64_t n = g_irqctx_seq < 4096 ? g_irqctx_seq : 4096;
    for (uint64_t i = 0; i < n; ++i) {
        const IrqCtxRec& r = g_irqctx_ring[(g_irqctx_seq - 1 - i) & 0xFFF];
        if (!r.vblank) continue;
        logged = true;
        std::fprintf(stderr,
                     "kestrune: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
                     "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                     tag ? tag : "?", (unsigned long long)r.seq, (unsigned long long)r.cycle_entry, r.restored,
                     r.restored_or_3, r.exit_reason, r.exit_pc, r.epc, r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved);
        return;
    }
}

extern "C" int psx_get_in_exception(void) { return in_exception; }

extern "C" const PsxIrqCtxRecord* psx_irqctx_ring(uint64_t* seq) {
    if (seq) *seq = g_irqctx_seq;
    return g_irqctx_ring;
}

extern "C" void psx_exc_source_stats(uint64_t deliveries[12], uint64_t cycles[12], uint64_t* exits, uint64_t* spent) {
    for (int i = 0; i < 12; ++i) {
        if (deliveries) deliveries[i] = s_exc_src_deliveries[i];
        if (cycles) cycles[i] = s_exc_src_cycles[i];
    }
    if (exits) *exits = s_exc_exits;
    if (spent) *spent = s_exc_cycles;
}

extern "C" void interrupts_init(void) {
    interrupts_irq_reset();
    in_exception = 0;
    exception_nest_depth = 0;
    g_exception_real_epc = 0;
    dispatch_count = 0;
    exception_entries_total = 0;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    s_compiled_interrupt_resume_pc = 0;
    g_psx_last_irq_check_pc = 0;
    g_psx_last_irq_check_cycle = ~0ull;
    post_exception_cooldown_until = 0;
    total_checks = 0;
    s_fast_maintenance = 0;
    s_inline_depth = 0;
    g_dirty_safe_resume_pc = 0;
    s_defer_switch_pending = 0;
    s_defer_switch_from = s_defer_switch_target = 0;
    s_need_irq = s_need_defer = s_skip_none = s_skip_sr = s_skip_cooldown = s_skip_nested = 0;
    // Settings are read again for the new run.
    s_restore_setting = -2;
    s_defer_setting = -1;
    s_clear_latch_setting = -1;
    s_last_gate_reason = 0;
    s_last_seen_istat = i_stat;
}

extern "C" void interrupts_resync_after_restore(void) {
    post_exception_cooldown_until = 0;
    dispatch_count = 0;
    in_exception = 0;
    exception_nest_depth = 0;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    s_compiled_interrupt_resume_pc = 0;
    g_psx_last_irq_check_pc = 0;
    s_inline_depth = 0;
    g_dirty_safe_resume_pc = 0;
    s_defer_switch_pending = 0;
    s_defer_switch_from = s_defer_switch_target = 0;
    s_last_gate_reason = 0;
    s_last_seen_istat = i_stat;
    g_ls_suppress_record = 0;  // the checks that paused recording were discarded
}

extern "C" uint32_t cycles_to_next_event(void) {
    uint32_t best = (i_mask & 1) ? interrupts_cycles_to_vblank() : 0xFFFFFFFFu;
    static const PsxDeviceId ids[] = {PSX_DEV_TIMERS, PSX_DEV_CDROM, PSX_DEV_DMA, PSX_DEV_SIO};
    for (PsxDeviceId id : ids) {
        const PsxDeviceRow* d = psx_mmio_device(id);
        if (d->cycles_to_event) {
            uint32_t v = d->cycles_to_event(i_mask);
            if (v < best) best = v;
        }
    }
    return best;
}
