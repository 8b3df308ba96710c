// Precise shadows follow projected vertices through GTE registers, CPU
// registers and memory, and are dropped when integer code changes a value.
#include <gtest/gtest.h>

#include <cstring>

#include "gte_test_util.h"
#include "psx_pgxp.h"
#include "tests/support/pgxp_state.h"

using namespace gte_test;

namespace {

constexpr uint32_t kA = 0x80010000u, kB = 0x80010100u;

// Builds the instruction words the tracking routines decode. The immediate alone is masked; the
// other fields must already fit their widths.
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm = 0) {
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t funct) {
  // The opcode and the shift amount stay zero; shifts OR their amount in at bit 6.
  return (rs << 21) | (rt << 16) | (rd << 11) | funct;
}
// sub 0 is mfc2 and 4 is mtc2. rt names the CPU register and rd the GTE one.
uint32_t cop2_move(uint32_t sub, uint32_t rt, uint32_t rd) { return (0x12u << 26) | (sub << 21) | (rt << 16) | (rd << 11); }

// A flags value of 0 therefore means a current shadow without valid halves, which is what a
// dropped shadow is checked against, and not a stale one.
PGXPValue cpu_shadow(uint32_t reg) {
  PGXPValue v{};
  int cur = 0;
  pgxp_debug_shadow(1, reg, &v, &cur);
  if (!cur) v.flags = 0xFFFF;  // marks "not current"
  return v;
}

PGXPValue mem_shadow(uint32_t addr) {
  PGXPValue v{};
  int cur = 0;
  pgxp_debug_shadow(0, addr, &v, &cur);
  if (!cur) v.flags = 0xFFFF;
  return v;
}

// The tracking state is global, so SetUp puts the switches it lists into a known state before each
// test. CPU mode and projection tracking are not among them: a test that turns one on must turn it
// off again itself.
class Pgxp : public ::testing::Test {
 protected:
  Gte g;
  void SetUp() override {
    ASSERT_EQ(pgxp_set_enabled(1), 1);
    pgxp_invalidate_all();
    pgxp_set_tolerance(0.5f);
    pgxp_set_preserve_projection(0);
    pgxp_set_position_fallback(1);
    g.identity(0);
    g.c(26, 1000);  // z = 2000 gives q = 0.5
  }
  // Projects (x, y, 2000): screen position x/2, y/2 in 16.16.
  uint32_t project(int x, int y, int z = 2000) {
    g.vec(0, x, y, z);
    g.run(0x01 | kSf);
    return g.d(14);
  }
  // What the interpreter does for SWC2 rt, 0(base) with the word at addr.
  void swc2(uint32_t reg, uint32_t addr) {
    // The word is not written to guest memory; the tracking routines are merely told about the
    // store. That is enough, because the later calls pass the word in themselves.
    const uint32_t v = gte_read_data(&g.cpu, reg);
    psx_pgxp_cop2(&g.cpu, i_type(0x3A, 0, reg), v, addr);
    gte_precision_store_word(addr, reg);
  }
};

}  // namespace

TEST_F(Pgxp, ProjectionPushesASubPixelShadow) {
  const uint32_t w = project(101, 33);
  EXPECT_EQ(w, pair(50, 16));
  PGXPValue s{};
  ASSERT_EQ(pgxp_test_get_gte_sxy(2, &s), 1);
  EXPECT_EQ(s.x, 0x328000);  // 50.5
  EXPECT_EQ(s.y, 0x108000);  // 16.5
  EXPECT_EQ(s.z, 2000);
  // Bits 0 and 1 mark x and y as valid and bit 2 marks the depth, so the zero-depth vertex below
  // has 0x3.
  EXPECT_EQ(s.flags, 0x7);
  EXPECT_EQ(s.value, w);
  project(10, 10, 0);  // SZ3 = 0: no depth
  ASSERT_EQ(pgxp_test_get_gte_sxy(2, &s), 1);
  EXPECT_EQ(s.flags, 0x3);
  // The second projection pushed the first vertex from slot 2 down to slot 1.
  ASSERT_EQ(pgxp_test_get_gte_sxy(1, &s), 1);
  EXPECT_EQ(s.x, 0x328000);
}

TEST_F(Pgxp, ShadowFollowsStoreLoadAndStoreAgain) {
  const uint32_t w = project(101, 33);
  swc2(14, kA);
  EXPECT_EQ(mem_shadow(kA).x, 0x328000);
  psx_pgxp_load(&g.cpu, i_type(0x23, 0, 5), kA, w);  // lw r5
  EXPECT_EQ(cpu_shadow(5).x, 0x328000);
  // The arguments after the instruction are the result and then the operand values. Adding r0 is a
  // plain move, so the shadow passes to r6 unchanged.
  psx_pgxp_alu(&g.cpu, r_type(5, 0, 6, 0x21), w, w, 0);  // addu r6, r5, r0
  psx_pgxp_store(&g.cpu, i_type(0x2B, 0, 6), kB, w);     // sw r6
  int x = 0, y = 0;
  uint16_t z = 0;
  EXPECT_EQ(pgxp_get_precise_vertex(kB, w, 50, 16, &x, &y, &z), 2);
  EXPECT_EQ(x, 0x328000);
  EXPECT_EQ(y, 0x108000);
  EXPECT_EQ(z, 2000);
  // The GPU sees another word there: integer position.
  EXPECT_EQ(pgxp_get_precise_vertex(kB, w + 1, 51, 16, &x, &y, &z), 0);
  EXPECT_EQ(x, 51 << 16);
  EXPECT_EQ(pgxp_load_precise_word(kB, w, &x, &y, &z), 1);
}

TEST_F(Pgxp, IntegerArithmeticDropsTheShadow) {
  const uint32_t w = project(101, 33);
  swc2(14, kA);
  psx_pgxp_load(&g.cpu, i_type(0x23, 0, 5), kA, w);
  // The result no longer equals the projected word, so r5 is left with an empty shadow, and the
  // store below carries that emptiness to kB.
  psx_pgxp_alu(&g.cpu, i_type(0x09, 5, 5, 1), w + 1, w, 0);  // addiu r5, r5, 1
  EXPECT_EQ(cpu_shadow(5).flags, 0);
  psx_pgxp_store(&g.cpu, i_type(0x2B, 0, 5), kB, w + 1);
  int x = 0, y = 0;
  EXPECT_EQ(pgxp_get_precise_vertex(kB, w + 1, 51, 16, &x, &y, nullptr), 0);
  // Masking to the 11-bit coordinates keeps the precise halves.
  psx_pgxp_load(&g.cpu, i_type(0x23, 0, 7), kA, w);
  // w is 0x00100032, and its halves 50 and 16 fit in 11 bits, so the mask leaves the word as it
  // was.
  const uint32_t masked = w & 0x07FF07FF;
  psx_pgxp_alu(&g.cpu, r_type(7, 8, 9, 0x24), masked, w, 0x07FF07FF);  // and r9, r7, r8
  EXPECT_EQ(cpu_shadow(9).x, 0x328000);
  EXPECT_EQ(cpu_shadow(9).flags & 0x3, 0x3);
}

TEST_F(Pgxp, PartialOverwritesAndHalfLoads) {
  const uint32_t w = project(101, 33);
  swc2(14, kA);
  // The loaded half becomes the low half of r5, so the precise y of 16.5 moves into x. Both halves
  // are valid, as the upper one is just the sign extension.
  psx_pgxp_load(&g.cpu, i_type(0x21, 0, 5), kA + 2, w >> 16);  // lh r5, 2: high half
  EXPECT_EQ(cpu_shadow(5).x, 0x108000);
  EXPECT_EQ(cpu_shadow(5).flags, 0x3);
  // An unaligned load merges bytes from two sources, so no precise half survives.
  psx_pgxp_load(&g.cpu, i_type(0x22, 0, 6), kA + 1, w);  // lwl at offset 1
  EXPECT_EQ(cpu_shadow(6).flags, 0);
  // The byte store touches the low half, so x loses its valid bit while y keeps both bit and
  // value. The load has to pass the changed word, 0x00100007.
  psx_pgxp_store(&g.cpu, i_type(0x28, 0, 0), kA, 0x07);  // sb into the low half
  const uint32_t changed = (w & ~0xFFu) | 0x07;
  psx_pgxp_load(&g.cpu, i_type(0x23, 0, 7), kA, changed);
  EXPECT_EQ(cpu_shadow(7).flags & 0x3, 0x2);
  EXPECT_EQ(cpu_shadow(7).y, 0x108000);
}

TEST_F(Pgxp, InvalidatedWordComesBackWithTheNextStore) {
  const uint32_t w = project(101, 33);
  swc2(14, kA);
  psx_pgxp_load(&g.cpu, i_type(0x23, 0, 5), kA, w);
  pgxp_invalidate_word(kA);
  // Invalidating the word does not reach the copy already in r5. A new load yields nothing, but
  // storing r5 brings the precise position back.
  psx_pgxp_load(&g.cpu, i_type(0x23, 0, 6), kA, w);
  EXPECT_EQ(cpu_shadow(6).flags, 0);
  psx_pgxp_store(&g.cpu, i_type(0x2B, 0, 5), kA, w);
  EXPECT_EQ(mem_shadow(kA).x, 0x328000);
}

TEST_F(Pgxp, SxypWriteShiftsTheShadowFifo) {
  const uint32_t first = project(101, 33);
  // This vertex lands at x = 100.5, which is 0x648000, and moves the first one to SXY1.
  project(201, 7);
  // mfc2 r5, SXY1 (the first vertex); mtc2 r5, SXYP.
  psx_pgxp_cop2(&g.cpu, cop2_move(0, 5, 13), first, 0);
  // For a move into the GTE, the register is written first and the tracking call follows; the
  // moves further down keep the same order.
  gte_write_data(&g.cpu, 15, first);
  psx_pgxp_cop2(&g.cpu, cop2_move(4, 5, 15), first, 0);
  PGXPValue s{};
  ASSERT_EQ(pgxp_test_get_gte_sxy(2, &s), 1);
  EXPECT_EQ(s.x, 0x328000);
  // Slot 3 stands for SXYP and mirrors slot 2.
  ASSERT_EQ(pgxp_test_get_gte_sxy(3, &s), 1);
  EXPECT_EQ(s.x, 0x328000);
  ASSERT_EQ(pgxp_test_get_gte_sxy(1, &s), 1);
  EXPECT_EQ(s.x, 0x648000);  // the second vertex moved down
  // A plain integer write to SXY2 leaves it without precision.
  gte_write_data(&g.cpu, 14, 0x00010001);
  psx_pgxp_cop2(&g.cpu, cop2_move(4, 0, 14), 0x00010001, 0);
  int x, y;
  EXPECT_EQ(pgxp_get_gte_sxy_checked(2, 0, 0, &x, &y), 0);
}

TEST_F(Pgxp, AcceptanceRule) {
  // The arguments are the precise x and y in 16.16, the integer x and y, the packed screen word
  // and the shadow's flags. With y = 0 the word equals the integer x.
  EXPECT_EQ(pgxp_accept(100 * 65536 + 0xC000, 0, 100, 0, 100, 0x3), 2);
  pgxp_set_tolerance(1.0f);
  EXPECT_EQ(pgxp_accept(100 * 65536 + 0xC000, 0, 100, 0, 100, 0x3), 0);
  pgxp_set_tolerance(0.5f);
  // 0xC000 is three quarters of a pixel, so this x is 99.75, whose whole part is 99 and not 100.
  // With flags 0x13 the result is 0, while the next vertex, two whole pixels off with flags 0x3,
  // gives 1.
  EXPECT_EQ(pgxp_accept(99 * 65536 + 0xC000, 0, 100, 0, 100, 0x13), 0);
  EXPECT_EQ(pgxp_accept(98 * 65536, 0, 100, 0, 100, 0x3), 1);
  // A marked vertex far beyond the saturated coordinate: tolerance decides.
  pgxp_set_preserve_projection(1);
  EXPECT_EQ(pgxp_accept(1500 * 65536, 0, 1023, 0, 1023, 0x43), 2);
  pgxp_set_tolerance(-1.0f);
  EXPECT_EQ(pgxp_accept(1500 * 65536, 0, 1023, 0, 1023, 0x43), 0);
}

TEST_F(Pgxp, ProjectPreciseRefusesTheDivideOverflow) {
  int x = 0, y = 0;
  // In front (sum3 >> 12 = 2000), H = 1000: plain.
  EXPECT_EQ(pgxp_project_precise(101LL << 12, 33LL << 12, 2000LL << 12, 12, 101, 33, 2000, 1000, 0, 0, 1, 1, &x, &y),
            1);
  EXPECT_EQ(x, 0x328000);
  // The divide overflows once H reaches twice the depth: 1000 is above 2 * 400. The next call has
  // a sum of 4095, which is a depth of 0 after the shift.
  EXPECT_EQ(pgxp_project_precise(0, 0, 400LL << 12, 12, 0, 0, 400, 1000, 0, 0, 1, 1, &x, &y), 0);
  EXPECT_EQ(pgxp_project_precise(0, 0, 4095, 12, 0, 0, 0, 1000, 0, 0, 1, 1, &x, &y), 0);
  // IR1 saturated: only with preserved projection.
  const int64_t far = 0x4000LL << 12;
  // The x sum is 0x9000, but IR1 stops at 0x7FFF, so the registers no longer describe the true
  // position.
  EXPECT_EQ(pgxp_project_precise(0x9000LL << 12, 0, far, 12, 0x7FFF, 0, 0x4000, 1000, 0, 0, 1, 1, &x, &y), 0);
  pgxp_set_preserve_projection(1);
  EXPECT_EQ(pgxp_project_precise(0x9000LL << 12, 0, far, 12, 0x7FFF, 0, 0x4000, 1000, 0, 0, 1, 1, &x, &y), 2);
  // 0x9000 * 1000 / 0x4000 is 2250, and 65536 / 0x4000 leaves the factor of 4. The result 2 tells
  // that the unsaturated sums were used.
  EXPECT_EQ(x, 0x9000 * 1000 * 4);  // 2250.0 in 16.16
  // Far off screen the position stops at the 16.16 limit.
  EXPECT_EQ(pgxp_project_precise(0x9000LL << 12, 0, 2000LL << 12, 12, 0x7FFF, 0, 2000, 1000, 0, 0, 1, 1, &x, &y), 2);
  // The true x would be 36864 * 1000 / 2000 = 18432, so it is held just below 4096.0.
  EXPECT_EQ(x, 0xFFFFFFF);
}

TEST_F(Pgxp, InvalidateAllWaitsForTheOutermostSuppression) {
  const uint32_t gen = pgxp_test_generation();
  pgxp_suppress_begin();
  pgxp_suppress_begin();
  EXPECT_EQ(pgxp_test_active(), 0);
  // The request is remembered, not lost: the generation stays put through the inner end and rises
  // by one at the outer end.
  pgxp_invalidate_all();
  EXPECT_EQ(pgxp_test_generation(), gen);
  pgxp_suppress_end();
  EXPECT_EQ(pgxp_test_generation(), gen);
  pgxp_suppress_end();
  EXPECT_EQ(pgxp_test_generation(), gen + 1);
  EXPECT_EQ(pgxp_test_active(), 1);
}

TEST_F(Pgxp, ReplaySandboxLeavesTheShadowsAlone) {
  project(101, 33);
  ASSERT_EQ(gte_replay_side_effects_begin(), 1);
  project(500, 500);
  gte_replay_side_effects_end();
  PGXPValue s{};
  ASSERT_EQ(pgxp_test_get_gte_sxy(2, &s), 1);
  EXPECT_EQ(s.x, 0x328000);  // the replayed projection pushed nothing
}

TEST(PgxpSession, NetplayKeepsCullingOff) {
  // The variable asks for culling, and the session flag must overrule it. The second call, with
  // the flag cleared, shows that the setting takes effect when the session allows it.
  setenv("PSX_PGXP_CULLING", "1", 1);
  PgxpSessionSettings st{};
  st.geometry_correction = 1;
  st.netplay_session = 1;
  PgxpSessionResult r{};
  psx_pgxp_session_arm(&r, &st, nullptr);
  EXPECT_EQ(r.geometry_correction, 1);
  EXPECT_EQ(r.culling, 0);
  st.netplay_session = 0;
  psx_pgxp_session_arm(&r, &st, nullptr);
  EXPECT_EQ(r.culling, 1);
  unsetenv("PSX_PGXP_CULLING");
  // This test runs without the fixture and switches global state on, so it has to switch it off
  // itself.
  pgxp_set_culling(0);
  gte_geometry_correction_set(0);
}

TEST_F(Pgxp, CpuModeCarriesPreciseValuesThroughArithmetic) {
  pgxp_set_cpu_mode(1);
  const uint32_t w = project(101, 33);  // (50.5, 16.5)
  swc2(14, kA);
  psx_pgxp_load(&g.cpu, i_type(0x23, 0, 5), kA, w);
  // addu r7, r5, r6 with r6 a plain integer (2, 1)
  psx_pgxp_alu(&g.cpu, i_type(0x0F, 0, 6), 0x00010000, 0, 0x0001);  // lui r6, 1
  psx_pgxp_alu(&g.cpu, i_type(0x0D, 6, 6, 2), 0x00010002, 0x00010000, 2);  // ori r6, r6, 2
  // The halves are added separately: 50.5 + 2 and 16.5 + 1. The shadow r6 gained from lui and ori
  // holds whole numbers.
  psx_pgxp_alu(&g.cpu, r_type(5, 6, 7, 0x21), w + 0x00010002, w, 0x00010002);
  PGXPValue s = cpu_shadow(7);
  EXPECT_EQ(s.x, 0x348000);  // 52.5
  EXPECT_EQ(s.y, 0x118000);  // 17.5
  EXPECT_EQ(s.flags, 0x7);   // depth kept from r5
  // sra r8, r5, 16: the precise y becomes x.
  psx_pgxp_alu(&g.cpu, r_type(0, 5, 8, 0x03) | (16 << 6), 16, w, 16);
  s = cpu_shadow(8);
  EXPECT_EQ(s.x, 0x108000);
  EXPECT_EQ(s.flags & 0x3, 0x3);
  // mtc2 r8, IR1; MVMVA light matrix (identity) * IR: MAC1 = 16 carries 16.5.
  g.identity(8);
  // IR1 holds the integer 16, and the tracking call attaches the 16.5 from r8 to it. IR2 and IR3
  // are zeroed, so MAC1 depends on IR1 alone, and sf removes the matrix's factor of 0x1000.
  gte_write_data(&g.cpu, 9, 16);
  psx_pgxp_cop2(&g.cpu, cop2_move(4, 8, 9), 16, 0);
  gte_write_data(&g.cpu, 10, 0);
  gte_write_data(&g.cpu, 11, 0);
  g.run(mvmva(1, 3, 3, true));
  ASSERT_EQ(g.mac(1), 16);
  psx_pgxp_cop2(&g.cpu, cop2_move(0, 10, 25), 16, 0);  // mfc2 r10, MAC1
  psx_pgxp_store(&g.cpu, i_type(0x2B, 0, 10), kB, 16);
  s = mem_shadow(kB);
  EXPECT_EQ(s.x, 0x108000);
  EXPECT_EQ(s.flags, 0x3);
  // mult r10, r11 (r11 = 2) then mflo: 33.0 stands for 32.
  psx_pgxp_alu(&g.cpu, i_type(0x09, 0, 11, 2), 2, 0, 2);
  // The values are HI, LO and the two operands. The precise product is 16.5 * 2 = 33.0 while LO
  // holds 32, and the shadow reaches memory with 0x10 added to its flags.
  psx_pgxp_muldiv(&g.cpu, r_type(10, 11, 0, 0x18), 0, 32, 16, 2);
  psx_pgxp_alu(&g.cpu, r_type(0, 0, 12, 0x12), 32, 32, 0);
  psx_pgxp_store(&g.cpu, i_type(0x2B, 0, 12), kB + 4, 32);
  s = mem_shadow(kB + 4);
  EXPECT_EQ(s.x, 33 << 16);
  EXPECT_EQ(s.flags, 0x13);
  void* ring = nullptr;
  uint32_t size = 0;
  const uint64_t seq = pgxp_store_ring(&ring, &size);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(size, 0x40000u);
  // The sequence number counts stores and size counts entries, not bytes, so the newest entry sits
  // at (seq - 1) % size. Entries are 40 bytes, with the address at offset 16 and the value at 20.
  const uint8_t* last = static_cast<const uint8_t*>(ring) + ((seq - 1) % size) * 40;
  uint32_t addr = 0, value = 0;
  std::memcpy(&addr, last + 16, 4);
  std::memcpy(&value, last + 20, 4);
  EXPECT_EQ(addr, kB + 4);
  EXPECT_EQ(value, 32u);
  // SetUp does not reset this mode, and leaving it on would break the test that expects integer
  // arithmetic.
  pgxp_set_cpu_mode(0);
}

TEST_F(Pgxp, WithoutCpuModeArithmeticStaysInteger) {
  const uint32_t w = project(101, 33);
  swc2(14, kA);
  psx_pgxp_load(&g.cpu, i_type(0x23, 0, 5), kA, w);
  // The same shift and addition as in CPU mode, but here both results must end up without valid
  // halves.
  psx_pgxp_alu(&g.cpu, r_type(0, 5, 8, 0x03) | (16 << 6), 16, w, 16);
  EXPECT_EQ(cpu_shadow(8).flags, 0);
  psx_pgxp_alu(&g.cpu, r_type(5, 6, 7, 0x21), w + 2, w, 2);
  EXPECT_EQ(cpu_shadow(7).flags, 0);
}

TEST_F(Pgxp, WordLookupsRecordTheirMisses) {
  const uint32_t w = project(101, 33);
  swc2(14, kA);
  int x, y;
  uint16_t z;
  EXPECT_EQ(pgxp_load_precise_word(kA, w, &x, &y, &z), 1);
  EXPECT_EQ(pgxp_load_precise_word(kA, w ^ 1, &x, &y, &z), 0);
  void* ring = nullptr;
  const uint64_t seq = pgxp_word_miss_ring(&ring, nullptr);
  // The newest miss is at (seq - 1) % 8192. Entries are 24 bytes, and byte 22 holds the reason.
  const uint8_t* e = static_cast<const uint8_t*>(ring) + ((seq - 1) % 8192) * 24;
  EXPECT_EQ(e[22], 2);  // value mismatch
  pgxp_invalidate_word(kA);
  EXPECT_EQ(pgxp_load_precise_word(kA, w, &x, &y, &z), 0);
  // Null outputs are accepted when just the count is wanted; the ring pointer from the first call
  // is used again.
  e = static_cast<const uint8_t*>(ring) + (pgxp_word_miss_ring(nullptr, nullptr) - 1) % 8192 * 24;
  EXPECT_EQ(e[22], 1);  // untracked
}

TEST_F(Pgxp, PreservedProjectionKeepsOffScreenVertices) {
  pgxp_set_preserve_projection(1);
  // View-space x beyond IR1: projected from the unsaturated sums and marked.
  const int m[3][3] = {{0x2000, 0, 0}, {0, 0x1000, 0}, {0, 0, 0x1000}};
  // The first entry is 2.0, so x becomes 0xFFFE and saturates IR1 at 0x7FFF, while the depth still
  // fits. The precise x is then close to 2000.
  g.matrix(0, m);
  g.vec(0, 0x7FFF, 0, 0x7FFF);
  g.run(0x01 | kSf);
  ASSERT_EQ(g.ir(1), 0x7FFF);
  PGXPValue s{};
  ASSERT_EQ(pgxp_test_get_gte_sxy(2, &s), 1);
  EXPECT_EQ(s.flags & 0x40, 0x40);
  EXPECT_NEAR(s.x / 65536.0, 0xFFFE * 1000.0 / 0x7FFF, 1.0 / 65536);
  EXPECT_EQ(s.projection[2], 32767.0f);
  // Only off screen: the 16.16 position beyond 1023, no mark.
  g.identity(0);
  // 3000 fits in IR1, so the vertex is not marked. Its x of 1500 exceeds the screen limit, and the
  // integer register stops at 1023.
  project(3000, 0);
  ASSERT_EQ(g.d(14) & 0xFFFF, 0x3FFu);
  ASSERT_EQ(pgxp_test_get_gte_sxy(2, &s), 1);
  EXPECT_EQ(s.flags & 0x40, 0);
  EXPECT_EQ(s.x, 1500 << 16);
  // The acceptance rule still refuses it for the saturated coordinate.
  EXPECT_EQ(pgxp_accept(s.x, s.y, 1023, 0, g.d(14), s.flags), 1);
}

TEST_F(Pgxp, ProjectionTrackingRecordsTheHomogeneousVertex) {
  pgxp_set_projection_tracking(1);
  const uint32_t w = project(101, 33);
  float rec[4];
  ASSERT_EQ(pgxp_get_gte_projection(2, w, rec), 1);
  // The record is taken before the divide: x * H, y * H and the depth, so 101000 / 2000 gives back
  // 50.5.
  EXPECT_EQ(rec[0], 101000.0f);
  EXPECT_EQ(rec[1], 33000.0f);
  EXPECT_EQ(rec[2], 2000.0f);
  EXPECT_EQ(rec[3], 500.0f);
  // The lookup checks the screen word too, so a record is not handed out for a word it does not
  // belong to.
  EXPECT_EQ(pgxp_get_gte_projection(2, w + 1, rec), 0);
  swc2(14, kA);
  EXPECT_EQ(pgxp_load_projection(kA, w, rec), 1);
  pgxp_set_projection_tracking(0);
  // With tracking off, even the record stored at kA a moment ago is not returned.
  EXPECT_EQ(pgxp_load_projection(kA, w, rec), 0);
}
