// The rewind browser's strip: 640 x 176 pixels of thumbnails, slid in by the
// presenter, rebuilt only when the browser changed.
#include <cstdio>
#include <cstring>

#include "psx_rewind.h"
#include "savestate/menu_key_lines.h"
#include "savestate/overlay_draw.h"

namespace {

constexpr int kW = 640, kH = 176;
constexpr uint32_t kBackground = 0xE0101218u, kAccent = 0xFFFFD24Du, kCounter = 0xFFE8E8E8u;
constexpr uint32_t kNoSnaps = 0xFF888888u, kFrame = 0xFF3A3A3Au, kLabel = 0xFFAAAAAAu;
uint32_t s_picture[kW * kH];

// Draws the border outside the given rectangle, so the thumbnail is not covered. The top and
// bottom bars are 2 * t wider to fill the corners.
void frame(const OverlayCanvas& c, int x, int y, int w, int h, int t, uint32_t colour) {
    overlay_fill(c, x - t, y - t, w + 2 * t, t, colour);
    overlay_fill(c, x - t, y + h, w + 2 * t, t, colour);
    overlay_fill(c, x - t, y, t, h, colour);
    overlay_fill(c, x + w, y, t, h, colour);
}

// Redraws the whole strip from the view. The text row and the number under the title assume that
// selection lies within count.
void rebuild(const PsxRewindView& v) {
    const OverlayCanvas c{s_picture, kW, kH, kBackground, 163, false};
    overlay_fill(c, 0, 0, kW, kH, kBackground);
    overlay_text(c, 12, 8, "REWIND", kAccent, 1);
    char text[96];
    if (v.count > 0) {
        std::snprintf(text, sizeof text, "%d / %u   F%u", v.selection + 1, unsigned(v.count), v.ticks[v.selection]);
        overlay_text(c, 120, 8, text, kCounter, 1);
    } else {
        overlay_text(c, 120, 8, "NO SNAPSHOTS YET", kNoSnaps, 1);
    }
    overlay_button(c, 12, 'd');
    overlay_text(c, 36, 159, "SEEK", kLabel, 1);
    overlay_button(c, 116, 'x');
    overlay_text(c, 140, 159, "LOAD", kLabel, 1);
    overlay_button(c, 216, 'o');
    overlay_text(c, 240, 159, "CLOSE", kLabel, 1);
    char key[64];
    overlay_key_label(5, "F8", key, sizeof key);
    std::snprintf(text, sizeof text, "%s MENU", key);
    overlay_text(c, 512, 159, text, kLabel, 1);
    // The keyboard's keys, right-aligned on the title's row.
    const char* keys = kRewindStripKeyLine;
    // Glyphs are 8 pixels wide, so the line starts its full length plus a 12-pixel margin left of
    // the edge.
    overlay_text(c, kW - 12 - 8 * int(std::strlen(keys)), 8, keys, kLabel, 1);
    for (int g = 0; g < v.count; ++g) {
        const int d = g - v.selection;
        const bool sel = d == 0;
        const int w = sel ? 120 : 96, h = sel ? 90 : 72, y = sel ? 20 : 28;
        // The selected thumbnail is centred: 260 + 120 / 2 = 320. Neighbours are 96 wide with 10
        // between, hence steps of 106; those on the right start from 284 to clear the larger one,
        // so d = 1 gives 390, ten past its end at 380.
        const int x = sel ? 260 : d < 0 ? 260 + 106 * d : 284 + 106 * d;
        // Skips what lies wholly off the strip: d = -3 gives x = -58 and still shows 38 pixels, d
        // = -4 gives -164 and is left out.
        if (x > 639 || x + w < 0) continue;
        frame(c, x, y, w, h, sel ? 3 : 1, sel ? kAccent : kFrame);
        overlay_thumb(c, x, y, w, h, v.thumbs + size_t(g) * 128 * 96, false);
    }
}

}  // namespace

extern "C" int psx_rewind_overlay_image(uint32_t** pixels, int* width, int* height) {
    PsxRewindView v;
    psx_rewind_view(&v);
    // While the strip is hidden the dirty flag is left alone, so changes made meanwhile are drawn
    // when it next appears.
    if (!(v.slide > 0.01f)) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (v.panel_dirty) {
        rebuild(v);
        psx_rewind_panel_clean();
    }
    if (pixels) *pixels = s_picture;
    if (width) *width = kW;
    if (height) *height = kH;
    return 1;
}
