// Widescreen state shared by the GPU unit's widescreen files (emulation
// thread only). The public interface is psx_ws.h and gpu/gpu_ws.h.
#pragma once
#include <cstdint>

#include "psx_ws.h"

namespace gpu::ws {

// Configuration.
extern int mode, cfg_num, cfg_den, xnum, xden;
extern uint32_t anchor_addr;
extern int hud_sprt;
extern int margin_override, cull_guard_pixels, activation_guard_pixels;
extern bool full_2d, auto_ui_in_place, auto_ui_proportional, auto_ui_squash, clear_reveal;
extern bool gte_game_mode_cfg, precise_nclip_cfg, local_view_only, local_view_scope;
extern int nw_phase_backdrop, nw_textured_edges, nw_hud_corners, nw_hud_tag_rects, nw_backdrop, nw_flat_backdrop;
extern uint32_t tex_edge_pct, nw_left_hud_packet_lo, nw_left_hud_packet_hi;

// Frame stamps (the host frame counter's low 32 bits).
extern uint32_t last_tag_stamp;
extern bool background_tags_used;
extern uint32_t background_tag_frame;

uint32_t now();
// Wider than 4:3 (the configured aspect).
inline bool wider_than_43() { return 4 * cfg_den < 3 * cfg_num; }
inline bool squeeze_active() { return xnum != xden; }
// The display width used by the widescreen maths (0 when unknown).
int display_width();

// Packet guard: FNV-style hash of the command words and their count.
uint64_t guard_hash(const uint32_t* words, int count);
// Clears the used marks of the anchor tables (GPU reset and restore).
void tags_reset();
// Scene latch and stamps (GPU reset).
void scene_reset();

// The render-pass checkpoint of the per-frame tables and scalars: a pass
// draws the frame again, and must leave the frame's tags, latches and stamps
// as the real frame made them (one checkpoint at a time).
void state_pass_save();
void state_pass_restore();
void tags_pass_save();
void tags_pass_restore();
void backdrop_pass_save();
void backdrop_pass_restore();

}  // namespace gpu::ws
