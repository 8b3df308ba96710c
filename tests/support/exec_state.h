// Run-loop state put back between the cases of one test program, and the
// scheduler's cached choices read as the run loop sees them. Each reaches
// the modules' own state through their internal headers.
#pragma once
#include <cstddef>

#include "exec/bios_registry_internal.h"
#include "exec/dirty_ram_exec.h"
#include "exec/func_override_internal.h"
#include "exec/scheduler_internal.h"
#include "exec/vsync_shortcut_internal.h"
#include "psx_dispatch.h"

// No interpreted span, no call-return window, no pending chain target.
inline void dirty_ram_exec_reset_for_tests() {
    dirty_ram_span_set(0, 0);
    g_callret_lo = g_callret_hi = 0;
    g_dirty_interp_chain_target = 0;
}

// An empty override table, uninstalled.
inline void func_override_clear_all_for_tests() {
    psx_func_override::s_count = 0;
    psx_func_override::s_active_phys = 0;
    g_psx_func_override_hook = nullptr;
}

// The registry as before its first use (the built-in backends are entered
// again on the next call), and no active backend.
inline void psx_bios_registry_reset_for_tests() {
    psx_bios_registry::s_registry_count = 0;
    psx_bios_registry::s_registry_seeded = false;
    psx_bios_active = nullptr;
    psx_bios_image = PsxBiosImage{};
    psx_bios_kernel_bodies = nullptr;
    psx_bios_kernel_body_count = 0;
    psx_bios_kernel_patch_ranges = nullptr;
    psx_bios_kernel_patch_range_count = 0;
}

// No host threads (their fibers freed), the switches read again from the
// environment, no escape pending.
inline void psx_scheduler_reset_for_tests() {
    for (HostThreadSlot& s : psx_sched::s_host_threads) {
        if (s.in_use && s.owned && s.fiber && s.fiber != psx_fiber_current()) psx_fiber_destroy(s.fiber);
        s = HostThreadSlot{};
    }
    psx_sched::s_hle_mode = -1;
    psx_sched::s_fiber_stack_kb = -1;
    g_sched_return_tcb = 0;
    g_sched_escape = SchedEscape{};
    g_return_to_lobby_req = 0;
    g_in_scheduler_run = 0;
}

// The stack size a BIOS thread's fiber is created with.
inline size_t psx_fiber_stack_bytes() { return psx_sched::fiber_stack_bytes_cached(); }

// The shortcut unconfigured, every switch on, no sites, counters at zero.
inline void psx_vsync_query_hle_reset_for_tests() {
    using namespace psx_vsync_hle;
    s_cfg_func = s_cfg_counter = s_cfg_gpustat_ptr = s_cfg_timer1_ptr = s_cfg_timer1_cache = 0;
    s_enabled = s_horizon_enabled = s_extra_horizon_enabled = 1;
    s_horizon_any = 0;
    s_horizon_n = s_extra_horizon_n = 0;
    s_calls = s_handled = s_fallback_mode = s_fallback_diagnostic = s_fallback_layout = 0;
    s_horizon_hits = s_horizon_cycles = s_extra_horizon_hits = s_extra_horizon_cycles = 0;
}
