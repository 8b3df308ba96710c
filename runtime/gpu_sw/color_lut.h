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
