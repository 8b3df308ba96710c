// Shared state of the PGXP tracking and its GTE end.
#pragma once

#include <cstdint>

#include "psx_pgxp.h"

namespace Kestrune::PGXP {

constexpr uint32_t kMemEntries = 0x440000;
constexpr uint32_t kScratchEntries = 256;

struct Switches {
  bool enabled = false;
  bool cpu_mode = false;
  bool projection_tracking = false;
  bool preserve_projection = false;
  bool culling = false;
  float tolerance = 0.5f;
  bool position_fallback = true;
  int suppress_depth = 0;
  bool deferred_invalidate = false;
};

extern Switches g_sw;
extern uint32_t s_gen;
extern PGXPValue* s_mem;            // memory shadows (null until first enable)
extern PGXPValue s_scratch[kScratchEntries];
extern PGXPValue s_cpu[34];         // r0..r31, HI (32), LO (33)
extern PGXPValue s_gte_data[32];
extern PGXPValue s_gte_ctrl[32];
extern PgxpStats s_stats;

// CPU-mode scalar shadow: a double-precision value of a register while it
// still holds `value`.
struct Scalar {
  double scalar;
  uint32_t value;
  uint32_t generation;
};
extern Scalar s_cpu_s[34];
extern Scalar s_gte_data_s[32];
extern Scalar s_gte_ctrl_s[32];

inline bool current(const PGXPValue& v) { return v.generation == s_gen; }

inline void make_invalid(PGXPValue& v, uint32_t value) {
  v.x = v.y = 0;
  v.z = 0;
  v.flags = 0;
  v.value = value;
  v.generation = s_gen;
}

// Store ring record (40 bytes).
struct StoreRecord {
  uint64_t sequence;
  uint32_t frame, pc, address, value;
  uint8_t opcode, reg, reg_current, pad;
  uint16_t reg_flags, mem_flags;
  int32_t mem_x, mem_y;
};
static_assert(sizeof(StoreRecord) == 40, "store record is 40 bytes");
constexpr uint32_t kStoreRing = 0x40000;
void note_store(uint32_t instruction, uint32_t address, uint32_t value, const PGXPValue* reg, const PGXPValue& mem);

void validate(PGXPValue& v, uint32_t word);
// Memory shadow of a guest address; null when the address has none.
PGXPValue* lookup(uint32_t address, bool for_write);

}  // namespace Kestrune::PGXP
