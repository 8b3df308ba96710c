// Emoji sequences in UTF-8 text and their bitmaps: country flags from the
// shipped flag sheet; every other emoji from the system's colour emoji font
// through FreeType (the back end reports "none" when there is no such font).
#pragma once
#include <cstdint>

struct RecompEmojiBitmap {
    int32_t width;
    int32_t height;
    uint8_t* pixels;  // RGBA, straight alpha, rows top first
};

int recomp_emoji_scan(const char* text, int length, int from, int* start, int* out_length);
int recomp_emoji_render(const char* sequence, int length, int pixel_height, RecompEmojiBitmap* out);
void recomp_emoji_free(RecompEmojiBitmap* bitmap);
const char* recomp_emoji_backend_name();
int recomp_emoji_backend_available();
int recomp_emoji_flags_load(const char* path);
int recomp_emoji_flags_available();
int recomp_emoji_flags_has(char letter1, char letter2);
