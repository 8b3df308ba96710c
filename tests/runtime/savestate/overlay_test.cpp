// The save-state menu picture and its text.
#include <gtest/gtest.h>

#include "psx_rewind.h"
#include "psx_savestate.h"
#include "savestate/overlay_draw.h"
#include "tests/support/savestate_state.h"

namespace {

// Whether the 8 x 8 cell at (x, y) of the picture holds the glyph's pixels
// in the colour given (others untouched: any colour).
bool glyph_at(const uint32_t* px, int width, int x, int y, char ch, uint32_t colour) {
    const uint8_t* g = overlay_glyph(static_cast<unsigned char>(ch));
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const bool on = (g[r] >> c) & 1;
            if (on && px[(y + r) * width + x + c] != colour) return false;
            if (!on && px[(y + r) * width + x + c] == colour) return false;
        }
    return true;
}

}  // namespace

TEST(OverlayText, ShapesAndFallbacks) {
    const uint8_t a[8] = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
    const uint8_t zero[8] = {0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00};
    EXPECT_EQ(0, memcmp(overlay_glyph('A'), a, 8));
    EXPECT_EQ(0, memcmp(overlay_glyph('a'), a, 8));
    EXPECT_EQ(0, memcmp(overlay_glyph('0'), zero, 8));
    EXPECT_EQ(overlay_glyph('{'), overlay_glyph('?'));
}

TEST(SavestateMenuPicture, RowsFollowTheSelection) {
    savestate_reset();
    uint32_t* px = nullptr;
    int w = -1, h = -1;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    psx_savestate_menu_set_state(1, 15);
    ASSERT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // Slot 12 selected: the rows show 10 to 12 and the range text says so.
    EXPECT_TRUE(glyph_at(px, w, 24, 42, '1', 0xFF7F8796u));
    EXPECT_TRUE(glyph_at(px, w, 32, 42, '0', 0xFF7F8796u));
    // The bottom row is the selected one: its title in the accent colour.
    const int top = 58 + 114 * 2;
    EXPECT_TRUE(glyph_at(px, w, 46, top + 18, 'S', 0xFFFFD24Du));
    EXPECT_EQ(px[top * w + 28], 0xFFFFD24Du);  // accent outline
    psx_savestate_menu_set_state(1, 0);
    ASSERT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
    EXPECT_TRUE(glyph_at(px, w, 32, 42, '1', 0xFF7F8796u));  // "01-03 / 12"
    EXPECT_TRUE(glyph_at(px, w, 46, 58 + 18, 'S', 0xFFFFD24Du));
    psx_savestate_menu_set_state(0, 0);
}

TEST(RewindPicture, HiddenWhileTheStripIsOut) {
    psx_rewind_reset_settings();
    uint32_t* px = reinterpret_cast<uint32_t*>(1);
    int w = 1, h = 1;
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
}
