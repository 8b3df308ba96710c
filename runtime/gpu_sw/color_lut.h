// CRT colour model: one RGB entry per 15-bit colour, as a chosen kind of
// television would have shown it, encoded for an sRGB or Display P3 screen.
#pragma once
#include <cstdint>

struct ColorLutParams {
    int32_t kind;     // 0 raw, 1 crt, 2 composite, 3 trinitron
    double strength;  // negative: the kind's default
    int32_t gamut;    // 1 Display P3, else sRGB
};

struct ColorLut;  // 98,305 bytes: 32768 RGB triples and the pass-through flag

int screen_kind_from_name(const char* name, int* kind);
ColorLut* color_lut_create(const ColorLutParams* params);
void color_lut_destroy(ColorLut* table);
int color_lut_is_passthrough(const ColorLut* table);
void color_lut_map555(const ColorLut* table, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b);

// The one conversion of a 15-bit colour word (red in the low bits, bit 15
// ignored) into what the screen shows: each 5-bit channel times 8, as the
// OpenGL renderer's picture has it (k * 8 / 255), or the screen model's entry
// when one is given. Every read-out of VRAM, of the software renderer's
// shadow or of a wide surface goes through these, so that a colour looks
// the same under both renderers at every aspect.
void colour15_rgb(const ColorLut* model, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b);
uint32_t colour15_argb(const ColorLut* model, uint16_t colour);  // alpha 255
// n words into n 32-bit pixels.
void colour15_argb_run(const ColorLut* model, uint32_t* out, const uint16_t* words, int n);
