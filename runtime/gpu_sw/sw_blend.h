// Semi-transparency: background B and foreground F combined by one of the
// four modes, per 5-bit channel. Inline because every blended pixel of the
// rasteriser goes through it.
#pragma once
#include <algorithm>
#include <cstdint>

inline __attribute__((always_inline)) uint16_t blend_pixels(uint16_t B, uint16_t F, int mode) {
    B &= 0x7FFF, F &= 0x7FFF;
    switch (mode & 3) {
        case 0: return uint16_t(((B + F) - ((B ^ F) & 0x0421)) >> 1);
        case 1: {
            const int r = std::min((B & 31) + (F & 31), 31), g = std::min((B & 0x3E0) + (F & 0x3E0), 0x3E0),
                      b = std::min((B & 0x7C00) + (F & 0x7C00), 0x7C00);
            return uint16_t(r | g | b);
        }
        case 2: {
            const int r = std::max((B & 31) - (F & 31), 0), g = std::max((B & 0x3E0) - (F & 0x3E0), 0),
                      b = std::max((B & 0x7C00) - (F & 0x7C00), 0);
            return uint16_t(r | g | b);
        }
        default: {
            const int f = (F >> 2) & 0x1CE7;  // each channel quartered
            const int r = std::min((B & 31) + (f & 31), 31), g = std::min((B & 0x3E0) + (f & 0x3E0), 0x3E0),
                      b = std::min((B & 0x7C00) + (f & 0x7C00), 0x7C00);
            return uint16_t(r | g | b);
        }
    }
}
