/* 2D backgrounds in a wider picture: the hooks a 2D game's translated code
 * calls while it streams tile columns into its rings, the host arena of
 * ready-made background packets with their per-layer views, and the debug
 * commands of the column refill. Emulation thread only. */
#ifndef PSX_WS_BG2D_H
#define PSX_WS_BG2D_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The game's layout: layer records, tile rings, map size and layer stride
 * words, ring columns, layer count, record stride and the packet budget
 * used while extra columns stream. */
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap);
void gpu_ws_bg2d_set_parent_links(int on);
void gpu_ws_bg2d_set_host_arena(uint32_t addr, uint32_t size);
void gpu_ws_bg2d_begin_view_layer(uint32_t layer, uint32_t addr, uint32_t independent_mask);
void gpu_ws_bg2d_end_view_layer(uint32_t layer, uint32_t addr);
/* The layer's view (left, right, shift, pad left, pad right); returns the
 * visible width, or 0 when the picture is not wide. */
int gpu_ws_bg2d_get_view(int layer, int32_t* out);

/* Column streaming. */
int psx_ws_bg2d_cols(int n);
int psx_ws_bg2d_startcol(int col, int mask);
int psx_ws_bg2d_startx(int x);
int psx_ws_bg2d_stream_left(int x);
int psx_ws_bg2d_stream_right(int x);
int psx_ws_bg2d_undercap(int count, int cap);
/* Fills (write) or compares one ring column from the level map: 0 nothing
 * to fill, 1 done, 2 outside the layer. */
int bg2d_fill_column(int layer, int x, int y, int scroll_x, int write, int* cells, int* mismatch);

/* The variant with a 64-column ring and a per-frame refill. */
int psx_ws_qorv_bg_cols(int n);
int psx_ws_qorv_bg_startcol(int col);
int psx_ws_qorv_bg_startx(int x);
int psx_ws_qorv_bg_stream_left(int x);
int psx_ws_qorv_bg_stream_right(int x);
int psx_ws_qorv_bg_bufbase(int x);
int psx_ws_qorv_bg_undercap(int count);
void psx_ws_qorv_bg_stage_init(void);
void psx_ws_qorv_bg_refill_all(void);
void gpu_ws_qorv_set_freshfix(int on);
int gpu_ws_qorv_freshfix_get(void);
int gpu_ws_qorv_refill_cols(void);
/* Cells compared in the native columns; the mismatching count in *out. */
int gpu_ws_qorv_validate(int* mismatches);

#ifdef __cplusplus
}
#endif

#endif
