// The colour emoji rasteriser behind recomp_emoji_render: FreeType with the
// system's colour emoji font. Without the font every call answers "none".
#pragma once
#include "launcher/emoji.h"

// RGBA (straight alpha) of one emoji sequence at pixel_height; 0 when the
// font is missing or has no glyph for it (out untouched).
int emoji_freetype_render(const char* sequence, int length, int pixel_height, RecompEmojiBitmap* out);
// "freetype" when a test render worked (asked once), else null.
const char* emoji_freetype_probe();
