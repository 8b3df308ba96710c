// The game configuration's widescreen tables reach their setters in the
// shapes the GPU expects. The setters here record what they receive and
// stand in for the GPU's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/video_config.h"
#include "host/video_setters.h"
#include "install_tree.h"

using namespace host_test;

namespace {
struct Seen {
    int imms_calls = 0;
    uint32_t clip_width = 0;
    std::vector<uint32_t> sxy_counts, sxy_folds, sxy_regs;
    int backdrop_calls = 0;
} g_seen;
}  // namespace

extern "C" {
void gpu_ws_set_cull_imms(const uint32_t*, int, const uint32_t*, int) { ++g_seen.imms_calls; }
void gpu_ws_set_clip_edge_x_load_sites(const uint32_t*, int, uint32_t width) { g_seen.clip_width = width; }
void gpu_ws_set_sxy_cull_sites(const uint32_t* counts, const uint32_t* folds, const uint32_t*, const uint32_t* regs,
                               const uint32_t*, const uint32_t*, int n) {
    g_seen.sxy_counts.assign(counts, counts + n);
    g_seen.sxy_folds.assign(folds, folds + 4 * n);
    g_seen.sxy_regs.assign(regs, regs + 4 * n);
}
void psx_ws_set_backdrop_sites(const uint32_t*, int) { ++g_seen.backdrop_calls; }
}

namespace {

TEST(VideoConfig, WidescreenTablesReachTheirSetters) {
    psx_test::TempDir tmp("video");
    const std::string sxy =
        "[[widescreen.cull.sxy]]\nkind = \"tri\"\nvertex_regs = [8, 9, 10]\n"
        "fold_addresses = [\"0x80010000\", \"0x80010008\", \"0x80010010\"]\n"
        "fold_expected = [\"0x01195824\", \"0x012B5824\", \"0x014B5824\"]\n"
        "consumer_address = \"0x80010014\"\nconsumer_expected = \"0x15600003\"\n";
    write_text(tmp.path / "game.toml",
               game_toml("", "[runtime]\nwindow_width = 0\n[video]\ninternal_resolution = \"auto\"\n"
                             "[widescreen.cull]\nscreen_w_imms = []\nscreen_h_imms = []\n" + sxy));
    const auto cfg = KestruneV4::load_game_config(tmp.path / "game.toml");
    g_seen = Seen{};
    g_video_win_w = 1600;
    host_apply_video_first(cfg, (tmp.path / "game.toml").string());
    host_apply_video_second(cfg);
    EXPECT_EQ(g_video_dynres, 1) << "automatic resolution turns dynamic resolution on";
    EXPECT_EQ(g_video_win_w, 1600) << "a width of 0 leaves the value";
    EXPECT_EQ(g_fmv_skip_end_total, 3);
    EXPECT_EQ(g_seen.clip_width, 320u);
    EXPECT_EQ(g_seen.imms_calls, 0);
    EXPECT_EQ(g_seen.backdrop_calls, 0);
    EXPECT_EQ(g_seen.sxy_counts, (std::vector<uint32_t>{3}));
    EXPECT_EQ(g_seen.sxy_folds, (std::vector<uint32_t>{0x80010000u, 0x80010008u, 0x80010010u, 0}));
    EXPECT_EQ(g_seen.sxy_regs, (std::vector<uint32_t>{8, 9, 10, 0}));
}

}  // namespace
