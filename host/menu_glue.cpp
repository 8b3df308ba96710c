// What the menus ask of the window and the frame loop.
#include "host/dynres_host.h"
#include "host/frame_state.h"
#include "host/menu/menu_peers.h"
#include "gpu_gl/gl_renderer.h"
#include "psx_frame_count.h"

void dynres_set_pending_hold(double seconds) { g_dynres.pending_load_hold = seconds; }
uint64_t host_frame_number() { return s_frame_count; }
SDL_Window* host_menu_window() { return sdl_window; }
int host_menu_gl_active() { return g_gl_active; }
void* host_menu_gl_context() { return g_gl_active ? gl_renderer_context() : nullptr; }
