// What the menus call of the game window, for programs that link the menus
// without it (the menu and input tests): the least behaviour.
#include "host/menu/menu_peers.h"

unsigned char g_netplay_from_lobby = 0;

void host_present_hold_last() {}
void present_after_state_load(int) {}
void dynres_set_pending_hold(double) {}
uint64_t host_frame_number() { return 0; }
SDL_Window* host_menu_window() { return nullptr; }
int host_menu_gl_active() { return 0; }
void* host_menu_gl_context() { return nullptr; }

// The live video settings of a program without the window code: fixed
// values, and the change classes the window code uses.
void psx_video_current(PsxHostVideoSettings* out) { *out = PsxHostVideoSettings{0, 0, 1, 0, 1, 0, 0, 1000}; }
unsigned psx_video_apply_live(const PsxHostVideoSettings*) { return 0; }
void psx_video_resolution_applied(int* ir, int* ss, int* live_capable, int* live_failed) {
    *ir = 0, *ss = 1000, *live_capable = 0, *live_failed = 0;
}
unsigned psx_host_video_live_changes(const PsxHostVideoSettings& a, const PsxHostVideoSettings& b) {
    return (a.fullscreen != b.fullscreen ? 0x01u : 0u) | (a.frame_generation != b.frame_generation ? 0x40u : 0u) |
           (a.internal_res != b.internal_res || a.supersample_milli != b.supersample_milli ? 0x80u : 0u);
}
unsigned psx_host_video_restart_bits(const PsxHostVideoSettings& a, const PsxHostVideoSettings& b) {
    return (a.renderer != b.renderer ? 0x01u : 0u) | (a.scale != b.scale ? 0x02u : 0u) |
           (a.render_thread != b.render_thread || a.present_thread != b.present_thread ? 0x04u : 0u);
}
unsigned psx_host_video_restart_bits_backend(const PsxHostVideoSettings& applied, const PsxHostVideoSettings& requested,
                                             int live_ok) {
    unsigned bits = psx_host_video_restart_bits(applied, requested);
    if (!live_ok && (applied.internal_res != requested.internal_res ||
                     applied.supersample_milli != requested.supersample_milli))
        bits |= 0x02u;
    return bits;
}
