// The save-state menu picture: 640 x 480, three slot rows with thumbnails
// and dates, rebuilt only when something changed.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "psx_savestate.h"
#include "savestate/menu_key_lines.h"
#include "savestate/overlay_draw.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr uint32_t kBackground = 0xFF0F1118u, kBand = 0xFF171B25u, kAccent = 0xFFFFD24Du;
constexpr uint32_t kRowSelected = 0xFF2B2830u, kRowOther = 0xFF191D27u, kRowOutline = 0xFF303746u;
constexpr uint32_t kTitle = 0xFFE2E5EBu, kLabel = 0xFFB8BDC8u, kRange = 0xFF7F8796u;
constexpr uint32_t kEmptyFill = 0xFF242A35u, kEmptyOutline = 0xFF3A4352u, kEmptyText = 0xFF707887u;
constexpr uint32_t kDateSelected = 0xFFFFFFFFu, kDateOther = 0xFFB2B8C2u;

// The selection is a zero-based slot index. The setter clamps it, and rebuild() derives array
// indices from it without checking again.
int s_open = 0, s_selected = 0;
// Starts true so that the first picture asked for is drawn; after that, only a changed state or a
// slot notice sets it.
bool s_dirty = true;
int s_has_thumb[SAVESTATE_SLOT_COUNT];
uint32_t s_thumbs[SAVESTATE_SLOT_COUNT][SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
// Callers get a pointer straight into this buffer, so its pixels change under them at the next
// rebuild.
uint32_t s_picture[kW * kH];

// Draws back to front, since later fills cover earlier ones. It reads thumbnails and file times
// from disk, and those calls wait for a slot still being written, which is why the result is kept
// until s_dirty is set.
void rebuild() {
    const OverlayCanvas c{s_picture, kW, kH, kBand, 433, true};
    overlay_fill(c, 0, 0, kW, kH, kBackground);
    overlay_fill(c, 0, 0, kW, 46, kBand);
    overlay_text(c, 24, 14, "SAVE STATES", kAccent, 2);
    char key[64], text[96];
    overlay_key_label(6, "F7", key, sizeof key);
    std::snprintf(text, sizeof text, "%s MENU", key);
    overlay_text(c, 432, 18, text, kLabel, 1);
    // A failed read leaves the slot's old pixels in s_thumbs, so the flag decides whether they may
    // be drawn.
    for (int i = 0; i < SAVESTATE_SLOT_COUNT; ++i)
        s_has_thumb[i] = savestate_read_thumb(unsigned(i), s_thumbs[i], SAVESTATE_THUMB_W, SAVESTATE_THUMB_H);
    // Keeps the selected slot in the middle row except at the ends: selection 0 gives rows 0-2, 5
    // gives 4-6 and 11 gives 9-11. The limit 10 and the printed total both assume twelve slots.
    const int first = (s_selected < 1 ? 1 : s_selected > 10 ? 10 : s_selected) - 1;
    std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + 3, 12);
    overlay_text(c, 24, 42, text, kRange, 1);
    for (int r = 0; r < 3; ++r) {
        // Rows are 108 high at a pitch of 114, so their tops are 58, 172 and 286; the last ends at
        // 394, above the legend band at 410.
        const int slot = first + r, top = 58 + 114 * r;
        const bool sel = slot == s_selected;
        overlay_fill(c, 28, top, 584, 108, sel ? kRowSelected : kRowOther);
        overlay_stroke_rect(c, 28, top, 584, 108, sel ? kAccent : kRowOutline);
        std::snprintf(text, sizeof text, "SLOT %02d", savestate_slot_number(slot));
        overlay_text(c, 46, top + 18, text, sel ? kAccent : kTitle, 1);
        time_t when = 0;
        const bool saved = savestate_slot_mtime(unsigned(slot), &when) != 0;
        if (s_has_thumb[slot]) {
            overlay_thumb(c, 146, top + 3, 136, 102, s_thumbs[slot], true);
        } else {
            // A slot that holds a state whose picture cannot be read is no
            // new slot: it says so, and its date stands beside it.
            const char* word = saved ? "NO PICTURE" : "NEW";
            overlay_fill(c, 146, top + 3, 136, 102, kEmptyFill);
            overlay_stroke_rect(c, 146, top + 3, 136, 102, kEmptyOutline);
            // Centred at 8 pixels a character: "NEW" is 24 wide and starts at 202, "NO PICTURE" is
            // 80 wide and starts at 174.
            overlay_text(c, 146 + (136 - 8 * int(std::strlen(word))) / 2, top + 46, word, kEmptyText, 1);
        }
        if (saved) {
            struct tm local;
            localtime_r(&when, &local);
            std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
        } else {
            std::snprintf(text, sizeof text, "NEW SLOT");
        }
        overlay_text(c, 306, top + 42, text, sel ? kDateSelected : kDateOther, 1);
        if (sel) overlay_text(c, 524, top + 82, "SELECT", kAccent, 1);
    }
    overlay_fill(c, 0, 410, kW, 70, kBand);
    const struct {
        int x;
        char kind;
        const char* word;
    } legend[] = {{32, 'd', "SLOT"}, {132, 'x', "LOAD"}, {230, 's', "SAVE"}, {328, 'o', "BACK"}};
    for (const auto& l : legend) {
        overlay_button(c, l.x, l.kind);
        overlay_text(c, l.x + 24, 428, l.word, kTitle, 1);
    }
    overlay_text(c, 32, 454, kSavestateMenuKeyLine, kLabel, 1);
}

}  // namespace

extern "C" void psx_savestate_menu_set_state(int open, int selected) {
    open = open ? 1 : 0;
    // Clamped before the comparison below, so repeating an out-of-range selection does not force a
    // redraw.
    if (selected < 0) selected = 0;
    if (selected > SAVESTATE_SLOT_COUNT - 1) selected = SAVESTATE_SLOT_COUNT - 1;
    if (open != s_open || selected != s_selected) s_dirty = true;
    s_open = open;
    s_selected = selected;
}

// The picture caches thumbnails and dates, so without this notice an open menu would go on showing
// a slot as it was before a save.
extern "C" void psx_savestate_menu_note_slots_changed(void) { s_dirty = true; }
extern "C" int psx_savestate_menu_needs_present(void) { return s_open; }

extern "C" int psx_savestate_menu_overlay_image(uint32_t** pixels, int* width, int* height) {
    // A closed menu leaves s_dirty alone, so changes made meanwhile are drawn when it opens again.
    if (!s_open) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (s_dirty) {
        rebuild();
        s_dirty = false;
    }
    if (pixels) *pixels = s_picture;
    if (width) *width = kW;
    if (height) *height = kH;
    return 1;
}
