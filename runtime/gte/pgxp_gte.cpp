// GTE end of precise geometry: screen FIFO shadows pushed by the
// perspective transform, register-write notices, the acceptance rule and
// the precise-vertex lookups the GPU makes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gte/gte_internal.h"
#include "gte/pgxp_internal.h"
#include "psx_gte_controls.h"
#include "psx_gte_links.h"

namespace Kestrune::GTE {
// Keeps sub-pixel shadows beside the GTE registers and decides when they may replace the integer
// coordinates. The transform pushes a shadow for each vertex into entries 12 to 14, with 15 as a
// mirror of 14; a store copies it to the shadow of a memory address, and the vertex lookups find
// it there later. A shadow counts only while its generation is current and its stored word equals
// the word actually in use, so stale data falls back to integers. Coordinates have 16 fraction
// bits throughout. Rejections are counted in s_stats, and failed word lookups are also logged in a
// ring.
const PSXModRenderView& gte_render_pose();
}

using namespace Kestrune::PGXP;

namespace {

inline int16_t lo16(uint32_t w) { return (int16_t)(uint16_t)w; }
inline int16_t hi16(uint32_t w) { return (int16_t)(uint16_t)(w >> 16); }
// Reads the low 11 bits as a signed number: 0x3FF gives 1023 and 0x400 gives -1024.
inline int32_t sext11(int32_t v) { return ((v & 0x7FF) ^ 0x400) - 0x400; }
// Bits 11 and 12 of a half agree with its sign.
inline bool bits_agree(uint16_t half, int32_t s) { return (((half >> 11) & 3) == (s < 0 ? 3u : 0u)); }

// Must run after each change to entry 14, or reads through register 15 would see the previous
// vertex.
inline void sync_sxyp() { s_gte_data[15] = s_gte_data[14]; }

bool both_valid(const PGXPValue& v) { return (v.flags & (PGXP_X_VALID | PGXP_Y_VALID)) == (PGXP_X_VALID | PGXP_Y_VALID); }

// Limits a coordinate to -4096 up to just below 4096 pixels, the same range that
// pgxp_project_precise returns.
int32_t clamp_screen(int64_t v) { return (int32_t)std::clamp<int64_t>(v, -0x10000000LL, 0xFFFFFFFLL); }

// The reason is 1 for no current shadow, 2 for a different word, 3 for a missing coordinate and 4
// for a missing depth.
struct WordMiss {
  uint64_t sequence;
  uint32_t address, word, shadow_value;
  uint8_t shadow_flags, was_current, reason, pad;
};
// pgxp_word_miss_ring hands the records out as raw memory, so their layout must not shift.
static_assert(sizeof(WordMiss) == 24, "word-miss record is 24 bytes");
constexpr uint32_t kMissRing = 8192;
WordMiss s_miss_ring[kMissRing];
uint64_t s_miss_seq = 0;

constexpr uint32_t kTriRing = 65536;
constexpr size_t kTriRecord = 80;
// Stays null until the first triangle detail arrives; the full ring takes 65536 * 80 bytes, which
// is 5 MiB.
uint8_t* s_tri_ring = nullptr;
uint64_t s_tri_seq = 0;

// Logs a failed lookup, overwriting the oldest record when the ring is full. Sequence numbers
// start at 1, so 0 marks a slot never used. The result is always 0, which lets callers return it
// as their own failure.
int word_miss(uint32_t address, uint32_t word, const PGXPValue* m, uint8_t reason) {
  WordMiss& e = s_miss_ring[s_miss_seq % kMissRing];
  e.sequence = ++s_miss_seq;
  e.address = address;
  e.word = word;
  e.shadow_value = m ? m->value : 0;
  e.shadow_flags = m ? (uint8_t)m->flags : 0;
  e.was_current = m && current(*m) ? 1 : 0;
  e.reason = reason;
  e.pad = 0;
  return 0;
}

}  // namespace

namespace Kestrune::GTE {

// Projection path of one transformed vertex (replay sandbox closed).
void pgxp_rtp_vertex(const GTEState& s, const RtpVertex& v) {
  const int32_t X = clamp_screen(v.X), Y = clamp_screen(v.Y);
  const uint16_t z = v.sz3;
  const PSXModRenderView& pose = gte_render_pose();
  const bool sf = v.shift == 12;
  // A position made by the pose is pushed as it is, because recomputing it from the plain
  // projection would lose the pose.
  if (v.pose_projected) {
    pgxp_gte_push_sxy(X, Y, z, v.sxy);
  } else {
    if (g_sw.preserve_projection && g_pgxp_active) {
      int px = 0, py = 0;
      const int r = pgxp_project_precise(v.sum[0], v.sum[1], v.sum[2], v.shift, v.ir1, v.ir2, v.sz3, v.h_scaled,
                                         v.ofx, v.ofy, v.ws_num, v.ws_den, &px, &py);
      // Result 2 means that a register was saturated, so the integer word is no fair yardstick and
      // the precise position is taken untested. Result 1 must still agree with the word in
      // pgxp_ppp_accept. In all other cases the integer path's X and Y are pushed.
      if (r == 2) {
        pgxp_gte_push_sxy(px, py, z, v.sxy);
        // Has to come after the push, since it edits the newest entry.
        pgxp_gte_mark_unclamped((uint32_t)(v.sum[2] >> 12));
      } else if (r == 1 && pgxp_ppp_accept(px, py, v.sxy)) {
        pgxp_gte_push_sxy(px, py, z, v.sxy);
      } else {
        pgxp_gte_push_sxy(X, Y, z, v.sxy);
      }
    } else {
      pgxp_gte_push_sxy(X, Y, z, v.sxy);
    }
    if (!v.lm && sf && g_sw.projection_tracking) {
      // The first two values are the screen position multiplied by depth, so dividing by the third
      // gives pixels. With h 320, x 100, depth 400, OFX at 160 pixels and no squeeze, that is
      // (32000 + 64000) / 400 = 240.
      const double f = (double)v.ws_num / (double)v.ws_den;
      const double zz = (double)(v.sum[2] >> 12);
      const float rec[4] = {(float)(v.h_scaled * (double)(v.sum[0] >> 12) * f + zz * s.OFX / 65536.0),
                            (float)(v.h_scaled * (double)(v.sum[1] >> 12) + zz * s.OFY / 65536.0), (float)zz,
                            (float)(v.h_scaled / 2.0)};
      pgxp_gte_set_projection(rec);
    }
  }
  // Written last so that it replaces any record made above. It keeps the fractions of the sums and
  // uses the pose's focal lengths and offsets.
  if (pose.projection_override && v.proj && g_sw.projection_tracking && !v.lm && sf) {
    const double m = pose.h_reference ? (double)v.h_scaled / pose.h_reference : 1.0;
    const double zz = v.sum[2] / 4096.0;
    const float rec[4] = {
        (float)(zz * (s.OFX + pose.offset_x) / 65536.0 + (v.sum[0] / 4096.0) * m * pose.focal_x / 65536.0),
        (float)(zz * (s.OFY + pose.offset_y) / 65536.0 + (v.sum[1] / 4096.0) * m * pose.focal_y / 65536.0),
        (float)zz, 1.0f};
    pgxp_gte_set_projection(rec);
  }
}

// Precise value of a 16-bit operand from a shadow half that still stands
// for it: within (-1, 2) of it when rounded, else with it as integer part.
static bool precise_half(const PGXPValue& v, bool high, int32_t element, double* out) {
  if (!current(v) || !(v.flags & (high ? PGXP_Y_VALID : PGXP_X_VALID))) return false;
  const int16_t stored = high ? (int16_t)(v.value >> 16) : (int16_t)v.value;
  if (stored != element) return false;
  const double f = (high ? v.y : v.x) / 65536.0;
  const bool rounded = v.flags & (high ? PGXP_Y_ROUNDED : PGXP_X_ROUNDED);
  // For element 5 a rounded half may lie strictly between 4 and 7, while an unrounded one must be
  // at least 5 and below 6.
  if (rounded ? !(f > element - 1 && f < element + 2) : std::floor(f) != element) return false;
  *out = f;
  return true;
}

static bool scalar_of(const Scalar& s, uint32_t value, double* out) {
  // The scalar stands for the register only while the generation and the integer value it was
  // stored with both still match.
  if (s.generation != s_gen || s.value != value) return false;
  *out = s.scalar;
  return true;
}

// CPU-mode MVMVA: recompute MAC1..3 (and IR1..3) from precise operands.
void pgxp_gte_mvmva(const MvmvaRecord& rec) {
  // Loads each operand as an integer and swaps in its precise value where a shadow still matches.
  // If at least one was swapped, the product is redone in double and stored as scalars for MAC1 to
  // MAC3 and IR1 to IR3, provided the integer result confirms it.
  if (!g_pgxp_active) return;
  const bool cpu = g_sw.cpu_mode && rec.mx != 3 && rec.cv != 2;
  double m[3][3], v[3], t[3];
  bool any = false;
  if (cpu) {
    // First control register of the chosen matrix. Element k lies in word k / 2, in the high half
    // when k is odd: k = 5 is the high half of the third word, element [1][2].
    const uint32_t base = rec.mx == 0 ? 0 : (rec.mx == 1 ? 8 : 16);
    for (int k = 0; k < 9; ++k) {
      const int i = k / 3, j = k % 3;
      m[i][j] = rec.m[i][j];
      if (precise_half(s_gte_ctrl[base + k / 2], k & 1, rec.m[i][j], &m[i][j])) any = true;
    }
    for (int i = 0; i < 3; ++i) {
      v[i] = rec.vec[i];
      // The vector comes from IR1 to IR3, which are whole registers. A scalar is preferred;
      // otherwise the low half's shadow serves, as long as the high half carries no fraction of
      // its own.
      if (rec.v == 3) {
        const uint32_t word = (uint32_t)rec.vec[i];
        const PGXPValue& sh = s_gte_data[9 + i];
        if (scalar_of(s_gte_data_s[9 + i], word, &v[i])) {
          any = true;
        } else if (current(sh) && sh.value == word &&
                   (sh.flags & (PGXP_X_VALID | PGXP_Y_VALID)) == (PGXP_X_VALID | PGXP_Y_VALID) &&
                   (uint32_t)sh.y == (word & 0xFFFF0000u)) {
          v[i] = sh.x / 65536.0;
          any = true;
        }
      } else {
        const uint32_t reg = rec.v * 2 + (i == 2 ? 1 : 0);
        if (precise_half(s_gte_data[reg], i == 1, rec.vec[i], &v[i])) any = true;
      }
    }
    const uint32_t tbase = rec.cv == 0 ? 5 : 13;
    for (int i = 0; i < 3; ++i) {
      t[i] = (double)rec.t[i];
      if (rec.cv > 1) continue;
      // rec.t carries 12 extra fraction bits while the shadows describe the register word, hence
      // the shift here and the factor 4096 on the way back.
      const uint32_t word = (uint32_t)(rec.t[i] >> 12);
      double sv;
      if (scalar_of(s_gte_ctrl_s[tbase + i], word, &sv)) {
        t[i] = sv * 4096.0;
        any = true;
      } else {
        const PGXPValue& sh = s_gte_ctrl[tbase + i];
        const bool sext = (int32_t)word >= -0x8000 && (int32_t)word <= 0x7FFF, zext = word <= 0xFFFF;
        if (current(sh) && sh.value == word &&
            (sh.flags & (PGXP_X_VALID | PGXP_Y_VALID)) == (PGXP_X_VALID | PGXP_Y_VALID) &&
            (uint32_t)sh.y == (word & 0xFFFF0000u) && (sext || zext)) {
          double s = sh.x / 65536.0;
          // A word such as 0x9000 fits only as unsigned, but its low half reads as -28672; adding
          // 65536 gives the intended 36864.
          if (!sext && word >= 0x8000) s += 65536.0;
          t[i] = s * 4096.0;
          any = true;
        }
      }
    }
  }
  // Old shadows of the results are dropped even when nothing precise follows, since they describe
  // earlier values. This must stay below the operand loads, which may read the same IR entries.
  for (int i = 0; i < 3; ++i) {
    make_invalid(s_gte_data[25 + i], (uint32_t)rec.mac[i]);
    make_invalid(s_gte_data[9 + i], (uint32_t)rec.ir[i]);
    s_gte_data_s[25 + i].generation = 0;
    s_gte_data_s[9 + i].generation = 0;
  }
  if (!cpu || !any) return;
  // FLAG bits for positive and negative overflow of MAC1 to MAC3, and for saturation of IR1 to
  // IR3. A result with its bit set gets no precise value.
  constexpr uint32_t kMacBits[3] = {(1u << 30) | (1u << 27), (1u << 29) | (1u << 26), (1u << 28) | (1u << 25)};
  constexpr uint32_t kIrBit[3] = {1u << 24, 1u << 23, 1u << 22};
  for (int i = 0; i < 3; ++i) {
    if (rec.flag & kMacBits[i]) continue;
    // Redoes the integer sum and compares it with the recorded MAC. If they differ, the record's
    // operands do not explain the result, and a precise value built on them would be wrong.
    const int64_t exact = (rec.t[i] + (int64_t)rec.m[i][0] * rec.vec[0] + (int64_t)rec.m[i][1] * rec.vec[1] +
                           (int64_t)rec.m[i][2] * rec.vec[2]) >> rec.shift;
    if (exact != rec.mac[i]) continue;
    const double value = (t[i] + m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2]) / (rec.shift ? 4096.0 : 1.0);
    s_gte_data_s[25 + i] = {value, (uint32_t)rec.mac[i], s_gen};
    if (!(rec.flag & kIrBit[i]) && rec.ir[i] == rec.mac[i]) s_gte_data_s[9 + i] = {value, (uint32_t)rec.ir[i], s_gen};
  }
}

}  // namespace Kestrune::GTE

extern "C" {

// Moves the FIFO shadows down and builds a fresh newest entry; clearing it first drops the flags
// and projection of the previous vertex. A zero z leaves the entry without depth. sxy is kept as
// the word that later lookups must present.
void pgxp_gte_push_sxy(int x, int y, uint16_t z, uint32_t sxy) {
  if (!g_pgxp_active) return;
  s_stats.produced += 1;
  s_gte_data[12] = s_gte_data[13];
  s_gte_data[13] = s_gte_data[14];
  PGXPValue& v = s_gte_data[14];
  std::memset(&v, 0, sizeof(v));
  v.x = x;
  v.y = y;
  v.z = z;
  v.flags = z ? (PGXP_X_VALID | PGXP_Y_VALID | PGXP_DEPTH) : (PGXP_X_VALID | PGXP_Y_VALID);
  v.value = sxy;
  v.generation = s_gen;
  sync_sxyp();
}

void pgxp_gte_mark_unclamped(uint32_t depth) {
  if (!g_pgxp_active) return;
  s_gte_data[14].flags |= PGXP_UNCLAMPED;
  // Borrows the third projection slot for the depth before saturation, which
  // pgxp_get_unclamped_depth reads back. pgxp_rtp_vertex puts the same depth there when it sets a
  // projection afterwards.
  s_gte_data[14].projection[2] = (float)depth;
  sync_sxyp();
}

void pgxp_gte_set_projection(const float rec[4]) {
  if (!g_pgxp_active || !g_sw.projection_tracking) return;
  std::memcpy(s_gte_data[14].projection, rec, sizeof(float) * 4);
  s_gte_data[14].flags |= PGXP_PROJECTION;
  sync_sxyp();
}

// A register written directly by the guest has no known fraction, so its shadow is invalidated.
// Writing 15 also shifts the FIFO, as the register itself does.
void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
  if (g_sw.suppress_depth > 0 || reg > 31 || !g_sw.enabled) return;
  if (reg == 15) {
    s_gte_data[12] = s_gte_data[13];
    s_gte_data[13] = s_gte_data[14];
    make_invalid(s_gte_data[14], value);
  } else {
    make_invalid(s_gte_data[reg], value);
  }
  if (reg == 14 || reg == 15) sync_sxyp();
}

void pgxp_gte_op_end(uint32_t opcode) {
  s_gte_data_s[24].generation = 0;
  // NCLIP, AVSZ3 and AVSZ4 leave IR0 to IR3 and MAC1 to MAC3 alone, and MVMVA has just stored its
  // own scalars. After other commands these scalars are stale; the one for MAC0 is dropped in
  // every case.
  if (opcode == 0x06 || opcode == 0x12 || opcode == 0x2D || opcode == 0x2E) return;
  for (int r : {8, 9, 10, 11, 25, 26, 27}) s_gte_data_s[r].generation = 0;
}

// Only the screen FIFO registers carry a shadow to memory, so that a vertex word can be traced by
// its address.
void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
  if (!g_pgxp_active || reg < 12 || reg > 15) return;
  if (!current(s_gte_data[reg])) return;
  if (PGXPValue* m = lookup(address, true)) *m = s_gte_data[reg];
  s_stats.swc2_stores += 1;
}

// Index 3 reads the SXYP mirror. With check at 0 the caller gets the newest shadow without proof
// that it matches the word.
int pgxp_get_gte_sxy_checked(uint32_t i, uint32_t word, int check, int* x, int* y) {
  if (i > 3) return 0;
  const PGXPValue& v = s_gte_data[12 + i];
  if (!current(v) || !both_valid(v)) return 0;
  if (check && v.value != word) return 0;
  if (x) *x = v.x;
  if (y) *y = v.y;
  return 1;
}

static int projection_of(const PGXPValue* v, uint32_t word, float out[4]) {
  if (!v || !g_sw.enabled || !g_sw.projection_tracking || !current(*v) || v->value != word) return 0;
  if ((v->flags & (PGXP_X_VALID | PGXP_Y_VALID | PGXP_PROJECTION)) != (PGXP_X_VALID | PGXP_Y_VALID | PGXP_PROJECTION))
    return 0;
  if (out) std::memcpy(out, v->projection, sizeof(float) * 4);
  return 1;
}

int pgxp_get_gte_projection(uint32_t i, uint32_t word, float out[4]) {
  return i > 3 ? 0 : projection_of(&s_gte_data[12 + i], word, out);
}

int pgxp_load_projection(uint32_t address, uint32_t word, float out[4]) {
  return projection_of(lookup(address, false), word, out);
}

float pgxp_get_unclamped_depth(uint32_t address, uint32_t word) {
  if (!g_pgxp_active || !g_sw.preserve_projection) return 0.0f;
  const PGXPValue* m = lookup(address, false);
  if (!m || !current(*m) || m->value != word) return 0.0f;
  // Without the unclamped mark the projection slot may be empty or hold something else, so 0 is
  // returned as "no depth".
  if ((m->flags & (PGXP_DEPTH | PGXP_UNCLAMPED)) != (PGXP_DEPTH | PGXP_UNCLAMPED)) return 0.0f;
  return m->projection[2];
}

// Returns 0 to accept, 1 if the whole pixels disagree and 2 if only the tolerance is exceeded. An
// unclamped vertex skips the first test while projection is preserved, because its integer word
// was saturated.
int pgxp_accept(int px, int py, int sx, int sy, uint32_t word, uint32_t flags) {
  const int64_t d[2] = {(int64_t)px - ((int64_t)sx << 16), (int64_t)py - ((int64_t)sy << 16)};
  const bool rounded[2] = {(flags & PGXP_X_ROUNDED) != 0, (flags & PGXP_Y_ROUNDED) != 0};
  if (!((flags & PGXP_UNCLAMPED) && g_sw.preserve_projection)) {
    const int p[2] = {px, py};
    const int s[2] = {sx, sy};
    const uint16_t half[2] = {(uint16_t)word, (uint16_t)(word >> 16)};
    for (int a = 0; a < 2; ++a) {
      bool ok;
      if (rounded[a]) {
        // A rounded coordinate may be off by more than -1 and less than 2 pixels.
        ok = d[a] >= -0xFFFF && d[a] <= 0x1FFFF;
      } else {
        ok = (p[a] >> 16) == s[a];
        // With projection preserved the window widens to more than -4 and less than 5 pixels, but
        // only for coordinates inside the 11-bit range, where no wrap can be mistaken for a small
        // error.
        if (!ok && g_sw.preserve_projection && s[a] >= -1023 && s[a] <= 1022 && bits_agree(half[a], s[a]))
          ok = d[a] >= -0x3FFFF && d[a] <= 0x4FFFF;
      }
      if (!ok) return 1;
    }
  }
  const float t = g_sw.tolerance;
  // A negative or NaN tolerance switches the second test off.
  if (std::isnan(t) || t < 0) return 0;
  for (int a = 0; a < 2; ++a) {
    double e = (double)d[a] / 65536.0;
    if (!rounded[a]) e = std::fabs(e);
    else e = e < 0 ? -e : (e > 1 ? e - 1 : 0);
    if (e > t) return 2;
  }
  return 0;
}

// Tests a projected position against its own integer word, with the same wide window as
// pgxp_accept but without a tolerance.
int pgxp_ppp_accept(int x, int y, uint32_t sxy) {
  const int v[2] = {x, y};
  const uint16_t half[2] = {(uint16_t)sxy, (uint16_t)(sxy >> 16)};
  for (int a = 0; a < 2; ++a) {
    const int32_t s = (int16_t)half[a];
    bool ok;
    if (!g_sw.preserve_projection || s < -1023 || s > 1022 || !bits_agree(half[a], s)) {
      ok = (v[a] >> 16) == s;
    } else {
      const int64_t d = (int64_t)v[a] - ((int64_t)s << 16);
      ok = d >= -0x3FFFF && d <= 0x4FFFF;
    }
    if (!ok) {
      s_stats.ppp_window_fallback += 1;
      return 0;
    }
  }
  s_stats.ppp_produced += 1;
  return 1;
}

int pgxp_project_precise(int64_t sum1, int64_t sum2, int64_t sum3, int shift, int32_t ir1, int32_t ir2, uint32_t sz3,
                         uint32_t h_scaled, int32_t ofx, int32_t ofy, int32_t num, int32_t den, int* x, int* y) {
  // Needs 12 fraction bits and a depth of at least 1, which also keeps the division below away
  // from zero.
  if (shift != 12 || den <= 0 || sum3 <= 4095) return 0;
  // Plain means that no register was saturated, so IR1, IR2 and SZ3 are exactly the shifted sums.
  bool plain = ir1 == (sum1 >> 12) && ir2 == (sum2 >> 12) && sum3 < 0x10000000;
  if (plain) plain = sz3 == (uint32_t)(sum3 >> 12);
  if (!plain) {
    constexpr int64_t kMax = 0x7FFFFFFFFFFLL, kMin = -0x80000000000LL;
    if (!g_sw.preserve_projection) return 0;
    for (int64_t s : {sum1, sum2, sum3})
      if (s > kMax || s < kMin) return 0;
    // Saturated registers must be just what limiting the sums gives. A mismatch, such as a
    // negative IR forced to 0, means the sums do not describe this vertex.
    if (ir1 != std::clamp<int64_t>(sum1 >> 12, -0x8000, 0x7FFF)) return 0;
    if (ir2 != std::clamp<int64_t>(sum2 >> 12, -0x8000, 0x7FFF)) return 0;
    if (sz3 != (uint32_t)std::min<int64_t>(sum3 >> 12, 0xFFFF)) return 0;
  }
  // The console's division overflows here and is limited, so a true quotient would not match its
  // picture.
  if ((int64_t)h_scaled >= 2 * (sum3 >> 12)) return 0;
  // The 12 fraction bits of the sums cancel out: with h 320, x 100 and depth 400 the product is 80
  // pixels, or 5242880.
  const double v = (double)h_scaled * 65536.0 / (double)sum3;
  auto finish = [](double f) -> int {
    // Limits before the conversion, since turning an out-of-range double into int is undefined.
    f = std::floor(std::max(-268435456.0, f));
    if (f > 268435455.0) return 0xFFFFFFF;
    return (int)f;
  };
  *x = finish((double)sum1 * v * num / den + ofx);
  *y = finish((double)sum2 * v + ofy);
  return plain ? 1 : 2;
}

// Computes the signed double area of the triangle from the three FIFO shadows, or returns 0 if one
// of them fails its checks, because mixing precise and integer corners could flip the sign. The
// result has 32 fraction bits: corners (0,0), (1,0), (0,1) give 2^32.
int pgxp_gte_nclip_precise(const uint32_t sxy[3], int64_t* out) {
  if (!g_pgxp_active) return 0;
  int64_t px[3], py[3];
  for (int i = 0; i < 3; ++i) {
    const PGXPValue& v = s_gte_data[12 + i];
    if (!current(v) || !both_valid(v) || v.value != sxy[i]) return 0;
    if (pgxp_accept(v.x, v.y, lo16(sxy[i]), hi16(sxy[i]), sxy[i], v.flags) != 0) return 0;
    px[i] = v.x;
    py[i] = v.y;
  }
  if (out) *out = (py[2] - py[0]) * (px[1] - px[0]) + (px[0] - px[2]) * (py[1] - py[0]);
  s_stats.nclip_precise += 1;
  return 1;
}

// Looks for a precise position first in the shadow of the address, then by word in the position
// fallback. Returns 2 or 1 for those sources, and 0 when the integer position is used. A probe
// takes the same path but leaves the counters here alone.
static int precise_vertex(uint32_t address, uint32_t word, int sx, int sy, int* x, int* y, uint16_t* z, bool probe) {
  if (!probe) s_stats.lookups += 1;
  enum { kNone, kShadow, kGrid } source = kNone;
  int px = 0, py = 0;
  uint32_t flags = 0;
  uint16_t depth = 0;
  bool has_depth = false;
  bool refused = false;
  // The address 0xFFFFFFFF stands for a vertex without a known source in memory.
  if (address != 0xFFFFFFFFu && g_sw.enabled) {
    const PGXPValue* m = lookup(address, false);
    if (m && current(*m)) {
      if (both_valid(*m) && m->value == word) {
        px = m->x;
        py = m->y;
        flags = m->flags;
        if (m->flags & PGXP_DEPTH) { depth = m->z; has_depth = true; }
        source = kShadow;
      } else if (m->flags & (PGXP_X_VALID | PGXP_Y_VALID)) {
        if (!probe) s_stats.value_mismatch += 1;
        if (!g_sw.position_fallback) refused = true;
      }
    }
  }
  if (source == kNone && !refused && g_sw.position_fallback) {
    const int ok = probe ? gte_geometry_correction_lookup_probe(word, &px, &py)
                         : gte_geometry_correction_lookup(word, &px, &py);
    // With no flags, pgxp_accept grants this position neither the rounding window nor the
    // unclamped exemption.
    if (ok) { source = kGrid; flags = 0; }
  }
  auto integer = [&](bool keep_depth) {
    if (x) *x = (int)((uint32_t)sx << 16);
    if (y) *y = (int)((uint32_t)sy << 16);
    if (z) *z = keep_depth ? depth : 0;
    return 0;
  };
  if (source == kNone) {
    if (!probe) s_stats.native += 1;
    return integer(false);
  }
  // The GPU saw a wrapped 11-bit coordinate: move the precise one with it.
  const int16_t lo = lo16(word), hi = hi16(word);
  // A half wraps when its top five bits are neither all clear nor all set. For 2053 the GPU sees
  // 5, so the precise x is moved by -2048 pixels too; otherwise the acceptance test would reject
  // it.
  auto wraps = [](int16_t h) { const int top = (uint16_t)h >> 11; return top != 0 && top != 0x1F; };
  if (sx == sext11(lo) && sx != lo && wraps(lo)) px = (int)((uint32_t)px + ((uint32_t)(sx - lo) << 16));
  if (sy == sext11(hi) && sy != hi && wraps(hi)) py = (int)((uint32_t)py + ((uint32_t)(sy - hi) << 16));
  const int r = pgxp_accept(px, py, sx, sy, word, flags);
  if (r == 0) {
    if (!probe) {
      if (source == kShadow) s_stats.dataflow_hit += 1; else s_stats.fallback_hit += 1;
      if (has_depth) s_stats.w_valid += 1;
    }
    if (x) *x = px;
    if (y) *y = py;
    if (z) *z = has_depth ? depth : 0;
    return source == kShadow ? 2 : 1;
  }
  if (!probe) {
    if (r == 1) s_stats.trunc_reject += 1; else s_stats.tolerance_reject += 1;
    s_stats.native += 1;
    if (r == 2 && has_depth) s_stats.depth_only += 1;
  }
  // After a tolerance failure the position is refused but the depth is kept, since it does not
  // depend on that test.
  return integer(r == 2 && has_depth);
}

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int sx, int sy, int* x, int* y, uint16_t* z) {
  return precise_vertex(address, word, sx, sy, x, y, z, false);
}

int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int sx, int sy) {
  return precise_vertex(address, word, sx, sy, nullptr, nullptr, nullptr, true);
}

// Returns 1 only for a full hit with depth. For a word without depth, x and y are still filled in
// although the result is 0 and a miss is logged.
int pgxp_load_precise_word(uint32_t address, uint32_t word, int* x, int* y, uint16_t* z) {
  if (!g_sw.enabled) return 0;
  s_stats.word_lookups += 1;
  const PGXPValue* m = lookup(address, false);
  if (!m || !current(*m)) { s_stats.word_untracked += 1; return word_miss(address, word, m, 1); }
  if (m->value != word) { s_stats.word_mismatch += 1; return word_miss(address, word, m, 2); }
  if (!both_valid(*m)) { s_stats.word_partial += 1; return word_miss(address, word, m, 3); }
  const uint16_t depth = (m->flags & PGXP_DEPTH) ? m->z : 0;
  if (x) *x = m->x;
  if (y) *y = m->y;
  if (z) *z = depth;
  if (depth) { s_stats.word_hit += 1; return 1; }
  s_stats.word_no_z += 1;
  return word_miss(address, word, m, 4);
}

void pgxp_get_stats(void* out) {
  if (out) std::memcpy(out, &s_stats, sizeof(s_stats));
}

void pgxp_note_rect_bypass(int full) {
  if (full) s_stats.rect_bypass += 1; else s_stats.rect_partial += 1;
}

void pgxp_note_nclip(int disagree, int corrected) {
  if (disagree) s_stats.nclip_disagree += 1;
  if (corrected) s_stats.nclip_corrected += 1;
}

void pgxp_note_triangle(int precise_vertices) {
  if (precise_vertices >= 3) s_stats.tri_precise += 1;
  else if (precise_vertices <= 0) s_stats.tri_native += 1;
  else s_stats.tri_mixed += 1;
}

// rec must hold at least 80 bytes. The ring is allocated on first use, and the detail is dropped
// if that fails.
void pgxp_note_triangle_detail(const void* rec) {
  if (!rec) return;
  if (!s_tri_ring) {
    s_tri_ring = static_cast<uint8_t*>(std::calloc(kTriRing, kTriRecord));
    if (!s_tri_ring) return;
  }
  uint8_t* slot = s_tri_ring + (s_tri_seq % kTriRing) * kTriRecord;
  std::memcpy(slot, rec, kTriRecord);
  const uint64_t seq = ++s_tri_seq;
  // Overwrites the first eight bytes of the copied record with its sequence number, so it must
  // follow the copy; so must the checkpoint mark in byte 17.
  std::memcpy(slot, &seq, sizeof(seq));
  slot[17] = (uint8_t)pgxp_checkpoint_open();
}

// Returns the number of records ever written, not those still held; the newest lies at (count - 1)
// modulo the size. The ring pointer is null before the first record.
uint64_t pgxp_tri_ring(void** ring, uint32_t* size) {
  if (ring) *ring = s_tri_ring;
  if (size) *size = kTriRing;
  return s_tri_seq;
}

uint64_t pgxp_word_miss_ring(void** ring, uint32_t* size) {
  if (ring) *ring = s_miss_ring;
  if (size) *size = kMissRing;
  return s_miss_seq;
}

}  // extern "C"
