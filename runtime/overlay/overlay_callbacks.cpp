// The table of runtime entries a shard receives, and the wrappers that
// exist only for shard code: the probed dispatch call and the gated
// interrupt checks.
#include <cstdlib>
#include <cstring>

#include "exec/dirty_ram_exec.h"
#include "overlay_internal.h"
#include "psx_bus.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_exceptions.h"
#include "psx_game_dispatch.h"
#include "psx_gte.h"
#include "psx_irq.h"
#include "psx_mod_hooks.h"
#include "psx_patch_sites.h"

extern "C" int psx_mod_function_entry(CPUState*, uint32_t) __attribute__((weak));
extern "C" void psx_mod_instruction(CPUState*, uint32_t, uint32_t) __attribute__((weak));
extern "C" uint32_t psx_mod_memory_address(const CPUState*, uint32_t, uint32_t, uint32_t) __attribute__((weak));

namespace overlay {

namespace {

OverlayCallbacks s_callbacks;

int s_defer_cdrom = -1;
uint64_t s_irq_suppressed = 0;

bool defer_cdrom() {
    if (s_defer_cdrom < 0) {
        const char* v = std::getenv("PSX_OVERLAY_IRQ_DEFER_CDROM");
        s_defer_cdrom = v && *v && *v != '0';
    }
    return s_defer_cdrom != 0;
}

// CAUSE.IP2 follows (i_stat AND i_mask): after the CD-ROM bit is put back the
// pending bit must say so again.
void refresh_cause_ip2(CPUState* ctx) {
    if (i_stat & i_mask) ctx->cop0[13] |= 0x400u;
    else ctx->cop0[13] &= ~0x400u;
}

// Shared gate; true when the check goes on to delivery.
bool gate(CPUState* ctx) {
    if (g_diff_running) {
        ++s_irq_suppressed;
        return false;
    }
    if ((i_stat & i_mask) == 0) return false;
    if (!(ctx->cop0[12] & 1u) || !(ctx->cop0[12] & 0x400u)) return false;
    return psx_interrupt_delivery_needed(ctx) != 0;
}

template <typename F>
void deliver(CPUState* ctx, F check) {
    if (defer_cdrom() && (i_stat & 4u)) {
        i_stat &= ~4u;
        refresh_cause_ip2(ctx);
        check();
        i_stat |= 4u;
        refresh_cause_ip2(ctx);
        return;
    }
    check();
}

void ci_wrapper(CPUState* ctx) {
    if (gate(ctx)) deliver(ctx, [&] { psx_check_interrupts(ctx); });
}

void ci_at_wrapper(CPUState* ctx, uint32_t pc) {
    if (gate(ctx)) deliver(ctx, [&] { psx_check_interrupts_at(ctx, pc); });
}

// A call from shard code into another shard function whose bytes are
// unchanged goes straight to it; the outcomes the dispatcher's loop would
// treat specially (a pc left behind, an unbalanced return) are handed to it
// as that loop would continue them.
bool direct_call(CPUState* ctx, uint32_t pc, uint32_t ret) {
    if (g_psx_dispatch_depth <= 0 || g_psx_call_bail) return false;
    const int row = fast_row(pc);
    if (row < 0) return false;
    if (g_psx_exec_watch) g_psx_exec_watch(ctx, pc);
    const uint32_t sp0 = ctx->r[29];
    native_call(ctx, pc, row);
    const uint32_t next = ctx->pc;
    if (g_psx_call_bail) return true;
    if ((next == 0 && ctx->r[29] == sp0 && ctx->r[31] == ret) || (next == ret && ctx->r[29] == sp0)) {
        ctx->pc = 0;
        return true;
    }
    if (next == 0) {
        ++g_psx_bail_first;
        g_psx_call_bail = 1;
        ctx->pc = ctx->r[31];
        return true;
    }
    psx_dispatch_call(ctx, next, ret);
    return true;
}

void dispatch_call_probed(CPUState* ctx, uint32_t pc, uint32_t ret) {
    if (direct_call(ctx, pc, ret)) return;
    dirty_ram_xprobe_call_note(ctx, pc, ret, "enter");
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(ctx, pc, ret);
    g_exec_phase = phase;
    dirty_ram_xprobe_call_note(ctx, pc, ret, "leave");
}

void cpu_charge(uint32_t cycles) { psx_cpu_charge(cycles); }

template <typename T>
void put(int slot, T v) {
    s_callbacks.slot4_53[slot - 4] = reinterpret_cast<void*>(v);
}

}  // namespace

void callbacks_fill() {
    std::memset(&s_callbacks, 0, sizeof s_callbacks);
    s_callbacks.dispatch_call_probed = dispatch_call_probed;
    s_callbacks.ci = ci_wrapper;
    s_callbacks.ci_at = ci_at_wrapper;
    s_callbacks.cpu_charge = cpu_charge;
    put(5, &psx_syscall);
    put(6, &psx_unknown_dispatch);
    put(8, &psx_restore_state_escape);
    put(9, &g_psx_call_bail);
    put(10, &g_psx_bail_first);
    put(11, &g_psx_bail_resolved);
    put(16, &psx_native_bad_entry);
    put(17, &psx_cyc_load_word_slow);
    put(18, &psx_cyc_load_half_slow);
    put(19, &psx_cyc_load_byte);
    put(20, &psx_cyc_lwc2_read);
    put(22, &psx_muldiv_set);
    put(23, &psx_muldiv_stall);
    put(24, &psx_mult_latency_s);
    put(25, &psx_mult_latency_u);
    put(26, &psx_gte_stall);
    put(27, &psx_gte_read);
    put(29, &gte_read_data);
    put(30, &gte_read_ctrl);
    put(31, &gte_write_data);
    put(32, &gte_write_ctrl);
    put(42, &psx_game_text_native_ok);
    put(46, &g_debug_last_store_pc);
    put(53, &psx_mod_immediate_select);
    // The mod runtime's hook runners, when the program carries it.
    if (psx_mod_function_entry) put(45, &psx_mod_function_entry);
    if (psx_mod_instruction) put(51, &psx_mod_instruction);
    if (psx_mod_memory_address) put(52, &psx_mod_memory_address);
}

}  // namespace overlay

extern "C" const OverlayCallbacks* overlay_loader_callbacks(void) {
    overlay::callbacks_fill();
    return &overlay::s_callbacks;
}
