// Canonical register words, their read-back forms and the unpack/pack of a
// GTEState. Every rule here is the console's register behaviour.
#include "gte/gte_state.h"

namespace Kestrune::GTE {
namespace {

// Converts between the 64 register words and the unpacked GTEState, and applies the register read
// and write rules to the words themselves. The canonical form stores halves already extended and
// the mirrored registers (SXYP, IRGB/ORGB, LZCR) already derived. The write functions keep that
// form, the data reads derive the mirrors afresh, and gte_canonicalize_words restores it for words
// from elsewhere. A command goes through gte_unpack, works on the state, and returns through
// gte_pack.
inline uint32_t sext16(uint32_t v) { return (uint32_t)(int32_t)(int16_t)(uint16_t)v; }
inline uint32_t zext16(uint32_t v) { return v & 0xFFFFu; }
inline int16_t lo16(uint32_t v) { return (int16_t)(uint16_t)v; }
inline int16_t hi16(uint32_t v) { return (int16_t)(uint16_t)(v >> 16); }
inline uint32_t pair(int16_t a, int16_t b) { return (uint32_t)(uint16_t)a | ((uint32_t)(uint16_t)b << 16); }

// Control registers holding one sign-extended 16-bit value.
inline bool ctrl_is_half(uint32_t reg) {
  // Registers 4, 12 and 20 hold the ninth element of a matrix, 26 is H, 27 is DQA, 29 and 30 are
  // ZSF3 and ZSF4. The same set is spelled out in gte_canonicalize_words and must stay equal to
  // it.
  return reg == 4 || reg == 12 || reg == 20 || reg == 26 || reg == 27 || reg == 29 || reg == 30;
}

// Nine elements lie row by row in five words, low half first, so words straddle rows: w[1] holds
// the end of row 0 and the start of row 1.
void unpack_matrix(int16_t m[3][3], const uint32_t* w) {
  m[0][0] = lo16(w[0]); m[0][1] = hi16(w[0]);
  m[0][2] = lo16(w[1]); m[1][0] = hi16(w[1]);
  m[1][1] = lo16(w[2]); m[1][2] = hi16(w[2]);
  m[2][0] = lo16(w[3]); m[2][1] = hi16(w[3]);
  m[2][2] = lo16(w[4]);
}

void pack_matrix(const int16_t m[3][3], uint32_t* w) {
  w[0] = pair(m[0][0], m[0][1]);
  w[1] = pair(m[0][2], m[1][0]);
  w[2] = pair(m[1][1], m[1][2]);
  w[3] = pair(m[2][0], m[2][1]);
  // The ninth element sits alone, so the upper half of its word is only its sign.
  w[4] = sext16((uint16_t)m[2][2]);
}

}  // namespace

void gte_canonicalize_words(uint32_t d[32], uint32_t c[32]) {
  d[7] = zext16(d[7]);
  d[16] = zext16(d[16]);
  d[17] = zext16(d[17]);
  d[18] = zext16(d[18]);
  d[19] = zext16(d[19]);
  d[1] = sext16(d[1]);
  d[3] = sext16(d[3]);
  d[5] = sext16(d[5]);
  d[8] = sext16(d[8]);
  d[9] = sext16(d[9]);
  d[10] = sext16(d[10]);
  d[11] = sext16(d[11]);
  d[15] = d[14];
  // Must follow the sign extension of d[9] to d[11] above, because the colour is packed from them
  // as full 32-bit values.
  d[28] = d[29] = gte_pack_orgb((int32_t)d[9], (int32_t)d[10], (int32_t)d[11]);
  d[31] = gte_lzcr(d[30]);
  c[4] = sext16(c[4]);
  c[12] = sext16(c[12]);
  c[20] = sext16(c[20]);
  c[26] = sext16(c[26]);
  c[27] = sext16(c[27]);
  c[29] = sext16(c[29]);
  c[30] = sext16(c[30]);
}

// Works on words that are not canonical too: the mirrors come from their source registers, and
// only the low halves of IR1 to IR3 are used.
uint32_t gte_words_read_data(const uint32_t d[32], uint32_t reg) {
  uint8_t r = (uint8_t)reg;
  if (r >= 32) return 0;
  switch (r) {
    case 1: case 3: case 5: case 8: case 9: case 10: case 11: return sext16(d[r]);
    case 7: case 16: case 17: case 18: case 19: return zext16(d[r]);
    case 15: return d[14];
    case 28: case 29:
      return gte_pack_orgb(lo16(d[9]), lo16(d[10]), lo16(d[11]));
    case 31: return gte_lzcr(d[30]);
    default: return d[r];
  }
}

uint32_t gte_words_read_ctrl(const uint32_t c[32], uint32_t reg) {
  if (reg > 31) return 0;
  return ctrl_is_half(reg) ? sext16(c[reg]) : c[reg];
}

bool gte_words_write_data(uint32_t d[32], uint32_t reg, uint32_t value) {
  if (reg >= 32) return false;
  switch (reg) {
    case 1: case 3: case 5: case 8: d[reg] = sext16(value); break;
    case 9: case 10: case 11:
      d[reg] = sext16(value);
      d[28] = d[29] = gte_pack_orgb((int32_t)d[9], (int32_t)d[10], (int32_t)d[11]);
      break;
    // The written value is ignored; a write here only refreshes the mirror, as with register 31.
    case 29: d[28] = d[29] = gte_pack_orgb((int32_t)d[9], (int32_t)d[10], (int32_t)d[11]); break;
    case 7: case 16: case 17: case 18: case 19: d[reg] = zext16(value); break;
    case 12: case 13: d[reg] = value; return true;
    case 14: d[14] = d[15] = value; return true;
    // Writing SXYP pushes the FIFO: A, B, C followed by a write of D becomes B, C, D. The order of
    // the moves matters, since each one overwrites the source of the one before.
    case 15:
      d[12] = d[13];
      d[13] = d[14];
      d[14] = d[15] = value;
      return true;
    case 28:
      // Each 5-bit field becomes an IR value in steps of 128: 31 gives 0xF80, which gte_orgb_field
      // turns back into 31.
      d[9] = (value & 0x1F) << 7;
      d[10] = ((value >> 5) & 0x1F) << 7;
      d[11] = ((value >> 10) & 0x1F) << 7;
      d[28] = d[29] = value & 0x7FFF;
      break;
    case 30: d[30] = value; d[31] = gte_lzcr(value); break;
    case 31: d[31] = gte_lzcr(d[30]); break;
    default: d[reg] = value; break;
  }
  return false;
}

void gte_words_write_ctrl(uint32_t c[32], uint32_t reg, uint32_t value) {
  if (reg > 31) return;
  if (reg == 31) {
    // Bits 12 to 30 are stored, and bit 31 is computed from the error bits: writing 0x2000 stores
    // 0x80002000, while 0x1000 stays as it is.
    c[31] = (value & 0x7FFFF000u) | ((value & 0x7F87E000u) ? 0x80000000u : 0u);
  } else if (ctrl_is_half(reg)) {
    c[reg] = sext16(value);
  } else {
    c[reg] = value;
  }
}

void gte_unpack(GTEState& s, const uint32_t d[32], const uint32_t c[32]) {
  for (int i = 0; i < 3; ++i) {
    s.V[i][0] = lo16(d[2 * i]);
    s.V[i][1] = hi16(d[2 * i]);
    s.V[i][2] = lo16(d[2 * i + 1]);
  }
  s.RGBC = d[6];
  s.OTZ = (uint16_t)d[7];
  for (int i = 0; i < 4; ++i) s.IR[i] = lo16(d[8 + i]);
  // SXYP is taken from SXY2 and not from d[15], so a stale mirror cannot enter the state.
  s.SXY[0] = d[12]; s.SXY[1] = d[13]; s.SXY[2] = d[14]; s.SXY[3] = d[14];
  for (int i = 0; i < 4; ++i) s.SZ[i] = (uint16_t)d[16 + i];
  for (int i = 0; i < 3; ++i) s.RGB[i] = d[20 + i];
  s.RES1 = d[23];
  for (int i = 0; i < 4; ++i) s.MAC[i] = (int32_t)d[24 + i];
  s.LZCS = d[30];
  s.LZCR = gte_lzcr(d[30]);

  unpack_matrix(s.RT, c + 0);
  for (int i = 0; i < 3; ++i) s.TR[i] = (int32_t)c[5 + i];
  unpack_matrix(s.LLM, c + 8);
  for (int i = 0; i < 3; ++i) s.BK[i] = (int32_t)c[13 + i];
  unpack_matrix(s.LCM, c + 16);
  for (int i = 0; i < 3; ++i) s.FC[i] = (int32_t)c[21 + i];
  s.OFX = (int32_t)c[24];
  s.OFY = (int32_t)c[25];
  s.H = (uint16_t)c[26];
  s.DQA = lo16(c[27]);
  s.DQB = (int32_t)c[28];
  s.ZSF3 = lo16(c[29]);
  s.ZSF4 = lo16(c[30]);
  // Drops the summary bit 31, which is derived from the other flags.
  s.FLAG = c[31] & 0x7FFFF000u;
}

void gte_pack(const GTEState& s, uint32_t d[32], uint32_t c[32]) {
  for (int i = 0; i < 3; ++i) {
    d[2 * i] = pair(s.V[i][0], s.V[i][1]);
    d[2 * i + 1] = sext16((uint16_t)s.V[i][2]);
  }
  d[6] = s.RGBC;
  d[7] = s.OTZ;
  for (int i = 0; i < 4; ++i) d[8 + i] = (uint32_t)(int32_t)s.IR[i];
  // SXY[3] is written as it stands, so code that pushes the FIFO must keep it equal to SXY[2].
  d[12] = s.SXY[0]; d[13] = s.SXY[1]; d[14] = s.SXY[2]; d[15] = s.SXY[3];
  for (int i = 0; i < 4; ++i) d[16 + i] = s.SZ[i];
  for (int i = 0; i < 3; ++i) d[20 + i] = s.RGB[i];
  d[23] = s.RES1;
  for (int i = 0; i < 4; ++i) d[24 + i] = (uint32_t)s.MAC[i];
  d[28] = d[29] = gte_pack_orgb(s.IR[1], s.IR[2], s.IR[3]);
  d[30] = s.LZCS;
  d[31] = gte_lzcr(s.LZCS);

  pack_matrix(s.RT, c + 0);
  for (int i = 0; i < 3; ++i) c[5 + i] = (uint32_t)s.TR[i];
  pack_matrix(s.LLM, c + 8);
  for (int i = 0; i < 3; ++i) c[13 + i] = (uint32_t)s.BK[i];
  pack_matrix(s.LCM, c + 16);
  for (int i = 0; i < 3; ++i) c[21 + i] = (uint32_t)s.FC[i];
  c[24] = (uint32_t)s.OFX;
  c[25] = (uint32_t)s.OFY;
  // H is unsigned in the state but sign-extended in its word: 0x8000 is stored as 0xFFFF8000.
  c[26] = sext16(s.H);
  c[27] = (uint32_t)(int32_t)s.DQA;
  c[28] = (uint32_t)s.DQB;
  c[29] = (uint32_t)(int32_t)s.ZSF3;
  c[30] = (uint32_t)(int32_t)s.ZSF4;
  c[31] = s.FLAG;
}

}  // namespace Kestrune::GTE
