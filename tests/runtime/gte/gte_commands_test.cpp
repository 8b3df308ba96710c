// Every GTE command on inputs worked out by hand, with the saturation and
// overflow edges that set FLAG bits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "gte/gte_state.h"
#include "gte_test_util.h"

using namespace gte_test;

namespace {

constexpr uint32_t kRtps = 0x01, kRtpt = 0x30, kNclip = 0x06, kOp = 0x0C, kDpcs = 0x10, kIntpl = 0x11,
                   kNcds = 0x13, kCdp = 0x14, kNcdt = 0x16, kNccs = 0x1B, kCc = 0x1C, kNcs = 0x1E, kNct = 0x20,
                   kSqr = 0x28, kDpcl = 0x29, kDpct = 0x2A, kAvsz3 = 0x2D, kAvsz4 = 0x2E, kGpf = 0x3D,
                   kGpl = 0x3E, kNcct = 0x3F;
constexpr uint32_t kSummary = 0x80000000u;

uint32_t closed_form(uint32_t i) {
  const int v = (int)((0x40000 / (i + 0x100) + 1) / 2) - 0x101;
  return (uint32_t)(v < 0 ? 0 : v);
}

}  // namespace

TEST(GteDivision, TableEqualsClosedFormEverywhere) {
  const uint8_t* t = Kestrune::GTE::gte_div_table();
  for (uint32_t i = 0; i < 257; ++i) EXPECT_EQ(t[i], closed_form(i < 256 ? i : 255)) << "index " << i;
  EXPECT_EQ(t[0], 0xFF);
  EXPECT_EQ(t[1], 0xFD);
  EXPECT_EQ(t[2], 0xFB);
  EXPECT_EQ(t[3], 0xF9);
  EXPECT_EQ(t[254], 0);
  EXPECT_EQ(t[255], 0);
  EXPECT_EQ(t[256], 0);
}

TEST(GteDivision, ReciprocalRefinementAndOverflowEdges) {
  bool ovf = true;
  EXPECT_EQ(Kestrune::GTE::gte_divide(2000, 2000, &ovf), 0x10000u);
  EXPECT_FALSE(ovf);
  EXPECT_EQ(Kestrune::GTE::gte_divide(1000, 2000, &ovf), 0x8000u);
  EXPECT_EQ(Kestrune::GTE::gte_divide(0, 0, &ovf), 0x1FFFFu);  // 0 < 0 fails
  EXPECT_TRUE(ovf);
  EXPECT_EQ(Kestrune::GTE::gte_divide(0x8000, 0x4000, &ovf), 0x1FFFFu);  // equal: overflow
  EXPECT_TRUE(ovf);
  Kestrune::GTE::gte_divide(0x8000, 0x4001, &ovf);
  EXPECT_FALSE(ovf);
  // Worked through the table, the two refinement steps and the rounded
  // product (n * d + 0x8000) >> 16: the rounding decides the last unit.
  const struct {
    uint32_t h, sz, q;
  } worked[] = {{1000, 3000, 0x5555}, {0x7FFF, 0x5555, 0x17FFF}, {1000, 1324, 0xC15B}, {12345, 54321, 0x3A2E}};
  for (const auto& w : worked) EXPECT_EQ(Kestrune::GTE::gte_divide(w.h, w.sz, &ovf), w.q) << w.h << "/" << w.sz;
  // The rounded refinement stays within two units of the exact quotient.
  for (uint32_t sz = 1; sz < 0x10000; sz += 97) {
    for (uint32_t h : {1u, 300u, 0x7FFFu, 0xFFFFu}) {
      if (h >= 2 * sz) continue;
      const uint32_t q = Kestrune::GTE::gte_divide(h, sz, &ovf);
      const uint64_t exact = ((uint64_t)h << 16) / sz;
      EXPECT_LE((int64_t)q - (int64_t)std::min<uint64_t>(exact, 0x1FFFF), 2) << h << "/" << sz;
      EXPECT_GE((int64_t)q - (int64_t)std::min<uint64_t>(exact, 0x1FFFF), -2) << h << "/" << sz;
    }
  }
}

class GteCommand : public ::testing::Test {
 protected:
  Gte g;
};

// Camera looking down z, screen centre (160, 120), H = 1000.
TEST_F(GteCommand, RtpsProjectsOneVertexAndShiftsTheFifos) {
  g.identity(0);
  g.c(5, 10);
  g.c(6, (uint32_t)-20);
  g.c(7, 1000);
  g.c(24, 160u << 16);
  g.c(25, 120u << 16);
  g.c(26, 1000);
  g.c(27, (uint32_t)-100);
  g.c(28, 0x800000);
  g.vec(0, 100, 50, 1000);
  for (int i = 0; i < 4; ++i) g.d(16 + i, (uint32_t)(i + 1));
  g.d(12, 0x11111111);
  g.d(13, 0x22222222);
  g.d(14, 0x33333333);
  g.run(kRtps | kSf);
  EXPECT_EQ(g.mac(1), 110);
  EXPECT_EQ(g.mac(2), 30);
  EXPECT_EQ(g.mac(3), 2000);
  EXPECT_EQ(g.ir(1), 110);
  EXPECT_EQ(g.ir(3), 2000);
  EXPECT_EQ(g.d(16), 2u);
  EXPECT_EQ(g.d(18), 4u);
  EXPECT_EQ(g.d(19), 2000u);
  EXPECT_EQ(g.d(12), 0x22222222u);
  EXPECT_EQ(g.d(13), 0x33333333u);
  EXPECT_EQ(g.d(14), pair(215, 135));  // 160 + 110/2, 120 + 30/2
  EXPECT_EQ(g.d(15), pair(215, 135));
  EXPECT_EQ(g.mac(0), 0x800000 - 100 * 0x8000);
  EXPECT_EQ(g.ir(0), 1248);
  EXPECT_EQ(g.flag(), 0u);
}

TEST_F(GteCommand, RtpsSaturatesIr0AndScreenCoordinates) {
  g.identity(0);
  g.c(7, 1000);
  g.c(26, 2000);  // q = 1.0
  g.c(28, 0x1400000);
  g.vec(0, 2000, -3000, 1000);
  g.run(kRtps | kSf);
  EXPECT_EQ(g.d(14), pair(0x3FF, -0x400));
  EXPECT_EQ(g.ir(0), 0x1000);
  EXPECT_EQ(g.flag(), kSummary | (1u << 14) | (1u << 13) | (1u << 12));
}

// IR0 = (DQB + DQA * q) >> 12 clamped to 0..0x1000: bit 12 only for a
// value outside, not for one that lands on an end (q = 0.5 here).
TEST_F(GteCommand, RtpsFlagsIr0OnlyBeyondItsRange) {
  const struct {
    uint32_t dqa, dqb;
    int ir0;
    bool flagged;
  } rows[] = {
      {0, 0x1000000, 0x1000, false},      // 0x1000 exactly
      {0, 0x1000FFF, 0x1000, false},      // its fraction is dropped first
      {0x100, 0x800000, 0x1000, false},   // 0x800000 + 0x100 * 0x8000
      {0, 0x1001000, 0x1000, true},
      {0, 0, 0, false},
      {0, 0xFFFFFFFFu, 0, true},          // -1 >> 12 is -1
      {(uint32_t)-0x100, 0x800000, 0, false},
  };
  for (const auto& r : rows) {
    g.identity(0);
    g.c(7, 1000);
    g.c(26, 1000);
    g.c(27, r.dqa);
    g.c(28, r.dqb);
    g.vec(0, 0, 0, 1000);
    g.run(kRtps | kSf);
    EXPECT_EQ(g.ir(0), r.ir0) << std::hex << r.dqa << " " << r.dqb;
    EXPECT_EQ(g.flag(), r.flagged ? 1u << 12 : 0u) << std::hex << r.dqa << " " << r.dqb;
  }
}

TEST_F(GteCommand, RtpsDivideOverflowSetsBit17) {
  g.identity(0);
  g.c(7, 0x4000);  // SZ3 = 0x4000 from the translation alone
  g.c(26, 0x8000);
  g.run(kRtps | kSf);
  EXPECT_EQ(g.d(19), 0x4000u);
  EXPECT_EQ(g.flag(), kSummary | (1u << 17));
  EXPECT_EQ(g.mac(0), 0x1FFFF * 0);  // DQA = 0, DQB = 0
  g.c(7, 0x4001);
  g.run(kRtps | kSf);
  EXPECT_EQ(g.flag(), 0u);
  // SZ3 = 0 with H = 0 still overflows (0 < 0 is false).
  g.c(7, 0);
  g.c(26, 0);
  g.c(27, 1);
  g.run(kRtps | kSf);
  EXPECT_EQ(g.flag(), kSummary | (1u << 17));
  EXPECT_EQ(g.mac(0), 0x1FFFF);
}

TEST_F(GteCommand, RtpsIr3FollowsTheUnshiftedMacWithoutItsOwnFlag) {
  g.identity(0);
  g.c(26, 1000);
  g.vec(0, 0, 0, 1000);
  g.run(kRtps);  // sf = 0: MAC3 = 0x3E8000 clamps IR3, bit 22 follows z >> 12 = 1000
  EXPECT_EQ(g.mac(3), 1000 * 4096);
  EXPECT_EQ(g.ir(3), 0x7FFF);
  EXPECT_EQ(g.d(19), 1000u);
  EXPECT_EQ(g.flag(), 0u);
  // sf = 1 with z >> 12 = 0x8000: bit 22 is set, SZ3 takes it unclamped.
  g.vec(0, 0, 0, 0);
  g.c(7, 0x8000);
  g.run(kRtps | kSf);
  EXPECT_EQ(g.ir(3), 0x7FFF);
  EXPECT_EQ(g.d(19), 0x8000u);
  EXPECT_EQ(g.flag() & (1u << 22), 1u << 22);
  // Negative z saturates SZ3 at 0 (bit 18) and divides by zero (bit 17).
  g.c(7, (uint32_t)-5);
  g.run(kRtps | kSf);
  EXPECT_EQ(g.d(19), 0u);
  EXPECT_EQ(g.flag() & ((1u << 18) | (1u << 17)), (1u << 18) | (1u << 17));
  // H written as 0xFFFF reads back sign-extended and divides as 0xFFFF.
  g.c(26, 0xFFFF);
  EXPECT_EQ(g.c(26), 0xFFFFFFFFu);
  g.c(7, 0x8000);
  g.c(27, 1);
  g.run(kRtps | kSf);
  bool ovf = true;
  EXPECT_EQ(g.mac(0), (int32_t)Kestrune::GTE::gte_divide(0xFFFF, 0x8000, &ovf));
  EXPECT_FALSE(ovf);
}

TEST_F(GteCommand, RtptProjectsThreeVerticesAndDepthCuesTheLast) {
  g.identity(0);
  g.c(26, 1000);
  g.c(27, 1);
  g.vec(0, 10, 0, 1000);
  g.vec(1, 20, 0, 2000);
  g.vec(2, 40, 0, 800);
  g.run(kRtpt | kSf);
  bool ovf = true;
  const uint32_t q2 = Kestrune::GTE::gte_divide(1000, 800, &ovf);  // 1.25
  EXPECT_NEAR((double)q2, 0x14000, 1.0);
  EXPECT_EQ(g.d(12), pair(10, 0));   // q = 1.0
  EXPECT_EQ(g.d(13), pair(10, 0));   // q = 0.5
  EXPECT_EQ(g.d(14), pair((int)((40 * q2) >> 16), 0));
  EXPECT_EQ(g.d(17), 1000u);
  EXPECT_EQ(g.d(18), 2000u);
  EXPECT_EQ(g.d(19), 800u);
  EXPECT_EQ(g.mac(0), (int32_t)q2);  // DQA * q of V2 only
  EXPECT_EQ(g.ir(1), 40);
}

TEST_F(GteCommand, MvmvaAccumulatesIn44BitsAndFlagsOverflow) {
  const int m[3][3] = {{0x7FFF, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  g.matrix(0, m);
  g.c(5, 0x7FFFFFFF);
  g.vec(0, 0x7FFF, 0, 0);
  g.run(mvmva(0, 0, 0, true));
  EXPECT_EQ(g.mac(1), (int32_t)-0x7FFC0011);
  EXPECT_EQ(g.ir(1), -0x8000);
  EXPECT_EQ(g.flag(), kSummary | (1u << 30) | (1u << 24));
  g.c(5, 0x80000000u);
  g.vec(0, -0x8000, 0, 0);
  g.run(mvmva(0, 0, 0, true));
  EXPECT_EQ(g.flag() & (1u << 27), 1u << 27);
}

TEST_F(GteCommand, MvmvaWithFarColourUsesOnlyTheLastTwoColumns) {
  const int m[3][3] = {{1, 2, 3}, {0, 0, 0}, {0, 0, 0}};
  g.matrix(0, m);
  g.c(21, 100);
  g.vec(0, 10, 20, 30);
  g.run(mvmva(0, 0, 2, false));
  EXPECT_EQ(g.mac(1), 2 * 20 + 3 * 30);
  EXPECT_EQ(g.ir(1), 130);
  EXPECT_EQ(g.flag(), kSummary | (1u << 24));  // (100 << 12) + 10 leaves the IR range
  g.run(mvmva(0, 0, 2, true));
  EXPECT_EQ(g.mac(1), 0);
  EXPECT_EQ(g.flag(), 0u);
}

TEST_F(GteCommand, MvmvaSubstituteMatrixAndIrVector) {
  g.d(6, 0x10);  // R = 16
  g.d(8, 0x100);
  const int m[3][3] = {{0, 0, 5}, {0, 7, 0}, {0, 0, 0}};
  g.matrix(0, m);
  g.vec(0, 1, 2, 3);
  g.run(mvmva(3, 0, 3, false));
  EXPECT_EQ(g.mac(1), -256 + 512 + 768);
  EXPECT_EQ(g.mac(2), 5 * 6);
  EXPECT_EQ(g.mac(3), 7 * 6);
  // v = 3 takes IR1..IR3; cv = 1 adds BK.
  g.identity(8);
  g.c(13, 1);
  g.d(9, 4);
  g.d(10, 5);
  g.d(11, 6);
  g.run(mvmva(1, 3, 1, false));
  EXPECT_EQ(g.mac(1), 4096 + 4 * 4096);
  EXPECT_EQ(g.mac(2), 5 * 4096);
}

TEST_F(GteCommand, LimitsOfIrDependOnLm) {
  g.d(8, 0x1000);
  g.d(9, (uint32_t)-100);
  g.run(kGpf | kSf);
  EXPECT_EQ(g.ir(1), -100);
  EXPECT_EQ(g.flag(), 1u << 21);  // colour R below 0, not in the summary
  g.d(9, (uint32_t)-100);
  g.run(kGpf | kSf | kLm);
  EXPECT_EQ(g.ir(1), 0);
  EXPECT_EQ(g.mac(1), -100);
  EXPECT_EQ(g.flag(), kSummary | (1u << 24) | (1u << 21));
  // The limits themselves are in range: 0x7FFF and -0x8000 raise no IR flag
  // (only the colours, which saturate at 255 and 0).
  g.d(9, 0x7FFF);
  g.d(10, (uint32_t)-0x8000);
  g.d(11, 0);
  g.run(kGpf | kSf);
  EXPECT_EQ(g.ir(1), 0x7FFF);
  EXPECT_EQ(g.ir(2), -0x8000);
  EXPECT_EQ(g.flag(), (1u << 21) | (1u << 20));
}

TEST_F(GteCommand, GpfPushesSaturatedColoursWithTheCode) {
  g.d(6, 0x3A000000);
  g.d(8, 0x1000);
  g.d(9, 0x800);
  g.d(10, 0x1000);
  g.d(11, 0x2000);
  g.d(20, 1);
  g.d(21, 2);
  g.d(22, 3);
  g.run(kGpf | kSf);
  EXPECT_EQ(g.d(20), 2u);
  EXPECT_EQ(g.d(21), 3u);
  EXPECT_EQ(g.d(22), 0x3AFFFF80u);
  EXPECT_EQ(g.flag(), (1u << 20) | (1u << 19));
}

TEST_F(GteCommand, GplAddsToTheMacs) {
  g.d(25, 100);
  g.d(26, 200);
  g.d(27, 300);
  g.d(8, 0x1000);
  g.d(9, 0x10);
  g.d(10, 0x20);
  g.d(11, 0x30);
  g.run(kGpl | kSf);
  EXPECT_EQ(g.mac(1), 116);
  EXPECT_EQ(g.mac(2), 232);
  EXPECT_EQ(g.mac(3), 348);
  EXPECT_EQ(g.d(22), (7u) | (14u << 8) | (21u << 16));
}

TEST_F(GteCommand, SqrAndOp) {
  g.d(9, (uint32_t)-3);
  g.d(10, 0x100);
  g.d(11, 0x7FFF);
  g.run(kSqr);
  EXPECT_EQ(g.mac(1), 9);
  EXPECT_EQ(g.mac(2), 65536);
  EXPECT_EQ(g.mac(3), 0x3FFF0001);
  EXPECT_EQ(g.ir(2), 0x7FFF);
  EXPECT_EQ(g.flag(), kSummary | (1u << 23) | (1u << 22));

  g.identity(0);
  g.c(2, 0x2000);
  g.c(4, 0x3000);
  g.d(9, 5);
  g.d(10, 7);
  g.d(11, 11);
  g.run(kOp);
  EXPECT_EQ(g.mac(1), 4096);
  EXPECT_EQ(g.mac(2), 16384);
  EXPECT_EQ(g.mac(3), -12288);
  g.run(kOp | kSf);
  EXPECT_EQ(g.mac(1), (8192 * -12288 - 12288 * 16384) >> 12);  // from the IR the first OP left
}

TEST_F(GteCommand, AverageZAndItsLimits) {
  g.c(29, 0x155);
  g.d(17, 300);
  g.d(18, 600);
  g.d(19, 900);
  g.run(kAvsz3);
  EXPECT_EQ(g.mac(0), 341 * 1800);
  EXPECT_EQ(g.d(7), 149u);
  EXPECT_EQ(g.flag(), 0u);
  g.c(29, 0xFFFF);  // -1
  g.run(kAvsz3);
  EXPECT_EQ(g.mac(0), -1800);
  EXPECT_EQ(g.d(7), 0u);
  EXPECT_EQ(g.flag(), kSummary | (1u << 18));

  g.c(30, 0x100);
  for (int i = 0; i < 4; ++i) g.d(16 + i, 1000u * (i + 1));
  g.run(kAvsz4);
  EXPECT_EQ(g.d(7), 625u);
  g.c(30, 0x7FFF);
  for (int i = 0; i < 4; ++i) g.d(16 + i, 0xFFFF);
  g.run(kAvsz4);
  EXPECT_EQ(g.mac(0), -393212);
  EXPECT_EQ(g.d(7), 0xFFFFu);
  EXPECT_EQ(g.flag(), kSummary | (1u << 18) | (1u << 16));
}

TEST_F(GteCommand, NclipSignFollowsWinding) {
  g.d(12, pair(0, 0));
  g.d(13, pair(10, 0));
  g.d(14, pair(0, 10));
  g.run(kNclip);
  EXPECT_EQ(g.mac(0), 100);
  g.d(13, pair(0, 10));
  g.d(14, pair(10, 0));
  g.run(kNclip);
  EXPECT_EQ(g.mac(0), -100);
  EXPECT_EQ(g.flag(), 0u);
  // Far corners overflow MAC0.
  g.d(12, pair(-0x8000, -0x8000));
  g.d(13, pair(0x7FFF, -0x8000));
  g.d(14, pair(-0x8000, 0x7FFF));
  g.run(kNclip);
  EXPECT_EQ(g.flag(), kSummary | (1u << 16));
}

TEST_F(GteCommand, DepthCueCommands) {
  // DPCS halfway between RGBC and the far colour.
  g.d(6, 0x55204080);
  g.c(21, 0x100);
  g.c(22, 0x200);
  g.c(23, 0x300);
  g.d(8, 0x800);
  g.run(kDpcs | kSf);
  EXPECT_EQ(g.d(22), 0x55283048u);
  EXPECT_EQ(g.ir(1), 1152);
  EXPECT_EQ(g.flag(), 0u);

  // DPCT: three rounds, each from the RGB0 the previous one left.
  g.c(21, 0);
  g.c(22, 0);
  g.c(23, 0);
  g.d(6, 0x11000000);
  g.d(20, 0x80);
  g.d(21, 0x40);
  g.d(22, 0x20);
  g.run(kDpct | kSf);
  EXPECT_EQ(g.d(20), 0x11000040u);
  EXPECT_EQ(g.d(21), 0x11000020u);
  EXPECT_EQ(g.d(22), 0x11000010u);

  // INTPL pulls IR toward FC; the negative lane saturates blue at 0.
  g.d(9, 0x1000);
  g.d(10, 0);
  g.d(11, (uint32_t)-0x1000);
  g.run(kIntpl | kSf);
  EXPECT_EQ(g.mac(1), 2048);
  EXPECT_EQ(g.ir(3), -2048);
  EXPECT_EQ(g.flag(), 1u << 19);
  g.d(11, (uint32_t)-0x1000);
  g.run(kIntpl | kSf | kLm);
  EXPECT_EQ(g.ir(3), 0);
  EXPECT_EQ(g.flag(), (1u << 22) | (1u << 19));  // IR3 is outside the summary
}

class GteLighting : public GteCommand {
 protected:
  void SetUp() override {
    g.identity(8);   // light matrix
    g.identity(16);  // light colour matrix
    g.c(13, 0x10);
    g.c(14, 0x20);
    g.c(15, 0x30);
    g.d(6, 0x20808080);
    g.vec(0, 0x800, 0x400, 0);
    g.vec(1, 0, 0, 0);
    g.vec(2, 0x400, 0x800, 0x100);
  }
};

TEST_F(GteLighting, NcsLightsWithTheBackgroundColour) {
  g.run(kNcs | kSf);
  EXPECT_EQ(g.ir(1), 2064);
  EXPECT_EQ(g.ir(2), 1056);
  EXPECT_EQ(g.ir(3), 48);
  EXPECT_EQ(g.d(22), 0x20034281u);
}

TEST_F(GteLighting, NccsAndCcMultiplyByRgbc) {
  g.run(kNccs | kSf);
  EXPECT_EQ(g.ir(1), 1032);
  EXPECT_EQ(g.d(22), 0x20012140u);
  g.d(9, 0x800);
  g.d(10, 0x400);
  g.d(11, 0);
  g.run(kCc | kSf);
  EXPECT_EQ(g.d(22), 0x20012140u);
}

TEST_F(GteLighting, NcdsCdpAndDpclDepthCue) {
  g.run(kNcds | kSf);  // IR0 = 0: no fog
  EXPECT_EQ(g.d(22), 0x20012140u);
  g.d(8, 0x1000);  // full fog toward FC = 0
  g.run(kNcds | kSf);
  EXPECT_EQ(g.d(22), 0x20000000u);
  g.d(8, 0);
  g.d(9, 0x800);
  g.d(10, 0x400);
  g.d(11, 0);
  g.run(kCdp | kSf);
  EXPECT_EQ(g.d(22), 0x20012140u);
  g.d(9, 2064);
  g.d(10, 1056);
  g.d(11, 48);
  g.run(kDpcl | kSf);
  EXPECT_EQ(g.d(22), 0x20012140u);
}

TEST_F(GteLighting, TripleFormsFillTheColourFifo) {
  g.run(kNct | kSf);
  EXPECT_EQ(g.d(20), 0x20034281u);
  EXPECT_EQ(g.d(21), 0x20030201u);  // V1 = 0: background colour only
  EXPECT_EQ(g.d(22), 0x20138241u);  // (0x410, 0x820, 0x130) >> 4
  EXPECT_EQ(g.ir(1), 0x410);
  g.run(kNcct | kSf);
  EXPECT_EQ(g.d(20), 0x20012140u);
  g.run(kNcdt | kSf);
  EXPECT_EQ(g.d(20), 0x20012140u);
}

TEST(GteUnknownCommand, HaltsNamingTheCommandWord) {
  // The halt leaves its report in the working folder: keep it out of ours.
  const std::string dir = testing::TempDir();
  for (uint32_t word : {0x00000000u, 0x0000003Cu, 0x0018003Bu}) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "unknown command word 0x%08X", word);
    EXPECT_EXIT(
        {
          if (chdir(dir.c_str()) != 0) std::exit(2);
          Gte g;
          g.run(word);
        },
        testing::ExitedWithCode(1), expected);
  }
}

// Any register contents and any valid command leave canonical words and a
// FLAG whose summary bit agrees with its error bits.
TEST(GteInvariants, RandomRegisterFilesStayCanonical) {
  static const uint32_t kOps[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                                  0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&]() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return (uint32_t)seed;
  };
  for (int round = 0; round < 400; ++round) {
    Gte g;
    for (uint32_t r = 0; r < 32; ++r) {
      g.cpu.cop2d[r] = next();
      g.cpu.cop2c[r] = next();
    }
    for (uint32_t op : kOps) {
      const uint32_t cmd = op | (next() & 0x1FFFFC0u);
      g.run(cmd);
      const uint32_t* d = g.cpu.cop2d;
      const uint32_t flag = g.cpu.cop2c[31];
      ASSERT_EQ(flag & 0xFFF, 0u) << std::hex << cmd;
      ASSERT_EQ((flag >> 31) != 0, (flag & 0x7F87E000u) != 0) << std::hex << cmd;
      ASSERT_EQ(d[15], d[14]);
      ASSERT_EQ(d[7] >> 16, 0u);
      ASSERT_EQ(d[19] >> 16, 0u);
      ASSERT_EQ(d[28], d[29]);
      ASSERT_EQ(d[28], Kestrune::GTE::gte_pack_orgb((int32_t)d[9], (int32_t)d[10], (int32_t)d[11]));
      for (int r : {1, 3, 5, 8, 9, 10, 11}) ASSERT_EQ(d[r], (uint32_t)(int32_t)(int16_t)d[r]) << r;
      ASSERT_GE((int32_t)d[8], 0);
      ASSERT_LE((int32_t)d[8], 0x1000);
    }
  }
}
