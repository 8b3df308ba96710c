// Tells the last-run report where the running program keeps its state.
#include "psx_bus.h"
#include "psx_crash_sources.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_exceptions.h"
#include "psx_frame_count.h"
#include "psx_overlay.h"
#include "psx_overlay_autocompile.h"
#include "psx_dispatch_recorders.h"
#include "psx_overlay_status.h"
#include "exec/dirty_ram_exec.h"
#include "exec/fntrace.h"

// Hands over addresses and functions instead of values, so that a report made later sees the state
// of that moment and not of the installation.
extern "C" void debug_crash_sources_install(void) {
    // The braces keep a member that is not assigned below from holding an indeterminate value.
    PsxCrashSources s{};
    s.frame_count = &s_frame_count;
    s.dispatch_depth = &g_psx_dispatch_depth;
    s.last_func_addr = &g_debug_current_func_addr;
    s.last_store_pc = &g_debug_last_store_pc;
    s.unsupported_midblock = &g_dirty_ram_unsupported_midblock;
    s.unsupported_pc = &g_dirty_ram_last_unsupported_pc;
    s.unsupported_insn = &g_dirty_ram_last_unsupported_insn;
    s.unsupported_reason = &g_dirty_ram_last_unsupported_reason;
    s.unsupported_entry = &g_dirty_ram_last_unsupported_entry;
    s.unsupported_entry_ra = &g_dirty_ram_last_unsupported_entry_ra;
    s.unsupported_entry_sp = &g_dirty_ram_last_unsupported_entry_sp;
    s.unsupported_insns = &g_dirty_ram_last_unsupported_insns;
    // The function itself is passed, without a call, so the RAM pointer is fetched when the report
    // needs it. The size and the mask go as addresses for the same reason.
    s.ram = memory_get_ram_ptr;
    s.ram_size = &g_psx_ram_size;
    s.ram_mask = &g_psx_ram_mask;
    s.scratchpad = memory_get_scratchpad_ptr;
    s.overlay_inprogress = &g_overlay_inprogress;
    s.overlay_loader_state = overlay_loader_crash_state;
    s.segment_miss_total = psx_segment_miss_total;
    s.segment_miss_unique = psx_segment_miss_unique;
    s.segment_miss_summary = psx_segment_miss_summary;
    s.segment_miss_kind_name = psx_segment_miss_kind_name;
    s.reentry_sites_json = dirty_ram_re954_json;
    s.xprobe_json = dirty_ram_xprobe_json;
    s.ce_profile_json = ce_profile_json;
    s.autocompile_degraded_reason = autocompile_degraded_reason;
    s.in_exception = psx_get_in_exception;
    s.cycle_count = &psx_cycle_count;
    // Must stay last: the sources are handed over only once the whole structure is filled.
    psx_crash_trace_set_sources(&s);
}
