// PGXP shadow tables and the tracking routines that carry precise vertex
// positions through guest loads, stores, ALU operations and coprocessor
// moves. A shadow is used only while its word still holds the value it was
// made for; a global invalidation is one generation increment.
#include <cmath>
#include <cstdlib>
#include <utility>
#include <cstring>

#include "gte/gte_gpu_link.h"
#include "gte/pgxp_internal.h"
#include "psx_gte_controls.h"
#include "psx_gte_links.h"
#include "psx_cycles.h"

// The bus's observer of DMA and host stores into RAM and the scratchpad.
extern "C" void (*g_pgxp_invalidate_word)(uint32_t address);

// Nonzero while tracking is enabled and no suppression is open. The hooks test this one flag and
// return at once when it is zero, so it has to be recomputed after either input changes.
int g_pgxp_active = 0;

namespace Kestrune::PGXP {

Switches g_sw;
// Starts at 1 because zeroed entries carry generation 0. That makes 0 the stamp for "stale", which
// is also how single entries are dropped.
uint32_t s_gen = 1;
PGXPValue* s_mem = nullptr;
PGXPValue s_scratch[kScratchEntries];
PGXPValue s_cpu[34];
PGXPValue s_gte_data[32];
PGXPValue s_gte_ctrl[32];
PgxpStats s_stats;
Scalar s_cpu_s[34];
Scalar s_gte_data_s[32];
Scalar s_gte_ctrl_s[32];

namespace {

// Keeps the content a memory or scratchpad entry had before its first change under an open
// checkpoint.
struct CheckpointLogEntry {
  uint32_t index;
  PGXPValue old;
};
// Snapshot for undoing speculative tracking. The register tables are copied whole, while memory
// shadows are logged one by one as they change. The bitmap has one bit per entry that is already
// logged, and lossy means the log could not capture everything.
struct Checkpoint {
  int depth = 0;
  uint8_t* bitmap = nullptr;
  CheckpointLogEntry* log = nullptr;
  size_t log_count = 0, log_cap = 0;
  PGXPValue cpu[34], gte_data[32], gte_ctrl[32];
  Scalar cpu_s[34], gte_data_s[32], gte_ctrl_s[32];
  uint32_t gen = 0;
  int suppress_depth = 0;
  bool deferred = false;
  PGXPValue* table = nullptr;
  bool lossy = false;
};
Checkpoint s_ck;
StoreRecord* s_store_ring = nullptr;
uint64_t s_store_seq = 0;
const uint32_t* s_trace_pc = nullptr;
const uint64_t* s_trace_frame = nullptr;
// One bit per memory and scratchpad entry: (0x440000 + 256) / 8 = 557088 bytes.
constexpr size_t kBitmapBytes = (kMemEntries + kScratchEntries) / 8;
struct ModRequest {
  int on, cpu, cull;
} s_mod_request = {0, 0, 0};

inline void recompute_active() { g_pgxp_active = (g_sw.enabled && g_sw.suppress_depth == 0) ? 1 : 0; }

inline int16_t half_lo(uint32_t w) { return (int16_t)(uint16_t)w; }
inline int16_t half_hi(uint32_t w) { return (int16_t)(uint16_t)(w >> 16); }

// Copies a current shadow and then checks it against the word actually moved, so a half that
// differs loses its valid flag. A stale source leaves only the plain integer word in dst.
inline void copy_validated(PGXPValue& dst, const PGXPValue& src, uint32_t value) {
  if (current(src)) {
    dst = src;
    validate(dst, value);
  } else {
    make_invalid(dst, value);
  }
}

uint32_t ram_mask() { return g_psx_ram_mask; }

// Index of a precise half passing the integer test of the carry rule.
bool carry_half_ok(int32_t f, int16_t h, bool rounded) {
  // Distance in 16.16 units between the precise half and the integer it should stand for. With h =
  // 10 and f = 11.5 it is 0x18000, which passes when the rounded flag is set but fails the plain
  // test, since f >> 16 is 11.
  const int64_t d = (int64_t)f - ((int64_t)h << 16);
  if (rounded) return d >= -0xFFFF && d <= 0x1FFFF;
  // Sign-extends the low 11 bits of the half. The next two lines check that bits 11 and 12 agree
  // with its sign.
  const int32_t s11 = ((h & 0x7FF) ^ 0x400) - 0x400;
  const uint32_t bits = ((uint16_t)h >> 11) & 3;
  const bool sign_ok = bits == (h < 0 ? 3u : 0u);
  // With projection preserved, an in-range half may lie almost 4 below or almost 5 above its
  // integer instead of having to match it exactly.
  if (g_sw.preserve_projection && s11 >= -1023 && s11 <= 1022 && sign_ok) return d >= -0x3FFFF && d <= 0x4FFFF;
  return (f >> 16) == h;
}

struct Operand {
  const PGXPValue* shadow;  // null for an immediate
  uint32_t value;
};

inline bool has_depth(const Operand& o) {
  return o.shadow && current(*o.shadow) && (o.shadow->flags & PGXP_DEPTH) && o.shadow->z != 0;
}

// AND, OR, XOR, NOR and their immediate forms: carry each half from the
// first operand whose precise half still stands for the result's half.
void logic_op(PGXPValue& dst, Operand a, Operand b, uint32_t result, bool ori) {
  PGXPValue out;
  make_invalid(out, result);
  Operand ops[2] = {a, b};
  // Puts the operand with depth first, so the search below tries its halves before the other
  // operand's.
  if (has_depth(b) && !has_depth(a)) std::swap(ops[0], ops[1]);
  int src_x = -1, src_y = -1;
  for (int half = 0; half < 2; ++half) {
    const uint16_t valid = half ? PGXP_Y_VALID : PGXP_X_VALID;
    const uint16_t rounded = half ? PGXP_Y_ROUNDED : PGXP_X_ROUNDED;
    const int16_t r = half ? half_hi(result) : half_lo(result);
    for (int k = 0; k < 2; ++k) {
      const Operand& o = ops[k];
      if (!o.shadow || !current(*o.shadow)) continue;
      const PGXPValue& s = *o.shadow;
      if ((s.flags & PGXP_UNCLAMPED) || !(s.flags & valid)) continue;
      const int16_t h = half ? half_hi(o.value) : half_lo(o.value);
      const int16_t sh = half ? half_hi(s.value) : half_lo(s.value);
      // The shadow may have been made for another word, so its half must equal the operand's half
      // before its precise value is used.
      if (sh != h) continue;
      const int32_t f = half ? s.y : s.x;
      if (!carry_half_ok(f, h, (s.flags & rounded) != 0)) continue;
      // The low 11 bits of the half must come through the operation unchanged, otherwise the
      // result is no longer the same coordinate.
      if (((uint16_t)h & 0x7FF) != ((uint16_t)r & 0x7FF)) continue;
      // Moves the precise value by the integer change and keeps its fraction. With h = 0x1864, a
      // mask of 0x07FF gives r = 0x0064, and f = 0x18648000 becomes 0x00648000.
      const int32_t carried = (int32_t)((uint32_t)f + ((uint32_t)((int32_t)r - (int32_t)h) << 16));
      if (half) { out.y = carried; src_y = k; } else { out.x = carried; src_x = k; }
      out.flags |= valid | (s.flags & rounded);
      break;
    }
  }
  // A half that came out as zero is exactly zero, so it is valid even when neither operand
  // supplied a precise one.
  if (!(out.flags & PGXP_X_VALID) && (result & 0xFFFF) == 0) { out.x = 0; out.flags |= PGXP_X_VALID; }
  if (!(out.flags & PGXP_Y_VALID) && result < 0x10000) { out.y = 0; out.flags |= PGXP_Y_VALID; }
  // Depth belongs to a whole vertex: it is carried only if both halves came from the same operand
  // and the other operand has no depth of its own.
  if (src_x >= 0 && src_x == src_y && has_depth(ops[src_x]) && !has_depth(ops[1 - src_x])) {
    out.z = ops[src_x].shadow->z;
    out.flags |= PGXP_DEPTH;
  }
  // An ORI onto an empty low half takes that half entirely from the immediate. LUI 0x0010 followed
  // by ORI 0x0020 thus gives x = 0x00200000 next to y = 0x00100000.
  if (ori && (a.value & 0xFFFF) == 0 && !(out.flags & PGXP_X_VALID)) {
    out.x = (int32_t)((b.value & 0xFFFF) << 16);
    out.flags |= PGXP_X_VALID;
  }
  dst = out;
}

inline bool current_scalar(const Scalar& s) { return s.generation == s_gen; }
// Generation 0 never equals s_gen, so this makes the scalar stale without touching its other
// fields.
inline void scalar_drop(Scalar& s) { s.generation = 0; }
inline void scalar_set(Scalar& s, double v, uint32_t value) { s = {v, value, s_gen}; }
// The scalar counts only for the exact word it was stored with; a register changed by an untracked
// path fails the value test.
inline bool scalar_get(const Scalar& s, uint32_t value, double* out) {
  if (!current_scalar(s) || s.value != value) return false;
  *out = s.scalar;
  return true;
}
inline bool fits16(uint32_t v) { return (int32_t)v >= -0x8000 && (int32_t)v <= 0x7FFF; }

// Precise scalar of a CPU register holding `value`: its scalar shadow, or a
// 16-bit integer whose vertex shadow carries a precise x.
bool vertex_scalar(uint32_t reg, uint32_t value, double* out) {
  const PGXPValue& v = s_cpu[reg];
  if (!current(v) || v.value != value) return false;
  if ((v.flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID)) return false;
  // The y half must be the plain sign or zero extension of the integer. For -5 (0xFFFFFFFB) y has
  // to be 0xFFFF0000, which is what a halfword load leaves there.
  if ((uint32_t)v.y != (value & 0xFFFF0000u)) return false;
  const bool sext = fits16(value), zext = value <= 0xFFFF;
  if (!sext && !zext) return false;
  double s = v.x / 65536.0;
  // The x half is held as signed, so a zero-extended 0x8001 reads as about -32767 and needs 65536
  // added to become about 32769.
  if (!sext && zext && value >= 0x8000) s += 65536.0;
  *out = s;
  return true;
}

// Register 0 has no scalar; indexes 32 and 33 are HI and LO and are accepted.
bool has_scalar(uint32_t reg, uint32_t value) {
  if (reg == 0 || reg > 33) return false;
  double s;
  return scalar_get(s_cpu_s[reg], value, &s) || vertex_scalar(reg, value, &s);
}

// Falls back to the word read as a signed integer, so one precise operand can be combined with a
// plain one. Callers use has_scalar first to learn whether the result is worth keeping.
double reg_scalar(uint32_t reg, uint32_t value) {
  double s;
  if (reg != 0 && reg <= 33 && (scalar_get(s_cpu_s[reg], value, &s) || vertex_scalar(reg, value, &s))) return s;
  return (double)(int32_t)value;
}

// A half of an operand that still stands for its precise shadow.
inline bool usable_half(const PGXPValue* s, uint32_t value, bool high) {
  if (!s || !current(*s) || (s->flags & PGXP_UNCLAMPED)) return false;
  if (!(s->flags & (high ? PGXP_Y_VALID : PGXP_X_VALID))) return false;
  return high ? (s->value >> 16) == (value >> 16) : (s->value & 0xFFFF) == (value & 0xFFFF);
}

// Plain integer halves in 16.16 form: the low half is shifted up, while the high half already sits
// in the right bits.
inline int32_t exact_x(uint32_t v) { return (int32_t)((uint32_t)(int32_t)(int16_t)v << 16); }
inline int32_t exact_y(uint32_t v) { return (int32_t)(v & 0xFFFF0000u); }

// ADD/SUB in CPU mode: halves combine when the low halves need no carry.
void add_combine(PGXPValue& dst, const PGXPValue* a, uint32_t av, const PGXPValue* b, uint32_t bv, uint32_t result,
                 bool sub) {
  // Carry or borrow out of the low halves. 0x00100005 + 0x0020FFFE gives 0x10003 here, which would
  // spill into the high half, so that sum is not combined.
  const int64_t lo = sub ? (int64_t)(av & 0xFFFF) - (bv & 0xFFFF) : (int64_t)(av & 0xFFFF) + (bv & 0xFFFF);
  const bool ax = usable_half(a, av, false), ay = usable_half(a, av, true);
  const bool bx = usable_half(b, bv, false), by = usable_half(b, bv, true);
  if (result != (sub ? av - bv : av + bv) || lo < 0 || lo > 0xFFFF || !(ax || ay || bx || by)) {
    make_invalid(dst, result);
    return;
  }
  // An operand half without a precise value takes part as an exact integer, which is why both
  // result halves are marked valid below.
  const int64_t xa = ax ? a->x : exact_x(av), ya = ay ? a->y : exact_y(av);
  const int64_t xb = bx ? b->x : exact_x(bv), yb = by ? b->y : exact_y(bv);
  PGXPValue out;
  make_invalid(out, result);
  out.x = (int32_t)(sub ? xa - xb : xa + xb);
  out.y = (int32_t)(sub ? ya - yb : ya + yb);
  uint16_t fl = PGXP_X_VALID | PGXP_Y_VALID;
  // Rounded flags pass from either operand to the same half of the result, since a precise half
  // that differs from its integer still differs after the sum.
  if (ax && (a->flags & PGXP_X_ROUNDED)) fl |= PGXP_X_ROUNDED;
  if (bx && (b->flags & PGXP_X_ROUNDED)) fl |= PGXP_X_ROUNDED;
  if (ay && (a->flags & PGXP_Y_ROUNDED)) fl |= PGXP_Y_ROUNDED;
  if (by && (b->flags & PGXP_Y_ROUNDED)) fl |= PGXP_Y_ROUNDED;
  const bool a_depth = ax && ay && (a->flags & PGXP_DEPTH) && a->z != 0;
  const bool b_depth = bx && by && (b->flags & PGXP_DEPTH) && b->z != 0;
  // Depth survives when exactly one operand has it, as when an offset is added to a vertex. For a
  // subtraction that must be the left operand; two depths cancel to none.
  if (a_depth && !b_depth) { out.z = a->z; fl |= PGXP_DEPTH; }
  else if (!sub && b_depth && !a_depth) { out.z = b->z; fl |= PGXP_DEPTH; }
  out.flags = fl;
  dst = out;
}

void addi_combine(PGXPValue& dst, const PGXPValue& a, uint32_t av, int32_t imm, uint32_t result) {
  // A negative immediate works as long as it does not borrow: low half 5 with -3 gives 2, but 2
  // with -3 gives -1 and the shadow is dropped.
  const int64_t lo = (int64_t)(av & 0xFFFF) + imm;
  const bool ax = usable_half(&a, av, false), ay = usable_half(&a, av, true);
  if (result != av + (uint32_t)imm || lo < 0 || lo > 0xFFFF || !(ax || ay)) {
    make_invalid(dst, result);
    return;
  }
  PGXPValue out;
  make_invalid(out, result);
  out.x = (int32_t)((int64_t)(ax ? a.x : exact_x(av)) + ((int64_t)imm << 16));
  // No carry crossed the halves, so y passes through unchanged.
  out.y = ay ? a.y : exact_y(av);
  uint16_t fl = PGXP_X_VALID | PGXP_Y_VALID;
  if (ax && (a.flags & PGXP_X_ROUNDED)) fl |= PGXP_X_ROUNDED;
  if (ay && (a.flags & PGXP_Y_ROUNDED)) fl |= PGXP_Y_ROUNDED;
  if (ax && ay && (a.flags & PGXP_DEPTH) && a.z != 0) { out.z = a.z; fl |= PGXP_DEPTH; }
  out.flags = fl;
  dst = out;
}

// Shifts: only a shift by exactly 16 in CPU mode moves a precise half.
void shift16(PGXPValue& dst, const PGXPValue& src, uint32_t rt, uint32_t value, uint32_t result, uint32_t n, bool left,
             bool cpu) {
  PGXPValue out;
  make_invalid(out, result);
  // Other shift amounts, or any shift outside CPU mode, leave only the integer word in the shadow.
  if (cpu && n == 16 && rt != 0 && current(src)) {
    if (left) {
      // The low half of a left shift by 16 is exactly zero, so x is valid even if the source's x
      // cannot move up into y.
      out.x = 0;
      if ((src.flags & PGXP_X_VALID) && !(src.flags & PGXP_UNCLAMPED) && (src.value & 0xFFFF) == (value & 0xFFFF)) {
        out.y = src.x;
        out.flags = (uint16_t)(PGXP_X_VALID | PGXP_Y_VALID | ((src.flags & PGXP_X_ROUNDED) ? PGXP_Y_ROUNDED : 0));
      } else {
        out.flags = PGXP_X_VALID;
      }
    } else {
      // The high half is whatever the shift filled in, sign or zero, taken from the result. One
      // path therefore serves both logical and arithmetic right shifts.
      out.y = exact_y(result);
      if ((src.flags & PGXP_Y_VALID) && !(src.flags & PGXP_UNCLAMPED) && (src.value >> 16) == (value >> 16)) {
        out.x = src.y;
        out.flags = (uint16_t)(PGXP_X_VALID | PGXP_Y_VALID | ((src.flags & PGXP_Y_ROUNDED) ? PGXP_X_ROUNDED : 0));
      } else {
        out.flags = PGXP_Y_VALID;
      }
    }
  }
  dst = out;
}

// Entries are compared by generation, so one increment makes the whole set stale without walking
// the tables.
void invalidate_tables() {
  s_gen += 1;
  // After the counter wraps, an old stamp could match again. All tables are cleared and counting
  // restarts at 1. That clearing bypasses the checkpoint log, hence the lossy mark.
  if (s_gen == 0) {
    if (s_mem) std::memset(s_mem, 0, sizeof(PGXPValue) * kMemEntries);
    std::memset(s_scratch, 0, sizeof(s_scratch));
    std::memset(s_cpu, 0, sizeof(s_cpu));
    std::memset(s_gte_data, 0, sizeof(s_gte_data));
    std::memset(s_gte_ctrl, 0, sizeof(s_gte_ctrl));
    std::memset(s_cpu_s, 0, sizeof(s_cpu_s));
    std::memset(s_gte_data_s, 0, sizeof(s_gte_data_s));
    std::memset(s_gte_ctrl_s, 0, sizeof(s_gte_ctrl_s));
    if (s_ck.depth > 0) s_ck.lossy = true;
    s_gen = 1;
  }
}

// Returns -1 when the variable is unset, so callers can tell "no opinion" from "off". An empty
// value or one that begins with 0 means off, so "01" is off too.
int env_switch(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return -1;
  return (v[0] == '\0' || v[0] == '0') ? 0 : 1;
}

}  // namespace

void note_store(uint32_t instruction, uint32_t address, uint32_t value, const PGXPValue* reg, const PGXPValue& mem) {
  if (!s_store_ring) return;
  StoreRecord& r = s_store_ring[s_store_seq % kStoreRing];
  // Sequence numbers start at 1, so record n sits in slot (n - 1) % kStoreRing, and 0 marks a slot
  // never written.
  r.sequence = ++s_store_seq;
  r.frame = s_trace_frame ? (uint32_t)*s_trace_frame : 0;
  r.pc = s_trace_pc ? *s_trace_pc : 0;
  r.address = address;
  r.value = value;
  r.opcode = (uint8_t)(instruction >> 26);
  r.reg = (uint8_t)((instruction >> 16) & 31);
  r.reg_current = reg && current(*reg) ? 1 : 0;
  r.pad = 0;
  r.reg_flags = reg ? reg->flags : 0;
  r.mem_flags = mem.flags;
  r.mem_x = mem.x;
  r.mem_y = mem.y;
}

// Reconciles a shadow with the word really seen, half by half. If it was made for 0x00100020 and
// the word is 0x00100021, x and the depth are lost while y survives. The generation is left alone,
// so the entry stays current.
void validate(PGXPValue& v, uint32_t w) {
  if (w != v.value) v.flags &= (uint16_t)~(PGXP_PROJECTION | PGXP_UNCLAMPED);
  if (((w ^ v.value) & 0xFFFF) && (v.flags & PGXP_X_VALID))
    v.flags &= (uint16_t)~(PGXP_X_VALID | PGXP_DEPTH | PGXP_X_ROUNDED);
  if (((w ^ v.value) >> 16) && (v.flags & PGXP_Y_VALID))
    v.flags &= (uint16_t)~(PGXP_Y_VALID | PGXP_DEPTH | PGXP_Y_ROUNDED);
  v.value = w;
}

int64_t shadow_index(uint32_t address) {
  // Dropping the top three address bits folds the cached and uncached mirrors together: 0x80000010
  // and 0xA0000010 both give index 4.
  const uint32_t phys = address & 0x1FFFFFFFu;
  // The scratchpad is tested before s_mem because its shadows are a static array that exists even
  // when the large table does not.
  if (phys >= 0x1F800000u && phys < 0x1F800400u) return kMemEntries + ((phys & 0x3FF) >> 2);
  if (!s_mem) return -1;
  // The table has three adjoining ranges: indexes from 0 for RAM with its mirrors folded by the
  // mask, from 0x200000 for the next 8 MB, and from 0x400000 for the 1 MB at 0x1F000000. Together
  // they fill kMemEntries exactly.
  if (phys < 0x00800000u) return (phys & ram_mask()) >> 2;
  if (phys < 0x01000000u) return 0x200000 + ((phys - 0x00800000u) >> 2);
  if (phys >= 0x1F000000u && phys < 0x1F100000u) return 0x400000 + ((phys - 0x1F000000u) >> 2);
  return -1;
}

PGXPValue* entry_at(int64_t index) {
  if (index < 0) return nullptr;
  return index >= kMemEntries ? &s_scratch[index - kMemEntries] : &s_mem[index];
}

// Must run before the entry is changed, because it copies the old content. lookup does this for
// callers that pass for_write.
void checkpoint_log(int64_t index) {
  Checkpoint& k = s_ck;
  // The table was allocated after the checkpoint opened, so the snapshot does not describe it.
  if (k.table != s_mem) {
    k.lossy = true;
    return;
  }
  if (!k.bitmap) return;  // already lossy
  uint8_t& byte = k.bitmap[index >> 3];
  const uint8_t bit = (uint8_t)(1u << (index & 7));
  if (byte & bit) return;
  if (k.log_count == k.log_cap) {
    const size_t cap = k.log_cap ? k.log_cap * 2 : 0x10000;
    auto* grown = static_cast<CheckpointLogEntry*>(std::realloc(k.log, cap * sizeof(CheckpointLogEntry)));
    // A failed realloc leaves the old block in place, so the records logged so far can still be
    // undone.
    if (!grown) {
      k.lossy = true;
      return;
    }
    k.log = grown;
    k.log_cap = cap;
  }
  // The bit is set only once the log has room; a set bit thus means the old value has been
  // recorded.
  byte |= bit;
  k.log[k.log_count++] = {(uint32_t)index, *entry_at(index)};
}

// Pass for_write whenever the entry might change, even if only through validate, or an open
// checkpoint cannot restore it.
PGXPValue* lookup(uint32_t address, bool for_write) {
  const int64_t index = shadow_index(address);
  if (index < 0) return nullptr;
  if (for_write && s_ck.depth > 0) checkpoint_log(index);
  return entry_at(index);
}

}  // namespace Kestrune::PGXP

using namespace Kestrune::PGXP;

extern "C" {

const PgxpHooks g_pgxp_hooks = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu, psx_pgxp_muldiv, psx_pgxp_cop2};

void psx_pgxp_load(CPUState*, uint32_t instruction, uint32_t address, uint32_t loaded) {
  if (!g_pgxp_active) return;
  const uint32_t op = instruction >> 26, rt = (instruction >> 16) & 31;
  if (rt == 0) return;
  PGXPValue& dst = s_cpu[rt];
  scalar_drop(s_cpu_s[rt]);
  const uint32_t off = address & 3;
  // LW, and the LWL or LWR alignment that fetches the entire word, can take over the shadow as a
  // whole.
  if (op == 0x23 || (op == 0x22 && off == 3) || (op == 0x26 && off == 0)) {
    // This load may edit the memory entry, since validate strips halves that no longer match, so
    // the lookup is a writing one.
    PGXPValue* m = lookup(address, true);
    if (m && current(*m)) {
      validate(*m, loaded);
      dst = *m;
    } else {
      make_invalid(dst, loaded);
    }
    return;
  }
  if (op == 0x21 || op == 0x25) {
    make_invalid(dst, loaded);
    // The high half of a loaded halfword is only its extension, so it is exact. The x half becomes
    // valid below if memory has a matching precise half.
    dst.y = (int32_t)(loaded & 0xFFFF0000u);
    dst.flags = PGXP_Y_VALID;
    const PGXPValue* m = lookup(address, false);
    if (m && current(*m) && !(m->flags & PGXP_UNCLAMPED)) {
      const bool high = (address & 2) != 0;
      const uint16_t valid = high ? PGXP_Y_VALID : PGXP_X_VALID;
      const uint16_t rounded = high ? PGXP_Y_ROUNDED : PGXP_X_ROUNDED;
      const uint16_t half = high ? (uint16_t)(m->value >> 16) : (uint16_t)m->value;
      if ((m->flags & valid) && half == (uint16_t)loaded) {
        // The register always receives the coordinate in x, even when it came from the y half of
        // the memory word.
        dst.x = high ? m->y : m->x;
        dst.flags = (uint16_t)(PGXP_X_VALID | PGXP_Y_VALID | ((m->flags & rounded) ? PGXP_X_ROUNDED : 0));
      }
    }
    return;
  }
  // Byte loads and partial LWL or LWR loads keep just the integer word.
  make_invalid(dst, loaded);
}

void psx_pgxp_store(CPUState*, uint32_t instruction, uint32_t address, uint32_t stored) {
  if (!g_pgxp_active) return;
  const uint32_t op = instruction >> 26, rt = (instruction >> 16) & 31;
  PGXPValue* m = lookup(address, true);
  if (!m) return;
  const uint32_t off = address & 3;
  if (op == 0x2B || (op == 0x2A && off == 3) || (op == 0x2E && off == 0)) {
    if (rt != 0 && current(s_cpu[rt])) {
      validate(s_cpu[rt], stored);
      *m = s_cpu[rt];
    } else {
      make_invalid(*m, stored);
    }
    // CPU mode: a small integer with a precise scalar becomes a coordinate.
    double s;
    // The scalar overrides the vertex shadow copied above, provided it lies strictly between one
    // below and two above the stored integer.
    if (g_sw.cpu_mode && rt != 0 && scalar_get(s_cpu_s[rt], stored, &s) && fits16(stored) &&
        (double)(int32_t)stored - 1 < s && s < (double)(int32_t)stored + 2) {
      make_invalid(*m, stored);
      // A scalar of 100.25 stored as 100 becomes 0x00644000. A scalar of 99.75 stored as 100
      // floors to 99 and so also gets the rounded flag.
      m->x = (int32_t)std::floor(s * 65536.0);
      m->y = (int32_t)(stored & 0xFFFF0000u);
      m->flags = (uint16_t)(PGXP_X_VALID | PGXP_Y_VALID | (std::floor(s) != (double)(int32_t)stored ? PGXP_X_ROUNDED : 0));
    }
    note_store(instruction, address, stored, &s_cpu[rt], *m);
    return;
  }
  // Overwriting part of a word ends that half's validity and every flag that describes the whole
  // word; the other half keeps its valid and rounded flags.
  constexpr uint16_t kLoClear = PGXP_X_VALID | PGXP_DEPTH | PGXP_PROJECTION | PGXP_X_ROUNDED | PGXP_UNCLAMPED;
  constexpr uint16_t kHiClear = PGXP_Y_VALID | PGXP_DEPTH | PGXP_PROJECTION | PGXP_Y_ROUNDED | PGXP_UNCLAMPED;
  if (op == 0x28) {
    // A stale entry has nothing to preserve, so a byte store leaves it stale.
    if (!current(*m)) return;
    const uint32_t shift = off * 8;
    // The remembered word is patched along with memory, so that a later word load still matches
    // and keeps the untouched half.
    m->value = (m->value & ~(0xFFu << shift)) | ((stored & 0xFF) << shift);
    m->z = 0;
    m->flags &= (uint16_t)~(off < 2 ? kLoClear : kHiClear);
    return;
  }
  if (op == 0x29) {
    const uint32_t h = (address >> 1) & 1, v16 = stored & 0xFFFF;
    // A stale entry restarts with its other half zero and not marked valid; that half only gains
    // precision from a later store.
    if (!current(*m)) make_invalid(*m, v16 << (16 * h));
    m->value = (m->value & ~(0xFFFFu << (16 * h))) | (v16 << (16 * h));
    m->z = 0;
    m->flags &= (uint16_t)~(h ? kHiClear : kLoClear);
    if (rt != 0) {
      const uint16_t valid = h ? PGXP_Y_VALID : PGXP_X_VALID, rounded = h ? PGXP_Y_ROUNDED : PGXP_X_ROUNDED;
      int32_t& half = h ? m->y : m->x;
      const double v = (double)(int16_t)v16;
      const Scalar& sc = s_cpu_s[rt];
      const PGXPValue& r = s_cpu[rt];
      // In CPU mode the scalar is preferred over the register's vertex x. Only the low 16 bits are
      // compared, as that is all SH writes.
      if (g_sw.cpu_mode && current_scalar(sc) && (sc.value & 0xFFFF) == v16 && v - 1 < sc.scalar && sc.scalar < v + 2) {
        half = (int32_t)std::floor(sc.scalar * 65536.0);
        m->flags |= valid | (std::floor(sc.scalar) != v ? rounded : 0);
      } else if (current(r) && (r.flags & PGXP_X_VALID) && !(r.flags & PGXP_UNCLAMPED) && (r.value & 0xFFFF) == v16) {
        half = r.x;
        m->flags |= valid | ((r.flags & PGXP_X_ROUNDED) ? rounded : 0);
      }
    }
    note_store(instruction, address, v16, &s_cpu[rt], *m);
    return;
  }
  // Any other store, such as a partial SWL or SWR, makes the entry stale.
  m->generation = 0;
}

void psx_pgxp_alu(CPUState*, uint32_t instruction, uint32_t result, uint32_t a, uint32_t b) {
  if (!g_pgxp_active) return;
  const uint32_t op = instruction >> 26;
  const uint32_t rs = (instruction >> 21) & 31, rt = (instruction >> 16) & 31, rd = (instruction >> 11) & 31;
  const bool cpu = g_sw.cpu_mode;
  if (op == 0) {
    const uint32_t funct = instruction & 0x3F;
    if (funct == 0x11 || funct == 0x13) {  // MTHI, MTLO
      const uint32_t hl = funct == 0x11 ? 32 : 33;
      if (cpu && rs != 0) copy_validated(s_cpu[hl], s_cpu[rs], a);
      else make_invalid(s_cpu[hl], a);
      // The test also accepts a vertex shadow, so a precise coordinate moved into HI or LO becomes
      // a scalar there.
      if (cpu && has_scalar(rs, a)) scalar_set(s_cpu_s[hl], reg_scalar(rs, a), a);
      else scalar_drop(s_cpu_s[hl]);
      return;
    }
    if (rd == 0) return;
    // The sources are copied because rd may be the same register as rs or rt, and dst is written
    // while they are still needed.
    const PGXPValue srs = s_cpu[rs], srt = s_cpu[rt];
    PGXPValue& dst = s_cpu[rd];
    Scalar& dsc = s_cpu_s[rd];
    switch (funct) {
      case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07: {  // shifts
        const uint32_t n = b & 31;
        const bool left = funct == 0x00 || funct == 0x04;
        const bool arith = funct == 0x03 || funct == 0x07;
        double sv = 0;
        const bool had = cpu && has_scalar(rt, a);
        // Read before shift16 runs: the scalar may come from the vertex shadow of rt, which is
        // overwritten when rd equals rt.
        if (had) sv = reg_scalar(rt, a);
        shift16(dst, srt, rt, a, result, n, left, cpu);
        // A left shift keeps the scalar only if no bits were lost. A word of 3 with scalar 3.25
        // shifted by 4 gives 48 and 52.0. The right shift keeps it for arithmetic shifts of
        // non-negative words.
        if (had && left && (int64_t)(int32_t)result == ((int64_t)(int32_t)a << n)) scalar_set(dsc, std::ldexp(sv, (int)n), result);
        else if (had && arith && (int32_t)a >= 0) scalar_set(dsc, std::ldexp(sv, -(int)n), result);
        else scalar_drop(dsc);
        return;
      }
      case 0x10: case 0x12: {  // MFHI, MFLO
        const uint32_t hl = funct == 0x10 ? 32 : 33;
        if (cpu) copy_validated(dst, s_cpu[hl], result);
        else make_invalid(dst, result);
        double sv;
        if (cpu && scalar_get(s_cpu_s[hl], result, &sv)) scalar_set(dsc, sv, result);
        else scalar_drop(dsc);
        return;
      }
      case 0x20: case 0x21: case 0x22: case 0x23: {  // ADD, ADDU, SUB, SUBU
        const bool sub = funct >= 0x22;
        double sa = 0, sb = 0;
        const bool scal = cpu && (has_scalar(rs, a) || has_scalar(rt, b));
        if (scal) { sa = reg_scalar(rs, a); sb = reg_scalar(rt, b); }
        // Adding or subtracting register 0 is a register move and keeps the shadow even outside
        // CPU mode. Subtracting from register 0 is a negation and does not count as one.
        if (rt == 0) copy_validated(dst, srs, result);
        else if (rs == 0 && !sub) copy_validated(dst, srt, result);
        else if (cpu) add_combine(dst, rs ? &srs : nullptr, a, rt ? &srt : nullptr, b, result, sub);
        else make_invalid(dst, result);
        // The scalar is tracked apart from the halves, so it can survive a sum whose low halves
        // carry.
        if (scal) scalar_set(dsc, sub ? sa - sb : sa + sb, result);
        else scalar_drop(dsc);
        return;
      }
      case 0x25:  // OR
        // OR with exactly one operand being register 0 is the usual move idiom, so the shadow is
        // copied whole instead of going through logic_op.
        if ((rt == 0) != (rs == 0)) {
          const uint32_t src = rs ? rs : rt;
          copy_validated(dst, s_cpu[src], result);
          double sv;
          if (cpu && scalar_get(s_cpu_s[src], result, &sv)) scalar_set(dsc, sv, result);
          else scalar_drop(dsc);
          return;
        }
        [[fallthrough]];
      case 0x24: case 0x26: case 0x27:
        logic_op(dst, Operand{rs ? &srs : nullptr, a}, Operand{rt ? &srt : nullptr, b}, result, false);
        scalar_drop(dsc);
        return;
      default:
        make_invalid(dst, result);
        scalar_drop(dsc);
        return;
    }
  }
  if (rt == 0) return;
  const PGXPValue srs = s_cpu[rs];
  PGXPValue& dst = s_cpu[rt];
  Scalar& dsc = s_cpu_s[rt];
  switch (op) {
    case 0x08: case 0x09: {  // ADDI, ADDIU
      const int32_t imm = (int16_t)(instruction & 0xFFFF);
      double sv = 0;
      const bool had = cpu && has_scalar(rs, a);
      if (had) sv = reg_scalar(rs, a);
      // Adding zero is also a move and works in both modes. From register 0 the result is a plain
      // constant.
      if (imm == 0 && rs != 0) copy_validated(dst, srs, result);
      else if (cpu && rs != 0) addi_combine(dst, srs, a, imm, result);
      else make_invalid(dst, result);
      if (had && result == a + (uint32_t)imm) scalar_set(dsc, sv + imm, result);
      else scalar_drop(dsc);
      return;
    }
    case 0x0C: case 0x0D: case 0x0E: {  // ANDI, ORI, XORI
      const uint32_t imm = instruction & 0xFFFF;
      // The immediate has no shadow, so any precise half can only come from rs.
      logic_op(dst, Operand{rs ? &srs : nullptr, a}, Operand{nullptr, imm}, result, op == 0x0D);
      scalar_drop(dsc);
      return;
    }
    case 0x0F:  // LUI
      make_invalid(dst, result);
      dst.y = (int32_t)(result & 0xFFFF0000u);
      // Both halves are exact: x is zero from make_invalid and y is the immediate. A following ORI
      // can then fill in the low half.
      dst.flags = PGXP_X_VALID | PGXP_Y_VALID;
      scalar_drop(dsc);
      return;
    default:
      make_invalid(dst, result);
      scalar_drop(dsc);
      return;
  }
}

void psx_pgxp_muldiv(CPUState*, uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs_value, uint32_t rt_value) {
  if (!g_pgxp_active) return;
  // HI and LO are reset before any early return, so no old shadow outlives the operation. Only LO
  // can regain a scalar below.
  make_invalid(s_cpu[32], hi);
  make_invalid(s_cpu[33], lo);
  scalar_drop(s_cpu_s[32]);
  scalar_drop(s_cpu_s[33]);
  if (!g_sw.cpu_mode) return;
  const uint32_t funct = instruction & 0x3F;
  const uint32_t rs = (instruction >> 21) & 31, rt = (instruction >> 16) & 31;
  const bool is_unsigned = funct == 0x19 || funct == 0x1B;
  // Scalars follow the signed reading of a word, which disagrees with an unsigned operation once
  // the top bit is set.
  if (is_unsigned && (rs_value >= 0x80000000u || rt_value >= 0x80000000u)) return;
  if (!has_scalar(rs, rs_value) && !has_scalar(rt, rt_value)) return;
  const double sa = reg_scalar(rs, rs_value), sb = rt == 0 ? 0.0 : reg_scalar(rt, rt_value);
  if (funct == 0x18 || funct == 0x19) {
    const int64_t product = (int64_t)(int32_t)rs_value * (int64_t)(int32_t)rt_value;
    // The product is kept only when it fits in the signed low word; 70000 * 70000 does not, so LO
    // stays without a scalar.
    if (product == (int64_t)(int32_t)lo) scalar_set(s_cpu_s[33], sa * sb, lo);
  } else if (funct == 0x1A || funct == 0x1B) {
    // The integer divisor may be nonzero while its precise scalar is zero, so both are tested.
    if (rt_value == 0 || sb == 0.0) return;
    if (!is_unsigned && rs_value == 0x80000000u && rt_value == 0xFFFFFFFFu) return;
    // The quotient keeps its fraction: a word of 7 with scalar 7.5 divided by 2 leaves 3 in LO and
    // 3.75 in its scalar.
    scalar_set(s_cpu_s[33], sa / sb, lo);
  }
}

void psx_pgxp_cop2(CPUState*, uint32_t instruction, uint32_t value, uint32_t address) {
  if (!g_pgxp_active) return;
  const uint32_t op = instruction >> 26, rt = (instruction >> 16) & 31, rd = (instruction >> 11) & 31;
  const bool cpu = g_sw.cpu_mode;
  // Data registers 14 and 15 share one shadow, so whichever is written is copied to the other.
  auto fifo_copy = [](uint32_t reg) {
    if (reg == 15) s_gte_data[14] = s_gte_data[15];
    else if (reg == 14) s_gte_data[15] = s_gte_data[14];
  };
  auto take_scalar = [](Scalar& dst, const Scalar& src, uint32_t v) {
    double sv;
    if (scalar_get(src, v, &sv)) scalar_set(dst, sv, v);
    else scalar_drop(dst);
  };
  if (op == 0x12) {
    switch ((instruction >> 21) & 31) {
      case 0:  // MFC2
        if (rt == 0) return;
        // Data register moves carry vertex shadows in both modes; only the scalar depends on CPU
        // mode. Control register moves carry either kind in CPU mode alone.
        copy_validated(s_cpu[rt], s_gte_data[rd], value);
        if (cpu) take_scalar(s_cpu_s[rt], s_gte_data_s[rd], value);
        else scalar_drop(s_cpu_s[rt]);
        return;
      case 2:  // CFC2
        if (rt == 0) return;
        if (cpu) {
          copy_validated(s_cpu[rt], s_gte_ctrl[rd], value);
          take_scalar(s_cpu_s[rt], s_gte_ctrl_s[rd], value);
        } else {
          make_invalid(s_cpu[rt], value);
          scalar_drop(s_cpu_s[rt]);
        }
        return;
      case 4:  // MTC2
        if (rt != 0) copy_validated(s_gte_data[rd], s_cpu[rt], value);
        else make_invalid(s_gte_data[rd], value);
        scalar_drop(s_gte_data_s[rd]);
        // Scalars enter only data registers 8 to 11, and only when the word fits a signed 16-bit
        // integer.
        if (cpu && rd >= 8 && rd <= 11 && rt != 0 && fits16(value)) take_scalar(s_gte_data_s[rd], s_cpu_s[rt], value);
        fifo_copy(rd);
        return;
      case 6:  // CTC2
        if (cpu && rt != 0) {
          copy_validated(s_gte_ctrl[rd], s_cpu[rt], value);
          take_scalar(s_gte_ctrl_s[rd], s_cpu_s[rt], value);
        } else {
          make_invalid(s_gte_ctrl[rd], value);
          scalar_drop(s_gte_ctrl_s[rd]);
        }
        return;
      default:
        return;
    }
  }
  if (op == 0x32) {  // LWC2
    PGXPValue* m = lookup(address, true);
    if (m && current(*m)) {
      validate(*m, value);
      s_gte_data[rt] = *m;
    } else {
      make_invalid(s_gte_data[rt], value);
    }
    scalar_drop(s_gte_data_s[rt]);
    fifo_copy(rt);
    return;
  }
  if (op == 0x3A) {  // SWC2
    PGXPValue* m = lookup(address, true);
    if (!m) return;
    // A stale source still refreshes the memory entry with the stored word, without precise
    // halves.
    copy_validated(*m, s_gte_data[rt], value);
    note_store(instruction, address, value, &s_gte_data[rt], *m);
  }
}

int pgxp_set_enabled(int on) {
  const bool want = on != 0;
  // Stays installed after tracking is switched off; the callback checks g_pgxp_active itself.
  if (want) g_pgxp_invalidate_word = pgxp_invalidate_word;
  // The ring is optional: if this allocation fails, note_store simply returns.
  if (want && !s_store_ring) s_store_ring = static_cast<StoreRecord*>(std::calloc(kStoreRing, sizeof(StoreRecord)));
  if (want && !s_mem) {
    // calloc leaves generation 0 in every entry, so a new table starts out stale.
    s_mem = static_cast<PGXPValue*>(std::calloc(kMemEntries, sizeof(PGXPValue)));
    if (!s_mem) {
      g_sw.enabled = false;
      recompute_active();
      return 0;
    }
  }
  // Guest memory and registers may have changed while the hooks were idle, so a switch in either
  // direction discards the shadows.
  if (want != g_sw.enabled) {
    g_sw.enabled = want;
    pgxp_invalidate_all();
  }
  recompute_active();
  // This is the active state, not the switch: under suppression it returns 0 although enabling
  // worked.
  return g_pgxp_active;
}

int pgxp_enabled(void) { return g_sw.enabled ? 1 : 0; }
void pgxp_set_cpu_mode(int on) { g_sw.cpu_mode = on != 0; }
int pgxp_cpu_mode(void) { return g_sw.cpu_mode ? 1 : 0; }
void pgxp_set_projection_tracking(int on) {
  if ((on != 0) != g_sw.projection_tracking) {
    // Existing shadows were made under the other setting and are therefore dropped.
    g_sw.projection_tracking = on != 0;
    pgxp_invalidate_all();
  }
}
int pgxp_projection_tracking(void) { return g_sw.projection_tracking ? 1 : 0; }
void pgxp_set_tolerance(float t) { g_sw.tolerance = t; }
float pgxp_tolerance(void) { return g_sw.tolerance; }
void pgxp_set_position_fallback(int on) { g_sw.position_fallback = on != 0; }
int pgxp_position_fallback(void) { return g_sw.position_fallback ? 1 : 0; }
void pgxp_set_preserve_projection(int on) { g_sw.preserve_projection = on != 0; }
int pgxp_preserve_projection(void) { return g_sw.preserve_projection ? 1 : 0; }
void pgxp_set_culling(int on) { g_sw.culling = on != 0; }
int pgxp_culling(void) { return g_sw.culling ? 1 : 0; }

void pgxp_invalidate_all(void) {
  if (g_sw.suppress_depth > 0) {
    // Several requests made under suppression collapse into one invalidation at the outermost end.
    g_sw.deferred_invalidate = true;
    return;
  }
  invalidate_tables();
}

void pgxp_suppress_begin(void) {
  g_sw.suppress_depth += 1;
  recompute_active();
}

void pgxp_suppress_end(void) {
  // An unmatched end is ignored, so the depth never goes negative.
  if (g_sw.suppress_depth == 0) return;
  g_sw.suppress_depth -= 1;
  if (g_sw.suppress_depth == 0 && g_sw.deferred_invalidate) {
    g_sw.deferred_invalidate = false;
    invalidate_tables();
  }
  recompute_active();
}

void pgxp_invalidate_word(uint32_t address) {
  if (!g_pgxp_active) return;
  if (PGXPValue* m = lookup(address, true)) m->generation = 0;
}

// Render passes run guest code a second time and roll its effects back:
// every shadow entry changed meanwhile is logged once and restored.
void pgxp_checkpoint_begin(void) {
  Checkpoint& k = s_ck;
  k.depth += 1;
  // Nested checkpoints only count; the outermost one holds the snapshot, and inner rollbacks
  // restore nothing.
  if (k.depth > 1) return;
  // The bitmap is kept between checkpoints. This relies on rollback leaving it clear.
  if (!k.bitmap) k.bitmap = static_cast<uint8_t*>(std::calloc(kBitmapBytes, 1));
  k.lossy = k.bitmap == nullptr;
  k.table = s_mem;
  k.log_count = 0;
  std::memcpy(k.cpu, s_cpu, sizeof(s_cpu));
  std::memcpy(k.gte_data, s_gte_data, sizeof(s_gte_data));
  std::memcpy(k.gte_ctrl, s_gte_ctrl, sizeof(s_gte_ctrl));
  std::memcpy(k.cpu_s, s_cpu_s, sizeof(s_cpu_s));
  std::memcpy(k.gte_data_s, s_gte_data_s, sizeof(s_gte_data_s));
  std::memcpy(k.gte_ctrl_s, s_gte_ctrl_s, sizeof(s_gte_ctrl_s));
  k.gen = s_gen;
  k.suppress_depth = g_sw.suppress_depth;
  k.deferred = g_sw.deferred_invalidate;
}

void pgxp_checkpoint_rollback(void) {
  Checkpoint& k = s_ck;
  if (k.depth == 0) return;
  k.depth -= 1;
  if (k.depth > 0) return;
  const bool same_table = k.table == s_mem;
  if (same_table) {
    // Each entry appears once in the log, so restoring it brings back its content from before the
    // checkpoint.
    for (size_t i = k.log_count; i-- > 0;) {
      const CheckpointLogEntry& e = k.log[i];
      *entry_at(e.index) = e.old;
      // Clearing just the logged bits avoids wiping the whole bitmap after each pass.
      if (k.bitmap) k.bitmap[e.index >> 3] &= (uint8_t)~(1u << (e.index & 7));
    }
  } else if (k.bitmap) {
    std::memset(k.bitmap, 0, kBitmapBytes);
  }
  k.log_count = 0;
  std::memcpy(s_cpu, k.cpu, sizeof(s_cpu));
  std::memcpy(s_gte_data, k.gte_data, sizeof(s_gte_data));
  std::memcpy(s_gte_ctrl, k.gte_ctrl, sizeof(s_gte_ctrl));
  std::memcpy(s_cpu_s, k.cpu_s, sizeof(s_cpu_s));
  std::memcpy(s_gte_data_s, k.gte_data_s, sizeof(s_gte_data_s));
  std::memcpy(s_gte_ctrl_s, k.gte_ctrl_s, sizeof(s_gte_ctrl_s));
  // Memory entries untouched since the checkpoint still carry this generation, so they become
  // current again even if an invalidation ran in between.
  s_gen = k.gen;
  g_sw.suppress_depth = k.suppress_depth;
  g_sw.deferred_invalidate = k.deferred;
  // The suppression depth was just restored, so the cached flag has to follow it.
  recompute_active();
  // When the log was incomplete or the table changed, the restored state is followed by a global
  // invalidation.
  if (k.lossy || !same_table) {
    k.lossy = false;
    pgxp_invalidate_all();
  }
}

int pgxp_checkpoint_open(void) { return s_ck.depth > 0 ? 1 : 0; }

int pgxp_projective_scope_begin(PgxpProjectiveScope* scope) {
  if (!scope || scope->open) return 0;
  scope->was_enabled = pgxp_enabled();
  scope->old_cpu_mode = pgxp_cpu_mode();
  // A zero from pgxp_set_enabled can also mean suppression, so the switch itself is checked. The
  // scope fails only if tracking could not be turned on.
  if (!scope->was_enabled && !pgxp_set_enabled(1) && !g_sw.enabled) {
    pgxp_set_cpu_mode(scope->old_cpu_mode);
    return 0;
  }
  pgxp_set_cpu_mode(1);
  scope->open = 1;
  return 1;
}

void pgxp_projective_scope_end(PgxpProjectiveScope* scope) {
  if (!scope || !scope->open) return;
  pgxp_set_cpu_mode(scope->old_cpu_mode);
  // Tracking is switched off again only if this scope turned it on.
  if (!scope->was_enabled) {
    g_sw.enabled = false;
    pgxp_invalidate_all();
    g_pgxp_active = 0;
  }
  scope->open = 0;
}

void pgxp_mod_request(int on, int cpu, int cull) {
  // The CPU and culling wishes count only together with on.
  s_mod_request = {on ? 1 : 0, (on && cpu) ? 1 : 0, (on && cull) ? 1 : 0};
}

int pgxp_mod_requested(int* cpu, int* cull) {
  if (cpu) *cpu = s_mod_request.cpu;
  if (cull) *cull = s_mod_request.cull;
  return s_mod_request.on;
}

// Reads and clears the request, so it takes effect once.
int pgxp_mod_request_take(int* cpu, int* cull) {
  const int on = pgxp_mod_requested(cpu, cull);
  s_mod_request = {0, 0, 0};
  return on;
}

void psx_pgxp_session_reset(void) { s_mod_request = {0, 0, 0}; }

void psx_pgxp_session_arm(PgxpSessionResult* result, const PgxpSessionSettings* st, PgxpSessionDiagnostics* diag) {
  PgxpSessionSettings zero{};
  // Missing settings behave as if every field were zero, which selects the defaults for tolerance
  // and position fallback.
  if (!st) st = &zero;
  int req_cpu = 0, req_cull = 0;
  // Consumes the pending request, so arming a second session does not see it again.
  const int req = pgxp_mod_request_take(&req_cpu, &req_cull);
  const int e_geom = env_switch("PSX_GEOMETRY_CORRECTION");
  const int e_persp = env_switch("PSX_PERSPECTIVE_TEXTURING");
  const int e_cpu = env_switch("PSX_PGXP_CPU_MODE");
  const int e_cull = env_switch("PSX_PGXP_CULLING");
  // An environment variable wins when set. Otherwise a request or the user setting turns the
  // feature on, and mods_only makes the setting count for nothing. With mods_only set and no
  // variable, a request alone gives 1.
  const int geom = e_geom >= 0 ? e_geom : (req || (st->geometry_correction && !st->mods_only));
  const int persp = e_persp >= 0 ? e_persp : (st->mods_only ? req : (st->perspective_texturing || req));
  const int cpu = e_cpu >= 0 ? e_cpu : ((req && req_cpu) || (st->cpu_mode && !st->mods_only));
  // Culling stays off in netplay or without geometry correction, whatever the environment says.
  // Otherwise the variable decides, then a request; there is no user setting for it.
  const int cull = (st->netplay_session || !geom) ? 0 : (e_cull >= 0 ? e_cull : (req && req_cull));
  pgxp_set_tolerance(st->tolerance_set ? st->tolerance : 0.5f);
  pgxp_set_position_fallback(st->position_fallback_set ? st->position_fallback : 1);
  pgxp_set_preserve_projection(st->preserve_projection);
  pgxp_set_culling(cull);
  gte_geometry_correction_set(geom);
  gte_link_texture_correction_set(persp);
  pgxp_set_cpu_mode(cpu);
  if (result) *result = {geom ? 1 : 0, persp ? 1 : 0, cpu ? 1 : 0, cull ? 1 : 0};
  // Records the inputs of the decision, with -1 for unset variables, so the result above can be
  // explained.
  if (diag) {
    *diag = {st->geometry_correction, st->perspective_texturing, st->cpu_mode, e_geom, e_persp, e_cpu, e_cull,
             req, req_cpu, req_cull, st->mods_only, st->netplay_session};
  }
}

// The pointers are kept and read at every recorded store, so their targets must outlive tracking.
// Null is allowed and records 0.
void pgxp_set_trace_sources(const uint32_t* pc, const uint64_t* frame) {
  s_trace_pc = pc;
  s_trace_frame = frame;
}

// Returns the number of stores recorded so far. Once it exceeds the size, the ring has wrapped and
// the newest record is at (count - 1) % size.
uint64_t pgxp_store_ring(void** ring, uint32_t* size) {
  if (ring) *ring = s_store_ring;
  if (size) *size = s_store_ring ? kStoreRing : 0;
  return s_store_seq;
}

int pgxp_test_suppress_depth(void) { return g_sw.suppress_depth; }
int pgxp_test_active(void) { return g_pgxp_active; }

int pgxp_debug_shadow(int kind, uint32_t index, PGXPValue* out, int* cur) {
  const PGXPValue* v = nullptr;
  // For kind 0 the index is a guest address. The lookup is read-only, so inspecting a shadow adds
  // nothing to an open checkpoint.
  if (kind == 0) v = lookup(index, false);
  else if (kind == 1 && index < 34) v = &s_cpu[index];
  else if (kind == 2 && index < 32) v = &s_gte_data[index];
  if (!v) return 0;
  if (out) *out = *v;
  // Stale shadows are still returned, and cur tells them apart; a return of 0 means there is no
  // such entry.
  if (cur) *cur = current(*v) ? 1 : 0;
  return 1;
}

}  // extern "C"
