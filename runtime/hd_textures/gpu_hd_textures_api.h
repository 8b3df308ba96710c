// The HD texture session: the one entry point through which the renderers,
// mods, savestates and the debug server use texture packs.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "gpu/gpu_hd_textures.h"
#include "hd_textures/hd_texture_types.h"
#include "psx_exported.h"

#ifdef __cplusplus
extern "C" {
#endif

// Returns 1 on success and 0 with a text in err. A null or empty folder with both flags off ends
// the session and counts as success.
int gpu_hd_textures_configure(const char* folder, int replacements, int dump, char* err, size_t err_size);
int gpu_hd_textures_reload(char* err, size_t err_size);
void gpu_hd_textures_shutdown(void);
void gpu_hd_textures_set_dump_enabled(int on);
PSX_EXPORTED void gpu_hd_textures_reset_tracking(void);
void gpu_hd_textures_get_diag(GpuHdTextureDiag* out);
int gpu_hd_textures_debug_uploads_at(int x, int y, char* buf, size_t size);
void gpu_hd_textures_note_applied(void);
void gpu_hd_textures_note_gl_cache(int evicted);
// Only stores the pointer; upload tracking is kept as it is.
void gpu_hd_textures_bind_vram(uint16_t* vram);
void gpu_hd_textures_suppress_dumps(int on);
void gpu_hd_textures_restage(void);
// On success the buffer comes from malloc and belongs to the caller.
int gpu_hd_textures_residency_save(void** out, uint64_t* out_size);
int gpu_hd_textures_residency_load(const void* data, uint64_t size);
// May return 1 with null pixels when the renderer's cache already holds the image; width, height
// and key are still set.
int gpu_hd_textures_acquire_gl_draw(int texpage, int clut_x, int clut_y, const int uv[4], unsigned texture_window,
                                    int semi_transparent, GpuHdTextureImage* out);
PSX_EXPORTED int gpu_hd_textures_acquire_draw(int texpage, int clut_x, int clut_y, const int uv[4],
                                              unsigned texture_window, int semi_transparent, GpuHdTextureImage* out);
// Needed once for every acquire that returned 1. It zeroes the image, so a repeated call does
// nothing.
void gpu_hd_textures_release_image(GpuHdTextureImage* image);
int gpu_hd_textures_validate_install(const char* folder, const char* game_id, char* pack_root, size_t pack_root_size,
                                     char* status, size_t status_size);

// What the session needs of the OpenGL renderer.
void gl_renderer_set_hd_texture_mode(int mode);
void gl_renderer_clear_hd_texture_cache(void);
void gl_renderer_render_thread_sync(const char* reason);
// The generation changes with each session, so images cached for an earlier one do not match.
int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, int* width, int* height);

#ifdef __cplusplus
}
#endif
