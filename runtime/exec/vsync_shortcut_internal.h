// The VSync-query shortcut's configuration, switches, site counts and
// counters, behind vsync_shortcut.h.
#pragma once
#include <cstdint>

namespace psx_vsync_hle {
extern uint32_t s_cfg_func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr, s_cfg_timer1_cache;
extern int s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any;
extern uint32_t s_horizon_n, s_extra_horizon_n;
extern uint64_t s_calls, s_handled, s_fallback_mode, s_fallback_diagnostic, s_fallback_layout;
extern uint64_t s_horizon_hits, s_horizon_cycles, s_extra_horizon_hits, s_extra_horizon_cycles;
}  // namespace psx_vsync_hle
