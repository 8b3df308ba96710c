// Scanlines on the SDL software present: the picture's lines darkened
// toward their edges, as the OpenGL present program draws them (the same
// beam profile, strength and gate: none while a source line covers at most
// one pixel of the window).
#pragma once
#include "host/sdl/sdl_host.h"

// Draws them over dst (drawing units of the renderer), where a picture of
// lines source lines was drawn.
void sw_scanlines_draw(SDL_Renderer* renderer, const HostRect& dst, int lines, float strength);
