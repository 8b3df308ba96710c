// The blocking loops of the emulation thread: the guest stands still
// because the VBlank callback does not return while a loop runs. The loops
// keep the window alive, show the last image and serve the menus; they
// wait between iterations (no spinning) and a pop wakes them at once.
#include "audio/host_audio.h"
#include "audio/sdl_audio.h"
#include "host/menu/disc_tray.h"
#include "host/menu/menu_peers.h"
#include "host/menu/osd.h"
#include "host/menu/pause_stack.h"
#include "platform/host_clock.h"
#include "platform/host_paths.h"
#include "psx_debug_server.h"

void runtime_menu_poll_events();  // menu_events.cpp

namespace {

void loop_enter() {
    freeze_heartbeat_set_paused(1);
    if (sdl_audio_device) psx_sdl_audio_set_paused(sdl_audio_device, 1);
}

void loop_leave() {
    if (sdl_audio_device) psx_sdl_audio_set_paused(sdl_audio_device, 0);
    freeze_heartbeat_set_paused(0);
    present_session_reset();
    g_audio_cycle_resync = 1;
    dynres_set_pending_hold(2.0);
    psx_local_mouse_reset();
    savestate_input_guard_arm(90, 700);
}

}  // namespace

void rewind_pause_present() {
    psx_rewind_present_tick(uint32_t(psx_host_mono_ms()));
    host_present_hold_last();
}

void host_pause_loop() {
    if (psx_host_pause_depth() <= 0) return;
    loop_enter();
    while (psx_host_pause_depth() > 0) {
        if (!g_headless) drain_host_events();
        host_pause_service();
        if (!g_headless) rewind_pause_present();
        debug_server_poll();  // diagnostics answer meanwhile; feeds the watchdog
        host_pause_wait(g_headless ? 1 : 8);
    }
    loop_leave();
}

void runtime_menu_host_loop() {
    if (!psx_runtime_menu_is_open()) return;
    loop_enter();
    while (psx_runtime_menu_is_open()) {
        if (!g_headless) runtime_menu_poll_events();
        if (!g_headless) rewind_pause_present();
        debug_server_poll();  // diagnostics answer meanwhile; feeds the watchdog
        host_pause_wait(g_headless ? 1 : 8);
    }
    loop_leave();
}
