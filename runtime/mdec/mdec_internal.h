// Block arithmetic of the MDEC: IDCT and colour conversion, a fast path and
// the plain formulas it must match.
#pragma once

#include <cstdint>

#include "psx_cycles.h"

// Samples of one 8 x 8 block after the IDCT, row order, -128..127.
void mdec_idct_block(const int16_t* block, const int16_t* scale, int8_t* out);
void mdec_idct_block_scalar(const int16_t* block, const int16_t* scale, int8_t* out);
void mdec_idct_block_dc_only(int16_t dc, const int16_t* scale, int8_t* out);

// One colour component: 9-bit wrap, then clamp to -128..127.
int32_t mdec_color_r(int32_t y, int32_t cr);
int32_t mdec_color_g(int32_t y, int32_t cb, int32_t cr);
int32_t mdec_color_b(int32_t y, int32_t cb);

// Eight pixels of a 24-bit row: y[8], cr[4], cb[4] -> 24 bytes.
void mdec_rgb24_row8(const int8_t* y, const int8_t* cr, const int8_t* cb, bool signed_out, uint8_t* out);
void mdec_rgb24_row8_scalar(const int8_t* y, const int8_t* cr, const int8_t* cb, bool signed_out, uint8_t* out);

// Runs the fast paths against the plain ones; false on any difference.
bool mdec_self_check(void);
