// The host menu unit's state as tests reset and read it: the on-screen
// display and its clock, the pause stack's top reason and the host table a
// menu provider receives.
#pragma once
#include <cstdint>
#include <mutex>

#include "host/menu/menu_host_table.h"
#include "host/menu/osd_state.h"
#include "host/menu/pause_stack_state.h"

// A fixed OSD clock at now_ms (fixed false: the real clock again).
inline void host_osd_set_test_clock(uint32_t now_ms, bool fixed) {
    std::lock_guard<std::mutex> lock(hosd::g_mu);
    hosd::g_fixed_now = now_ms;
    hosd::g_clock_fixed = fixed;
}

// Nothing on screen, nothing queued, full volume.
inline void host_osd_reset_for_test() {
    std::lock_guard<std::mutex> lock(hosd::g_mu);
    hosd::Osd& o = hosd::g_osd;
    o.message_on = o.status_on = o.gauge_on = o.needs_clear = o.menus_up = false;
    o.message.clear();
    o.status[0] = 0;
    o.columns = hosd::kDefaultColumns;
    o.text_stale = o.gauge_stale = true;
    hosd::g_notices_waiting.clear();
    hosd::g_notices_shown.clear();
    hosd::g_volume = 100;
}

// The top reason of the pause stack, or null when nothing pauses.
inline const char* psx_host_pause_reason() {
    std::lock_guard<std::mutex> lock(hpause::g_mu);
    return hpause::s_pause_depth > 0 ? hpause::s_pause_reason[hpause::s_pause_depth - 1] : nullptr;
}

inline const PsxMenuHost* psx_menu_host_table() { return &g_menu_host; }
