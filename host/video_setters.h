// The widescreen, draw-distance, immediate-site and OpenGL setters start-up
// hands the game configuration to (the widescreen unit's own are in
// psx_ws.h and psx_ws_cull.h, the patch sites' in psx_patch_sites.h).
#pragma once
#include <cstdint>

#include "psx_patch_sites.h"
#include "psx_ws.h"
#include "psx_ws_bg2d.h"
#include "psx_ws_cull.h"

extern "C" {

void gl_renderer_set_wide_fast(int on);
void gl_renderer_set_texture_window_batching(int on);
void gpu_ws_set_local_viewport_width_sites(const uint32_t* list, int count);
void gpu_ws_set_local_viewport_native_wide(int on);
void gpu_ws_set_local_viewport_state_gate(uint32_t address, const uint32_t* values, int count);
}

// The title plugin's internal-resolution request (0 when none).
extern "C" int psx_mod_internal_resolution_request(void);
// The texture filter a mod chose (-1: none); while set, the host's own choice is not applied.
extern int g_mod_texfilter;
