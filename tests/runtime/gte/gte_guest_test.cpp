// Guest programs drive the GTE through the interpreter's COP2 instructions.
#include <gtest/gtest.h>

#include "psx_gte.h"
#include "psx_pgxp.h"
#include "tests/runtime/core/machine.h"

namespace {

uint32_t pair(int lo, int hi) { return (uint32_t)(uint16_t)lo | ((uint32_t)(uint16_t)hi << 16); }

}  // namespace

TEST(GteGuest, CommandsAndRegisterMovesThroughTheInterpreter) {
  Machine m;
  ASSERT_TRUE(m.load_exe(GTE_OPS_EXE));
  m.run();
  ASSERT_EQ(g_unsupported_seen, 0) << g_unsupported_reason << " at " << std::hex << g_unsupported_pc;
  ASSERT_EQ(m.cpu.pc, 0u);
  const struct {
    int slot;
    uint32_t value;
  } table[] = {
      {0, pair(215, 135)}, {1, 2000},       {2, 5111808},         {3, 1248},          {4, 0},
      {5, 100},            {6, 149},        {7, 341 * 1800},      {8, 110},           {9, 30},
      {10, 2000},          {11, 16},        {12, 0xA00},          {13, 0x1234},       {14, 0x3AFFFF80},
      {15, 0x180000},      {16, 0xFFFFFFFF}, {17, pair(10, 0)},   {18, pair(0, 10)},  {19, 0x00050005},
  };
  for (const auto& e : table) EXPECT_EQ(m.result(e.slot), e.value) << "slot " << e.slot;
}

namespace {

// Runs the program in the interpreter, which reports each instruction to the
// tracking routines while precise geometry is active.
void run_tracked(Machine& m) {
  m.run(10000);
  ASSERT_EQ(g_unsupported_seen, 0);
}

}  // namespace

TEST(GteGuest, PreciseShadowsFollowTheVertexThroughRegistersAndMemory) {
  ASSERT_EQ(pgxp_set_enabled(1), 1);
  pgxp_set_tolerance(0.5f);
  Machine m;
  ASSERT_TRUE(m.load_exe(GTE_PGXP_EXE));
  run_tracked(m);
  ASSERT_EQ(m.cpu.pc, 0u);
  const uint32_t buf = m.cpu.r[17];
  const uint32_t first = pair(50, 16), second = pair(100, 3);
  struct Row {
    uint32_t offset, word;
    int sx, sy, result, x;
  } rows[] = {
      {0, first, 50, 16, 2, 0x328000},  {4, first, 50, 16, 2, 0x328000},   {8, first, 50, 16, 2, 0x328000},
      {12, second, 100, 3, 2, 0x648000}, {16, first + 1, 51, 16, 0, 51 << 16}, {20, first, 50, 16, 2, 0x328000},
      {24, first, 50, 16, 2, 0x328000},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(m.word(buf + r.offset), r.word) << "offset " << r.offset;
    int x = 0, y = 0;
    uint16_t z = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(buf + r.offset, r.word, r.sx, r.sy, &x, &y, &z), r.result)
        << "offset " << r.offset;
    EXPECT_EQ(x, r.x) << "offset " << r.offset;
    if (r.result == 2) {
      EXPECT_EQ(z, 2000) << "offset " << r.offset;
    }
  }
  pgxp_set_enabled(0);
}

namespace {

// SW of a register holding LUI's result: the word gets a current shadow
// with both halves valid.
void store_precise(uint32_t addr, uint32_t value) {
  const uint32_t rt = 8;
  psx_pgxp_alu(nullptr, (0x0Fu << 26) | (rt << 16) | (value >> 16), value & 0xFFFF0000u, 0, 0);
  psx_pgxp_store(nullptr, (0x2Bu << 26) | (rt << 16), addr, value & 0xFFFF0000u);
}

bool shadow_current(uint32_t addr) {
  PGXPValue v{};
  int cur = 0;
  pgxp_debug_shadow(0, addr, &v, &cur);
  return cur && (v.flags & 3) == 3;
}

}  // namespace

// A host or DMA store drops the shadow of the word it writes, in RAM and in
// the scratchpad, and of no other word: RAM offset 0x100 and scratchpad
// offset 0x100 are different words.
TEST(GteGuest, HostAndDmaStoresDropTheShadowOfTheWordTheyWrite) {
  ASSERT_EQ(pgxp_set_enabled(1), 1);
  Machine m;
  const uint32_t ram = 0x80000100u, pad = 0x1F800100u;
  const struct {
    bool dma;
    uint32_t target, other;
  } cases[] = {{false, pad, ram}, {true, pad, ram}, {false, ram, pad}, {true, ram, pad}};
  for (const auto& c : cases) {
    pgxp_invalidate_all();
    store_precise(ram, 0x00420000u);
    store_precise(pad, 0x00420000u);
    ASSERT_TRUE(shadow_current(ram));
    ASSERT_TRUE(shadow_current(pad));
    if (c.dma) {
      ++g_dma_exec_depth;
      psx_write_word(c.target, 0x00420000u);
      --g_dma_exec_depth;
    } else {
      psx_host_write_word(c.target, 0x00420000u);
    }
    EXPECT_FALSE(shadow_current(c.target)) << std::hex << c.target << (c.dma ? " by DMA" : " by the host");
    EXPECT_TRUE(shadow_current(c.other)) << std::hex << c.other << (c.dma ? " by DMA" : " by the host");
  }
  pgxp_set_enabled(0);
}
