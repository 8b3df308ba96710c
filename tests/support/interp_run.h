// A free-running interpreter loop for test fixtures and benchmarks that run
// guest code without the scheduler: straight-line runs of the interpreter
// back to back, interrupts checked where control left straight-line order.
#pragma once
#include <cstdint>

#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_fatal.h"
#include "psx_interp.h"
#include "psx_irq.h"

// Runs from cpu->pc until `max_insns` instructions ran, the pc leaves guest
// RAM/ROM (a fatal halt) or becomes 0, or an instruction is refused (then
// g_unsupported_seen is 1). Returns the number of instructions run, delay
// slots included.
inline uint64_t interp_free_run(CPUState* ctx, uint64_t max_insns) {
    uint64_t n = 0;
    uint32_t pc = ctx->pc;
    g_unsupported_seen = 0;
    const uint64_t slots_at_start = g_dirty_ram_insns_run;
    while (n < max_insns) {
        const uint32_t phys = pc & 0x1FFFFFFFu;
        const bool fetchable =
            !(pc & 3) && pc < 0xC0000000u && (phys < 0x800000u || (phys >= 0x1FC00000u && phys < 0x1FC80000u));
        if (!fetchable) {
            ctx->pc = pc;
            dirty_ram_ld_delay_flush(ctx->r);
            psx_fatal_haltf("interpreter: instruction fetch outside guest RAM and ROM at pc=0x%08X", pc);
        }
        // No limit of our own: the run stops at the end of pc's region.
        const uint64_t left = max_insns - n;
        PsxStraightRun run;
        psx_interp_run_straight(ctx, pc, 0xFFFFFFFCu, left < 0xFFFFFFFFu ? (uint32_t)left : 0xFFFFFFFFu, &run);
        n += run.count;
        if (run.status == 0) {
            if (run.next == run.pc + 4) {
                // Budget or region end, or an MTC0 to SR: straight on, the
                // next check comes at the next branch.
                pc = run.next;
                continue;
            }
            // A call the driver ran natively came back at its return
            // address: control left straight-line order there.
            ctx->pc = run.next;
        } else if (g_unsupported_seen) {
            // A refused instruction stops the run at itself; a refused delay
            // slot leaves the branch's destination in ctx->pc.
            if (g_unsupported_pc == run.pc) ctx->pc = run.pc;
            psx_cyc_batch_flush();
            return n + (g_dirty_ram_insns_run - slots_at_start);
        }
        pc = ctx->pc;
        if (pc == 0) break;
        const uint32_t pending = (i_stat & i_mask) | (ctx->cop0[PSX_COP0_CAUSE] & ctx->cop0[PSX_COP0_SR] & 0x300u);
        if (pending) dirty_ram_ld_delay_flush(ctx->r);
        // The check's outcome can only change guest state when an enabled
        // source is pending or the idle skip watches.
        if (pending || g_psx_idle_note_hook) {
            psx_check_interrupts_at(ctx, pc);
            pc = ctx->pc;
        }
    }
    ctx->pc = pc;
    psx_cyc_batch_flush();
    return n + (g_dirty_ram_insns_run - slots_at_start);
}
