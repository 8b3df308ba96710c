// The table of runtime entries a shard receives, and the wrappers that
// exist only for shard code: the probed dispatch call and the gated
// interrupt checks.
#include <cstdlib>
#include <cstring>

#include "exec/dirty_ram_exec.h"
#include "exec/idle_skip.h"
#include "exec/precise_slice.h"
#include "overlay_internal.h"
#include "psx_bus.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_exceptions.h"
#include "psx_game_dispatch.h"
#include "psx_gte.h"
#include "psx_gte_controls.h"
#include "psx_icache.h"
#include "psx_irq.h"
#include "psx_mod_hooks.h"
#include "psx_overlay_diag.h"
#include "psx_overlay_direct.h"
#include "psx_patch_sites.h"
#include "psx_pgxp.h"
#include "psx_ws.h"
#include "psx_ws_cull.h"

extern "C" {
// While this is above zero and the unit deferral switch is on, the gate turns away every interrupt
// check before any other test.
int32_t g_call_unit_depth = 0;
}

namespace overlay {

// Settings and counters shared by both check wrappers, the budget test and the getters below;
// irq_gate_reset puts all of it back to defaults at once.
IrqGate g_irq_gate;

namespace {

// The single table handed out. It is refilled in place, so a pointer given out earlier sees the
// new contents.
OverlayCallbacks s_callbacks;

// Read once (the loader's shutdown forgets them): -1 unread.
int s_unit_defer = -1, s_unit_irq_defer = -1;

// Off unless the variable starts with 1, y or Y. The answer is cached, so a later change to the
// environment has no effect until irq_gate_reset.
bool unit_irq_defer_on() {
    if (s_unit_irq_defer < 0) {
        const char* v = std::getenv("PSX_OVERLAY_UNIT_IRQ_DEFER");
        s_unit_irq_defer = v && (*v == '1' || *v == 'y' || *v == 'Y');
    }
    return s_unit_irq_defer != 0;
}

// CAUSE.IP2 follows (i_stat AND i_mask): after the CD-ROM bit is put back the
// pending bit must say so again.
void refresh_cause_ip2(CPUState* ctx) {
    if (i_stat & i_mask) ctx->cop0[PSX_COP0_CAUSE] |= 0x400u;
    else ctx->cop0[PSX_COP0_CAUSE] &= ~0x400u;
}

// Returns false so the gate can pass it straight on. Two counters move together, but only the
// first is zeroed when suppression is set again.
bool suppressed() {
    ++g_irq_gate.suppressed;
    ++g_irq_gate.skip_supp;
    return false;
}

// The gate both wrappers share, in order; true when the check goes on to
// delivery.
bool gate(CPUState* ctx) {
    // Each call adds to exactly one outcome counter, that of the first test that decides, so
    // reordering the tests changes what the diagnostics mean.
    IrqGate& g = g_irq_gate;
    if (g_call_unit_depth > 0 && unit_irq_defer_on()) {
        ++g.skip_unit;
        return false;
    }
    if (g_diff_running) return suppressed();
    if (g.suppress) {
        // A rate limit of 0 lets nothing through. With a limit of 4, calls 1, 2 and 3 are
        // suppressed and call 4 goes on to the remaining tests.
        if (g.ratelimit == 0) return suppressed();
        if (++g.callcount % g.ratelimit != 0) return suppressed();
    }
    // Equality matters here: a pending value of 4 is CD-ROM alone and is held back, while 5 has
    // another line pending as well and goes on.
    if (g.suppress_cdrom_only && (i_stat & i_mask) == 4u) return suppressed();
    // A pass records the current cycle, so it uses up the budget even when a later test finds
    // nothing to deliver.
    if (g.budget_cycles && !irq_budget_pass()) return suppressed();
    if ((i_stat & i_mask) == 0) {
        ++g.skip_none;
        return false;
    }
    // Bit 0 of SR is the global interrupt enable and 0x400 is the mask bit that pairs with
    // CAUSE.IP2; the CPU takes the interrupt only with both set.
    if (!(ctx->cop0[PSX_COP0_SR] & 1u) || !(ctx->cop0[PSX_COP0_SR] & 0x400u)) {
        ++g.skip_sr;
        return false;
    }
    if (!psx_interrupt_delivery_needed(ctx)) {
        ++g.skip_deliv;
        return false;
    }
    ++g.enter;
    return true;
}

// With CD-ROM deferral the CD-ROM request stays pending while the other
// lines are delivered.
template <typename F>
void deliver(CPUState* ctx, F check) {
    // With requests 5 and both unmasked, the check sees only 1 and IP2 stays set. With 4 alone,
    // IP2 drops for the length of the check. The bit is ORed back, so requests raised or
    // acknowledged meanwhile on other lines are kept.
    if (g_irq_gate.defer_cdrom && (i_stat & 4u)) {
        i_stat &= ~4u;
        refresh_cause_ip2(ctx);
        check();
        i_stat |= 4u;
        refresh_cause_ip2(ctx);
        return;
    }
    check();
}

// A check at the return address, or inside the code of the innermost
// running shard function, is the shard's own loop or return: not a place
// where the guest idles.
bool idle_note_off(const CPUState* ctx, uint32_t pc) {
    if (pc == ctx->r[31]) return true;
    const int32_t d = g_overlay_active_depth;
    // The depth counts from one, so the innermost row is at depth - 1. A depth outside the array
    // gives no row to look at, and the note stays on.
    if (d <= 0 || d > PSX_OVERLAY_ACTIVE_MAX) return false;
    const int32_t row = g_overlay_active_rows[d - 1];
    const Loader& l = L();
    if (row < 0 || size_t(row) >= l.cand.size()) return false;
    const Candidate& c = l.cand[size_t(row)];
    // The top three address bits must match the candidate's segment and the rest must fall in its
    // ranges: 0x80012340 is compared as segment 0x80000000 and physical address 0x00012340.
    return (pc & 0xE0000000u) == c.seg && in_ranges(c, pc & 0x1FFFFFFFu);
}

void ci_wrapper(CPUState* ctx) {
    if (gate(ctx)) deliver(ctx, [&] { psx_check_interrupts(ctx); });
}

void ci_at_wrapper(CPUState* ctx, uint32_t pc) {
    if (!gate(ctx)) return;
    // Worked out before delivery, since the handler may change r31 and the active rows. The same
    // value is added and later subtracted, which lets nested checks share the counter.
    const bool quiet = idle_note_off(ctx, pc);
    g_idle_note_suppress += quiet;
    deliver(ctx, [&] { psx_check_interrupts_at(ctx, pc); });
    g_idle_note_suppress -= quiet;
}

// A call from shard code into another shard function whose bytes are
// unchanged goes straight to it; the outcomes the dispatcher's loop would
// treat specially (a pc left behind, an unbalanced return) are handed to it
// as that loop would continue them.
bool direct_call(CPUState* ctx, uint32_t pc, uint32_t ret) {
    // False means nothing has run and the caller must still dispatch; true means the call has been
    // dealt with, even if it ended in a bail.
    if (g_psx_dispatch_depth <= 0 || g_psx_call_bail) return false;
    const int row = fast_row(pc);
    if (row < 0) return false;
    if (g_psx_exec_watch) g_psx_exec_watch(ctx, pc);
    // The stack pointer must be taken before the call, because it is what tells a balanced return
    // from an unbalanced one.
    const uint32_t sp0 = ctx->r[29];
    native_call(ctx, pc, row);
    const uint32_t next = ctx->pc;
    // A bail raised inside the callee is already unwinding, so pc is left as the callee set it.
    if (g_psx_call_bail) return true;
    // A normal return shows either as pc 0 with r31 still equal to ret, or as pc equal to ret.
    // Both need the stack pointer back at its old value.
    if ((next == 0 && ctx->r[29] == sp0 && ctx->r[31] == ret) || (next == ret && ctx->r[29] == sp0)) {
        ctx->pc = 0;
        return true;
    }
    // The callee returned, but with a different stack pointer or return address. The bail flag
    // makes outer calls unwind, with pc holding where the guest really wants to go.
    if (next == 0) {
        ++g_psx_bail_first;
        g_psx_call_bail = 1;
        ctx->pc = ctx->r[31];
        return true;
    }
    // The callee left for another address, such as a tail jump. Dispatch goes on from there with
    // the same return address.
    psx_dispatch_call(ctx, next, ret);
    return true;
}

void dispatch_call_probed(CPUState* ctx, uint32_t pc, uint32_t ret) {
    if (direct_call(ctx, pc, ret)) return;
    dirty_ram_xprobe_call_note(ctx, pc, ret, "enter");
    // Saved and put back rather than cleared, so nested dispatches restore their caller's phase.
    // Calls taken directly skip both the phase change and the probe notes.
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(ctx, pc, ret);
    g_exec_phase = phase;
    dirty_ram_xprobe_call_note(ctx, pc, ret, "leave");
}

void cpu_charge(uint32_t cycles) { psx_cpu_charge(cycles); }

template <typename T>
void put(int slot, T v) {
    // Slots are numbered from 4, so slot 4 is element 0 and slot 53 is element 49. Entries may be
    // functions or the addresses of variables, such as slot 9.
    s_callbacks.slot4_53[slot - 4] = reinterpret_cast<void*>(v);
}

}  // namespace

// With a budget of 1000 and the last pass at cycle 5000, cycle 5999 is refused and 6000 passes and
// becomes the new mark. A refusal leaves the mark alone. The all-ones mark means no pass yet, and
// a zero budget always passes.
bool irq_budget_pass() {
    IrqGate& g = g_irq_gate;
    const uint64_t now = psx_get_cycle_count();
    if (g.budget_cycles && g.last_check_cycle != ~0ull && now - g.last_check_cycle < g.budget_cycles) return false;
    g.last_check_cycle = now;
    return true;
}

void irq_gate_reset() {
    g_irq_gate = IrqGate{};
    g_call_unit_depth = 0;
    s_unit_defer = s_unit_irq_defer = -1;
}

void callbacks_fill() {
    // Clearing first leaves slot 7, which gets no entry below, as null.
    std::memset(&s_callbacks, 0, sizeof s_callbacks);
    s_callbacks.dispatch_call_probed = dispatch_call_probed;
    s_callbacks.ci = ci_wrapper;
    s_callbacks.ci_at = ci_at_wrapper;
    s_callbacks.cpu_charge = cpu_charge;
    put(4, &gte_execute);
    put(5, &psx_syscall);
    put(6, &psx_unknown_dispatch);
    put(8, &psx_restore_state_escape);
    put(9, &g_psx_call_bail);
    put(10, &g_psx_bail_first);
    put(11, &g_psx_bail_resolved);
    put(12, &psx_ws_backdrop_x);
    put(13, &psx_ws_x_margin);
    put(14, &psx_ws_sprite_tag);
    put(15, &psx_ws_backdrop_value);
    put(16, &psx_native_bad_entry);
    put(17, &psx_cyc_load_word_slow);
    put(18, &psx_cyc_load_half_slow);
    put(19, &psx_cyc_load_byte);
    put(20, &psx_cyc_lwc2_read);
    put(21, &psx_icache_fetch_fn);
    put(22, &psx_muldiv_set);
    put(23, &psx_muldiv_stall);
    put(24, &psx_mult_latency_s);
    put(25, &psx_mult_latency_u);
    put(26, &psx_gte_stall);
    put(27, &psx_gte_read);
    put(28, &psx_slice_block_impl);
    put(29, &gte_read_data);
    put(30, &gte_read_ctrl);
    put(31, &gte_write_data);
    put(32, &gte_write_ctrl);
    put(33, &psx_rfe_mark_escape);
    put(34, &psx_ws_player_x_bound);
    put(35, &gte_precision_store_word);
    put(36, &psx_ws_depth_bound);
    put(37, &psx_ws_plane_nx);
    put(38, &psx_ws_xclip_bound);
    put(39, &psx_ws_cull_keep_result);
    put(40, &psx_ws_aspect_cone_result);
    put(41, &psx_ws_angle_widen);
    put(42, &psx_game_text_native_ok);
    put(43, const_cast<PgxpHooks*>(&g_pgxp_hooks));  // the library only reads it
    put(44, &psx_ws_screen_x_bound);
    put(45, &psx_mod_function_entry);
    put(46, &g_debug_last_store_pc);
    put(47, &psx_ws_masked_reject);
    put(48, &psx_ws_nclip_branch);
    put(49, &psx_ws_cull_scale);
    put(50, &gte_nclip_exact_sign);
    put(51, &psx_mod_instruction);
    put(52, &psx_mod_memory_address);
    put(53, &psx_mod_immediate_select);
}

}  // namespace overlay

using namespace overlay;

extern "C" {

const OverlayCallbacks* overlay_loader_callbacks(void) {
    callbacks_fill();
    return &s_callbacks;
}

// The call count restarts, so a new rate limit counts its first interval in full.
int overlay_loader_set_irq_suppress(int on, uint32_t ratelimit) {
    IrqGate& g = g_irq_gate;
    g.suppress = on != 0;
    g.ratelimit = ratelimit;
    g.callcount = 0;
    g.suppressed = 0;
    return g.suppress;
}

void overlay_loader_get_irq_suppress(int32_t* on, uint32_t* ratelimit, uint64_t* suppressed_count) {
    const IrqGate& g = g_irq_gate;
    if (on) *on = g.suppress;
    if (ratelimit) *ratelimit = g.ratelimit;
    if (suppressed_count) *suppressed_count = g.suppressed;
}

void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* supp, uint64_t* none, uint64_t* sr, uint64_t* deliv,
                                     uint64_t* enter) {
    const IrqGate& g = g_irq_gate;
    if (unit) *unit = g.skip_unit;
    if (supp) *supp = g.skip_supp;
    if (none) *none = g.skip_none;
    if (sr) *sr = g.skip_sr;
    if (deliv) *deliv = g.skip_deliv;
    if (enter) *enter = g.enter;
}

int overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }

void overlay_loader_get_switches(OverlayLoaderSwitches* out) {
    if (!out) return;
    const IrqGate& g = g_irq_gate;
    // Scratch space for the list call; only its return value goes into the result.
    uint32_t blocks[64];
    *out = OverlayLoaderSwitches{L().native_exec,
                                 diff_mode_on() ? 1 : 0,
                                 overlay_loader_native_block_list(blocks, 64),
                                 g.suppress,
                                 g.suppress_cdrom_only ? 1 : 0,
                                 g.defer_cdrom ? 1 : 0,
                                 g.post_dispatch_pump ? 1 : 0,
                                 unit_irq_defer_on() ? 1 : 0,
                                 overlay_fp_enabled(),
                                 shadow_diff_addr(),
                                 g.ratelimit,
                                 g.budget_cycles};
}

// The default is the reverse of the interrupt switch: on when the variable is unset, and off only
// if it starts with 0, n or N.
int overlay_unit_defer_enabled(void) {
    if (s_unit_defer < 0) {
        const char* v = std::getenv("PSX_OVERLAY_UNIT_DEFER");
        s_unit_defer = !(v && (*v == '0' || *v == 'n' || *v == 'N'));
    }
    return s_unit_defer;
}

}  // extern "C"
