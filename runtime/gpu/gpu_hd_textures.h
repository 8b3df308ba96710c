// The HD texture service as the renderer interface uses it.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Declares the C interface through which the renderer layer reports VRAM changes and textured
// draws to the HD texture service; rectangles are a corner plus a size, and begin_copy and
// end_copy bracket one VRAM copy.
void gpu_hd_textures_set_vram(uint16_t* vram);
int gpu_hd_textures_active(void);
int gpu_hd_textures_dump_enabled(void);
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_track_upload(int x, int y, int w, int h);
void gpu_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gpu_hd_textures_end_copy(void);
void gpu_hd_textures_observe_draw(int texpage, int clut_x, int clut_y, const int32_t uv_extent[4],
                                  uint32_t texture_window, int semi_enabled);

#ifdef __cplusplus
}
#endif
