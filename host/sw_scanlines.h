// Scanlines on the SDL software present, drawn as the OpenGL present
// program draws them: each window row of the picture darkened by the same
// beam profile, strength and gate (none while a source line covers at most
// one window row), so that both renderers give the same rows.
#pragma once
#include "host/sdl/sdl_host.h"

// The brightness factor of window row `row` of a picture `rows` window rows
// high showing `lines` source lines at internal scale `scale`.
double scanline_factor(int row, int rows, int lines, int scale, float strength);

// Draws them over dst (drawing units of the renderer), where a picture of
// lines source lines was drawn at internal scale `scale`.
void sw_scanlines_draw(SDL_Renderer* renderer, const HostRect& dst, int lines, int scale, float strength);
