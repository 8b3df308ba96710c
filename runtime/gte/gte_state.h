// Working form of the GTE register file and the per-command functions.
// A command unpacks the 64 canonical words into a GTEState, runs on it and
// packs it back; nothing keeps a pointer to the record between commands.
#pragma once

#include <cstdint>

namespace Kestrune::GTE {

struct GTEState {
  int16_t V[3][3];      // V0..V2 as (x, y, z)
  uint32_t SXY[4];      // SXY0, SXY1, SXY2, SXYP
  uint16_t SZ[4];       // SZ0..SZ3
  uint32_t RGBC;
  uint32_t RGB[3];      // colour FIFO RGB0..RGB2
  uint32_t RES1;
  int16_t RT[3][3];
  int32_t TR[3];
  int16_t LLM[3][3];
  int32_t BK[3];
  int16_t LCM[3][3];
  int32_t FC[3];
  int32_t OFX, OFY;
  uint16_t H;
  int16_t DQA;
  int32_t DQB;
  int16_t ZSF3, ZSF4;
  int16_t IR[4];        // IR0..IR3
  int32_t MAC[4];       // MAC0..MAC3
  uint16_t OTZ;
  uint32_t LZCS, LZCR;
  uint32_t FLAG;
};

// Unpack from / pack into the canonical data and control words.
void gte_unpack(GTEState& s, const uint32_t d[32], const uint32_t c[32]);
void gte_pack(const GTEState& s, uint32_t d[32], uint32_t c[32]);
// Brings both word arrays into canonical form in place.
void gte_canonicalize_words(uint32_t d[32], uint32_t c[32]);

// Register access with the console's read and write rules (words form).
uint32_t gte_words_read_data(const uint32_t d[32], uint32_t reg);
uint32_t gte_words_read_ctrl(const uint32_t c[32], uint32_t reg);
// Returns true when the write touched a screen FIFO register (12..15).
bool gte_words_write_data(uint32_t d[32], uint32_t reg, uint32_t value);
void gte_words_write_ctrl(uint32_t c[32], uint32_t reg, uint32_t value);

// The same rules over a GTEState.

// Packed 15-bit colour of IR1..IR3 (IRGB/ORGB read form).
inline uint32_t gte_orgb_field(int32_t v) {
  if (v <= 0) return 0;
  if (v >= 0xF80) return 31;
  return (uint32_t)v >> 7;
}
inline uint32_t gte_pack_orgb(int32_t ir1, int32_t ir2, int32_t ir3) {
  return gte_orgb_field(ir1) | (gte_orgb_field(ir2) << 5) | (gte_orgb_field(ir3) << 10);
}
// Count of leading bits equal to the sign bit (32 for 0 and -1).
inline uint32_t gte_lzcr(uint32_t lzcs) {
  const uint32_t x = lzcs ^ (uint32_t)((int32_t)lzcs >> 31);
  return x == 0 ? 32u : (uint32_t)__builtin_clz(x);
}

// Reciprocal table (257 bytes), filled on first use.
const uint8_t* gte_div_table();
// Unsigned Newton-Raphson division of the projection: h / sz3 in 1.16,
// limited to 0x1FFFF; sets *overflow when h >= 2 * sz3.
uint32_t gte_divide(uint32_t h, uint32_t sz3, bool* overflow);

// Per-command functions: each clears FLAG, runs, sets the error summary and
// returns FLAG. cmd is the full command word (sf, lm and MVMVA fields).
uint32_t gte_rtps(GTEState& s, uint32_t cmd);
uint32_t gte_rtpt(GTEState& s, uint32_t cmd);
uint32_t gte_nclip(GTEState& s, uint32_t cmd);
uint32_t gte_avsz3(GTEState& s, uint32_t cmd);
uint32_t gte_avsz4(GTEState& s, uint32_t cmd);
uint32_t gte_ncs(GTEState& s, uint32_t cmd);
uint32_t gte_nct(GTEState& s, uint32_t cmd);
uint32_t gte_nccs(GTEState& s, uint32_t cmd);
uint32_t gte_ncct(GTEState& s, uint32_t cmd);
uint32_t gte_ncds(GTEState& s, uint32_t cmd);
uint32_t gte_ncdt(GTEState& s, uint32_t cmd);
uint32_t gte_cc(GTEState& s, uint32_t cmd);
uint32_t gte_cdp(GTEState& s, uint32_t cmd);
uint32_t gte_dpcs(GTEState& s, uint32_t cmd);
uint32_t gte_dpct(GTEState& s, uint32_t cmd);
uint32_t gte_dpcl(GTEState& s, uint32_t cmd);
uint32_t gte_intpl(GTEState& s, uint32_t cmd);
uint32_t gte_mvmva(GTEState& s, uint32_t cmd);
uint32_t gte_op(GTEState& s, uint32_t cmd);
uint32_t gte_sqr(GTEState& s, uint32_t cmd);
uint32_t gte_gpf(GTEState& s, uint32_t cmd);
uint32_t gte_gpl(GTEState& s, uint32_t cmd);

// Runs the command selected by bits 0..5; returns false for an opcode
// outside the command table (the state is then unchanged).
bool gte_dispatch(GTEState& s, uint32_t cmd);

// Context of the command being run (set by the executor; tests may set it).
struct GteCommandContext {
  uint32_t call_site;   // guest return address & 0x1FFFFFFF
};
extern GteCommandContext g_gte_ctx;

}  // namespace Kestrune::GTE
