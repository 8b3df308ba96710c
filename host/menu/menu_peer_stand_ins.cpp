// The least behaviour of the menus' peers for programs that link the menus
// without the game window (the menu tests); weak, so that in the game
// programs the window's own definitions win.
#include <cstdio>
#include <cstdlib>

#include "host/menu/menu_peers.h"
#include "psx_keybinds.h"

#define MENU_WEAK __attribute__((weak))

// Defined by the host's window glue (host/menu_glue.cpp, frame_present.cpp).
MENU_WEAK void host_present_hold_last() {}
MENU_WEAK void present_after_state_load(int) {}
MENU_WEAK void dynres_set_pending_hold(double) {}
MENU_WEAK uint64_t host_frame_number() { return 0; }
MENU_WEAK SDL_Window* host_menu_window() { return nullptr; }
MENU_WEAK int host_menu_gl_active() { return 0; }

MENU_WEAK void* host_menu_gl_context() { return nullptr; }
MENU_WEAK void psx_request_return_to_lobby() {}

// The live video settings of a program without the window code: fixed
// values, and the change classes the window code uses.

MENU_WEAK void psx_video_current(PsxHostVideoSettings* out) { *out = PsxHostVideoSettings{0, 0, 1, 0, 1, 0, 0, 1000}; }
MENU_WEAK unsigned psx_video_apply_live(const PsxHostVideoSettings*) { return 0; }
MENU_WEAK void psx_video_resolution_applied(int* ir, int* ss, int* live_capable, int* live_failed) {
    *ir = 0, *ss = 1000, *live_capable = 0, *live_failed = 0;
}
MENU_WEAK unsigned psx_host_video_live_changes(const PsxHostVideoSettings& a, const PsxHostVideoSettings& b) {
    return (a.fullscreen != b.fullscreen ? 0x01u : 0u) | (a.frame_generation != b.frame_generation ? 0x40u : 0u) |
           (a.internal_res != b.internal_res || a.supersample_milli != b.supersample_milli ? 0x80u : 0u);
}
MENU_WEAK unsigned psx_host_video_restart_bits(const PsxHostVideoSettings& a, const PsxHostVideoSettings& b) {
    return (a.renderer != b.renderer ? 0x01u : 0u) | (a.scale != b.scale ? 0x02u : 0u) |
           (a.render_thread != b.render_thread || a.present_thread != b.present_thread ? 0x04u : 0u);
}
MENU_WEAK unsigned psx_host_video_restart_bits_backend(const PsxHostVideoSettings& applied, const PsxHostVideoSettings& requested,
                                             int live_ok) {
    unsigned bits = psx_host_video_restart_bits(applied, requested);
    if (!live_ok && (applied.internal_res != requested.internal_res ||
                     applied.supersample_milli != requested.supersample_milli))
        bits |= 0x02u;
    return bits;
}
