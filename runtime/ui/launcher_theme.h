// Colour themes of the runtime menus (and of the launcher's views).
#pragma once
#include <cstdint>

struct LauncherTheme {
    float colors[17][4];  // r, g, b, a in 0..1
    float spacing, text_inset, label_inset, window_padding, rounding, window_rounding, row_height, m7, m8, m9, m10;
    uint32_t flag;
};

// Case-insensitive on the leading letters; unknown names give the fallback theme.
LauncherTheme launcher_theme_by_name(const char* name);
// Colour i as an opaque 0xRRGGBB word.
uint32_t launcher_theme_rgb(const LauncherTheme& t, int i);
