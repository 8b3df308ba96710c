// Seams between the command core, the projection controls, the precision
// side tables and PGXP inside the GTE library.
#pragma once

#include <cstdint>

#include "gte/gte_state.h"

namespace Kestrune::GTE {

// One projected vertex as the transform hands it to the enhancements.
struct RtpVertex {
  int64_t sum[3];       // 44-bit MAC sums after the view transform
  int64_t X, Y;         // 16.16 screen position before saturation
  int shift;
  bool lm;
  int32_t ir1, ir2;
  uint16_t sz3;
  uint32_t h_scaled;
  int32_t ofx, ofy;
  int32_t ws_num, ws_den;  // factor applied to X (1/1 when none)
  bool pose_projected;
  bool proj;               // render-pose projection active for this command
  uint32_t sxy;            // word pushed into the screen FIFO
};

// Projection controls.
bool gte_sandbox_open();
uint32_t gte_h_scaled(uint32_t h);
// Translation used by the three transform sums (TR plus the view offset
// unless a pose rotation or double-precision projection replaces it).
void gte_view_translation(const int32_t tr[3], int32_t out[3], bool* proj, bool* dbl);
// Rotates or replaces the sums for render passes; true when changed.
bool gte_view_transform(int64_t sum[3], bool dbl);
// Widescreen and dome factor on X (step between division and offset).
void gte_ws_scale_x(int64_t* X, uint16_t sz3, int32_t* num, int32_t* den);
// Screen offset (and the pose's own projection); sets pose_projected.
void gte_screen_position(RtpVertex& v, int64_t ir1q, int64_t ir2q, const int64_t sum[3],
                         uint32_t cmd);
// Everything that hangs off one finished vertex (notices, capture, PGXP,
// geometry cell).
void gte_rtp_vertex_done(const GTEState& s, const RtpVertex& v);
// Frame-generation notes after RTPS/RTPT.
void gte_rtp_command_done(const GTEState& s, uint32_t opcode);

// NCLIP precise work after MAC0 is computed.
void gte_nclip_precise_work(GTEState& s);
// MVMVA description for the CPU-mode precise MVMVA.
struct MvmvaRecord {
  uint32_t mx, v, cv, shift;
  int16_t m[3][3];
  int32_t vec[3];
  int64_t t[3];         // translation << 12
  int32_t mac[3];
  int32_t ir[3];
  uint32_t flag;
};
void gte_mvmva_done(const MvmvaRecord& rec);

// Zero-safe mark of the last NCLIP, cleared by every command and write.
void gte_nclip_clear_zero_safe();

}  // namespace Kestrune::GTE
