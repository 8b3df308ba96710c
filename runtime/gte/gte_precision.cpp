// Precision side tables of the GTE: the geometry-correction grid, the
// frame-generation source grid, the precise normal-clip sign and its
// statistics, and the timeline that keeps them coherent across replays.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gte/gte_gpu_link.h"
#include "gte/gte_internal.h"
#include "gte/pgxp_internal.h"
#include "psx_bus.h"
#include "psx_gte.h"
#include "psx_gte_controls.h"
#include "psx_gte_links.h"

namespace Kestrune::GTE {
// Keeps exact positions beside the GTE's rounded results and uses them to settle which way a
// triangle faces. Finished vertices fill two grids indexed by rounded screen position, one for
// geometry correction and one for frame-generation sources, and the normal-clip step compares its
// native result with the precise one. Raising a generation number discards the geometry grid and
// the clip results at once. Sandboxed or speculative work does not write the geometry grid, and
// checkpoints log changed cells so that a rollback can put them back.
void gte_projection_vertex_notes(const GTEState& s);
void pgxp_rtp_vertex(const GTEState& s, const RtpVertex& v);
void pgxp_gte_mvmva(const MvmvaRecord& rec);
const PSXModRenderView& gte_render_pose();
}  // namespace Kestrune::GTE

using namespace Kestrune::GTE;

namespace {

constexpr int kGrid = 2048;

// Holds data only while its generation equals s_geom_generation; any other value means the cell is
// empty.
struct GeomCell {
  int32_t x, y;
  uint32_t generation;
  uint32_t ambiguous;
};

// primary and secondary are ring sequence numbers, 0 for none. stamp is the frame count plus one,
// shifted left, with bit 0 set once the pixel has too many candidates.
struct FgCell {
  uint32_t primary, secondary, stamp;
};

struct FgRingEntry {
  uint32_t sequence;
  FgSourceEntry e;
};

// native is the MAC0 value the precise sign belongs to; later queries must present the same number
// to get that sign.
struct NclipState {
  bool valid = false;
  int32_t native = 0;
  int sign = 0;
  bool wide = false;
  uint32_t generation = 0;
  bool zero_safe = false;
};

// Open-addressed table in which key 0 marks a free slot.
struct StatTable {
  GteNclipStatEntry e[256];
  uint32_t dropped;
};

// Starts at 1 so that zero-filled cells never look current.
uint32_t s_geom_generation = 1;
int32_t s_speculative_depth = 0;
bool s_speculative_timeline_invalidated = false;
GeomCell* s_geom_cache = nullptr;
bool s_geom_enabled = false;
uint32_t s_geom_lookups = 0, s_geom_hits = 0, s_geom_unrecorded = 0, s_geom_ambiguous = 0;
struct GeomLogEntry {
  GeomCell* cell;
  GeomCell old;
};
int s_gck_depth = 0;
uint8_t* s_gck_bitmap = nullptr;
GeomLogEntry* s_gck_log = nullptr;
size_t s_gck_log_count = 0, s_gck_log_cap = 0;
uint32_t s_gck_generation = 0;
GeomCell* s_gck_grid = nullptr;
int32_t s_gck_spec_depth = 0;
bool s_gck_spec_invalidated = false;
// Set when a cell change could not be logged, so the rollback cannot be exact.
bool s_gck_lossy = false;

FgCell* s_fgsrc = nullptr;
FgRingEntry* s_fgsrc_ring = nullptr;
uint32_t s_fgsrc_seq = 0;
// Must stay a power of two, because sequence numbers are masked to find their slot.
constexpr uint32_t kFgRing = 0x20000;

NclipState s_nclip_last, s_nclip_prev;
bool s_nclip_exact_enabled = true;
uint64_t s_nclip_hits = 0, s_nclip_fallbacks = 0, s_nclip_disagreements = 0;
StatTable s_nclip_func, s_nclip_site;

inline int16_t lo16(uint32_t w) { return (int16_t)(uint16_t)w; }
inline int16_t hi16(uint32_t w) { return (int16_t)(uint16_t)(w >> 16); }
inline int sign_of(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
inline bool in_grid(int sx, int sy) { return sx >= -1024 && sx <= 1023 && sy >= -1024 && sy <= 1023; }
// Callers check in_grid first; pixel (0, 0) gives 1024 * 2048 + 1024 = 2098176.
inline size_t cell_index(int sx, int sy) { return (size_t)(sy + 1024) * kGrid + (size_t)(sx + 1024); }
inline bool quiet() { return gte_sandbox_open() || s_speculative_depth != 0; }

// Precise normal-clip handling is the widescreen unit's switch; tests may
// force it on.
inline bool precise_nclip_on() { return gte_link_precise_nclip(); }

void timeline_advance() {
  // Speculative work may still be thrown away, so the advance is only noted here and carried out
  // when the outermost speculation ends.
  if (s_speculative_depth != 0) {
    s_speculative_timeline_invalidated = true;
    return;
  }
  s_nclip_last.valid = s_nclip_prev.valid = false;
  s_nclip_last.zero_safe = false;
  s_geom_generation += 1;
  // After a wrap, cells left from the first use of generation 1 would match again, so the whole
  // grid is cleared.
  if (s_geom_generation == 0) {
    if (s_geom_cache) std::memset(s_geom_cache, 0, sizeof(GeomCell) * kGrid * kGrid);
    s_geom_generation = 1;
  }
}

// Probes linearly from the top eight bits of the product, so key 1 starts at slot 0x9E. A free
// slot is claimed by writing the key; a full table counts the miss and returns null.
GteNclipStatEntry* stat_slot(StatTable& t, uint32_t key) {
  uint32_t slot = (key * 0x9E3779B1u) >> 24;
  for (int n = 0; n < 256; ++n) {
    GteNclipStatEntry& e = t.e[(slot + n) & 255];
    if (e.key == key || e.key == 0) {
      e.key = key;
      return &e;
    }
  }
  t.dropped += 1;
  return nullptr;
}

int copy_stats(const StatTable& t, GteNclipStatEntry* out, int cap) {
  int n = 0;
  for (const auto& e : t.e) {
    if (e.key == 0) continue;
    if (n >= cap) break;
    if (out) out[n] = e;
    ++n;
  }
  return n;
}

// First change of a cell inside a checkpoint: remember its old contents.
void geom_log(GeomCell* cell) {
  // The bitmap describes the grid that existed when the checkpoint began, so it cannot track a
  // grid allocated since.
  if (s_geom_cache != s_gck_grid || !s_gck_bitmap) {
    s_gck_lossy = true;
    return;
  }
  const size_t index = (size_t)(cell - s_geom_cache);
  uint8_t& byte = s_gck_bitmap[index >> 3];
  const uint8_t bit = (uint8_t)(1u << (index & 7));
  // Only the first change is logged, which keeps the entry equal to the contents before the
  // checkpoint.
  if (byte & bit) return;
  if (s_gck_log_count == s_gck_log_cap) {
    const size_t cap = s_gck_log_cap ? s_gck_log_cap * 2 : 0x4000;
    auto* grown = static_cast<GeomLogEntry*>(std::realloc(s_gck_log, cap * sizeof(GeomLogEntry)));
    // The old log stays valid when realloc fails, so the entries already taken can still be rolled
    // back.
    if (!grown) {
      s_gck_lossy = true;
      return;
    }
    s_gck_log = grown;
    s_gck_log_cap = cap;
  }
  // The bit is set only once there is room for the entry, so a marked cell is always a logged one.
  byte |= bit;
  s_gck_log[s_gck_log_count++] = {cell, *cell};
}

void geom_record(int sx, int sy, int32_t X, int32_t Y) {
  if (s_speculative_depth != 0 || gte_sandbox_open() || !s_geom_enabled || !s_geom_cache) return;
  if (!pgxp_position_fallback()) return;
  // Leaves out the outermost pixels, where clamped coordinates pile up and one pixel stands for
  // many positions.
  if (sx < -1023 || sx > 1022 || sy < -1023 || sy > 1022) return;
  GeomCell& c = s_geom_cache[cell_index(sx, sy)];
  if (s_gck_depth > 0) geom_log(&c);
  // Two vertices with the same exact position may share a pixel. A differing one makes the cell
  // ambiguous until the generation changes, and lookups then refuse it.
  if (c.generation == s_geom_generation) {
    if (c.x != X || c.y != Y) c.ambiguous = 1;
  } else {
    c = {X, Y, s_geom_generation, 0};
  }
}

bool near_camera(const FgSourceEntry& a, const FgSourceEntry& b) {
  return std::abs((int64_t)a.camera_x - b.camera_x) <= 2 && std::abs((int64_t)a.camera_y - b.camera_y) <= 2 &&
         std::abs((int64_t)a.camera_z - b.camera_z) <= 2;
}

// Slots are reused, so sequences 5 and 131077 share slot 5; the stored sequence tells whether the
// wanted entry is still there.
const FgRingEntry* fg_entry(uint32_t seq) {
  if (seq == 0) return nullptr;
  const FgRingEntry& r = s_fgsrc_ring[seq & (kFgRing - 1)];
  return r.sequence == seq ? &r : nullptr;
}

void fg_note(const GTEState& s, uint32_t sxy, int vi, uint32_t site, uint32_t hs) {
  const int sx = lo16(sxy), sy = hi16(sxy);
  if (!in_grid(sx, sy)) return;
  uint32_t hash = 0x811C9DC5u;
  const uint32_t words[4] = {site, (uint16_t)s.V[vi][0], (uint16_t)s.V[vi][1], (uint16_t)s.V[vi][2]};
  // Hashes call site and vertex coordinates byte by byte, so the same vertex from the same call
  // gets the same hash in every frame.
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) hash = (hash ^ ((w >> (8 * b)) & 0xFF)) * 0x01000193u;
  if (hash == 0) hash = 1;
  s_fgsrc_seq += 1;
  // Skips 0 on wrap, since cells use it for "no entry".
  if (s_fgsrc_seq == 0) s_fgsrc_seq = 1;
  const uint32_t seq = s_fgsrc_seq;
  FgRingEntry& r = s_fgsrc_ring[seq & (kFgRing - 1)];
  r.sequence = seq;
  r.e.hash = hash;
  r.e.call_site = site;
  int32_t cam[3];
  for (int i = 0; i < 3; ++i) {
    // The shift brings TR to the scale of the matrix products: 100 with a 4096 coefficient on 50
    // gives (409600 + 204800) >> 12 = 150.
    const int64_t v = ((int64_t)s.TR[i] << 12) + (int64_t)s.RT[i][0] * s.V[vi][0] + (int64_t)s.RT[i][1] * s.V[vi][1] +
                      (int64_t)s.RT[i][2] * s.V[vi][2];
    cam[i] = (int32_t)(v >> 12);
  }
  r.e.camera_x = cam[0];
  r.e.camera_y = cam[1];
  r.e.camera_z = cam[2];
  r.e.h_scaled = hs;

  // The added one keeps a zero-filled cell from matching frame 0. The mask leaves room for the
  // flag bit: frame 7 gives 8, stored as 16, or 17 once flagged.
  const uint32_t f = (gte_host_frame_count() + 1) & 0x7FFFFFFFu;
  FgCell& c = s_fgsrc[cell_index(sx, sy)];
  if ((c.stamp >> 1) != f) {
    c = {seq, 0, f * 2};
    return;
  }
  const FgRingEntry* p = fg_entry(c.primary);
  if (p && near_camera(p->e, r.e)) {
    // Among vertices at nearly the same camera position the smallest hash wins, so the choice does
    // not depend on drawing order.
    if (hash < p->e.hash) c.primary = seq;
    return;
  }
  const FgRingEntry* q = fg_entry(c.secondary);
  if (c.secondary == 0) {
    c.secondary = seq;
  } else if (!q || !near_camera(q->e, r.e)) {
    c.stamp |= 1;
  } else if (hash < q->e.hash) {
    c.secondary = seq;
  }
}

}  // namespace

namespace Kestrune::GTE {

void gte_nclip_clear_zero_safe() { s_nclip_last.zero_safe = false; }

// The screen position is reported to the GPU even from a sandbox; the remaining notes are skipped
// there.
void gte_rtp_vertex_done(const GTEState& s, const RtpVertex& v) {
  const int sx = lo16(v.sxy), sy = hi16(v.sxy);
  gte_link_note_sxy(sx, sy);
  if (gte_sandbox_open()) return;
  gte_projection_vertex_notes(s);
  pgxp_rtp_vertex(s, v);
  geom_record(sx, sy, (int32_t)v.X, (int32_t)v.Y);
}

void gte_rtp_command_done(const GTEState& s, uint32_t opcode) {
  if (gte_sandbox_open() || !s_fgsrc) return;
  const uint32_t site = g_gte_ctx.call_site;
  const uint32_t hs = gte_h_scaled(s.H);
  // The triple command pairs each screen entry with the vertex of the same index, while the single
  // one leaves its result in the newest entry, SXY[2].
  if (opcode == 0x30) {
    for (int i = 0; i < 3; ++i) fg_note(s, s.SXY[i], i, site, hs);
  } else {
    fg_note(s, s.SXY[2], 0, site, hs);
  }
}

// Works in three stages: geometry correction may replace MAC0, then the precise sign and its
// statistics are recorded, and last a render pose with its own projection may override the sign.
void gte_nclip_precise_work(GTEState& s) {
  const uint32_t sxy[3] = {s.SXY[0], s.SXY[1], s.SXY[2]};
  if (s_geom_enabled && !quiet() && !psx_overlay_shadow_diff_active()) {
    int64_t p = 0;
    if (pgxp_gte_nclip_precise(sxy, &p)) {
      const int sp = sign_of(p);
      if (sp != 0 && sp != sign_of(s.MAC[0])) {
        const bool cull = pgxp_culling() != 0;
        if (cull) {
          const uint64_t mag = (uint64_t)(p < 0 ? -p : p);
          // Rounds the magnitude down by 32 bits but keeps it at least 1, so the sign survives: p
          // = -1000 rounds to 0 and is stored as -1. The upper limit keeps the value within 32
          // bits.
          int64_t m = (int64_t)((mag + 0x80000000ull) >> 32);
          m = std::max<int64_t>(1, std::min<int64_t>(0x7FFFFFFF, m));
          s.MAC[0] = (int32_t)(sp * m);
        }
        // The disagreement is noted even with culling off; the second argument says whether MAC0
        // was replaced.
        pgxp_note_nclip(1, cull ? 1 : 0);
      }
    }
  }

  const bool count = !quiet();
  const bool prev_valid = s_nclip_prev.valid;
  s_nclip_prev = s_nclip_last;
  if (!count) s_nclip_prev.valid = prev_valid;
  // Taken after the correction above, so it matches the corrected MAC0.
  s_nclip_last.native = s.MAC[0];
  s_nclip_last.valid = s_nclip_last.wide = s_nclip_last.zero_safe = false;

  if (precise_nclip_on() && count) {
    int px[3], py[3];
    bool all = true;
    for (int i = 0; i < 3 && all; ++i) all = pgxp_get_gte_sxy_checked((uint32_t)i, sxy[i], 1, &px[i], &py[i]) != 0;
    if (all) {
      s_nclip_hits += 1;
      // Twice the signed area, from differences to vertex 0 widened to 64 bits. In whole pixels,
      // (0,0), (10,0), (0,10) gives 0 * 0 + 10 * 10 = 100, a positive sign.
      const int64_t u = ((int64_t)py[1] - py[0]) * ((int64_t)px[0] - px[2]) +
                        ((int64_t)py[2] - py[0]) * ((int64_t)px[1] - px[0]);
      s_nclip_last.sign = sign_of(u);
      s_nclip_last.valid = true;
      s_nclip_last.generation = s_geom_generation;
      const uint32_t hs = gte_h_scaled(s.H);
      bool consistent = true, edge = false, zero_safe = true, saturated = false;
      for (int i = 0; i < 3; ++i) {
        const int sx = lo16(sxy[i]), sy = hi16(sxy[i]);
        const uint32_t z = s.SZ[i + 1];
        const int ix = px[i] >> 16, iy = py[i] >> 16;
        // The native x was clamped: an exact 1500 is stored as 1023, so a mismatch in x is
        // expected for this vertex.
        const bool is_edge = (sx == 1023 && ix >= 1024) || (sx == -1024 && ix < -1024);
        if (is_edge) edge = true;
        // Checks that the exact position really belongs to this native vertex. One failing vertex
        // rules out both the wide and the zero-safe mark.
        if (z == 0 || z < hs / 2 || iy != sy || ix < -4095 || ix > 4095 || (!is_edge && ix != sx)) consistent = false;
        // Stricter than the depth test above: z = 100 with hs = 200 is still consistent, but 2 * z
        // <= hs denies the zero-safe mark.
        if (sx < -1023 || sx > 1022 || sy < -1023 || sy > 1022 || 2 * z <= hs) zero_safe = false;
        if (sx == -1024 || sx == 1023 || sy == -1024 || sy == 1023) saturated = true;
      }
      // Wide means the exact triangle is plausible and at least one corner was clamped in x, so
      // the native area may have the wrong sign.
      s_nclip_last.wide = consistent && edge;
      s_nclip_last.zero_safe = s.MAC[0] == 0 && consistent && !edge && zero_safe;
      // A native zero also counts as disagreement when the exact area is nonzero.
      const bool disagree = (u < 0 && s.MAC[0] >= 0) || (u > 0 && s.MAC[0] <= 0);
      if (disagree) s_nclip_disagreements += 1;
      uint32_t key = g_debug_last_store_pc;
      // Key 0 would read as a free slot in the statistics table.
      if (key == 0) key = 1;
      if (GteNclipStatEntry* e = stat_slot(s_nclip_func, key)) {
        e->count += 1;
        if (disagree) e->counter_a += 1;
        if (saturated) e->counter_b += 1;
        e->last_frame = gte_host_frame_count();
      }
    } else {
      s_nclip_fallbacks += 1;
    }
  }

  const PSXModRenderView& pose = gte_render_pose();
  if (pose.projection_override && gte_link_render_projective()) {
    float r[3][4];
    bool all = true;
    for (int i = 0; i < 3 && all; ++i) all = pgxp_get_gte_projection((uint32_t)i, sxy[i], r[i]) != 0;
    if (all) {
      // Determinant of the first three columns of the three projected rows. Only its sign is used,
      // so MAC0 becomes 1 or -1, and a zero determinant leaves it alone.
      const double d = (double)r[0][0] * ((double)r[1][1] * r[2][2] - (double)r[1][2] * r[2][1]) -
                       (double)r[0][1] * ((double)r[1][0] * r[2][2] - (double)r[1][2] * r[2][0]) +
                       (double)r[0][2] * ((double)r[1][0] * r[2][1] - (double)r[1][1] * r[2][0]);
      const int sd = d > 0 ? 1 : (d < 0 ? -1 : 0);
      if (sd != 0 && sd != sign_of(s.MAC[0])) s.MAC[0] = sd;
    }
  }
}

void gte_mvmva_done(const MvmvaRecord& rec) { pgxp_gte_mvmva(rec); }

}  // namespace Kestrune::GTE

extern "C" {

void gte_precision_timeline_invalidate(void) {
  pgxp_invalidate_all();
  timeline_advance();
}

int gte_precision_speculative_begin(void) {
  // Only the outermost begin clears the pending flag; a nested one must keep a request already
  // made.
  if (s_speculative_depth == 0) s_speculative_timeline_invalidated = false;
  s_speculative_depth += 1;
  pgxp_suppress_begin();
  return 1;
}

void gte_precision_speculative_end(void) {
  if (s_speculative_depth == 0) return;
  pgxp_suppress_end();
  s_speculative_depth -= 1;
  // The depth has to reach zero first, or timeline_advance would merely defer the request again.
  if (s_speculative_depth == 0 && s_speculative_timeline_invalidated) {
    s_speculative_timeline_invalidated = false;
    timeline_advance();
  }
}


void gte_precision_store_word(uint32_t addr, uint32_t reg) {
  // Registers 12 to 15 are the screen coordinate FIFO; stores of other registers carry no precise
  // position.
  if (reg >= 12 && reg <= 15 && !gte_sandbox_open()) pgxp_store_gte_reg(addr, reg);
}

int gte_precision_load_word(uint32_t addr, uint32_t word, int* x, int* y, uint16_t* z) {
  if (s_speculative_depth != 0) return 0;
  return pgxp_load_precise_word(addr, word, x, y, z);
}

// Turning correction on allocates the grid once, and a failed allocation leaves it off. Every call
// also empties old recordings and restarts the counters. PGXP is rederived last because it may ask
// for the new setting.
int gte_geometry_correction_set(int on) {
  s_geom_enabled = on != 0;
  s_geom_lookups = s_geom_hits = s_geom_unrecorded = s_geom_ambiguous = 0;
  if (s_geom_enabled && !s_geom_cache) {
    s_geom_cache = static_cast<GeomCell*>(std::calloc((size_t)kGrid * kGrid, sizeof(GeomCell)));
    if (!s_geom_cache) s_geom_enabled = false;
  }
  timeline_advance();
  return gte_link_rederive_pgxp();
}

int gte_geometry_correction_enabled(void) { return s_geom_enabled ? 1 : 0; }

void gte_geometry_correction_stats(int* lookups, int* hits, int* unrecorded, int* ambiguous) {
  if (lookups) *lookups = (int)s_geom_lookups;
  if (hits) *hits = (int)s_geom_hits;
  if (unrecorded) *unrecorded = (int)s_geom_unrecorded;
  if (ambiguous) *ambiguous = (int)s_geom_ambiguous;
}

// Each counted lookup ends as exactly one of hit, unrecorded or ambiguous, so the three add up to
// s_geom_lookups. On failure x and y are left untouched.
static int geom_lookup(uint32_t sxy, int* x, int* y, bool counting) {
  if (!s_geom_cache || !s_geom_enabled || s_speculative_depth != 0) return 0;
  const int sx = lo16(sxy), sy = hi16(sxy);
  if (!in_grid(sx, sy)) return 0;
  if (counting) s_geom_lookups += 1;
  const GeomCell& c = s_geom_cache[cell_index(sx, sy)];
  if (c.generation != s_geom_generation) {
    if (counting) s_geom_unrecorded += 1;
    return 0;
  }
  if (c.ambiguous) {
    if (counting) s_geom_ambiguous += 1;
    return 0;
  }
  if (x) *x = c.x;
  if (y) *y = c.y;
  if (counting) s_geom_hits += 1;
  return 1;
}

int gte_geometry_correction_lookup(uint32_t sxy, int* x, int* y) { return geom_lookup(sxy, x, y, true); }
int gte_geometry_correction_lookup_probe(uint32_t sxy, int* x, int* y) { return geom_lookup(sxy, x, y, false); }

void gte_precision_checkpoint_begin(void) {
  pgxp_checkpoint_begin();
  s_gck_depth += 1;
  // Nested checkpoints only raise the depth; the outermost one owns the log and the saved state.
  if (s_gck_depth > 1) return;
  if (!s_gck_bitmap && s_geom_cache)
    s_gck_bitmap = static_cast<uint8_t*>(std::calloc((size_t)kGrid * kGrid / 8, 1));
  s_gck_lossy = s_geom_cache && !s_gck_bitmap;
  s_gck_log_count = 0;
  s_gck_generation = s_geom_generation;
  s_gck_grid = s_geom_cache;
  s_gck_spec_depth = s_speculative_depth;
  s_gck_spec_invalidated = s_speculative_timeline_invalidated;
}

// 1 when the grid came back exactly, 0 when the rollback had to start a
// new timeline instead.
int gte_precision_checkpoint_rollback(void) {
  int exact = 1;
  if (s_gck_depth > 0 && --s_gck_depth == 0) {
    const bool same_grid = s_gck_grid == s_geom_cache;
    // Clears only the bits of logged cells, which avoids wiping the 524288-byte bitmap on each
    // rollback.
    for (size_t i = s_gck_log_count; same_grid && i-- > 0;) {
      const GeomLogEntry& e = s_gck_log[i];
      *e.cell = e.old;
      if (s_gck_bitmap) {
        const size_t index = (size_t)(e.cell - s_geom_cache);
        s_gck_bitmap[index >> 3] &= (uint8_t)~(1u << (index & 7));
      }
    }
    // The logged pointers belong to another grid and are not followed here; the bitmap is wiped as
    // a whole instead.
    if (!same_grid && s_gck_bitmap) std::memset(s_gck_bitmap, 0, (size_t)kGrid * kGrid / 8);
    s_gck_log_count = 0;
    s_speculative_depth = s_gck_spec_depth;
    s_speculative_timeline_invalidated = s_gck_spec_invalidated;
    // A generation below the saved one means the counter wrapped and the grid was cleared, so the
    // old cells are gone.
    if (s_gck_lossy || !same_grid || s_geom_generation < s_gck_generation) {
      s_gck_lossy = false;
      timeline_advance();
      exact = 0;
    } else {
      // Going back revives untouched cells: from a checkpoint at 7 that advanced to 9, those
      // stamped 7 count as current again.
      s_geom_generation = s_gck_generation;
    }
  }
  pgxp_checkpoint_rollback();
  return exact;
}

// Grid and ring are allocated and freed together, so other code tests s_fgsrc alone. The result is
// the state reached, 0 when off or out of memory.
int gte_fg_source_set(int on) {
  if (on) {
    if (!s_fgsrc) {
      s_fgsrc = static_cast<FgCell*>(std::calloc((size_t)kGrid * kGrid, sizeof(FgCell)));
      s_fgsrc_ring = static_cast<FgRingEntry*>(std::calloc(kFgRing, sizeof(FgRingEntry)));
      if (!s_fgsrc || !s_fgsrc_ring) {
        std::free(s_fgsrc);
        std::free(s_fgsrc_ring);
        s_fgsrc = nullptr;
        s_fgsrc_ring = nullptr;
        return 0;
      }
    }
    return 1;
  }
  std::free(s_fgsrc);
  std::free(s_fgsrc_ring);
  s_fgsrc = nullptr;
  s_fgsrc_ring = nullptr;
  return 0;
}

int gte_fg_source_enabled(void) { return s_fgsrc ? 1 : 0; }

int gte_fg_source_lookup(uint32_t sxy, FgSourceEntry out[2]) {
  if (!s_fgsrc) return 0;
  const int sx = lo16(sxy), sy = hi16(sxy);
  if (!in_grid(sx, sy)) return 0;
  const FgCell& c = s_fgsrc[cell_index(sx, sy)];
  if (c.primary == 0 || (c.stamp & 1)) return 0;
  // The stamp holds frame + 1, so this is the age in frames. A note from frame 10 is stored as 11
  // and accepted through frame 14 (14 - 11 + 1 = 4).
  if (((gte_host_frame_count() - (c.stamp >> 1) + 1) & 0x7FFFFFFFu) > 4) return 0;
  int n = 0;
  // Either ring entry may have been overwritten, so out[0] can hold the secondary and the count
  // can be 0.
  if (const FgRingEntry* p = fg_entry(c.primary)) out[n++] = p->e;
  if (const FgRingEntry* q = fg_entry(c.secondary)) out[n++] = q->e;
  return n;
}

void gte_nclip_exact_set_enabled(int on) { s_nclip_exact_enabled = on != 0; }
int gte_nclip_exact_enabled(void) { return s_nclip_exact_enabled ? 1 : 0; }

// Uses the precise sign only when the caller's value equals the last recorded MAC0; otherwise the
// value's own sign stands. Statistics are skipped while quiet, but the answer is the same.
int gte_nclip_exact_sign(int native_value, uint32_t site) {
  int result = sign_of(native_value);
  bool used = false;
  if (s_nclip_exact_enabled && s_nclip_last.valid && native_value == s_nclip_last.native) {
    result = s_nclip_last.sign;
    used = true;
  }
  if (!quiet()) {
    if (GteNclipStatEntry* e = stat_slot(s_nclip_site, site)) {
      e->count += 1;
      if (!used) e->counter_b += 1;
      else if (result != sign_of(native_value)) e->counter_a += 1;
      e->last_frame = gte_host_frame_count();
    }
  }
  return result;
}

// Answers 0 and leaves sign untouched unless the value matches a wide result of the current
// generation.
static int wide_sign(const NclipState& st, int native_value, int* sign) {
  if (!st.valid || !st.wide || st.native != native_value || st.generation != s_geom_generation || quiet()) return 0;
  if (sign) *sign = st.sign;
  return 1;
}

int gte_nclip_native_wide_sign(int native_value, int* sign) { return wide_sign(s_nclip_last, native_value, sign); }
int gte_nclip_native_wide_previous_sign(int native_value, int* sign) {
  return wide_sign(s_nclip_prev, native_value, sign);
}

// Tells whether a native area of zero is really a front of positive sign. It returns 1 only for a
// fresh, zero-safe result with a positive precise sign; counter_b counts the calls where the test
// did not apply.
int gte_nclip_zero_positive(int refuse, uint32_t site) {
  const bool applies = refuse == 0 && s_nclip_last.native == 0 && s_nclip_exact_enabled &&
                       precise_nclip_on() && s_nclip_last.valid && s_nclip_last.zero_safe &&
                       s_nclip_last.generation == s_geom_generation && !quiet() && !psx_overlay_shadow_diff_active();
  if (!quiet()) {
    if (GteNclipStatEntry* e = stat_slot(s_nclip_site, site)) {
      e->count += 1;
      if (applies && s_nclip_last.sign > 0) e->counter_a += 1;
      else if (!applies) e->counter_b += 1;
      e->last_frame = gte_host_frame_count();
    }
  }
  return (applies && s_nclip_last.sign > 0) ? 1 : 0;
}

void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
  if (hits) *hits = s_nclip_hits;
  if (fallbacks) *fallbacks = s_nclip_fallbacks;
  if (disagreements) *disagreements = s_nclip_disagreements;
}

int gte_nclip_func_stats(GteNclipStatEntry* out, int cap) { return copy_stats(s_nclip_func, out, cap); }
int gte_nclip_site_stats(GteNclipStatEntry* out, int cap) { return copy_stats(s_nclip_site, out, cap); }


// Also zeroes the dropped counts; the running totals of hits, fallbacks and disagreements carry
// on.
void gte_nclip_stats_reset(void) {
  std::memset(&s_nclip_func, 0, sizeof(s_nclip_func));
  std::memset(&s_nclip_site, 0, sizeof(s_nclip_site));
}

}  // extern "C"
