// Small host services between the presentation path, the event loop and
// the menus: the overlay and HUD draw callbacks, the input sink that sees
// host events before the game, and the UI-capture flag.
#pragma once

struct HostInputEvent;

void psx_host_overlay_set_draw_cb(void (*fn)(int width, int height, void* user), void* user);
void psx_host_overlay_draw(int width, int height);
void psx_host_set_hud_draw_cb(void (*fn)(int width, int height, void* user), void* user);
void psx_host_hud_draw(int width, int height);

void psx_host_set_input_sink(int (*fn)(const HostInputEvent* event, void* user), void* user);
bool psx_host_input_sink_dispatch(const HostInputEvent& event);
void psx_host_set_ui_capture(int flag);
int psx_host_ui_capture_active();
