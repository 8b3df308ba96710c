/*
 * Checks the dirty-row tracker for a 512-row VRAM and the table that turns 15-bit colours into
 * 8-bit channels. The tracker is one state shared by the whole process, so its tests set the
 * tracking mode first and the one that enables it switches it off again. The colour tables are
 * separate objects, each created, sampled through map and destroyed within its test.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu_sw/color_lut.h"
#include "tests/support/vram_dirty.h"

TEST(VramDirty, OffMeansEverythingChanged) {
    gpu_vram_dirty_set_tracking(0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_mark_rect(0, 0, 4, 4);
    uint64_t m[8];
    gpu_vram_dirty_mask(m);
    // With tracking off the count reports all 512 rows, yet the mask stays empty for the marked
    // rows 0-3, so a zero mask alone doesn't mean unchanged.
    EXPECT_EQ(m[0], 0u);
}

TEST(VramDirty, RowsWrapAndTheAllFlagHoldsUntilCleared) {
    gpu_vram_dirty_set_tracking(1);
    // Enabling starts with every row dirty; only a clear brings the count down to real marks.
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    gpu_vram_dirty_mark_rect(0, 510, 16, 4);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    uint64_t m[8];
    gpu_vram_dirty_mask(m);
    // Rows 510, 511, 0 and 1 are marked: word 0 holds rows 0-63, giving bits 0 and 1, and word 7
    // holds rows 448-511, giving bits 62 and 63.
    EXPECT_EQ(m[0], 3u);
    EXPECT_EQ(m[7], 3ull << 62);
    gpu_vram_dirty_mark_rect(0, 0, 0, 4);  // zero width: nothing
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    gpu_vram_dirty_mark_rect(0, 0, 16, 512);
    gpu_vram_dirty_mask(m);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    gpu_vram_dirty_set_tracking(0);
}

TEST(VramDirty, VerifySwitchIsReadOnce) {
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "0", 1);
    // This must be the first call in the process, since its answer is kept and later environment
    // changes are ignored.
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 0);
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "1", 1);
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 0);
    unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
}

TEST(ColorLut, NamesAreExactAndCaseSensitive) {
    int kind = -1;
    EXPECT_EQ(screen_kind_from_name("Trinitron", &kind), 0);
    // A failed lookup leaves the output untouched.
    EXPECT_EQ(kind, -1);
    EXPECT_EQ(screen_kind_from_name("composite", &kind), 1);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(screen_kind_from_name(nullptr, &kind), 0);
}

static std::array<int, 3> map(const ColorLut* t, uint16_t c) {
    uint8_t r, g, b;
    color_lut_map555(t, c, &r, &g, &b);
    return {r, g, b};
}

TEST(ColorLut, RawTableWidensChannels) {
    ColorLut* t = color_lut_create(nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(color_lut_is_passthrough(t), 1);
    // Each five-bit channel is multiplied by 8 without filling the low bits, so 31 gives 248, not
    // 255.
    EXPECT_EQ(map(t, 0x7FFF), (std::array<int, 3>{248, 248, 248}));
    EXPECT_EQ(map(t, 0x0421), (std::array<int, 3>{8, 8, 8}));
    EXPECT_EQ(map(t, 0x801F), (std::array<int, 3>{248, 0, 0}));  // bit 15 ignored
    color_lut_destroy(t);
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
}

TEST(ColorLut, ScreenKindsMatchTheirWhiteAndBlack) {
    struct Case {
        int kind, white, black;
    } cases[] = {{1, 246, 13}, {2, 244, 29}, {3, 249, 7}};
    for (auto c : cases) {
        ColorLutParams p{c.kind, -1.0, 0};
        ColorLut* t = color_lut_create(&p);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(color_lut_is_passthrough(t), 0);
        EXPECT_EQ(map(t, 0x7FFF), (std::array<int, 3>{c.white, c.white, c.white})) << c.kind;
        EXPECT_EQ(map(t, 0x0000), (std::array<int, 3>{c.black, c.black, c.black})) << c.kind;
        color_lut_destroy(t);
    }
}
