// Enhancement controls of the perspective transform: field-of-view scale,
// widescreen squeeze and dome expansion, render-pass pose and view, the
// post-effect projection capture and the replay sandbox.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "gte/gte_gpu_link.h"
#include "gte/gte_internal.h"
#include "psx_gte_controls.h"
#include "psx_gte_links.h"
#include "psx_pgxp.h"

// Keeps the adjustable settings of the perspective transform in file-level variables and applies
// them to a vertex in steps: scaled H, view translation, view rotation, horizontal squeeze or dome
// expansion, then the final screen position. The extern "C" setters write those variables and the
// transform steps read them. While the replay sandbox is open, the depth statistics, the dome
// probe and the projection capture stay untouched, so a replayed command leaves no trace in them.
// The projection capture alone uses atomics, so that its reader can run on another thread than the
// transform.
int (*g_psx_projection_command)(CPUState* cpu, uint32_t command) = nullptr;

namespace Kestrune::GTE {
namespace {

int32_t s_h_scale_num = 1, s_h_scale_den = 1;
int32_t s_ws_xnum = 1, s_ws_xden = 1;
int32_t s_ws_far_threshold = 900;
// The minimum starts at the largest int32 so that the first depth replaces it; gte_ws_get_sz_stats
// must restore these same values.
int32_t s_ws_sz_min = 0x7FFFFFFF, s_ws_sz_max = 0, s_ws_sz_n = 0, s_ws_sz_far = 0;
int32_t s_ws_dome_on = 0;
int32_t s_ws_dome_num = 1, s_ws_dome_den = 1;
// Addresses are kept masked to 29 bits, the form of g_gte_ctx.call_site, and the capacity must
// match the limit of 32 in gte_ws_configure_dome_sites.
uint32_t s_ws_dome_call_sites[32];
int s_ws_dome_site_count = 0;
int32_t s_dome_probe_on = 0, s_dome_probe_thr = 4000;
// A count of zero marks a free slot, so clearing the table to zero bytes empties it.
struct DomeProbeEntry {
  uint32_t site;
  uint32_t count;
  int32_t max_sz3;
};
DomeProbeEntry s_dome_probe[48];
PSXModRenderView s_render_pose;
// Derived from the pose in gte_render_pose_set, so that no vertex has to compare the matrix with
// identity.
bool s_render_rotate = false;
int32_t s_render_view[3] = {0, 0, 0};
bool s_gte_replay_sandbox = false;
bool s_netplay_fov_warned = false;

// A sequence lock with one writer, the transform. The sequence is odd while the fields change. Bit
// 0 of control is the on switch and the bits above it count the switchings. The last_ fields are
// plain because only the writer touches them.
struct PostfxCapture {
  std::atomic<uint32_t> control{0};
  std::atomic<uint32_t> sequence{0};
  std::atomic<uint32_t> published{0};
  std::atomic<uint32_t> h{0};
  std::atomic<int32_t> ofx{0};
  std::atomic<int32_t> ofy{0};
  uint32_t last_control = 0;
  uint32_t last_h = 0;
  int32_t last_ofx = 0;
  int32_t last_ofy = 0;
};
PostfxCapture s_postfx_projection;

inline void note_sz_stats(uint16_t sz3) {
  s_ws_sz_min = std::min<int32_t>(s_ws_sz_min, sz3);
  s_ws_sz_max = std::max<int32_t>(s_ws_sz_max, sz3);
  s_ws_sz_n += 1;
}

// The 128-bit product cannot overflow. Truncation matters for negative x: -7 scaled by 3/4 is
// -21/4, which gives -5 and not -6. The denominator must not be zero.
inline int64_t scale_trunc(int64_t x, int32_t num, int32_t den) {
  // Signed product and quotient truncated toward zero.
  __int128 p = (__int128)x * num;
  return (int64_t)(p / den);
}

// Adds the vertex to its call site's entry, or claims the first free slot. Once all 48 slots are
// taken, new sites are dropped while known ones go on counting.
void dome_probe_note(uint32_t site, uint16_t sz3) {
  if (!s_dome_probe_on || sz3 < s_dome_probe_thr) return;
  DomeProbeEntry* hit = nullptr;
  // Cleared slots hold site 0, so the count test keeps them from passing as a hit for call site 0.
  for (auto& e : s_dome_probe)
    if (e.count != 0 && e.site == site) { hit = &e; break; }
  if (!hit)
    for (auto& e : s_dome_probe)
      if (e.count == 0) { hit = &e; break; }
  if (!hit) return;
  hit->site = site;
  hit->count += 1;
  hit->max_sz3 = std::max<int32_t>(hit->max_sz3, sz3);
}

void postfx_capture(uint32_t h, int32_t ofx, int32_t ofy) {
  PostfxCapture& c = s_postfx_projection;
  const uint32_t control = c.control.load(std::memory_order_relaxed);
  if (!(control & 1)) return;
  // Runs for each vertex, so unchanged values return before the costly atomic writes. Comparing
  // control as well makes a capture that was switched off and on again publish anew, even with the
  // same H and offsets.
  if (control == c.last_control && h == c.last_h && ofx == c.last_ofx && ofy == c.last_ofy) return;
  // Makes the sequence odd before any field changes; the matching increment below makes it even
  // again. The acquire and release ordering keeps the field writes between the two.
  c.sequence.fetch_add(1, std::memory_order_acq_rel);
  c.h.exchange(h, std::memory_order_acq_rel);
  c.ofx.exchange(ofx, std::memory_order_acq_rel);
  c.ofy.exchange(ofy, std::memory_order_acq_rel);
  // Tags the values with the switching period they belong to, which the reader compares with the
  // current control word.
  c.published.exchange(control, std::memory_order_acq_rel);
  c.sequence.fetch_add(1, std::memory_order_acq_rel);
  c.last_control = control;
  c.last_h = h;
  c.last_ofx = ofx;
  c.last_ofy = ofy;
}

}  // namespace

bool gte_sandbox_open() { return s_gte_replay_sandbox; }

// Keeps a nonzero H within 1 to 0xFFFF: 320 at 3/2 gives 480, 1 at 1/2 gives 1 and not 0, and
// 60000 at 2/1 gives 65535. During netplay H is returned unscaled, with one warning per process.
uint32_t gte_h_scaled(uint32_t h) {
  if (s_h_scale_num == s_h_scale_den) return h;
  if (h == 0) return 0;
  if (psx_netplay_active()) {
    if (!s_netplay_fov_warned) {
      s_netplay_fov_warned = true;
      std::fputs("kestrune: fov_scale ignored while netplay is active\n", stderr);
    }
    return h;
  }
  const uint64_t p = (uint64_t)h * (uint64_t)s_h_scale_num;
  if (p < (uint64_t)s_h_scale_den) return 1;
  return (uint32_t)std::min<uint64_t>(p / (uint64_t)s_h_scale_den, 0xFFFF);
}

// Adds the view offset to the translation only when gte_view_transform will leave the sums alone;
// in its two active modes the offset is applied there, and adding it here too would count it
// twice. The sum is unsigned so that it wraps instead of overflowing a signed type. dbl is never
// set without proj.
void gte_view_translation(const int32_t tr[3], int32_t out[3], bool* proj, bool* dbl) {
  *proj = s_render_pose.projection_override != 0 && gte_link_render_projective() != 0;
  *dbl = *proj && s_render_pose.double_precision != 0;
  for (int i = 0; i < 3; ++i)
    out[i] = (s_render_rotate || *dbl) ? tr[i] : (int32_t)((uint32_t)tr[i] + (uint32_t)s_render_view[i]);
}

// Moves the transformed sums, which carry 12 fraction bits, into the view. Returns false when they
// are unchanged.
bool gte_view_transform(int64_t sum[3], bool dbl) {
  // The copy is needed because sum is overwritten row by row while later rows still read the old
  // vector.
  const int64_t in[3] = {sum[0], sum[1], sum[2]};
  if (dbl) {
    for (int i = 0; i < 3; ++i) {
      const double* row = s_render_pose.matrix[i];
      sum[i] = std::llround(row[0] * (double)in[0] + row[1] * (double)in[1] + row[2] * (double)in[2] +
                            4096.0 * s_render_pose.translation[i]);
    }
    return true;
  }
  if (s_render_rotate) {
    for (int i = 0; i < 3; ++i) {
      const int32_t* row = s_render_pose.rotation[i];
      const int64_t dot = (int64_t)row[0] * in[0] + (int64_t)row[1] * in[1] + (int64_t)row[2] * in[2];
      // Rotation entries use 4096 for 1.0. With row (4096, 0, 0), an x sum of 8192 (2.0) and a
      // view offset of 3, the result is 8192 + 12288 = 20480, or 5.0.
      sum[i] = (dot >> 12) + ((int64_t)s_render_view[i] << 12);
    }
    return true;
  }
  return false;
}

// Chooses between two scalings of X, never both. A listed dome site skips the squeeze; any other
// site is squeezed when the display is wide, and may be expanded only when no squeeze is in force.
// num and den are written only if X is scaled, so the caller must preset them.
void gte_ws_scale_x(int64_t* X, uint16_t sz3, int32_t* num, int32_t* den) {
  const bool native43 = gte_link_native_43() != 0;
  const bool wide = s_ws_xnum != s_ws_xden && !native43;
  const uint32_t site = g_gte_ctx.call_site;
  bool dome_site = false;
  for (int i = 0; i < s_ws_dome_site_count; ++i)
    if (s_ws_dome_call_sites[i] == site) dome_site = true;
  const bool sandbox = s_gte_replay_sandbox;

  bool to_dome = true;
  if (!dome_site) {
    if (wide) to_dome = false;
    if (!to_dome) {
      *X = scale_trunc(*X, s_ws_xnum, s_ws_xden);
      *num = s_ws_xnum;
      *den = s_ws_xden;
    }
  }
  if (to_dome && s_ws_dome_on && s_ws_dome_num != s_ws_dome_den && !native43) {
    // Counts near and far vertices alike; s_ws_sz_far counts only those at or beyond the
    // threshold.
    if (!sandbox) note_sz_stats(sz3);
    if (sz3 >= s_ws_far_threshold) {
      *X = scale_trunc(*X, s_ws_dome_num, s_ws_dome_den);
      *num = s_ws_dome_num;
      *den = s_ws_dome_den;
      if (!sandbox) s_ws_sz_far += 1;
    }
  }
  if (!sandbox) dome_probe_note(site, sz3);
}

// Adds the screen offsets, which have 16 fraction bits, to X and Y, or replaces both with a
// projection through the pose's focal lengths. A zero sz3 takes the plain path, since the override
// divides by it.
void gte_screen_position(RtpVertex& v, int64_t X, int64_t Y, const int64_t sum[3], uint32_t cmd) {
  const PSXModRenderView& p = s_render_pose;
  v.pose_projected = false;
  if (p.projection_override && v.sz3 != 0) {
    int64_t qx = (int64_t)p.focal_x * v.ir1 / v.sz3;
    int64_t qy = (int64_t)p.focal_y * v.ir2 / v.sz3;
    // Scales by H relative to the pose's reference, so a field-of-view scale still acts on an
    // overriding pose.
    if (p.h_reference != 0) {
      qx = qx * (int64_t)v.h_scaled / p.h_reference;
      qy = qy * (int64_t)v.h_scaled / p.h_reference;
    }
    X = (int64_t)p.offset_x + v.ofx + qx;
    Y = (int64_t)p.offset_y + v.ofy + qy;
    v.pose_projected = true;
  } else {
    X += v.ofx;
    Y += v.ofy;
  }
  // Replaces the result above with one computed from the full sums, without the rounding and
  // limits of ir1, ir2 and sz3. It needs a depth of at least 1.0, which is 0x1000 here.
  if (!v.lm && v.shift == 12 && v.proj && sum[2] >= 0x1000) {
    const double m = p.h_reference ? (double)v.h_scaled / p.h_reference : 1.0;
    X = std::llround(p.focal_x * (double)sum[0] / (double)sum[2] * m) + v.ofx + p.offset_x;
    Y = std::llround(p.focal_y * (double)sum[1] / (double)sum[2] * m) + v.ofy + p.offset_y;
  }
  (void)cmd;
  v.X = X;
  v.Y = Y;
}

// Part of the vertex side effects that belongs to the controls.
void gte_projection_vertex_notes(const GTEState& s) {
  if (s_gte_replay_sandbox) return;
  postfx_capture(s.H, s.OFX, s.OFY);
}

const PSXModRenderView& gte_render_pose() { return s_render_pose; }

}  // namespace Kestrune::GTE

using namespace Kestrune::GTE;

extern "C" {

void gte_set_fov_scale(int num, int den) {
  if (num <= 0 || den <= 0) { s_h_scale_num = s_h_scale_den = 1; return; }
  s_h_scale_num = num;
  s_h_scale_den = den;
}

// Reduces (4h)/(3w), the factor that fits a 4:3 picture into the wider display. For 16:9 that is
// 36/48 = 3/4, so x = 100 becomes 75; 4:3 gives 1/1, which means off.
void gte_set_display_aspect(int w, int h) {
  if (w <= 0 || h <= 0) { s_ws_xnum = s_ws_xden = 1; return; }
  const int64_t a = 4LL * h, b = 3LL * w;
  const int64_t g = std::gcd(a, b);
  s_ws_xnum = (int32_t)(a / g);
  s_ws_xden = (int32_t)(b / g);
}

void gte_ws_set_far_threshold(int threshold) { s_ws_far_threshold = threshold; }
int gte_ws_get_far_threshold(void) { return s_ws_far_threshold; }

// Reading also restarts the statistics, even when all pointers are null. Without samples the
// minimum is reported as 0.
void gte_ws_get_sz_stats(int* min, int* max, int* n, int* far_count) {
  if (min) *min = s_ws_sz_n == 0 ? 0 : s_ws_sz_min;
  if (max) *max = s_ws_sz_max;
  if (n) *n = s_ws_sz_n;
  if (far_count) *far_count = s_ws_sz_far;
  s_ws_sz_min = 0x7FFFFFFF;
  s_ws_sz_max = s_ws_sz_n = s_ws_sz_far = 0;
}

void gte_ws_set_dome_expand(int on, int w, int h) {
  s_ws_dome_on = on;
  // Only displays wider than 4:3 expand: 16:9 gives 48/36, so x = 300 becomes 400. Otherwise 1/1
  // disables the expansion even with on set.
  if (w > 0 && h > 0 && 3LL * w > 4LL * h) {
    s_ws_dome_num = 3 * w;
    s_ws_dome_den = 4 * h;
  } else {
    s_ws_dome_num = s_ws_dome_den = 1;
  }
}

void gte_ws_configure_dome_sites(const uint32_t* sites, int n) {
  const int count = std::min(std::max(n, 0), 32);
  s_ws_dome_site_count = sites ? count : 0;
  for (int i = 0; i < s_ws_dome_site_count; ++i) s_ws_dome_call_sites[i] = sites[i] & 0x1FFFFFFFu;
}

// Switching on clears old results; switching off keeps them for gte_dome_probe_dump. A threshold
// of zero or less leaves the current one.
void gte_dome_probe(int on, int threshold) {
  if (on) std::memset(s_dome_probe, 0, sizeof(s_dome_probe));
  s_dome_probe_on = on;
  if (threshold > 0) s_dome_probe_thr = threshold;
}

int gte_dome_probe_dump(int* sites, int* counts, int* maxes, int cap) {
  int n = 0;
  for (const auto& e : s_dome_probe) {
    if (e.count == 0) continue;
    if (n >= cap) break;
    if (sites) sites[n] = (int)e.site;
    if (counts) counts[n] = (int)e.count;
    if (maxes) maxes[n] = e.max_sz3;
    ++n;
  }
  return n;
}

void gte_render_pose_set(const PSXModRenderView* pose) {
  if (!pose) return;
  s_render_pose = *pose;
  bool identity = true;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (pose->rotation[i][j] != (i == j ? 4096 : 0)) identity = false;
  // A pose with size 0 or an identity rotation keeps the cheaper path that only shifts the
  // translation.
  s_render_rotate = pose->size != 0 && !identity;
  s_render_view[0] = pose->view_x;
  s_render_view[1] = pose->view_y;
  s_render_view[2] = pose->view_z;
}

void gte_render_pose_get(PSXModRenderView* pose) {
  if (pose) *pose = s_render_pose;
}

// Updates the pose and its working copy together, so that gte_render_pose_get and
// gte_render_view_get agree.
void gte_render_view_set(const int32_t view[3]) {
  if (!view) return;
  s_render_pose.view_x = s_render_view[0] = view[0];
  s_render_pose.view_y = s_render_view[1] = view[1];
  s_render_pose.view_z = s_render_view[2] = view[2];
}

void gte_render_view_get(int32_t view[3]) {
  if (!view) return;
  for (int i = 0; i < 3; ++i) view[i] = s_render_view[i];
}

void gte_postfx_projection_enable(int on) {
  auto& c = s_postfx_projection.control;
  const uint32_t word = c.load(std::memory_order_relaxed);
  const uint32_t bit = on ? 1u : 0u;
  if ((word & 1u) == bit) return;
  // Adding 2 leaves bit 0 alone and makes each switching distinct: 0 goes to 3 when enabled, 4
  // when disabled, 7 when enabled again.
  c.store(((word & ~1u) | bit) + 2u, std::memory_order_release);
}

// Tries three times for a consistent set and returns 0 if the writer was busy each time, or if
// nothing has been published since the last enable.
int gte_postfx_projection_read(GtePostfxProjection* out) {
  if (!out) return 0;
  PostfxCapture& c = s_postfx_projection;
  const uint32_t control = c.control.load(std::memory_order_acquire);
  if (!(control & 1u)) return 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const uint32_t s1 = c.sequence.load(std::memory_order_acquire);
    if (s1 & 1u) continue;
    const uint32_t published = c.published.load(std::memory_order_acquire);
    const uint32_t h = c.h.load(std::memory_order_acquire);
    const int32_t ofx = c.ofx.load(std::memory_order_acquire);
    const int32_t ofy = c.ofy.load(std::memory_order_acquire);
    const uint32_t s2 = c.sequence.load(std::memory_order_acquire);
    // An equal, even sequence on both sides means no write overlapped the reads; the control
    // checks reject values from an earlier period.
    if (s1 == s2 && published == control && c.control.load(std::memory_order_acquire) == control) {
      out->H = h;
      out->OFX = ofx;
      out->OFY = ofy;
      return 1;
    }
  }
  return 0;
}

// Returns 1 only to the caller that opened the sandbox. It does not nest, so a caller that got 0
// must not call the end function, or it would close the sandbox for the one that did open it.
int gte_replay_side_effects_begin(void) {
  if (s_gte_replay_sandbox) return 0;
  s_gte_replay_sandbox = true;
  pgxp_suppress_begin();
  return 1;
}

void gte_replay_side_effects_end(void) {
  if (!s_gte_replay_sandbox) return;
  s_gte_replay_sandbox = false;
  pgxp_suppress_end();
}

int gte_rtp_ring_total(void) { return 0; }
int gte_latch_total(void) { return 0; }
int gte_intpl_ring_total(void) { return 0; }
int gte_get_exec_count(void) { return 0; }
static int empty_json(char* out, int size) {
  if (out && size != 0) out[0] = '\0';
  return 0;
}
int gte_intpl_ring_dump_json(char* out, int size) { return empty_json(out, size); }
int gte_fstat_dump_json(char* out, int size) { return empty_json(out, size); }
int gte_latch_dump_json(char* out, int size) { return empty_json(out, size); }
int gte_rtp_ring_dump_json(char* out, int size) { return empty_json(out, size); }

}  // extern "C"
