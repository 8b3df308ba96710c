// The least behaviour of input, hotkeys, pauses and menus for the frame
// body until their owners land (weak, so the owners' definitions win).
#include <cstdio>

#include "host/frame_peers.h"
#include "host/frame_state.h"
#include "host/netplay_glue.h"
#include "platform/host_paths.h"

__attribute__((weak)) bool drain_host_events() {
    HostEvent e{};
    while (host_sdl_poll_event(&e)) {
        if (e.kind != HostEvent::Quit && e.kind != HostEvent::WindowClose) continue;
        if (psx_netplay_active()) netplay_soft_exit("sdl_window_close");
        host_quit_from_frame("sdl_window_close");
    }
    return true;
}
__attribute__((weak)) int hotkey_shortcut_down(int, int32_t) { return 0; }
__attribute__((weak)) void host_hotkeys_update_claims() {}
__attribute__((weak)) void host_hotkeys_poll() {}
__attribute__((weak)) int host_keymap_down(int, const uint8_t*, int) { return 0; }
__attribute__((weak)) void mod_controller_source_begin_frame() {}
__attribute__((weak)) void sample_pad_into_sio() {}
__attribute__((weak)) void frame_rumble_step() {}
__attribute__((weak)) int pad_ext_live(const PadLiveContext* c) {
    return c && !c->reserved && !c->headless && !c->netplay && !c->resimulating && !c->selfcheck_locked &&
           !c->selfcheck_resim && !c->render_pass && !c->savestate_menu && !c->rewind_open && !c->input_guard &&
           !c->ui_capture;
}
__attribute__((weak)) void pad_live_context_fill(PadLiveContext* c) {
    *c = PadLiveContext{};
    c->headless = g_headless;
    c->netplay = psx_netplay_active();
    c->resimulating = psx_netplay_is_resimulating();
    c->savestate_menu = savestate_menu_is_open();
    c->rewind_open = psx_rewind_is_open();
}
__attribute__((weak)) int local_mouse_live() {
    PadLiveContext c{};
    pad_live_context_fill(&c);
    return pad_ext_live(&c) ? 1 : 0;
}
__attribute__((weak)) void psx_local_mouse_begin(SDL_Window*, int) {}
__attribute__((weak)) int psx_local_mouse_installed() { return 0; }
__attribute__((weak)) void host_osd_push(const char* text, int) { std::printf("kestrune: %s\n", text); }
__attribute__((weak)) int psx_host_pause_depth() { return 0; }
__attribute__((weak)) void host_pause_service() {}
__attribute__((weak)) void host_pause_loop() {}
__attribute__((weak)) int psx_runtime_menu_is_open() { return 0; }
__attribute__((weak)) void runtime_menu_host_loop() {}
__attribute__((weak)) int savestate_menu_is_open() { return 0; }
__attribute__((weak)) void savestate_menu_host_pause_loop() {}
__attribute__((weak)) int psx_rewind_is_open() { return 0; }
__attribute__((weak)) void rewind_host_pause_loop() {}
__attribute__((weak)) void load_input_config(const char*) {}
__attribute__((weak)) void refresh_player_devices() {}
