// Software drawing shared by the save-state menu and the rewind strip: the
// 8 x 8 bitmap text, rectangles and the PlayStation button glyphs.
#pragma once
#include <cstdint>

struct OverlayCanvas {
    uint32_t* px;
    int width, height;
    uint32_t background;  // what the circle glyph's hole is filled with
    int glyph_row;        // centre row of the legend glyphs
    bool square_glyph;    // false: "s" draws as the D-pad
};

void overlay_fill(const OverlayCanvas& c, int x, int y, int w, int h, uint32_t colour);
void overlay_text(const OverlayCanvas& c, int x, int y, const char* text, uint32_t colour, int scale);
void overlay_stroke_rect(const OverlayCanvas& c, int x, int y, int w, int h, uint32_t colour);
// kind 'o' circle, 'x' cross, 's' square, anything else the D-pad.
void overlay_button(const OverlayCanvas& c, int x, char kind);
// Copies a 128 x 96 thumbnail scaled to w x h at (x, y), nearest sample.
void overlay_thumb(const OverlayCanvas& c, int x, int y, int w, int h, const uint32_t* thumb, bool force_alpha);
// The key label of a host action, or the fallback when it has none.
void overlay_key_label(int action, const char* fallback, char* out, int size);
const uint8_t* overlay_glyph(unsigned char ch);
