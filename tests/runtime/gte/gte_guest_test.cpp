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

// Runs the program one instruction at a time and reports each instruction
// to the tracking routines the way the interpreter's contract describes.
void run_tracked(Machine& m) {
  CPUState& c = m.cpu;
  for (int n = 0; n < 10000 && c.pc != 0; ++n) {
    const uint32_t pc = c.pc;
    const uint32_t w = fetch_word(pc);
    uint32_t before[32];
    std::memcpy(before, c.r, sizeof(before));
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    const uint32_t addr = before[rs] + (uint32_t)(int32_t)(int16_t)(w & 0xFFFF);
    uint32_t cop2_value = 0;
    if (op == 0x12 && rs == 0) cop2_value = gte_read_data(&c, rd);
    if (op == 0x12 && rs == 2) cop2_value = gte_read_ctrl(&c, rd);
    psx_interp_run(&c, 1);
    ASSERT_EQ(g_unsupported_seen, 0);
    if (op == 0 && (w & 0x3F) >= 0x20) {
      psx_pgxp_alu(&c, w, c.r[rd], before[rs], before[rt]);
    } else if (op >= 0x08 && op <= 0x0F) {
      psx_pgxp_alu(&c, w, c.r[rt], before[rs], w & 0xFFFF);
    } else if (op == 0x23) {
      psx_pgxp_load(&c, w, addr, m.word(addr));
    } else if (op == 0x2B) {
      psx_pgxp_store(&c, w, addr, before[rt]);
    } else if (op == 0x12 && (rs == 4 || rs == 6)) {
      psx_pgxp_cop2(&c, w, before[rt], 0);
    } else if (op == 0x12 && rs < 4) {
      psx_pgxp_cop2(&c, w, cop2_value, 0);
    } else if (op == 0x32 || op == 0x3A) {
      psx_pgxp_cop2(&c, w, m.word(addr), addr);
    }
  }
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
