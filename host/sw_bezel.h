// A mod's bezel artwork on the SDL software present: stretched over the
// whole window behind the picture, as the OpenGL present draws it, and only
// where the picture leaves part of the window uncovered.
#pragma once
#include <cstdint>
#include <vector>

#include "host/sdl/sdl_host.h"

// The artwork as R, G, B, A bytes (empty: none).
void sw_bezel_set(std::vector<uint8_t> rgba, int width, int height);
// Draws it over the logical area of renderer when the picture at dst does
// not cover it; before the picture.
void sw_bezel_draw(SDL_Renderer* renderer, const HostRect& dst);
