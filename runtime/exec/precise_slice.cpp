// Precise slices: a compiled block with an interrupt due inside it runs in
// the interpreter instead, so the interrupt lands on the exact instruction.
#include "exec/precise_slice.h"

#include <cstdlib>

#include "exec/dirty_ram_exec.h"
#include "exec_deps.h"
#include "psx_dispatch.h"
#include "psx_game_dispatch.h"

extern "C" {

// Decides whether a block should be interpreted and, if so, steps through it one instruction at a
// time, looking for a deliverable interrupt before the first and after each one. One interrupt at
// most is delivered per slice, and interpretation then goes on until an address where it has to
// stop. A return of 0 means the block has not been run; 1 means ctx->pc holds the place to go on.
// The counters and exit fields only record what the last slice did.
int g_psx_precise_slice = 0;
int g_precise_mode = 0;
uint64_t g_slice_fired = 0;
uint64_t g_slice_entry_deliverable = 0;
uint32_t g_slice_last_block = 0;
uint32_t g_slice_last_first_pc = 0;
uint32_t g_slice_last_first_insn = 0;
uint32_t g_slice_exit_pc = 0;
uint32_t g_slice_exit_reason = 0;
uint32_t g_slice_exit_iter = 0;
uint32_t g_slice_exit_dispatchable = 0;
uint32_t g_slice_exit_dirty = 0;
uint32_t g_slice_exit_in_text = 0;
uint32_t g_slice_exit_want = 0;
uint64_t g_slice_irq_taken = 0;
uint32_t g_slice_last_committed = 0;
uint32_t g_slice_last_istat = 0;
uint32_t g_slice_last_imask = 0;
uint32_t g_slice_last_sr = 0;

}  // extern "C"

namespace {

int s_slice_always = -1;
int s_slice_margin = -1;

bool pending(const CPUState* ctx) {
    const uint32_t sr = ctx->cop0[12];
    // Software interrupts need their bit set in both SR and Cause. A hardware one needs an
    // unmasked i_stat bit and SR bit 10, and both kinds need SR bit 0: with i_stat and i_mask both
    // 1, SR 0x401 is deliverable and 0x400 is not.
    const uint32_t sw = sr & ctx->cop0[13] & 0x300u;
    return ((i_stat & i_mask) != 0 || sw != 0) && (sr & 1u) && ((sr & 0x400u) || sw != 0);
}

bool slice_may_continue(uint32_t a) {
    // Interpretation stops at a function entry, outside game text or on a dirty address.
    return psx_game_address_in_text(a) && !dirty_ram_is_dirty(a) && !psx_game_is_function_entry(a);
}

// Delivers the pending interrupt at a; returns the pc to go on at.
uint32_t deliver(CPUState* ctx, uint32_t a) {
    g_slice_last_committed = a;
    g_slice_last_istat = i_stat;
    g_slice_last_imask = i_mask;
    g_slice_last_sr = ctx->cop0[12];
    ctx->pc = a;
    const uint32_t saved_site = g_cosim_dirty_pump_site;
    const uint32_t saved_safe = g_dirty_safe_resume_pc;
    // The check sees this slice's site and resume address, and the previous values return
    // afterwards, since another driver may be in the middle of its own check.
    g_cosim_dirty_pump_site = 7;
    g_dirty_safe_resume_pc = a;
    psx_check_interrupts(ctx);
    g_dirty_safe_resume_pc = saved_safe;
    g_cosim_dirty_pump_site = saved_site;
    ++g_slice_irq_taken;
    // A zero pc after the check means carrying on at the interrupted address; any other value is
    // the new place to run.
    if (ctx->pc == 0 && a != 0) {
        ++g_async_rfe_fire_count;
        return a;
    }
    return ctx->pc;
}

}  // namespace

extern "C" {

void psx_precise_slice_init_from_env(void) {
    const char* v = std::getenv("PSX_PRECISE_SLICE");
    g_psx_precise_slice = (v && v[0] == '1') ? 1 : 0;
}

int psx_slice_block_impl(CPUState* ctx, uint32_t block_pc, uint32_t n, int force) {
    // A slice must not start inside another slice or inside an exception.
    if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception()) return 0;
    if (s_slice_always < 0) {
        const char* v = std::getenv("PSX_PRECISE_ALWAYS");
        s_slice_always = (v && v[0] == '1') ? 1 : 0;
    }
    if (s_slice_margin < 0) {
        const char* v = std::getenv("PSX_PRECISE_MARGIN");
        const long m = v ? std::atol(v) : 0;
        s_slice_margin = m > 0 ? int(m) : 0;
    }
    const uint32_t c = cycles_to_next_event();
    const bool pend = pending(ctx);
    // The sum is made in 64 bits and then capped, because a wrapped 32-bit sum would look short
    // and skip the slice. With no margin, a block of 20 is left alone when the next event is 30
    // cycles away and sliced when it is 20 away.
    uint64_t reach = uint64_t(n) + uint32_t(s_slice_margin);
    if (reach > 0xFFFFFFFFu) reach = 0xFFFFFFFFu;
    if (!pend && !s_slice_always && !force && reach < c) return 0;

    ++g_slice_fired;
    if (pend) ++g_slice_entry_deliverable;
    g_slice_last_block = block_pc;
    g_slice_last_first_pc = block_pc;
    g_slice_last_first_insn = fetch_word(block_pc);
    g_slice_exit_reason = 0;
    g_slice_exit_iter = 0;
    ctx->pc = block_pc;
    const int saved_mode = g_precise_mode;
    const int32_t saved_active = g_dirty_interp_active;
    const int32_t saved_phase = g_exec_phase;
    g_precise_mode = 1;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;

    uint32_t a = block_pc;
    uint32_t i = 0;
    bool delivered = false;
    // Zero keeps the loop going; 1 is a stop at an address that may not continue, 2 an unsupported
    // instruction, 3 a call bail and 4 the step limit.
    uint32_t reason = 0;
    bool delivered_after_last = false;
    if (pending(ctx)) {
        a = deliver(ctx, a);
        ctx->pc = a;
        if (!slice_may_continue(a)) reason = 1;
        delivered = true;
        delivered_after_last = true;
    }
    while (reason == 0) {
        g_unsupported_seen = 0;
        uint32_t next = 0;
        const int st = exec_one_fetched(ctx, a, fetch_word(a), &next);
        ++g_dirty_ram_insns_run;
        // A zero status means the next address came back through the argument; otherwise the
        // instruction left it in ctx->pc.
        const uint32_t np = st == 0 ? next : ctx->pc;
        if (g_unsupported_seen) {
            g_unsupported_seen = 0;
            a = np;
            reason = 2;
            break;
        }
        a = np;
        bool transfer = st != 0;
        delivered_after_last = false;
        if (delivered) {
            ctx->pc = a;
            if (g_psx_call_bail) {
                reason = 3;
                break;
            }
            // After a delivery each new address is tested, not just branch targets, so the slice
            // ends at the first one that may not continue.
            transfer = true;
        } else {
            if (pending(ctx)) {
                a = deliver(ctx, a);
                delivered = true;
                delivered_after_last = true;
                transfer = true;
            }
            ctx->pc = a;
            if (g_psx_call_bail) {
                reason = 3;
                break;
            }
        }
        if (!transfer || slice_may_continue(a)) {
            // The step limit keeps a guest loop that never leaves from holding the slice forever.
            if (++i >= 200000) {
                reason = 4;
                break;
            }
            continue;
        }
        reason = 1;
    }

    // The interpreter's delayed load is settled before the registers are handed back to code that
    // does not track it.
    dirty_ram_ld_delay_flush(ctx->r);
    ctx->pc = a;
    g_slice_exit_pc = a;
    g_slice_exit_reason = reason;
    g_slice_exit_iter = i;
    g_slice_exit_dispatchable = uint32_t(psx_game_is_function_entry(a));
    g_slice_exit_dirty = uint32_t(dirty_ram_is_dirty(a));
    g_slice_exit_in_text = uint32_t(psx_game_address_in_text(a));
    // Set for an ordinary stop, or for a bail that came straight after a delivery.
    g_slice_exit_want = (reason == 1 || (reason == 3 && delivered_after_last)) ? 1 : 0;
    g_precise_mode = saved_mode;
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}

}  // extern "C"
