// Field-of-view scale, widescreen squeeze, dome expansion, render view,
// post-effect capture and replay sandbox.
#include <gtest/gtest.h>

#include <cstdio>

#include "gte/gte_internal.h"
#include "gte_test_util.h"
#include "psx_pgxp.h"

using namespace gte_test;

// This test program plays the netplay session (the GTE's own answer is weak).
static int g_test_netplay = 0;
extern "C" int psx_netplay_active(void) { return g_test_netplay; }

namespace {

// A vertex at x = ir1 straight ahead at depth z with H = z, so q = 1.0.
int project_x(int ir1, int z = 2000) {
  Gte g;
  g.identity(0);
  g.c(26, (uint32_t)z);
  g.vec(0, ir1, 0, z);
  g.run(0x01 | kSf);
  // SX is the low half of SXY2. The cast through int16_t restores its sign, so -75 does not come
  // back as 65461.
  return (int16_t)(g.d(14) & 0xFFFF);
}

// These controls live outside the Gte object, so a value left behind would leak into the next
// test. The destructor puts them back even when an ASSERT returns early, and for that each test
// declares it before touching a control.
struct ControlsReset {
  ~ControlsReset() {
    gte_set_display_aspect(0, 0);
    gte_set_fov_scale(1, 1);
    gte_ws_set_far_threshold(900);
    gte_ws_set_dome_expand(0, 0, 0);
    gte_ws_configure_dome_sites(nullptr, 0);
    gte_dome_probe(0, 4000);
    PSXModRenderView zero{};
    gte_render_pose_set(&zero);
    gte_postfx_projection_enable(0);
    g_psx_projection_command = nullptr;
  }
};

}  // namespace

// The factor is 4h / 3w: 1920x1080 gives 4320 / 5760 = 3/4 and turns -100 into -75, while 640x480
// gives 1.
TEST(GteProjection, DisplayAspectSqueezesProjectedX) {
  ControlsReset reset;
  gte_set_display_aspect(1920, 1080);
  EXPECT_EQ(project_x(-100), -75);
  gte_set_display_aspect(640, 480);
  EXPECT_EQ(project_x(-100), -100);
  // A zero width switches the factor off instead of scaling by it.
  gte_set_display_aspect(0, 1080);
  EXPECT_EQ(project_x(-100), -100);
}

TEST(GteProjection, WidescreenFactorTruncatesTowardZero) {
  ControlsReset reset;
  gte_set_display_aspect(1920, 1080);
  int32_t num = 1, den = 1;
  // The scaling works on 16.16 positions: -100.0 times 3/4 is -75.0, which is -0x4B0000.
  int64_t x = -100LL * 0x10000;
  Kestrune::GTE::gte_ws_scale_x(&x, 100, &num, &den);
  EXPECT_EQ(x, -0x4B0000);
  EXPECT_EQ(num, 3);
  EXPECT_EQ(den, 4);
  // -1 times 3/4 is -0.75, which must become 0. Rounding down, as an arithmetic shift does, would
  // give -1.
  x = -1;
  Kestrune::GTE::gte_ws_scale_x(&x, 100, &num, &den);
  EXPECT_EQ(x, 0);
}

TEST(GteProjection, FieldOfViewScalesH) {
  ControlsReset reset;
  using Kestrune::GTE::gte_h_scaled;
  EXPECT_EQ(gte_h_scaled(0xC000), 0xC000u);
  gte_set_fov_scale(3, 2);
  // 0xC000 * 3/2 is 0x12000, which no longer fits in 16 bits, so the result stops at 0xFFFF.
  EXPECT_EQ(gte_h_scaled(0xC000), 0xFFFFu);
  EXPECT_EQ(gte_h_scaled(100), 150u);
  gte_set_fov_scale(1, 3);
  // A third of 1 would truncate to 0 and leave nothing to divide with, so a nonzero H stays at
  // least 1. An H of 0 stays 0.
  EXPECT_EQ(gte_h_scaled(1), 1u);
  EXPECT_EQ(gte_h_scaled(0), 0u);
  EXPECT_EQ(gte_h_scaled(300), 100u);
  // A zero numerator means no scaling, so 300 passes through unchanged.
  gte_set_fov_scale(0, 5);
  EXPECT_EQ(gte_h_scaled(300), 300u);
  // The scaled distance is what divides: H = 1000 at 2x over z = 2000 gives q = 1.0.
  gte_set_fov_scale(2, 1);
  Gte g;
  g.identity(0);
  g.c(26, 1000);
  g.vec(0, 50, 0, 2000);
  g.run(0x01 | kSf);
  EXPECT_EQ(g.d(14) & 0xFFFF, 50u);
}

// The dome path keeps depth statistics for the far-threshold tuning: a read
// reports them and starts them afresh.
TEST(GteProjection, DomePathCountsDepthsAgainstTheFarThreshold) {
  ControlsReset reset;
  gte_ws_set_dome_expand(1, 16, 9);  // 48/36
  gte_ws_set_far_threshold(900);
  int mn, mx, n, far;
  // This first read throws away whatever earlier projections had counted.
  gte_ws_get_sz_stats(&mn, &mx, &n, &far);
  // The threshold itself counts as far: depth 899 keeps -300, while depth 900 is expanded by 48/36
  // to -400.
  EXPECT_EQ(project_x(-300, 899), -300);
  EXPECT_EQ(project_x(-300, 900), -400);
  gte_ws_get_sz_stats(&mn, &mx, &n, &far);
  EXPECT_EQ(mn, 899);
  EXPECT_EQ(mx, 900);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(far, 1);
  // With nothing projected since the last read the minimum is reported as 0. Outputs that are not
  // wanted may be null.
  gte_ws_get_sz_stats(&mn, nullptr, &n, nullptr);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(n, 0);
}

TEST(GteProjection, DomeExpandsFarVertices) {
  ControlsReset reset;
  gte_ws_set_dome_expand(1, 4, 3);  // 3w == 4h: no factor
  EXPECT_EQ(project_x(-300, 1000), -300);
  gte_ws_set_dome_expand(1, 16, 9);  // 48/36
  EXPECT_EQ(project_x(-300, 1000), -400);
  EXPECT_EQ(project_x(-300, 800), -300);
  // The probe has its own depth limit of 950, so 1000 and 1200 are counted and 900 is not. The
  // counted projections share one site entry, which also keeps the largest depth.
  gte_dome_probe(1, 950);
  project_x(10, 1000);
  project_x(10, 1200);
  project_x(10, 900);
  int sites[4], counts[4], maxes[4];
  ASSERT_EQ(gte_dome_probe_dump(sites, counts, maxes, 4), 1);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(maxes[0], 1200);
}

TEST(GteProjection, RenderViewOffsetMovesTheCamera) {
  ControlsReset reset;
  const int32_t view[3] = {100, 0, 0};
  gte_render_view_set(view);
  EXPECT_EQ(project_x(0), 100);
  int32_t back[3];
  gte_render_view_get(back);
  EXPECT_EQ(back[0], 100);
  // A pose whose rotation swaps x and y.
  PSXModRenderView pose{};
  pose.size = sizeof(pose);
  // Rotation entries are 4.12 fixed point, so 4096 is 1.0. The vertex's y of 60 ends up in x, and
  // the offset of 100 set earlier no longer shows.
  pose.rotation[0][1] = 4096;
  pose.rotation[1][0] = 4096;
  pose.rotation[2][2] = 4096;
  gte_render_pose_set(&pose);
  Gte g;
  g.identity(0);
  g.c(26, 2000);
  g.vec(0, 0, 60, 2000);
  g.run(0x01 | kSf);
  EXPECT_EQ(g.d(14), pair(60, 0));
}

TEST(GteProjection, PostEffectCaptureFollowsTheLastProjection) {
  ControlsReset reset;
  GtePostfxProjection p{};
  EXPECT_EQ(gte_postfx_projection_read(&p), 0);
  gte_postfx_projection_enable(1);
  Gte g;
  g.c(24, 0x1230000);
  g.c(25, 0x450000);
  g.c(26, 700);
  // The matrix and vertices are all zero, so the translation's z of 1000 alone gives the
  // projection a depth.
  g.c(7, 1000);
  g.run(0x01 | kSf);
  ASSERT_EQ(gte_postfx_projection_read(&p), 1);
  EXPECT_EQ(p.H, 700u);
  EXPECT_EQ(p.OFX, 0x1230000);
  // Reading does not consume the capture: a second read returns the same values.
  GtePostfxProjection q{};
  ASSERT_EQ(gte_postfx_projection_read(&q), 1);
  EXPECT_EQ(q.OFY, p.OFY);
  gte_postfx_projection_enable(0);
  EXPECT_EQ(gte_postfx_projection_read(&p), 0);
  EXPECT_EQ(gte_postfx_projection_read(nullptr), 0);
}

// The second begin returns 0 and adds no suppression level, so a single end closes the sandbox.
// The surplus end must not take the depth below where it started.
TEST(GteProjection, ReplaySandboxNestsOnce) {
  const int depth = pgxp_test_suppress_depth();
  EXPECT_EQ(gte_replay_side_effects_begin(), 1);
  EXPECT_EQ(gte_replay_side_effects_begin(), 0);
  EXPECT_EQ(pgxp_test_suppress_depth(), depth + 1);
  EXPECT_TRUE(Kestrune::GTE::gte_sandbox_open());
  gte_replay_side_effects_end();
  EXPECT_FALSE(Kestrune::GTE::gte_sandbox_open());
  EXPECT_EQ(pgxp_test_suppress_depth(), depth);
  gte_replay_side_effects_end();
  EXPECT_EQ(pgxp_test_suppress_depth(), depth);
}

TEST(GteProjection, HookMayChangeTheRotationForOneCommand) {
  ControlsReset reset;
  // The hook writes the register backing directly. With R11 at 2.0, x = 30 projects to 60, and
  // afterwards the control register reads 0x1000 again.
  g_psx_projection_command = [](CPUState* cpu, uint32_t) -> int {
    cpu->cop2c[0] = 0x2000;  // R11 = 2.0 for this command only
    return 1;
  };
  Gte g;
  g.identity(0);
  g.c(26, 2000);
  g.vec(0, 30, 0, 2000);
  g.run(0x01 | kSf);
  EXPECT_EQ(g.d(14) & 0xFFFF, 60u);
  EXPECT_EQ(g.c(0), 0x1000u);
}

TEST(GteProjection, NetplayKeepsTheFaithfulDistanceAndSaysSoOnce) {
  ControlsReset reset;
  gte_set_fov_scale(3, 2);
  g_test_netplay = 1;
  testing::internal::CaptureStderr();
  // Both calls return the unscaled 1000, but the captured text holds the notice a single time.
  EXPECT_EQ(Kestrune::GTE::gte_h_scaled(1000), 1000u);
  EXPECT_EQ(Kestrune::GTE::gte_h_scaled(1000), 1000u);
  const std::string err = testing::internal::GetCapturedStderr();
  // The flag is cleared before the checks, so the last call sees the 3/2 scale again: 1000 becomes
  // 1500.
  g_test_netplay = 0;
  EXPECT_EQ(err, "kestrune: fov_scale ignored while netplay is active\n");
  EXPECT_EQ(Kestrune::GTE::gte_h_scaled(1000), 1500u);
}
