#include <gtest/gtest.h>

#include "config/overlay_config_hash.h"

using KestruneV4::GameConfig;
using KestruneV4::overlay_codegen_config_hash;

namespace {

GameConfig sample() {
    GameConfig c;
    c.widescreen_sprite_tag_funcs = {0x80020000, 0x80010000};
    c.mod_function_entry_funcs = {0x80030000};
    c.widescreen_cull_packed_x = {{0x80012348, 0x0085402B}, {0x80012340, 0x00A4402B}};
    c.widescreen_cull_masked_reject = {{0x80012350, 0x14800005, 1}};
    c.mod_instruction_sites = {0x80040000};
    c.mod_immediate_sites = {{0x80012360, 0x24A50001, 3, {1, 0xFFFF}}};
    c.widescreen_cull_bias_sites = {0x80050000, 0x80050010};
    c.widescreen_cull_clip_edge_x_load_sites = {0x80060000};
    c.local_viewport_width_sites = {0x80070000};
    c.widescreen_cull_auto_screen_x = true;
    c.widescreen_bg2d_init_func = 0x80080000;
    c.widescreen_signed_x_bound = {{0x80090000, 0x24080140}};
    c.widescreen_cull_keep = {{0x800A0000, 0x2C000000, 1}, {0x800A0004, 0x2A000000, 0}};
    c.widescreen_cull_sxy = {{3, {0x80010000, 0x80010008, 0x80010010}, {0x01195824, 0x012B5824, 0x014B5824},
                              {8, 9, 10}, 0x80010014, 0x15600003}};
    c.widescreen_cull_scale = {{0x800B0000, 0x0085402A, 1, 16}};
    c.widescreen_cull_angle = {{0x800C0000, 0x24080010}};
    c.widescreen_cull_aspect_cone.sites = {{0x800D0000, 0x28A40200, 512, 4, 5, 6, 7, true}};
    c.widescreen_cull_aspect_cone.queue_capacities = {8, 8, 8};
    c.recompiler_patches = {{"a", 0x80012340, 1, 2, "note"}};
    c.load_charge_batch = true;
    c.load_charge_batch_funcs = {0x800E0000};
    return c;
}

}  // namespace

// Frozen values: a change here means every shard cache folder is renamed and
// the external generator disagrees until it changes the same way.
TEST(OverlayConfigHash, GoldenValues) {
    EXPECT_EQ(overlay_codegen_config_hash(GameConfig{}), 0xC15C8ED0u);
    EXPECT_EQ(overlay_codegen_config_hash(sample()), 0xFE0BD61Cu);
}

TEST(OverlayConfigHash, IgnoresOrderAndDuplicatesWhereTheFormatSays) {
    const GameConfig base = sample();
    const uint32_t h = overlay_codegen_config_hash(base);

    GameConfig c = base;
    c.widescreen_cull_bias_sites = {0x80050010, 0x80050000, 0x80050010};
    EXPECT_EQ(overlay_codegen_config_hash(c), h);

    c = base;
    std::swap(c.widescreen_cull_keep[0], c.widescreen_cull_keep[1]);
    std::swap(c.widescreen_cull_packed_x[0], c.widescreen_cull_packed_x[1]);
    EXPECT_EQ(overlay_codegen_config_hash(c), h);

    c = base;  // KSEG aliases of a patch are one site
    c.recompiler_patches[0].address = 0xA0012340;
    EXPECT_EQ(overlay_codegen_config_hash(c), h);

    c = base;  // hot functions and clamps are not inputs
    c.hot_funcs = {1, 2, 3};
    c.draw_distance_clamps = {{0x80012340, 0x24A50001, 5, 10}};
    EXPECT_EQ(overlay_codegen_config_hash(c), h);
}

TEST(OverlayConfigHash, ChangesWhereTheFormatCounts) {
    const GameConfig base = sample();
    const uint32_t h = overlay_codegen_config_hash(base);

    GameConfig c = base;
    c.load_charge_batch_funcs.push_back(0x800E0000);  // duplicates are kept here
    EXPECT_NE(overlay_codegen_config_hash(c), h);

    c = base;  // signed bounds hash the unmasked address
    c.widescreen_signed_x_bound[0].address = 0x00090000;
    EXPECT_NE(overlay_codegen_config_hash(c), h);

    c = base;
    c.widescreen_cull_aspect_cone.forward_offsets = {0, 4, 2};
    EXPECT_NE(overlay_codegen_config_hash(c), h);

    c = base;
    c.recompiler_patches[0].note = "other";  // ids and notes do not take part
    c.recompiler_patches[0].id = "b";
    EXPECT_EQ(overlay_codegen_config_hash(c), h);
}

TEST(OverlayConfigHash, ClipEdgeWidthZeroFeedsTheFirstScreenWidth) {
    GameConfig a = sample(), b = sample();
    a.widescreen_cull_screen_w_imms = {352, 320};
    a.widescreen_cull_clip_edge_width = 0;
    b.widescreen_cull_screen_w_imms = {352, 320};
    b.widescreen_cull_clip_edge_width = 352;
    EXPECT_EQ(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));
    b.widescreen_cull_clip_edge_width = 320;
    EXPECT_NE(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));

    // Empty optional lists feed nothing, while an empty bias list is still tagged.
    GameConfig e1, e2;
    e2.widescreen_cull_bias_lower_sites.clear();
    EXPECT_EQ(overlay_codegen_config_hash(e1), overlay_codegen_config_hash(e2));
}

TEST(OverlayConfigHash, FeedPrimitives) {
    KestruneV4::ConfigHash s;
    s.byte(0);
    EXPECT_EQ(s.h, 0x8FA669A6u * 16777619u);
    KestruneV4::ConfigHash a, b;
    KestruneV4::ConfigHash::words(a, "t", {3, 1, 3});
    b.tag("t");
    b.u32(2);
    b.u32(1);
    b.u32(3);
    EXPECT_EQ(a.h, b.h);
}
