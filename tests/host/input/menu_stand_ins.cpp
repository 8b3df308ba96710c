// The input tests run without the menus and the on-screen display: what
// the input code calls of them answers with the least behaviour.
#include <cstdio>

#include "host/input/input_peers.h"
#include "host/input/sdl_input.h"

// Weak, so that a test program may record the messages itself and the real
// menus win where a test links them.
#define MENU_STAND_IN __attribute__((weak))
MENU_STAND_IN void host_osd_show(const psx::NoticeText& text, int) { std::printf("kestrune: %s\n", text.c_str()); }
MENU_STAND_IN void host_osd_set_status(const char*) {}
MENU_STAND_IN int host_volume_adjust(int) { return 100; }
MENU_STAND_IN bool psx_runtime_menu_open() { return false; }
MENU_STAND_IN int psx_disc_tray_cycle(int, int) { return -1; }
MENU_STAND_IN bool psx_host_input_sink_dispatch(const HostInputEvent&) { return false; }
MENU_STAND_IN int psx_host_ui_capture_active() { return 0; }
// The input tests count no shutdown.
void shutdown_runtime() {}
