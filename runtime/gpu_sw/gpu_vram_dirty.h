/* One bit per VRAM row, set by every writer of VRAM, so that a mirror of
 * VRAM can refresh only the rows that changed. The bits are atomic: the
 * software rasteriser may run on the OpenGL render thread. */
#ifndef GPU_VRAM_DIRTY_H
#define GPU_VRAM_DIRTY_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while tracking is on; writers test it before marking. */
extern volatile int32_t g_psx_vram_dirty_tracking;

int gpu_vram_dirty_tracking(void);
void gpu_vram_dirty_mark_row_impl(int row);
void gpu_vram_dirty_mark_rows(int first, int count);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_row_count(void);
/* Copies the eight mask words into out (row r is bit r&63 of word r>>6). */
void gpu_vram_dirty_mask(uint64_t out[8]);
int gpu_vram_dirty_verify_enabled(void);

#ifdef __cplusplus
}
#endif
#endif
