// The GTE commands in the console's fixed-point arithmetic, bit for bit:
// 44-bit accumulators, saturation bounds, the FLAG register and the
// table-driven perspective division.
#include <algorithm>

#include "gte/gte_internal.h"
#include "gte/gte_state.h"

namespace Kestrune::GTE {

GteCommandContext g_gte_ctx = {0};

namespace {

// The limits of a signed 44-bit number, 2^43 - 1 and -2^43.
constexpr int64_t kMacMax = 0x7FFFFFFFFFFLL;
constexpr int64_t kMacMin = -0x80000000000LL;

// The three-entry flag arrays are indexed by lane: 0, 1 and 2 stand for MAC and IR elements 1, 2
// and 3.
constexpr uint32_t kFlagMacPos[3] = {1u << 30, 1u << 29, 1u << 28};
constexpr uint32_t kFlagMacNeg[3] = {1u << 27, 1u << 26, 1u << 25};
constexpr uint32_t kFlagIr[3] = {1u << 24, 1u << 23, 1u << 22};
constexpr uint32_t kFlagColor[3] = {1u << 21, 1u << 20, 1u << 19};
constexpr uint32_t kFlagSzOtz = 1u << 18;
constexpr uint32_t kFlagDiv = 1u << 17;
constexpr uint32_t kFlagMac0Pos = 1u << 16;
constexpr uint32_t kFlagMac0Neg = 1u << 15;
constexpr uint32_t kFlagSx2 = 1u << 14;
constexpr uint32_t kFlagSy2 = 1u << 13;
constexpr uint32_t kFlagIr0 = 1u << 12;

// A shift of 12 takes off the 12 fraction bits of a product in which 4096 stands for one; without
// the bit the product is kept whole.
inline int shift_of(uint32_t cmd) { return (cmd & (1u << 19)) ? 12 : 0; }
inline bool lm_of(uint32_t cmd) { return (cmd & (1u << 10)) != 0; }

// Keeps the low 44 bits and copies bit 43 upwards: 0x80000000000, one past kMacMax, becomes
// -0x80000000000. The left shift is unsigned so that bits may fall off the top.
inline int64_t sext44(int64_t v) { return (int64_t)((uint64_t)v << 20) >> 20; }

inline int64_t check_mac(GTEState& s, int lane, int64_t v) {
  if (v > kMacMax) s.FLAG |= kFlagMacPos[lane];
  else if (v < kMacMin) s.FLAG |= kFlagMacNeg[lane];
  return sext44(v);
}

// base + a + b + c with the check and sign extension after every term.
// The terms are 16x16-bit products (at most 2^30 each), so a base below
// 2^42 in magnitude can never reach the 44-bit limits.
inline int64_t acc44(GTEState& s, int lane, int64_t base, int64_t a, int64_t b, int64_t c) {
  if (base > -(1LL << 42) && base < (1LL << 42)) return base + a + b + c;
  int64_t v = check_mac(s, lane, base);
  v = check_mac(s, lane, v + a);
  v = check_mac(s, lane, v + b);
  return check_mac(s, lane, v + c);
}

// Only sets flags. The value is left as it is, and callers store its low 32 bits themselves.
inline void check_mac0(GTEState& s, int64_t v) {
  if (v > 0x7FFFFFFFLL) s.FLAG |= kFlagMac0Pos;
  else if (v < -0x80000000LL) s.FLAG |= kFlagMac0Neg;
}

// With lm the lower bound is 0, and hitting it counts as saturation: -5 gives 0 and sets the
// lane's flag, while without lm it passes unchanged.
inline int16_t sat_ir(GTEState& s, int lane, int64_t v, bool lm) {
  int64_t lo = lm ? 0 : -0x8000;
  if (v < lo) { s.FLAG |= kFlagIr[lane]; return (int16_t)lo; }
  if (v > 0x7FFF) { s.FLAG |= kFlagIr[lane]; return 0x7FFF; }
  return (int16_t)v;
}

inline void store_mac_ir(GTEState& s, const int64_t mac[3], bool lm) {
  for (int i = 0; i < 3; ++i) {
    s.MAC[1 + i] = (int32_t)mac[i];
    // IR saturates the 32-bit MAC just stored, not the wider input: 0x100000005 gives MAC 5 and IR
    // 5, with no IR flag.
    s.IR[1 + i] = sat_ir(s, i, s.MAC[1 + i], lm);
  }
}

inline uint32_t sat_color(GTEState& s, int lane, int32_t v) {
  if (v < 0) { s.FLAG |= kFlagColor[lane]; return 0; }
  if (v > 255) { s.FLAG |= kFlagColor[lane]; return 255; }
  return (uint32_t)v;
}

// MAC carries colours times 16, hence the shift by 4: 2048 gives 128, while 4096 gives 256, which
// clamps to 255 and sets a flag. The queue moves down by one, dropping the oldest entry, and the
// new one takes its top byte from RGBC.
void push_color(GTEState& s) {
  uint32_t r = sat_color(s, 0, s.MAC[1] >> 4);
  uint32_t g = sat_color(s, 1, s.MAC[2] >> 4);
  uint32_t b = sat_color(s, 2, s.MAC[3] >> 4);
  s.RGB[0] = s.RGB[1];
  s.RGB[1] = s.RGB[2];
  s.RGB[2] = r | (g << 8) | (b << 16) | (s.RGBC & 0xFF000000u);
}

inline uint32_t finish(GTEState& s) {
  // Bit 31 sums up bits 30-23 and 18-13. The third IR lane, the colour lanes and IR0 stay out of
  // it, so a command that only clamps a colour leaves it clear. This has to run after the last
  // step that can set a flag.
  if (s.FLAG & 0x7F87E000u) s.FLAG |= 0x80000000u;
  return s.FLAG;
}

inline void begin(GTEState& s) { s.FLAG = 0; }

// MACi = (Ti << 12) + M row i dot V, shifted; IR saturation with lm.
void mat_vec(GTEState& s, const int16_t m[3][3], const int64_t v[3], const int32_t t[3], int shift,
             bool lm) {
  int64_t mac[3];
  for (int i = 0; i < 3; ++i) {
    int64_t sum = acc44(s, i, (int64_t)t[i] << 12, (int64_t)m[i][0] * v[0], (int64_t)m[i][1] * v[1],
                        (int64_t)m[i][2] * v[2]);
    mac[i] = sum >> shift;
  }
  store_mac_ir(s, mac, lm);
}

void light_transform(GTEState& s, int vi, int shift, bool lm) {
  const int64_t v[3] = {s.V[vi][0], s.V[vi][1], s.V[vi][2]};
  const int32_t zero[3] = {0, 0, 0};
  mat_vec(s, s.LLM, v, zero, shift, lm);
}

// Takes its vector from IR, so whatever ran before it (light_transform in the ncs, nccs and ncds
// paths) must have left its result there. Its own result goes back into MAC and IR for the next
// step.
void light_color(GTEState& s, int shift, bool lm) {
  const int64_t v[3] = {s.IR[1], s.IR[2], s.IR[3]};
  mat_vec(s, s.LCM, v, s.BK, shift, lm);
}

inline int32_t rgbc_byte(const GTEState& s, int i) { return (int32_t)((s.RGBC >> (8 * i)) & 0xFF); }

void color_output(GTEState& s, int shift, bool lm) {
  int64_t mac[3];
  // An IR of 4096 leaves the colour as it was: byte 128 gives 128 * 4096 << 4 = 8388608, shifted
  // by 12 this is 2048, and push_color makes it 128 again.
  for (int i = 0; i < 3; ++i) mac[i] = (((int64_t)rgbc_byte(s, i) * s.IR[1 + i]) << 4) >> shift;
  store_mac_ir(s, mac, lm);
  push_color(s);
}

// Moves in towards FC by the fraction IR[0], where 4096 is the whole way. With shift 12, in = 128
// << 16, FC = 0 and IR[0] = 2048, the difference becomes -2048, the sum 8388608 - 4194304, and MAC
// 1024, which is colour 64: half way.
void depth_cue(GTEState& s, const int64_t in[3], int shift, bool lm) {
  for (int i = 0; i < 3; ++i) {
    int64_t t = check_mac(s, i, ((int64_t)s.FC[i] << 12) - in[i]);
    s.MAC[1 + i] = (int32_t)(t >> shift);
    // The difference may be negative whatever lm says. Clamped at 0 it could never pull a value
    // down towards FC, so lm applies to the final result only.
    s.IR[1 + i] = sat_ir(s, i, s.MAC[1 + i], false);
  }
  int64_t mac[3];
  for (int i = 0; i < 3; ++i) mac[i] = sext44(in[i] + (int64_t)s.IR[1 + i] * s.IR[0]) >> shift;
  store_mac_ir(s, mac, lm);
}

void depth_cue_color_ir(GTEState& s, int shift, bool lm) {
  int64_t in[3];
  // The inputs are taken from IR before depth_cue overwrites it with the differences.
  for (int i = 0; i < 3; ++i) in[i] = ((int64_t)rgbc_byte(s, i) * s.IR[1 + i]) << 4;
  depth_cue(s, in, shift, lm);
  push_color(s);
}

void ncs_one(GTEState& s, int vi, int shift, bool lm) {
  light_transform(s, vi, shift, lm);
  light_color(s, shift, lm);
  push_color(s);
}

void nccs_one(GTEState& s, int vi, int shift, bool lm) {
  light_transform(s, vi, shift, lm);
  light_color(s, shift, lm);
  color_output(s, shift, lm);
}

void ncds_one(GTEState& s, int vi, int shift, bool lm) {
  light_transform(s, vi, shift, lm);
  light_color(s, shift, lm);
  depth_cue_color_ir(s, shift, lm);
}

// One vertex of RTPS/RTPT.
void rtp_vertex(GTEState& s, int vi, uint32_t cmd, bool last) {
  const int shift = shift_of(cmd);
  const bool lm = lm_of(cmd);
  const int64_t vx = s.V[vi][0], vy = s.V[vi][1], vz = s.V[vi][2];

  int32_t tr[3];
  bool proj = false, dbl = false;
  gte_view_translation(s.TR, tr, &proj, &dbl);
  int64_t sum[3];
  for (int i = 0; i < 3; ++i)
    sum[i] = acc44(s, i, (int64_t)tr[i] << 12, (int64_t)s.RT[i][0] * vx, (int64_t)s.RT[i][1] * vy,
                   (int64_t)s.RT[i][2] * vz);
  // When this returns true the sums are checked again for their flags alone: the sign-extended
  // results are thrown away and sum stays as it is.
  if (gte_view_transform(sum, dbl))
    for (int i = 0; i < 3; ++i) (void)check_mac(s, i, sum[i]);

  for (int i = 0; i < 3; ++i) s.MAC[1 + i] = (int32_t)(sum[i] >> shift);
  s.IR[1] = sat_ir(s, 0, s.MAC[1], lm);
  s.IR[2] = sat_ir(s, 1, s.MAC[2], lm);
  {
    const int64_t lo = lm ? 0 : -0x8000;
    // The value of IR[3] follows shift and lm, but its flag looks only at the sum shifted by 12,
    // against the signed range. With shift 0 and a sum of 65536, IR[3] clamps to 0x7FFF, yet no
    // flag is set because 65536 >> 12 is 16.
    s.IR[3] = (int16_t)std::clamp<int64_t>(s.MAC[3], lo, 0x7FFF);
    const int64_t z12 = sum[2] >> 12;
    if (z12 < -0x8000 || z12 > 0x7FFF) s.FLAG |= kFlagIr[2];
  }

  // Depth is shifted by 12 even when the command asks for no shift. The queue moves down first, so
  // SZ[3] is the newest entry and SZ[0] the oldest.
  const int64_t z = sum[2] >> 12;
  s.SZ[0] = s.SZ[1];
  s.SZ[1] = s.SZ[2];
  s.SZ[2] = s.SZ[3];
  if (z < 0) { s.SZ[3] = 0; s.FLAG |= kFlagSzOtz; }
  else if (z > 0xFFFF) { s.SZ[3] = 0xFFFF; s.FLAG |= kFlagSzOtz; }
  else s.SZ[3] = (uint16_t)z;

  const uint32_t hs = gte_h_scaled(s.H);
  bool overflow = false;
  // q is H over depth with 16 fraction bits, so 0x10000 means one. On overflow it is 0x1FFFF, just
  // under two, and the vertex is still carried through.
  const uint32_t q = gte_divide(hs, s.SZ[3], &overflow);
  if (overflow) s.FLAG |= kFlagDiv;

  RtpVertex v;
  v.X = v.Y = 0;
  v.pose_projected = false;
  v.sxy = 0;
  for (int i = 0; i < 3; ++i) v.sum[i] = sum[i];
  v.shift = shift;
  v.lm = lm;
  v.ir1 = s.IR[1];
  v.ir2 = s.IR[2];
  v.sz3 = s.SZ[3];
  v.h_scaled = hs;
  v.ofx = s.OFX;
  v.ofy = s.OFY;
  v.proj = proj;

  int64_t X = (int64_t)s.IR[1] * q;
  const int64_t Y = (int64_t)s.IR[2] * q;
  v.ws_num = 1;
  v.ws_den = 1;
  gte_ws_scale_x(&X, s.SZ[3], &v.ws_num, &v.ws_den);
  gte_screen_position(v, X, Y, sum, cmd);

  // From here on the position is read from v; the local X and Y are not used again.
  check_mac0(s, v.X);
  check_mac0(s, v.Y);
  // Dropping the 16 fraction bits gives whole pixels, which are then held to -1024..1023.
  int64_t sx = v.X >> 16, sy = v.Y >> 16;
  if (sx < -0x400) { sx = -0x400; s.FLAG |= kFlagSx2; }
  else if (sx > 0x3FF) { sx = 0x3FF; s.FLAG |= kFlagSx2; }
  if (sy < -0x400) { sy = -0x400; s.FLAG |= kFlagSy2; }
  else if (sy > 0x3FF) { sy = 0x3FF; s.FLAG |= kFlagSy2; }
  s.SXY[0] = s.SXY[1];
  s.SXY[1] = s.SXY[2];
  // SXY[3] mirrors the newest entry. The mask keeps the sign bits of a negative x out of the y
  // half: x = -1, y = 2 packs to 0x0002FFFF.
  s.SXY[2] = s.SXY[3] = ((uint32_t)sx & 0xFFFF) | ((uint32_t)sy << 16);
  v.sxy = s.SXY[2];

  // Called once the vertex is in the queue, but before the last vertex updates MAC[0] and IR[0]
  // below.
  gte_rtp_vertex_done(s, v);

  // Only the last vertex writes MAC[0] and IR[0], from its own q. A dq of 0x800000 gives IR[0] =
  // 0x800, half of the 0x1000 limit.
  if (last) {
    const int64_t dq = (int64_t)s.DQB + (int64_t)s.DQA * q;
    check_mac0(s, dq);
    s.MAC[0] = (int32_t)dq;
    const int64_t ir0 = dq >> 12;
    if (ir0 < 0) { s.IR[0] = 0; s.FLAG |= kFlagIr0; }
    else if (ir0 > 0x1000) { s.IR[0] = 0x1000; s.FLAG |= kFlagIr0; }
    else s.IR[0] = (int16_t)ir0;
  }
}

uint8_t s_gte_div_table[257];
bool s_gte_div_table_init = false;

void build_div_table() {
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t d = 256 + i;
    const uint32_t x = 0x8000 + 128 * i;
    uint32_t r = (0x10000000u - (x << 11)) >> 18;
    // Each round of Newton's method brings r closer to 2^18 / d. For d = 256 it runs 768, 960,
    // 1020, 1023; halved with rounding that is 512, and less 0x101 it fits a byte as 255.
    // gte_divide adds the 0x101 back.
    for (int k = 0; k < 3; ++k) r = (r * (0x80000u - r * d)) >> 18;
    s_gte_div_table[i] = (uint8_t)(((r + 1) >> 1) - 0x101);
  }
  // Rounding the index in gte_divide can reach 256, when the scaled divisor is 0xFFC0 or more, so
  // the last entry is repeated.
  s_gte_div_table[256] = s_gte_div_table[255];
  s_gte_div_table_init = true;
}

}  // namespace

const uint8_t* gte_div_table() {
  if (!s_gte_div_table_init) build_div_table();
  return s_gte_div_table;
}

uint32_t gte_divide(uint32_t h, uint32_t sz3, bool* overflow) {
  // A depth of 0 takes the overflow path, as no unsigned h is below 0; this also keeps zero from
  // __builtin_clz for 16-bit depths, where its result is undefined.
  if (h < 2 * sz3) {
    const uint8_t* table = gte_div_table();
    // Both sides are scaled until the divisor has bit 15 set, which leaves the quotient alone. For
    // h = 512 and sz3 = 1024, z is 5, n 16384 and d 0x8000; the table gives u = 512, the two
    // refining steps turn d into 65536 and then 131072, and q comes out as 0x8000, one half.
    const int z = __builtin_clz(sz3 & 0xFFFF) - 16;
    const uint64_t n = (uint64_t)h << z;
    uint32_t d = (sz3 & 0xFFFF) << z;
    const uint32_t u = table[((d & 0x7FC0) + 0x40) >> 7] + 0x101u;
    d = (0x2000080u - d * u) >> 8;
    d = (0x80u + d * u) >> 8;
    const uint64_t q = (n * d + 0x8000u) >> 16;
    *overflow = false;
    return (uint32_t)std::min<uint64_t>(0x1FFFF, q);
  }
  *overflow = true;
  return 0x1FFFF;
}

uint32_t gte_rtps(GTEState& s, uint32_t cmd) {
  begin(s);
  rtp_vertex(s, 0, cmd, true);
  return finish(s);
}

uint32_t gte_rtpt(GTEState& s, uint32_t cmd) {
  begin(s);
  rtp_vertex(s, 0, cmd, false);
  rtp_vertex(s, 1, cmd, false);
  rtp_vertex(s, 2, cmd, true);
  return finish(s);
}

uint32_t gte_nclip(GTEState& s, uint32_t) {
  begin(s);
  auto sx = [&](int i) { return (int64_t)(int16_t)(s.SXY[i] & 0xFFFF); };
  auto sy = [&](int i) { return (int64_t)(int16_t)(s.SXY[i] >> 16); };
  // Twice the signed area of the triangle, so the sign tells its winding and 0 means the points
  // lie on a line. (0,0), (10,0), (0,10) gives 100; swapping two points gives -100.
  const int64_t v = sx(0) * (sy(1) - sy(2)) + sx(1) * (sy(2) - sy(0)) + sx(2) * (sy(0) - sy(1));
  check_mac0(s, v);
  s.MAC[0] = (int32_t)v;
  gte_nclip_precise_work(s);
  return finish(s);
}

// OTZ is taken from the full value, not from the truncated MAC[0]. With a factor of 1365, about
// 4096 / 3, depths adding up to 3000 give 4095000 >> 12 = 999.
static void avsz(GTEState& s, int64_t v) {
  check_mac0(s, v);
  s.MAC[0] = (int32_t)v;
  const int64_t otz = v >> 12;
  if (otz < 0) { s.OTZ = 0; s.FLAG |= kFlagSzOtz; }
  else if (otz > 0xFFFF) { s.OTZ = 0xFFFF; s.FLAG |= kFlagSzOtz; }
  else s.OTZ = (uint16_t)otz;
}

uint32_t gte_avsz3(GTEState& s, uint32_t) {
  begin(s);
  avsz(s, (int64_t)s.ZSF3 * ((int64_t)s.SZ[1] + s.SZ[2] + s.SZ[3]));
  return finish(s);
}

uint32_t gte_avsz4(GTEState& s, uint32_t) {
  begin(s);
  avsz(s, (int64_t)s.ZSF4 * ((int64_t)s.SZ[0] + s.SZ[1] + s.SZ[2] + s.SZ[3]));
  return finish(s);
}

uint32_t gte_ncs(GTEState& s, uint32_t cmd) {
  begin(s);
  ncs_one(s, 0, shift_of(cmd), lm_of(cmd));
  return finish(s);
}

uint32_t gte_nct(GTEState& s, uint32_t cmd) {
  begin(s);
  // FLAG is cleared once, so it gathers the saturations of all three vertices, and the three
  // pushes replace the whole colour queue.
  for (int i = 0; i < 3; ++i) ncs_one(s, i, shift_of(cmd), lm_of(cmd));
  return finish(s);
}

uint32_t gte_nccs(GTEState& s, uint32_t cmd) {
  begin(s);
  nccs_one(s, 0, shift_of(cmd), lm_of(cmd));
  return finish(s);
}

uint32_t gte_ncct(GTEState& s, uint32_t cmd) {
  begin(s);
  for (int i = 0; i < 3; ++i) nccs_one(s, i, shift_of(cmd), lm_of(cmd));
  return finish(s);
}

uint32_t gte_ncds(GTEState& s, uint32_t cmd) {
  begin(s);
  ncds_one(s, 0, shift_of(cmd), lm_of(cmd));
  return finish(s);
}

uint32_t gte_ncdt(GTEState& s, uint32_t cmd) {
  begin(s);
  for (int i = 0; i < 3; ++i) ncds_one(s, i, shift_of(cmd), lm_of(cmd));
  return finish(s);
}

uint32_t gte_cc(GTEState& s, uint32_t cmd) {
  begin(s);
  light_color(s, shift_of(cmd), lm_of(cmd));
  color_output(s, shift_of(cmd), lm_of(cmd));
  return finish(s);
}

uint32_t gte_cdp(GTEState& s, uint32_t cmd) {
  begin(s);
  light_color(s, shift_of(cmd), lm_of(cmd));
  depth_cue_color_ir(s, shift_of(cmd), lm_of(cmd));
  return finish(s);
}

uint32_t gte_dpcl(GTEState& s, uint32_t cmd) {
  begin(s);
  depth_cue_color_ir(s, shift_of(cmd), lm_of(cmd));
  return finish(s);
}

uint32_t gte_dpcs(GTEState& s, uint32_t cmd) {
  begin(s);
  int64_t in[3];
  // The byte times 16, as push_color expects, with 12 more fraction bits to match FC << 12 in
  // depth_cue.
  for (int i = 0; i < 3; ++i) in[i] = (int64_t)rgbc_byte(s, i) << 16;
  depth_cue(s, in, shift_of(cmd), lm_of(cmd));
  push_color(s);
  return finish(s);
}

uint32_t gte_dpct(GTEState& s, uint32_t cmd) {
  begin(s);
  for (int k = 0; k < 3; ++k) {
    int64_t in[3];
    // RGB[0] is read in every round because push_color moves the queue: each round takes the
    // oldest colour left and appends its result, so after three rounds all three are replaced in
    // their order.
    for (int i = 0; i < 3; ++i) in[i] = (int64_t)((s.RGB[0] >> (8 * i)) & 0xFF) << 16;
    depth_cue(s, in, shift_of(cmd), lm_of(cmd));
    push_color(s);
  }
  return finish(s);
}

uint32_t gte_intpl(GTEState& s, uint32_t cmd) {
  begin(s);
  int64_t in[3];
  for (int i = 0; i < 3; ++i) in[i] = (int64_t)s.IR[1 + i] << 12;
  depth_cue(s, in, shift_of(cmd), lm_of(cmd));
  push_color(s);
  return finish(s);
}

uint32_t gte_mvmva(GTEState& s, uint32_t cmd) {
  begin(s);
  const int shift = shift_of(cmd);
  const bool lm = lm_of(cmd);
  const uint32_t cv = (cmd >> 13) & 3, vsel = (cmd >> 15) & 3, mx = (cmd >> 17) & 3;

  MvmvaRecord rec{};
  rec.mx = mx;
  rec.v = vsel;
  rec.cv = cv;
  rec.shift = (uint32_t)shift;
  switch (mx) {
    case 0: std::copy(&s.RT[0][0], &s.RT[0][0] + 9, &rec.m[0][0]); break;
    case 1: std::copy(&s.LLM[0][0], &s.LLM[0][0] + 9, &rec.m[0][0]); break;
    case 2: std::copy(&s.LCM[0][0], &s.LCM[0][0] + 9, &rec.m[0][0]); break;
    // Selector 3 names no stored matrix; the rows are put together from the low byte of RGBC,
    // IR[0] and two elements of RT.
    default: {
      const int16_t r = (int16_t)rgbc_byte(s, 0);
      rec.m[0][0] = (int16_t)(-(r << 4)); rec.m[0][1] = (int16_t)(r << 4); rec.m[0][2] = s.IR[0];
      rec.m[1][0] = rec.m[1][1] = rec.m[1][2] = s.RT[0][2];
      rec.m[2][0] = rec.m[2][1] = rec.m[2][2] = s.RT[1][1];
      break;
    }
  }
  if (vsel == 3) {
    for (int i = 0; i < 3; ++i) rec.vec[i] = s.IR[1 + i];
  } else {
    for (int i = 0; i < 3; ++i) rec.vec[i] = s.V[vsel][i];
  }
  // Selector 3 leaves the translation at zero.
  int32_t t[3] = {0, 0, 0};
  if (cv == 0) std::copy(s.TR, s.TR + 3, t);
  else if (cv == 1) std::copy(s.BK, s.BK + 3, t);
  else if (cv == 2) std::copy(s.FC, s.FC + 3, t);
  for (int i = 0; i < 3; ++i) rec.t[i] = (int64_t)t[i] << 12;

  const int64_t vx = rec.vec[0], vy = rec.vec[1], vz = rec.vec[2];
  // With FC selected, the translation and the first column only affect FLAG; MAC is built from the
  // other two columns. A row of (4096, 0, 0) therefore gives MAC 0 whatever vx and FC are.
  if (cv == 2) {
    int64_t mac[3];
    for (int i = 0; i < 3; ++i) {
      int64_t first = check_mac(s, i, ((int64_t)t[i] << 12) + (int64_t)rec.m[i][0] * vx);
      first >>= shift;
      // The dropped part is tested against the signed range even when lm is set.
      if (first < -0x8000 || first > 0x7FFF) s.FLAG |= kFlagIr[i];
      int64_t rest = check_mac(s, i, (int64_t)rec.m[i][1] * vy);
      rest = check_mac(s, i, rest + (int64_t)rec.m[i][2] * vz);
      mac[i] = rest >> shift;
    }
    store_mac_ir(s, mac, lm);
  } else {
    const int64_t v[3] = {vx, vy, vz};
    mat_vec(s, rec.m, v, t, shift, lm);
  }
  // Bit 31 has to be settled before FLAG is copied into the record.
  finish(s);
  if (!gte_sandbox_open()) {
    for (int i = 0; i < 3; ++i) {
      rec.mac[i] = s.MAC[1 + i];
      rec.ir[i] = s.IR[1 + i];
    }
    rec.flag = s.FLAG;
    gte_mvmva_done(rec);
  }
  return s.FLAG;
}

uint32_t gte_op(GTEState& s, uint32_t cmd) {
  begin(s);
  const int shift = shift_of(cmd);
  const int64_t d1 = s.RT[0][0], d2 = s.RT[1][1], d3 = s.RT[2][2];
  const int64_t i1 = s.IR[1], i2 = s.IR[2], i3 = s.IR[3];
  int64_t mac[3];
  // The cross product of RT's diagonal and IR: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1) when the
  // shift is 0.
  mac[0] = check_mac(s, 0, d2 * i3 - d3 * i2) >> shift;
  mac[1] = check_mac(s, 1, d3 * i1 - d1 * i3) >> shift;
  mac[2] = check_mac(s, 2, d1 * i2 - d2 * i1) >> shift;
  store_mac_ir(s, mac, lm_of(cmd));
  return finish(s);
}

uint32_t gte_sqr(GTEState& s, uint32_t cmd) {
  begin(s);
  int64_t mac[3];
  for (int i = 0; i < 3; ++i) mac[i] = ((int64_t)s.IR[1 + i] * s.IR[1 + i]) >> shift_of(cmd);
  store_mac_ir(s, mac, lm_of(cmd));
  return finish(s);
}

uint32_t gte_gpf(GTEState& s, uint32_t cmd) {
  begin(s);
  int64_t mac[3];
  for (int i = 0; i < 3; ++i) mac[i] = ((int64_t)s.IR[0] * s.IR[1 + i]) >> shift_of(cmd);
  store_mac_ir(s, mac, lm_of(cmd));
  push_color(s);
  return finish(s);
}

uint32_t gte_gpl(GTEState& s, uint32_t cmd) {
  begin(s);
  const int shift = shift_of(cmd);
  int64_t mac[3];
  // The old MAC is raised to the scale of the product, so the fraction is cut off once, after
  // adding. With shift 12, MAC 100, IR[0] 2048 and IR 50: (409600 + 102400) >> 12 = 125.
  for (int i = 0; i < 3; ++i)
    mac[i] = (((int64_t)s.MAC[1 + i] << shift) + (int64_t)s.IR[0] * s.IR[1 + i]) >> shift;
  store_mac_ir(s, mac, lm_of(cmd));
  push_color(s);
  return finish(s);
}

// The low six bits choose the command. An unknown number returns false with the state untouched,
// FLAG included.
bool gte_dispatch(GTEState& s, uint32_t cmd) {
  switch (cmd & 0x3F) {
    case 0x01: gte_rtps(s, cmd); break;
    case 0x06: gte_nclip(s, cmd); break;
    case 0x0C: gte_op(s, cmd); break;
    case 0x10: gte_dpcs(s, cmd); break;
    case 0x11: gte_intpl(s, cmd); break;
    case 0x12: gte_mvmva(s, cmd); break;
    case 0x13: gte_ncds(s, cmd); break;
    case 0x14: gte_cdp(s, cmd); break;
    case 0x16: gte_ncdt(s, cmd); break;
    case 0x1B: gte_nccs(s, cmd); break;
    case 0x1C: gte_cc(s, cmd); break;
    case 0x1E: gte_ncs(s, cmd); break;
    case 0x20: gte_nct(s, cmd); break;
    case 0x28: gte_sqr(s, cmd); break;
    case 0x29: gte_dpcl(s, cmd); break;
    case 0x2A: gte_dpct(s, cmd); break;
    case 0x2D: gte_avsz3(s, cmd); break;
    case 0x2E: gte_avsz4(s, cmd); break;
    case 0x30: gte_rtpt(s, cmd); break;
    case 0x3D: gte_gpf(s, cmd); break;
    case 0x3E: gte_gpl(s, cmd); break;
    case 0x3F: gte_ncct(s, cmd); break;
    default: return false;
  }
  return true;
}

}  // namespace Kestrune::GTE
