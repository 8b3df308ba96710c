// What every session starts from, whatever an earlier session of the same
// process left: run right before the BIOS loads.
#include "host/session_reset.h"

#include <cstdio>
#include <mutex>

#include "host/disc_launch.h"
#include "host/frame_body.h"
#include "host/frame_diag.h"
#include "host/frame_present.h"
#include "host/host_session.h"
#include "host/input/press_latch.h"
#include "host/live_video.h"
#include "host/menu/disc_tray.h"
#include "mods/mod_runtime.h"
#include "psx_bus.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_frame_count.h"
#include "psx_netplay.h"
#include "psx_overlay.h"
#include "psx_starvation.h"

void host_session_reset(HostSession& s) {
    s.disc = session_disc_path(std::filesystem::u8path(s.disc));
    // The video state the in-game menu compares against is this session's,
    // taken again once its renderer runs.
    g_video_boot_valid = false;
    {
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        g_video_res_applied_ir = 0;
        g_video_res_applied_ss = 1000;
    }
    g_video_res_live_failed.store(0);
    g_video_res_live_capable.store(0);
    // A readiness record of an earlier session never answers for this one
    // (-1 stays free: it marks a record that names no session).
    if (++g_openxr_ready_execution_generation == ~uint64_t(0)) ++g_openxr_ready_execution_generation;
    // A one-disc session has no roster: plugins see the committed disc.
    KestruneV4::mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    psx_disc_tray_reset_session();
    std::printf("kestrune runtime: loading BIOS from %s%s\n", s.bios.c_str(), "");
    psx_cycles_reset_for_boot();
    starvation_ring_reset();
    present_session_reset();
    vblank_session_reset();
    psx_netplay_cold_reset();
    s_frame_count = 0;
    // Presses of an earlier session (one that ended with a key held, a tap
    // not yet shown) are not this one's.
    press_latch_clear();
    g_debug_current_func_addr = 0;
    g_debug_last_store_pc = 0;
    g_guest_last_store_addr = 0;
    g_call_unit_depth = 0;
    g_psx_dispatch_depth = 0;
}
