// Register moves: write rules, read-back forms and canonical words.
#include <gtest/gtest.h>

#include "gte/gte_state.h"
#include "gte_test_util.h"

using namespace gte_test;

// The table covers three read-back forms: sign-extended from 16 bits (registers 1, 3, 5, 8),
// zero-extended from 16 bits (7, 16, 19) and the full 32 bits (0, 6, 23, 24).
TEST(GteRegisters, DataReadBackForms) {
  Gte g;
  struct Case {
    uint32_t reg, written, read;
  } cases[] = {
      {1, 0x12348000, 0xFFFF8000}, {3, 0x00017FFF, 0x7FFF},     {5, 0xFFFF0001, 1},
      {7, 0xFFFF1234, 0x1234},     {8, 0x0000F000, 0xFFFFF000}, {16, 0xABCD8001, 0x8001},
      {19, 0x0001FFFF, 0xFFFF},    {0, 0xDEADBEEF, 0xDEADBEEF}, {6, 0x01020304, 0x01020304},
      {23, 0xCAFEF00D, 0xCAFEF00D}, {24, 0x80000000, 0x80000000},
  };
  for (const auto& c : cases) {
    g.d(c.reg, c.written);
    EXPECT_EQ(g.d(c.reg), c.read) << "reg " << c.reg;
  }
  // Register numbers past 31 must not wrap. Register 0 holds 0xDEADBEEF here, so masking 32 or
  // 0x120 to five bits would return that instead of 0.
  EXPECT_EQ(g.d(32), 0u);
  g.d(40, 5);  // ignored
  EXPECT_EQ(gte_read_data(&g.cpu, 0x120), 0u);
}

TEST(GteRegisters, ColourConversionRegisters) {
  Gte g;
  // Each 5-bit colour is IR / 128, clamped to 0..31: 0x1000 gives 32 and is cut to 31, 0x0F7F
  // gives 30, and -5 gives 0.
  g.d(9, 0x1000);
  EXPECT_EQ(g.d(28) & 0x1F, 0x1Fu);
  EXPECT_EQ(g.d(29) & 0x1F, 0x1Fu);
  g.d(9, 0x0F7F);
  EXPECT_EQ(g.d(29) & 0x1F, 30u);
  g.d(9, (uint32_t)-5);
  EXPECT_EQ(g.d(28) & 0x1F, 0u);

  // The upper half is dropped and each 5-bit field is multiplied by 128: 0x1234 splits into 20, 17
  // and 4, hence 0xA00, 0x880 and 0x200.
  g.d(28, 0xFFFF1234);
  EXPECT_EQ(g.ir(1), 0xA00);
  EXPECT_EQ(g.ir(2), 0x880);
  EXPECT_EQ(g.ir(3), 0x200);
  EXPECT_EQ(g.d(28), 0x1234u);
  EXPECT_EQ(g.d(29), 0x1234u);
  g.d(29, 0x7FFF);  // ORGB is read-only
  EXPECT_EQ(g.d(29), 0x1234u);
  EXPECT_EQ(g.cpu.cop2d[28], 0x1234u);
}

// The count is of leading bits equal to the top bit, so ones count as well as zeros: 0xFFFFFEFF
// gives 23 just as 0x00000100 does.
TEST(GteRegisters, LeadingBitCount) {
  Gte g;
  struct Case {
    uint32_t lzcs, lzcr;
  } cases[] = {{0, 32},          {0xFFFFFFFF, 32}, {1, 31},          {0x80000000, 1},
               {0x0000FFFF, 16}, {0xFFFF0000, 16}, {0x40000000, 1},  {0xBFFFFFFF, 1},
               {0x00000100, 23}, {0xFFFFFEFF, 23}};
  for (const auto& c : cases) {
    g.d(30, c.lzcs);
    EXPECT_EQ(g.d(30), c.lzcs);
    EXPECT_EQ(g.d(31), c.lzcr) << std::hex << c.lzcs;
    g.d(31, 7);  // read-only
    EXPECT_EQ(g.d(31), c.lzcr);
  }
}

TEST(GteRegisters, ScreenFifoWrites) {
  Gte g;
  g.d(12, 1);
  g.d(13, 2);
  g.d(14, 3);
  EXPECT_EQ(g.d(15), 3u);
  g.d(14, 4);  // SXY2 does not push
  EXPECT_EQ(g.d(12), 1u);
  EXPECT_EQ(g.d(13), 2u);
  EXPECT_EQ(g.d(15), 4u);
  // The push moves 2 and 4 down one place and drops the 1. SXYP reads back as SXY2.
  g.d(15, 5);  // SXYP pushes
  EXPECT_EQ(g.d(12), 2u);
  EXPECT_EQ(g.d(13), 4u);
  EXPECT_EQ(g.d(14), 5u);
  EXPECT_EQ(g.d(15), 5u);
}

TEST(GteRegisters, ControlReadBackAndFlag) {
  Gte g;
  // These control registers hold one signed 16-bit value. H (26) also reads back sign-extended,
  // although the projection uses it as unsigned.
  for (uint32_t reg : {4u, 12u, 20u, 26u, 27u, 29u, 30u}) {
    g.c(reg, 0x1234FFFF);
    EXPECT_EQ(g.c(reg), 0xFFFFFFFFu) << reg;
    g.c(reg, 0xFFFF7FFF);
    EXPECT_EQ(g.c(reg), 0x7FFFu) << reg;
  }
  for (uint32_t reg : {0u, 5u, 13u, 24u, 28u}) {
    g.c(reg, 0x1234FFFF);
    EXPECT_EQ(g.c(reg), 0x1234FFFFu) << reg;
  }
  // The low 12 bits of FLAG read as zero. Bit 31 is derived from the error bits: bit 18 sets it,
  // bit 12 does not.
  g.c(31, 0xFFFFFFFF);
  EXPECT_EQ(g.c(31), 0xFFFFF000u);
  g.c(31, 0x00001000);
  EXPECT_EQ(g.c(31), 0x1000u);
  g.c(31, 0x00040000);
  EXPECT_EQ(g.c(31), 0x80040000u);
  g.c(31, 0x00780000);  // colour bits are not in the summary
  EXPECT_EQ(g.c(31), 0x00780000u);
  EXPECT_EQ(g.c(32), 0u);
}

TEST(GteRegisters, WritesCanonicaliseTheWholeBacking) {
  Gte g;
  // Storing into the arrays bypasses the write rules. The single register write below must then
  // bring all of these words into read-back form, not just its own.
  g.cpu.cop2d[1] = 0x12348000;   // VZ0 with junk above
  g.cpu.cop2d[7] = 0xFFFF0010;   // OTZ
  g.cpu.cop2d[15] = 0xDEAD;      // SXYP out of step
  g.cpu.cop2d[14] = 0x00050006;
  g.cpu.cop2c[26] = 0x0000FFFF;  // H not sign-extended
  g.d(0, 0);
  EXPECT_EQ(g.cpu.cop2d[1], 0xFFFF8000u);
  EXPECT_EQ(g.cpu.cop2d[7], 0x10u);
  EXPECT_EQ(g.cpu.cop2d[15], 0x00050006u);
  EXPECT_EQ(g.cpu.cop2c[26], 0xFFFFFFFFu);
  // IR1 is cut to 0x800, and IRGB is rebuilt from it: 0x800 / 128 = 16.
  g.cpu.cop2d[9] = 0x00010800;
  gte_canonicalize_cpu_state(&g.cpu);
  EXPECT_EQ(g.cpu.cop2d[9], 0x800u);
  EXPECT_EQ(g.cpu.cop2d[28], 0x10u);
}
