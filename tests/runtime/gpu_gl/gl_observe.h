// What the OpenGL tests read of the renderer beyond the picture: the
// high-resolution window's tiles and the wide stencil's rebuild counters.
#pragma once
#include <cstdint>

// High-resolution-window mode: on, tiles, and the tile holding columns
// [x0, x1) (its first column and width, -1 when none).
int gl_renderer_hiw_tile(int x0, int x1, int* tile_x0, int* tile_w);
// Wide-surface stencil rebuilds, rebuilt pixels (1x) and deferred centres.
void gl_renderer_wide_stencil_stats(uint64_t out[3]);
