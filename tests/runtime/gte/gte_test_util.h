// Small harness: a zeroed CPU record driven through the GTE entry points.
#pragma once

#include <cstdint>
#include <cstring>

#include "psx_cpu_state.h"
#include "psx_gte.h"
#include "psx_gte_controls.h"

namespace gte_test {

// Command words: opcode plus the sf / lm / MVMVA fields.
constexpr uint32_t kSf = 1u << 19;
constexpr uint32_t kLm = 1u << 10;
// mx, v and cv are two-bit fields and are not masked here, so a value above 3 would spill into the
// next field. mvmva(1, 3, 3, true) gives 0xBE012.
inline uint32_t mvmva(uint32_t mx, uint32_t v, uint32_t cv, bool sf, bool lm = false) {
  return 0x12 | (mx << 17) | (v << 15) | (cv << 13) | (sf ? kSf : 0) | (lm ? kLm : 0);
}
// The casts keep a negative low half from spilling into the high one: pair(-1, 2) is 0x0002FFFF.
inline uint32_t pair(int lo, int hi) { return (uint32_t)(uint16_t)lo | ((uint32_t)(uint16_t)hi << 16); }

// d() and c() apply the register rules, while writing cpu directly skips them.
struct Gte {
  CPUState cpu;
  Gte() { std::memset(&cpu, 0, sizeof(cpu)); }
  void d(uint32_t reg, uint32_t v) { gte_write_data(&cpu, reg, v); }
  void c(uint32_t reg, uint32_t v) { gte_write_ctrl(&cpu, reg, v); }
  uint32_t d(uint32_t reg) { return gte_read_data(&cpu, reg); }
  uint32_t c(uint32_t reg) { return gte_read_ctrl(&cpu, reg); }
  int32_t mac(int i) { return (int32_t)d(24 + i); }
  int32_t ir(int i) { return (int32_t)d(8 + i); }
  uint32_t flag() { return c(31); }
  void run(uint32_t cmd) { gte_execute(&cpu, cmd); }
  // Matrix rows into control words base..base+4.
  void matrix(uint32_t base, const int m[3][3]) {
    c(base + 0, pair(m[0][0], m[0][1]));
    c(base + 1, pair(m[0][2], m[1][0]));
    c(base + 2, pair(m[1][1], m[1][2]));
    c(base + 3, pair(m[2][0], m[2][1]));
    c(base + 4, (uint32_t)m[2][2]);
  }
  // The default is 1.0 in 4.12 fixed point. Base 0 is the rotation matrix and base 8 the light
  // matrix.
  void identity(uint32_t base, int one = 0x1000) {
    const int m[3][3] = {{one, 0, 0}, {0, one, 0}, {0, 0, one}};
    matrix(base, m);
  }
  // i must be 0 to 2, since 3 would land on registers 6 and 7.
  void vec(int i, int x, int y, int z) {
    d(2 * i, pair(x, y));
    d(2 * i + 1, (uint32_t)z);
  }
};

}  // namespace gte_test
