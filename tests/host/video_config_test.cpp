// The game configuration's widescreen tables reach the GPU's setters in the
// shapes it expects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/video_config.h"
#include "host/video_setters.h"
#include "install_tree.h"

using namespace host_test;

namespace {
// The game code the packed-position site expects, by physical address.
uint32_t sxy_code(uint32_t phys) {
    // These words are the same as fold_expected and consumer_expected in the test below, keyed
    // without the segment bits: 0x80010008 is looked up as 0x10008. As MIPS code, three ANDs
    // gather t0, t1 and t2 into t3, and a branch tests t3.
    switch (phys) {
        case 0x10000: return 0x01195824;
        case 0x10008: return 0x012B5824;
        case 0x10010: return 0x014B5824;
        case 0x10014: return 0x15600003;
        default: return 0;
    }
}
}  // namespace

namespace {

TEST(VideoConfig, WidescreenTablesReachTheirSetters) {
    psx_test::TempDir tmp("video");
    // The three lists pair up by position: register 9, address 0x80010008 and word 0x012B5824 are
    // the second entry of each.
    const std::string sxy =
        "[[widescreen.cull.sxy]]\nkind = \"tri\"\nvertex_regs = [8, 9, 10]\n"
        "fold_addresses = [\"0x80010000\", \"0x80010008\", \"0x80010010\"]\n"
        "fold_expected = [\"0x01195824\", \"0x012B5824\", \"0x014B5824\"]\n"
        "consumer_address = \"0x80010014\"\nconsumer_expected = \"0x15600003\"\n";
    write_text(tmp.path / "game.toml",
               game_toml("", "[runtime]\nwindow_width = 0\n[video]\ninternal_resolution = \"auto\"\nfov_scale = 1.5\n"
                             "[widescreen.cull]\nscreen_w_imms = []\nscreen_h_imms = []\n" + sxy));
    const auto cfg = KestruneV4::load_game_config(tmp.path / "game.toml");
    // Set before the setters run, so that a window_width of 0 has a value to leave alone.
    g_video_win_w = 1600;
    host_apply_video_first(cfg);
    host_apply_video_second(cfg);
    EXPECT_EQ(g_video_dynres, 1) << "automatic resolution turns dynamic resolution on";
    EXPECT_EQ(g_video_win_w, 1600) << "a width of 0 leaves the value";
    // 1.5 is exact in binary, so plain equality holds.
    EXPECT_EQ(g_fov_scale, 1.5) << "from the one reading of game.toml";
    EXPECT_EQ(g_fmv_skip_end_total, 3);
    EXPECT_EQ(psx_ws_clip_edge_width(), 320);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 1) << "empty immediate lists keep the defaults";
    EXPECT_EQ(psx_ws_is_backdrop_site(0x80010000), 0);
    EXPECT_EQ(psx_ws_sxy_cull_site_count(), 1);
    // The second fold address gives the second of vertex_regs; sxy_code stands in for game memory.
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80010008, 0x012B5824, sxy_code), 9);
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80010010, 0x014B5824, sxy_code), 10);
}

}  // namespace
