// The software rasteriser's high-resolution shadow as the tests read it
// (null below scale 2), once the drawing threads are done.
#pragma once
#include <cstdint>

#include "gpu_sw/sw_internal.h"

inline const uint16_t* sw_shadow_pixels(int* width, int* height) {
    sw_renderer_finish();
    if (width) *width = swr::st().shadow_w;
    if (height) *height = swr::st().shadow_h;
    return swr::st().shadow;
}
