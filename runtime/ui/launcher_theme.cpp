/*
 * Builds a complete LauncherTheme by value from a console name, and packs one of its colours into
 * a word for renderers that paint in integers. The name's leading letters pick a row of a constant
 * colour table; make copies that row, appends four colours common to the themes and sets the
 * measures, which are the same for each theme. Nothing is cached between calls, so a caller owns
 * its copy and may change it.
 */
#include "ui/launcher_theme.h"

#include <cctype>
#include <cmath>

namespace {

// The values index the rows of kColors, so both must keep the same order. A new theme goes before
// THEME_COUNT, which sizes the table, with its colours at the matching row.
enum { PSX, GBA, NDS, N64, NES, GBC, GB, GENESIS, FALLBACK, THEME_COUNT };

// Colours 0..12 (r, g, b) of each theme.
const float kColors[THEME_COUNT][13][3] = {
    {{0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f}, {0.11f, 0.153f, 0.251f}, {0.086f, 0.114f, 0.18f}, {0.129f, 0.176f, 0.271f}, {0.157f, 0.196f, 0.282f}, {0.18f, 0.49f, 1}, {0.102f, 0.353f, 0.839f}, {1, 1, 1}, {0.18f, 0.49f, 1}, {0.91f, 0.925f, 0.961f}, {0.494f, 0.541f, 0.639f}},
    {{0.047f, 0.043f, 0.09f}, {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f}, {0.145f, 0.133f, 0.247f}, {0.118f, 0.11f, 0.2f}, {0.161f, 0.149f, 0.271f}, {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f}, {0.325f, 0.29f, 0.741f}, {1, 1, 1}, {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f}, {0.525f, 0.51f, 0.647f}},
    {{0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f}, {0.114f, 0.133f, 0.157f}, {0.094f, 0.11f, 0.129f}, {0.133f, 0.165f, 0.192f}, {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f}, {0.047f, 0.553f, 0.667f}, {0.02f, 0.043f, 0.055f}, {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f}, {0.557f, 0.596f, 0.639f}},
    {{0.075f, 0.078f, 0.086f}, {0.106f, 0.11f, 0.122f}, {0.098f, 0.102f, 0.114f}, {0.145f, 0.153f, 0.169f}, {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f}, {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f}, {0.686f, 0.145f, 0.114f}, {1, 1, 1}, {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f}, {0.541f, 0.557f, 0.596f}},
    {{0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f}, {0.149f, 0.161f, 0.18f}, {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f}, {0.2f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f}, {0.659f, 0.118f, 0.09f}, {1, 1, 1}, {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f}, {0.541f, 0.557f, 0.588f}},
    {{0.055f, 0.039f, 0.063f}, {0.09f, 0.063f, 0.102f}, {0.102f, 0.071f, 0.114f}, {0.157f, 0.106f, 0.176f}, {0.129f, 0.09f, 0.145f}, {0.18f, 0.125f, 0.204f}, {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f}, {0.643f, 0.157f, 0.451f}, {1, 1, 1}, {0.604f, 0.361f, 1}, {0.937f, 0.918f, 0.945f}, {0.596f, 0.541f, 0.62f}},
    {{0.043f, 0.055f, 0.031f}, {0.071f, 0.09f, 0.051f}, {0.082f, 0.102f, 0.059f}, {0.122f, 0.153f, 0.086f}, {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f}, {0.18f, 0.22f, 0.125f}, {0.545f, 0.675f, 0.059f}, {0.376f, 0.51f, 0.098f}, {0.043f, 0.055f, 0.031f}, {0.604f, 0.361f, 1}, {0.914f, 0.929f, 0.878f}, {0.545f, 0.573f, 0.475f}},
    {{0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f}, {0.106f, 0.153f, 0.235f}, {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f}, {0.149f, 0.204f, 0.298f}, {0.09f, 0.635f, 0.902f}, {0.055f, 0.451f, 0.702f}, {1, 1, 1}, {0.09f, 0.635f, 0.902f}, {0.914f, 0.929f, 0.961f}, {0.498f, 0.545f, 0.643f}},
    {{0.039f, 0.051f, 0.086f}, {0.071f, 0.09f, 0.145f}, {0.078f, 0.102f, 0.157f}, {0.125f, 0.165f, 0.243f}, {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f}, {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1}, {0.431f, 0.247f, 0.812f}, {1, 1, 1}, {0.604f, 0.361f, 1}, {0.925f, 0.933f, 0.965f}, {0.529f, 0.565f, 0.659f}},
};

// These land in slots 13..16, after a theme's own thirteen, and bring their own alpha: the last is
// black at 18 percent, the others are opaque.
const float kShared[4][4] = {{0.275f, 0.89f, 0.608f, 1}, {0.961f, 0.698f, 0.235f, 1}, {0.22f, 0.882f, 0.902f, 1}, {0, 0, 0, 0.18f}};

LauncherTheme make(int which) {
    LauncherTheme t{};
    for (int i = 0; i < 13; ++i) {
        for (int c = 0; c < 3; ++c) t.colors[i][c] = kColors[which][i][c];
        t.colors[i][3] = 1;
    }
    // The last index is 13 + 3 = 16, so the two loops together fill colors[17] exactly.
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) t.colors[13 + i][c] = kShared[i][c];
    t.spacing = 4;
    t.text_inset = 8;
    t.label_inset = 16;
    t.window_padding = 24;
    t.rounding = 6;
    t.window_rounding = 14;
    t.row_height = 44;
    t.m7 = 18;
    t.m8 = 34;
    t.m9 = 13;
    t.m10 = 2.5f;
    t.flag = (which == NES || which == GENESIS || which == FALLBACK) ? 1 : 0;
    return t;
}

// Only the name is lowered, so a prefix has to be written in lower case. A name that ends before
// the prefix does is no match: "g" fails against "gb".
bool starts(const char* name, const char* prefix) {
    for (; *prefix; ++name, ++prefix)
        if (!*name || std::tolower(static_cast<unsigned char>(*name)) != *prefix) return false;
    return true;
}

}  // namespace

// The first match wins, so a longer prefix is tested before the one it extends: "GBC" also starts
// with "gb" and would get the GB colours if that test came first. Null and empty names get the
// fallback.
LauncherTheme launcher_theme_by_name(const char* name) {
    if (!name) return make(FALLBACK);
    if (starts(name, "ps")) return make(PSX);
    if (starts(name, "gba")) return make(GBA);
    if (starts(name, "nds")) return make(NDS);
    if (starts(name, "n64")) return make(N64);
    if (starts(name, "nes")) return make(NES);
    if (starts(name, "gbc")) return make(GBC);
    if (starts(name, "gb")) return make(GB);
    if (starts(name, "ge")) return make(GENESIS);
    return make(FALLBACK);
}

// The index is not checked and must be 0..16. Channels are rounded, not truncated: PSX colour 7
// (0.18, 0.49, 1) gives 46, 125 and 255, so 0x2E7DFF. Alpha is dropped.
uint32_t launcher_theme_rgb(const LauncherTheme& t, int i) {
    auto ch = [&](int c) { return uint32_t(std::lround(t.colors[i][c] * 255.0f)) & 0xFF; };
    return ch(0) << 16 | ch(1) << 8 | ch(2);
}
