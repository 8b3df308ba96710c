// What the OpenGL tests read of the renderer beyond the picture: the
// high-resolution window's tiles, the wide stencil's rebuild counters,
// a generated frame drawn on demand and the render-pass generation slots.
#pragma once
#include <cstdint>

// High-resolution-window mode: on, tiles, and the tile holding columns
// [x0, x1) (its first column and width, -1 when none).
int gl_renderer_hiw_tile(int x0, int x1, int* tile_x0, int* tile_w);
// Wide-surface stencil rebuilds, rebuilt pixels (1x) and deferred centres.
void gl_renderer_wide_stencil_stats(uint64_t out[3]);
// Draws the generated frame at phase (0 older, 1 newer) between the two
// real frames of the last armed interval, as the tick would, and reads its
// display area at internal scale: the pixel count, 0 when the slot would be
// skipped. Borrows the context.
int gl_renderer_fg_render_generated(double phase, uint32_t* dest, int capacity, int* out_w, int* out_h);
// A render-pass generation slot (-1: the one being written): its phases
// (17), image count and flags.
int gl_renderer_pass_generation(int slot, uint32_t* phases, int* count, int* valid, int* shown);
