// Widescreen hooks that the GPU core, the renderers and the host's
// presentation call at fixed points of each command and frame; the public,
// C-compatible part is psx_ws.h.
#pragma once
#include <cstdint>

#include "psx_exported.h"
#include "psx_ws.h"

int ws_native_wide_active();           // native-wide mode and not shown at native 4:3
int ws_squeeze_active();               // a squeeze ratio is in force
int ws_extended_x_active();            // the current packet's x is 16 bits wide (2D-background host arena)
uint32_t ws_bg2d_host_packet();        // header address of a host background packet, or 0
int ws_bg2d_host_configured();
uint32_t ws_bg2d_host_generation();
void ws_view_packet(int32_t view[5]);  // the view of the current packet
int draw_area_wide_x_margin();         // extra columns per side drawable in native-wide mode
int ws_view_packet_shift();            // view value u of the current packet
int ws_disp_w();                       // visible width used by the full-screen tests
void gpu_ws_command_prologue(uint32_t w0);  // per-command bookkeeping before decoding
void gpu_ws_draw_prologue(int op);     // drawing commands: census, overhang, 2D coverage
void ws_view_step(uint32_t w0);        // the packet's view to the renderer
// The horizontal extent of the current command's vertices.
void prim_sx_extent(int op, int* xmin, int* xmax);
void gpu_ws_reset_frame_state();       // scene latch, stamps and per-frame tag tables
void ws_nw_sync_target();
// A fill at a display buffer's x fills the rows of its wide surface too.
bool ws_fill_wide_rows(int x);
int ws_auto_ui_transform_part(int* xs, int* ys, int n);
void ws_auto_ui_transform_quad(int* xs, int* ys);
int ws_auto_ui_transform_rect(int* x, int* y, int* w, int* h);
void ws_nw_hud_shift_vertices(int* xs, int n);
int ws_nw_hud_shift(int x, int w);
void ws_screen_transform_quad(int* xs);
void ws_nw_backdrop_stretch_quad(int* xs, int* ys);
int ws_nw_radial_mask_transform(int* xs, int* ys);
int ws_tagged_anchor(int* anchor);
void ws_squeeze_ratio(int* num, int* den);  // x scale about an anchor (1/1 when none)
int ws_axis_aligned_quad(const int* xs, const int* ys);
// Automatic HUD grouping: records (key, x, w, y, h) get their group's
// anchor (thirds rule, or the group's centre in place) and representative.
struct WsUiGroupRecord {
    uint32_t key;
    int32_t x, w, y, h, anchor;
    uint32_t root;
};
void ws_ui_group_assign(WsUiGroupRecord* records, int n, int W, int dense, int in_place);
int ws_ui_anchor_for_bounds(int x, int w, int W);
namespace gpu::ws {
struct WsUiEntry;
struct WsUiNode;
}
// The prepass entry of the current GP0 command, or null.
const gpu::ws::WsUiEntry* ws_auto_ui_item();
int ws_ui_prepass_order_cmp(const gpu::ws::WsUiNode* nodes, uint16_t a, uint16_t b);
void ws_expand_fullscreen_rect(int* x, int y, int* w, int h);
int ws_sprt_fixed_transform(int* x, int* y, int size, int* h);
int ws_clear_reveal_active();          // native-wide with the clear-reveal switch on
int ws_nw_configured_offset();         // extra native-wide columns per side (0 unless native-wide)
int ws_nw_extra();                     // both sides' extra columns while the frame is shown wide
int ws_nw_present_width();             // width of the presented wide picture
int ws_disp_x();                       // local viewport base x, or 0

// Hands the GTE the widescreen and correction answers it asks for.
void gpu_ws_install_gte_links();
// The guest code around pc (at most 257 words, 512 bytes either side) and
// pc's index in it.
int ws_guest_window(uint32_t pc, uint32_t* words, int* index);

// Tag lookups of the current command.
int ws_explicit_hud_anchor_ex(int* side, int* projected);
int ws_tagged_world_primitive();
int ws_background_tag_hit();
// Anchor-record tables and the repeat tables: 1 hit, 0 none, -1 stale, -2
// guard mismatch (anchor); the stored value or 0 (repeat).
enum class WsAnchorTable { Hud, Background, RevealClear, ScreenMask };
enum class WsRepeatTable { Repeat, Feedback };
int ws_hud_anchor_lookup_result_ex(WsAnchorTable table, uint32_t key, int word_count, uint32_t stamp, int* side,
                                   int* projected);
int ws_repeat_rect_tag_lookup(WsRepeatTable table, uint32_t key, int word_count, uint32_t stamp);
// The radius factor of the current command's fresh radial mask tag.
int ws_radial_mask_factor(float* factor);
// Native-wide steps of full-screen rectangles and masks.
void ws_reveal_clear_rect(int y, int h);
void ws_repeat_rect_margins(int X, int Y, int w, int h, int u, int v, int clut_x, int clut_y, int mode);
void ws_feedback_rect(int X, int Y, int w, int h, int u, int v, uint32_t w0, int mode);
int ws_screen_mask_hit();
void ws_screen_mask_extend(const int* xs, const int* ys, uint32_t w0);
// The margin spans {destination x, source x, width} of a feedback rectangle.
int ws_feedback_rect_spans(int dst_x, int w, int src_x, int left, int W, int M, int spans[][3]);
struct WsScreenTagView {
    int anchor_x, src_x0, src_x1, left_anchor, right_anchor;
};
int ws_screen_tag(WsScreenTagView* out);  // squeeze mode: the guarded screen tag of the command
int ws_role_hud_side();                   // HUD side of the command's fresh role record, or 0

// Netplay local viewport and view anchor.
int ws_local_viewport_layout(int* base_x, int* half_width, int* present_width, int* extra_per_side);
bool ws_local_viewport_native_configured();
bool ws_local_viewport_configured();
bool ws_local_viewport_width_sites_configured();
bool ws_backdrop_sites_configured();
void ws_install_store_hook();
bool ws_local_viewport_gate_matches();
int ws_vertical_split_active();
bool ws_view_anchor_in_use();          // a manual anchor or a camera address is set
int ws_view_enabled();
void ws_view_sample();
int ws_view_get(int32_t out[5]);       // the sampled view; 1 when at most a frame old

extern "C" {
void gpu_ws_set_netplay_local_viewport(int enable, int slot);
void gpu_ws_set_local_viewport_native_wide(int on);
void gpu_ws_set_local_viewport_state_gate(uint32_t address, const uint32_t* values, int count);
void gpu_ws_set_local_viewport_width_sites(const uint32_t* list, int count);
int psx_ws_is_local_viewport_width_site(uint32_t pc);
int psx_ws_local_viewport_width(int v);
int gpu_ws_netplay_local_viewport_base_x(void);
int gpu_ws_netplay_local_viewport_width(void);
PSX_EXPORTED void gpu_ws_set_view_anchor(uint32_t camera, uint32_t lo, uint32_t hi, uint32_t active);
PSX_EXPORTED void gpu_ws_set_view_bounds_override(int enable, int lo, int hi);
void gpu_ws_set_manual_view_anchor(int enable, int anchor);
}
