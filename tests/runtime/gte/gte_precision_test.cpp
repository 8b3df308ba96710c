// Geometry-correction grid, timeline generations, speculative scopes,
// precise NCLIP culling and the frame-generation source grid.
#include <gtest/gtest.h>

#include "gte_test_util.h"
#include "psx_gte_links.h"
#include "psx_pgxp.h"
#include "tests/support/pgxp_state.h"

using namespace gte_test;

namespace {

class Precision : public ::testing::Test {
 protected:
  Gte g;
  void SetUp() override {
    ASSERT_EQ(gte_geometry_correction_set(1), 1);  // also turns PGXP on
    pgxp_set_position_fallback(1);
    pgxp_set_tolerance(0.5f);
    pgxp_set_culling(0);
    g.identity(0);
    g.c(26, 1000);
  }
  void TearDown() override {
    pgxp_set_culling(0);
    gte_geometry_correction_set(0);
    gte_fg_source_set(0);
  }
  // SWC2 of SXY2 to 0x80010000.
  void swc2_like(uint32_t w) {
    psx_pgxp_cop2(&g.cpu, (0x3Au << 26) | (14u << 16), w, 0x80010000u);
  }
  uint32_t project(int x, int y, int z = 2000) {
    g.vec(0, x, y, z);
    g.run(0x01 | kSf);
    return g.d(14);
  }
};

}  // namespace

TEST_F(Precision, GridRemembersThePrecisePosition) {
  const uint32_t w = project(101, 33);
  int x = 0, y = 0;
  ASSERT_EQ(gte_geometry_correction_lookup(w, &x, &y), 1);
  EXPECT_EQ(x, 0x328000);
  EXPECT_EQ(y, 0x108000);
  // Another precise position on the same integer cell: ambiguous.
  project(100, 33);
  EXPECT_EQ(gte_geometry_correction_lookup(w, &x, &y), 0);
  int lookups, hits, unrecorded, ambiguous;
  gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
  EXPECT_EQ(lookups, 2);
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(ambiguous, 1);
  // A new timeline overwrites it cleanly.
  gte_precision_timeline_invalidate();
  project(100, 33);
  ASSERT_EQ(gte_geometry_correction_lookup(w, &x, &y), 1);
  EXPECT_EQ(x, 0x320000);
  // The GPU falls back to the grid for a word without a shadow.
  int px = 0, py = 0;
  EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFFu, w, 50, 16, &px, &py, nullptr), 1);
  EXPECT_EQ(px, 0x320000);
}

TEST_F(Precision, SaturatedScreenPositionsAreNotRecorded) {
  g.c(24, 1000u << 16);  // pushes x to the right edge
  const uint32_t w = project(100, 0);
  EXPECT_EQ(w & 0xFFFF, 0x3FFu);
  int x, y, unrecorded = 0;
  EXPECT_EQ(gte_geometry_correction_lookup(w, &x, &y), 0);
  gte_geometry_correction_stats(nullptr, nullptr, &unrecorded, nullptr);
  EXPECT_EQ(unrecorded, 1);
}

TEST_F(Precision, SpeculativeScopeDefersTheInvalidation) {
  const uint32_t w = project(101, 33);
  gte_precision_speculative_begin();
  gte_precision_speculative_begin();
  int x, y;
  EXPECT_EQ(gte_geometry_correction_lookup(w, &x, &y), 0);  // nothing while speculative
  gte_precision_timeline_invalidate();
  gte_precision_speculative_end();
  gte_precision_speculative_end();
  EXPECT_EQ(gte_geometry_correction_lookup(w, &x, &y), 0);  // one generation later
  gte_precision_speculative_end();  // at depth 0: nothing
  project(101, 33);
  EXPECT_EQ(gte_geometry_correction_lookup(w, &x, &y), 1);
}

TEST_F(Precision, CheckpointRollbackRestoresCellsAndShadows) {
  const uint32_t w = project(101, 33);
  swc2_like(w);
  gte_precision_checkpoint_begin();
  gte_precision_checkpoint_begin();  // nested: only the outermost restores
  // The pass projects onto the same cell elsewhere and onto a new cell,
  // and rewrites the stored vertex.
  project(100, 33);
  const uint32_t other = project(300, 33);
  pgxp_invalidate_word(0x80010000u);
  int x = 0, y = 0;
  EXPECT_EQ(gte_geometry_correction_lookup(w, &x, &y), 0);
  EXPECT_EQ(gte_precision_checkpoint_rollback(), 1);
  EXPECT_EQ(gte_geometry_correction_lookup(w, &x, &y), 0);  // still inside
  EXPECT_EQ(gte_precision_checkpoint_rollback(), 1);
  ASSERT_EQ(gte_geometry_correction_lookup(w, &x, &y), 1);
  EXPECT_EQ(x, 0x328000);
  EXPECT_EQ(gte_geometry_correction_lookup(other, &x, &y), 0);
  int px = 0, py = 0;
  EXPECT_EQ(pgxp_get_precise_vertex(0x80010000u, w, 50, 16, &px, &py, nullptr), 2);
  PGXPValue s{};
  ASSERT_EQ(pgxp_test_get_gte_sxy(2, &s), 1);
  EXPECT_EQ(s.x, 0x328000);  // the FIFO shadows came back too
}

TEST_F(Precision, PreciseNclipCorrectsACollinearTriangle) {
  // Integer positions (0,0) (10,0) (20,0); precise y of 0.5 at both ends.
  g.vec(0, 0, 1, 2000);
  g.vec(1, 20, 0, 2000);
  g.vec(2, 40, 1, 2000);
  g.run(0x30 | kSf);
  g.run(0x06);
  EXPECT_EQ(g.mac(0), 0);
  PgxpStats st{};
  pgxp_get_stats(&st);
  const uint64_t disagree = st.nclip_disagree;
  pgxp_set_culling(1);
  g.run(0x30 | kSf);
  g.run(0x06);
  EXPECT_EQ(g.mac(0), 10);
  pgxp_get_stats(&st);
  EXPECT_EQ(st.nclip_disagree, disagree + 1);
  EXPECT_GE(st.nclip_corrected, 1u);
}

TEST_F(Precision, ExactSignWithoutPreciseResultCountsPerSite) {
  gte_nclip_stats_reset();
  gte_nclip_exact_set_enabled(0);
  EXPECT_EQ(gte_nclip_exact_sign(-42, 0x1234), -1);
  EXPECT_EQ(gte_nclip_exact_sign(7, 0x1234), 1);
  GteNclipStatEntry e[4];
  ASSERT_EQ(gte_nclip_site_stats(e, 4), 1);
  EXPECT_EQ(e[0].key, 0x1234u);
  EXPECT_EQ(e[0].count, 2u);
  EXPECT_EQ(e[0].counter_b, 2u);
  gte_nclip_exact_set_enabled(1);
  int sign = 0;
  EXPECT_EQ(gte_nclip_native_wide_sign(0, &sign), 0);
}

TEST_F(Precision, FrameSourceKeepsOneSourcePerPosition) {
  ASSERT_EQ(gte_fg_source_set(1), 1);
  const uint32_t w = project(101, 33);
  FgSourceEntry out[2];
  ASSERT_EQ(gte_fg_source_lookup(w, out), 1);
  EXPECT_EQ(out[0].camera_x, 101);
  EXPECT_EQ(out[0].camera_z, 2000);
  EXPECT_EQ(out[0].h_scaled, 1000u);
  // The same vertex again keeps a single source.
  project(101, 33);
  ASSERT_EQ(gte_fg_source_lookup(w, out), 1);
  // Moved by the translation but at the same camera position: still one.
  g.c(5, 400);
  project(-299, 33, 2000);
  EXPECT_EQ(g.d(14), w);
  ASSERT_EQ(gte_fg_source_lookup(w, out), 1);
  // A farther vertex on the same pixel: two sources.
  g.c(5, 0);
  project(202, 66, 4000);
  EXPECT_EQ(g.d(14), w);
  EXPECT_EQ(gte_fg_source_lookup(w, out), 2);
  gte_fg_source_set(0);
  EXPECT_EQ(gte_fg_source_lookup(w, out), 0);
}

namespace {

// Screen FIFO words and their shadows set directly; SZ1..SZ3 = 1000.
void seed_triangle(Gte& g, const int sxy[3][2], const double precise[3][2]) {
  for (int i = 0; i < 3; ++i) {
    const uint32_t w = pair(sxy[i][0], sxy[i][1]);
    g.cpu.cop2d[12 + i] = w;
    g.cpu.cop2d[17 + i] = 1000;
    PGXPValue v{};
    v.x = (int32_t)(precise[i][0] * 65536.0);
    v.y = (int32_t)(precise[i][1] * 65536.0);
    v.z = 1000;
    v.flags = 0x7;
    v.value = w;
    v.generation = pgxp_test_generation();
    pgxp_test_seed_gte_sxy((uint32_t)i, &v);
  }
  g.cpu.cop2d[15] = g.cpu.cop2d[14];
}

// The widescreen unit's answer that turns precise normal clipping on,
// installed for one test.
struct PreciseNclipOn {
  PreciseNclipOn() {
    PsxGteGpuLinks links{};
    links.precise_nclip_enabled = [] { return 1; };
    gte_set_gpu_links(&links);
  }
  ~PreciseNclipOn() { gte_set_gpu_links(nullptr); }
};

}  // namespace

TEST_F(Precision, HorizontallySaturatedVertexKeepsItsPreciseSign) {
  PreciseNclipOn precise_nclip;
  const int sxy[3][2] = {{0, 0}, {1023, 0}, {0, 100}};
  const double precise[3][2] = {{0, 0}, {1030.5, 0}, {0, 100}};
  seed_triangle(g, sxy, precise);
  g.run(0x06);
  ASSERT_EQ(g.mac(0), 1023 * 100);
  int sign = 0;
  EXPECT_EQ(gte_nclip_native_wide_sign(1023 * 100, &sign), 1);
  EXPECT_EQ(sign, 1);
  EXPECT_EQ(gte_nclip_native_wide_sign(5, &sign), 0);  // another NCLIP result
  // The next NCLIP moves it to "previous".
  g.run(0x06);
  EXPECT_EQ(gte_nclip_native_wide_previous_sign(1023 * 100, &sign), 1);
  gte_precision_timeline_invalidate();
  EXPECT_EQ(gte_nclip_native_wide_sign(1023 * 100, &sign), 0);
}

TEST_F(Precision, ZeroAreaTriangleTakesThePreciseSide) {
  PreciseNclipOn precise_nclip;
  gte_nclip_stats_reset();
  const int sxy[3][2] = {{0, 0}, {10, 0}, {20, 0}};
  const double precise[3][2] = {{0, 0.25}, {10, 0}, {20, 0.25}};
  seed_triangle(g, sxy, precise);
  g.run(0x06);
  ASSERT_EQ(g.mac(0), 0);
  EXPECT_EQ(gte_nclip_exact_sign(0, 0x100), 1);
  EXPECT_EQ(gte_nclip_zero_positive(0, 0x100), 1);
  EXPECT_EQ(gte_nclip_zero_positive(1, 0x100), 0);  // the caller refuses
  gte_nclip_exact_set_enabled(0);
  EXPECT_EQ(gte_nclip_exact_sign(0, 0x100), 0);
  EXPECT_EQ(gte_nclip_zero_positive(0, 0x100), 0);
  gte_nclip_exact_set_enabled(1);
  uint64_t hits = 0, fallbacks = 0, disagreements = 0;
  gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
  EXPECT_GE(hits, 1u);
  EXPECT_GE(disagreements, 1u);
  GteNclipStatEntry e[4];
  ASSERT_EQ(gte_nclip_site_stats(e, 4), 1);
  EXPECT_EQ(e[0].count, 5u);
  // A register write clears the zero-safe mark.
  g.d(0, 0);
  EXPECT_EQ(gte_nclip_zero_positive(0, 0x100), 0);
  // A vertex without a shadow: the integer sign, counted as a fallback.
  g.cpu.cop2d[13] = pair(11, 0);
  g.run(0x06);
  EXPECT_EQ(gte_nclip_exact_sign(0, 0x100), 0);
  gte_nclip_precise_stats(nullptr, &fallbacks, nullptr);
  EXPECT_GE(fallbacks, 1u);
}
