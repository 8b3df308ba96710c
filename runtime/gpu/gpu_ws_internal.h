// Widescreen state shared by the GPU unit's widescreen files (emulation
// thread only). The public interface is psx_ws.h and gpu/gpu_ws.h.
#pragma once
#include <cstdint>

#include "psx_frame_count.h"
#include "psx_gpu.h"
#include "psx_ws.h"

namespace gpu {
extern uint32_t display_serial;
}

struct GpuWsDebug;
extern "C" void gpu_ws_cone_debug(GpuWsDebug* out);  // the cone and angle counters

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
extern uint32_t last_3d_stamp;          // the frame's first gouraud polygon

inline uint32_t now() { return uint32_t(s_frame_count); }

// The GP0 command being executed: a serial that is never 0 while one runs
// and 0 between commands. Answers kept for the command compare it.
extern uint32_t cmd_serial, cmd_serial_counter;
// The display as GP1 set it (kept until the display registers change).
struct DisplayMemo {
    uint32_t serial;  // gpu::display_serial when worked out; 0 never
    GpuDisplayInfo info;
};
extern DisplayMemo display_memo;
void display_refresh();
inline const GpuDisplayInfo& display_info() {
    if (display_memo.serial != display_serial) display_refresh();
    return display_memo.info;
}
// The display's width as GP1 set it, 320 until it sets one.
inline int gp1_display_width() {
    const int w = display_info().width;
    return w > 0 ? w : 320;
}
// The native 4:3 decision and the native-wide columns per side, kept for
// the command: asked many times per primitive, so the kept answer is
// inline and only the first question of a command goes further.
struct KeptInt {
    uint32_t serial;
    int value;
};
extern KeptInt n43_kept, offset_kept;
// The netplay local viewport is configured.
extern bool lv_cfg;
// A view anchor (manual or a camera address) or a host background arena is
// configured: without either the per-command view step has nothing to do.
extern bool view_anchor_cfg, bg2d_host_cfg;
// Without a local viewport the native-wide columns follow the display width
// and the aspect alone: kept until either changes.
struct OffsetByDisplay {
    uint32_t serial;  // gpu::display_serial; 0 none
    int num, den, value;
};
extern OffsetByDisplay offset_by_display;
// Drops the kept native 4:3 answer: one of its inputs changed.
inline void native_43_forget() { n43_kept.serial = 0; }
inline void command_begin() {
    if (++cmd_serial_counter == 0) ++cmd_serial_counter;
    cmd_serial = cmd_serial_counter;
    native_43_forget();
}
inline void command_end() {
    cmd_serial = 0;
    native_43_forget();
}
int present_native_43_decide();
int nw_offset_decide();
// While the configuration leaves the 4:3 decision to the frame's movie test
// alone, its answer for the frame (frame + 1; 0 none) holds for every
// command of it. Dropped by every change of what that depends on.
struct MovieAnswer {
    uint32_t frame1;
    int value;
};
extern MovieAnswer n43_movie;
inline void native_43_config_changed() { n43_movie.frame1 = 0; }
inline int present_native_43() {
    if (mode == 0) return 0;
    if (n43_movie.frame1 == now() + 1) return n43_movie.value;
    if (cmd_serial != 0 && n43_kept.serial == cmd_serial) return n43_kept.value;
    return present_native_43_decide();
}
inline int nw_offset() {
    if (mode != 2 || !(3 * cfg_num > 4 * cfg_den)) return 0;
    const OffsetByDisplay& d = offset_by_display;
    if (!lv_cfg && d.serial == display_serial && d.num == cfg_num && d.den == cfg_den) return d.value;
    if (cmd_serial != 0 && offset_kept.serial == cmd_serial) return offset_kept.value;
    return nw_offset_decide();
}
// Wider than 4:3 (the configured aspect).
inline bool wider_than_43() { return 4 * cfg_den < 3 * cfg_num; }
inline bool squeeze_active() { return xnum != xden; }
// The display width used by the widescreen maths (0 when unknown).
int display_width();
// x is one of the display-buffer bases the GP1 display-area writes recorded.
bool is_fb_base(int x);

// Packet guard: FNV-style hash of the command words and their count.
uint64_t guard_hash(const uint32_t* words, int count);
// Whether any role or HUD anchor record exists (the HUD shift's sources).
extern bool roles_any, hud_anchors_any;
inline bool hud_tags_any() { return roles_any || hud_anchors_any; }
// Clears the used marks of the anchor tables (GPU reset and restore).
void tags_reset();
// Scene latch and stamps (GPU reset).
void scene_reset();
// Counts a polygon overhanging the screen (the scene classification).
void note_overhang();
struct WsSceneStamps {
    uint32_t gte_verts, last_world3d, ovh_prims, last_ovh;
};
void scene_stamps(WsSceneStamps* out);
int ws_game_mode();  // 1 when the frame belongs to gameplay

// Ordering-table prepass: HUD candidates of the frontmost slots and the
// walked nodes, valid from the prepass until the list is done or changes.
constexpr int kUiMaxEntries = 2048, kUiMaxNodes = 8192;
struct WsUiEntry {
    uint32_t key;
    int32_t x, w, y, h, anchor;
    uint32_t root, src;
    uint16_t rank;
    int32_t y_copy, h_copy;
    uint8_t opcode, full_width_area, shared, not_axis;
    int32_t anchor_y;
    uint32_t word_count;
    uint64_t guard;
};
struct WsUiNode {
    uint32_t key, header, words;
    uint64_t guard;
};
struct WsUiDropped {
    int32_t x, y, w, h;
    uint16_t rank;
    uint8_t opcode;
};
extern WsUiEntry ui_entries[kUiMaxEntries];
extern int ui_entry_count;
extern WsUiNode ui_nodes[kUiMaxNodes];
extern int ui_node_count;
extern uint16_t ui_top_rank;
extern int32_t ui_gen;
extern int auto_ui_dense;
extern uint32_t ui_reject[9];       // opcode, not_axis, degenerate, too_big, cap, rank, stale, backing_panels, enclosed_parts
extern uint64_t ui_stale_why[6];    // 1 words changed; 2 node missing; 3 header; 4 length; 5 payload
extern uint32_t ui_stale_addr;
extern uint64_t ui_invalidations;
extern WsUiDropped ui_rankdrop[8];
extern int ui_rankdrop_count;
extern uint64_t auto_ui_candidate_count;
extern uint16_t gp0_ot_rank;
// -1, or which half (0, 1) a shared HUD command is being drawn for.
extern int shared_ui_copy;
extern uint64_t auto_ui_transform_count;
// Forgets the prepass (GPU reset and snapshot restore).
void ui_prepass_reset();
// The render-pass checkpoint keeps the prepass with the GPU state.
void ui_prepass_save();
void ui_prepass_restore();

// Interpreter sites: the hook goes live while any site list, table or
// automatic recognition is configured.
extern bool auto_backdrop_on_cfg;
void ws_site_hook_refresh();
bool ws_cone_sites_configured();
bool ws_cull_sites_configured();
extern int bd_margin_mode;
int ws_cull_site(uint32_t pc);       // the function around pc has a screen-space cull
int ws_cull_bltz_site(uint32_t pc);  // the BLTZ at pc is such a cull
// Backdrop bound additions recognised around pc: kind 0 none, 1 lower,
// 2 upper, with the distance between the bounds.
int ws_backdrop_site_kind(uint32_t pc, uint32_t* value);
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
