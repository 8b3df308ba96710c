// What the interrupt check asks of the run loop and the execution drivers:
// thread switches made by handlers, and whether a snapshot is safe now.
#include <setjmp.h>

#include "exec/dirty_ram_exec.h"
#include "exec/scheduler.h"
#include "exec_deps.h"
#include "psx_dispatch.h"
#include "psx_snapshot_safety.h"

// A mod function entry or function override is running (mod runtime).
extern "C" int psx_mod_function_entry_active(void);

namespace {

int hle_switch_possible() {
    return g_in_scheduler_run && psx_hle_scheduler_enabled() && !(g_sched_switch_refused && g_sched_switch_refused());
}
int top_level_resume_active() { return g_sched_top_level_resume; }
// The run loop's own dispatch is depth 1; deeper ones are native calls
// whose host frames hold the guest's return.
int nested_host_calls() { return g_psx_dispatch_depth > 1; }
uint32_t pump_site() { return g_cosim_dirty_pump_site; }

void switch_to_thread(CPUState* cpu, uint32_t tcb) {
    psx_sched_set_current_tcb(cpu, tcb);
    g_sched_escape.kind = 1;
    g_sched_escape.target_tcb = tcb;
    g_sched_escape.resume_pc = 0;
    g_dirty_interp_active = 0;
    longjmp(g_scheduler_jmpbuf, 1);
}

const PsxExecIrqServices kServices = {hle_switch_possible, top_level_resume_active, nested_host_calls,
                                      pump_site,           psx_sched_save_context,  switch_to_thread};

}  // namespace

extern "C" const PsxExecIrqServices* psx_exec_irq_services(void) { return &kServices; }

extern "C" int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    if ((psx_mod_function_entry_active()) || psx_snapshot_host_call_depth() != 0)
        return 0;
    const uint32_t site = g_cosim_dirty_pump_site;
    if (site == 0) return 1;
    if (in_exception || g_psx_dispatch_depth > 1 || pc == 0 || (pc & 3)) return 0;
    const uint32_t safe = g_dirty_safe_resume_pc;
    if (safe == 0 || ((safe ^ pc) & 0x1FFFFFFFu) != 0 || site >= 7) return 0;
    // A return from a native call (5) still has the caller's host frame live.
    return site != 5;
}

extern "C" uint32_t psx_irq_resume_context_snapshot_site(void) { return g_cosim_dirty_pump_site; }
extern "C" uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }
