/* The widescreen state of the GPU unit: the mode and aspect the host
 * configures, the per-frame decision to show the console's own 4:3, the x
 * margin by which the game's screen-space tests are widened, the packet
 * tags that tell world geometry from HUD and full-screen layers, and the
 * widened angle and cone tests. Renderers, the GTE, the interpreter,
 * overlay shards and the host read it through these calls; everything runs
 * on the emulation thread unless noted. */
#ifndef PSX_WS_H
#define PSX_WS_H

#include <stdint.h>

#include "psx_cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Modes handed to gpu_ws_configure. */
#define PSX_WS_MODE_OFF 0
#define PSX_WS_MODE_SQUEEZE 1
#define PSX_WS_MODE_NATIVE_WIDE 2

/* Configuration: aspect num:den (non-positive terms read as 4:3), the
 * sprite anchor word, the sprite HUD switch and the mode. Returns what the
 * native-wide target sync returns. */
int gpu_ws_configure(int num, int den, int anchor_addr, int hud_sprt, int mode);

/* Switches set from the game configuration. */
void gpu_ws_set_full_2d(int on);
void gpu_ws_set_auto_ui_in_place(int on);
void gpu_ws_set_auto_ui_proportional(int on);
void gpu_ws_set_auto_ui_squash(int on);
void gpu_ws_set_clear_reveal(int on);
void gpu_ws_set_gte_game_mode(int on);
void gpu_ws_set_precise_nclip(int on);
void gpu_ws_set_gameplay_state_gate(uint32_t address, const uint32_t* values, int count);
void gpu_ws_set_margin_override(int margin);
void gpu_ws_set_cull_guard_pixels(uint32_t value);
void gpu_ws_set_activation_guard_pixels(uint32_t value);
void gpu_ws_set_local_view_only(int on);
void gpu_ws_set_local_view_scope(int on);
int gpu_ws_local_view_only(void);
void gpu_ws_set_nw_hud_corners(int on);
int gpu_ws_set_nw_hud_tag_rects(int on);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t low, uint32_t high);
void gpu_ws_set_nw_backdrop(int on);
void gpu_ws_set_nw_flat_backdrop(int on);
int gpu_ws_nw_flat_backdrop_enabled(void);
void gpu_ws_set_nw_phase_backdrop(int on);
void gpu_ws_set_nw_textured_edges(int on, uint32_t scale);

/* Scene predicates installed by the host or a plugin (null: none). */
typedef int (*PsxWsScenePredicate)(void);
void psx_mod_set_world_scene_predicate(PsxWsScenePredicate fn);
void psx_mod_set_retained_scene_predicate(PsxWsScenePredicate fn);
void gpu_ws_set_native_scene_predicate(PsxWsScenePredicate fn);

/* Precise geometry: re-derives whether PGXP runs; texture correction is one
 * of its inputs. */
int gpu_pgxp_rederive_enable(void);
int gpu_texture_correction_set(int on);
int gpu_ws_precise_nclip_enabled(void);

/* What the GTE reports: projections per command and projected positions. */
void psx_ws_note_gte_project(uint32_t vertices);
void gpu_ws_note_gte_sxy(int sx, int sy);
int gpu_ws_set_gte_sxy_tracking(int on);
int gpu_ws_gte_sxy_recent(int x, int y);

/* Queries. */
int psx_ws_x_margin(void);
int psx_ws_x_margin_320(void);
int psx_ws_activation_margin(void);
int gpu_ws_present_native_43(void);
/* Whether anything can tell the game's own scenes from its 2D screens: the
 * configuration's sprite tags, gameplay state, gte_game_mode or full_2d, a
 * plugin's scene test, the local viewport, the PSX_WS_FORCE switches.
 * Without any, every picture is kept 4:3 whatever the display aspect. */
int gpu_ws_game_scenes_known(void);
int gpu_ws_configured_x_reveal(void);
int gpu_ws_display_width(void);
/* Both halves of a vertical split screen were drawn in the last frame. */
int gpu_last_frame_vertical_split_screen(void);
/* The same answer and the two split detector ages (null outputs skipped). */
void gpu_vertical_split_debug(int* out_active, int* out_left_age, int* out_right_age);

/* Packet tags (guest header addresses). */
void gpu_ws_tag_hud_prim(uint32_t addr, int side);
void gpu_ws_tag_hud_prim_projected(uint32_t addr, int side);
void gpu_ws_tag_background_prim(uint32_t addr);
void gpu_ws_tag_black_reveal_rect(uint32_t addr);
void gpu_ws_tag_screen_mask_quad(uint32_t addr);
void gpu_ws_tag_radial_screen_mask_quad(uint32_t addr, float factor);
void gpu_ws_tag_repeat_rect(uint32_t addr, int count);
void gpu_ws_tag_feedback_rect(uint32_t addr);
void gpu_ws_tag_screen_prim(uint32_t addr, int anchor_x);
void gpu_ws_tag_tiled_strip(uint32_t addr, int anchor_x, int period, int tile_width);
void gpu_ws_tag_stretched_prim(uint32_t addr, int src_x0, int src_x1, int left_anchor, int right_anchor);
void gpu_ws_tag_hud_primitive(uint32_t addr, int side);
void gpu_ws_tag_world_primitive(uint32_t addr, int world);
void psx_ws_sprite_tag(CPUState* cpu);
int psx_ws_prim_is_tagged(void);
int psx_ws_prim_in_backdrop(void);
/* Native-wide background layers: the OpenGL back end must composite the
 * whole wide frame. */
int gpu_ws_background_requires_full_composite(void);
/* The debug gate: mode 0 off; 1 source range [lo, hi], 2 CLUT, 3 texture
 * page, 4 tagged, 5 textured untagged, 6 textured, 7 all, 8 untextured.
 * Matching primitives count as backdrop. The snapshot publishes the
 * frame's match counts and returns the tagged one. */
extern int32_t g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi, g_dbg_clut, g_dbg_match_n, g_dbg_match_tagged;
/* The lowest and highest source address the classifier met this frame. */
extern uint32_t g_bdg_src_lo, g_bdg_src_hi;
uint32_t psx_ws_dbg_gate_frame_snapshot(void);

typedef struct PsxWsTagStats {
    uint64_t tag_calls, tag_rejected, hit, stale, guard_mismatch;
    uint32_t last_tag_frame, last_hit_frame;
} PsxWsTagStats;
void gpu_ws_get_tag_stats(PsxWsTagStats* hud_out, PsxWsTagStats* background_out);
void gpu_ws_get_role_stats(PsxWsTagStats* hud_roles_out, PsxWsTagStats* world_roles_out);

/* Widened angle immediates and the aspect cone of object culling. */
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int count);
int psx_ws_angle_site(uint32_t pc, uint32_t word, int* out);
int psx_ws_angle_widen(int angle);
void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected, const int32_t* cosine_thresholds,
                            const int32_t* object_regs, const int32_t* x_regs, const int32_t* z_regs,
                            const int32_t* y_regs, const uint32_t* queue_guards, int count, uint32_t forward_addr,
                            const uint32_t* forward_offsets, uint32_t object_type_offset, uint32_t hysteresis_pixels,
                            uint32_t queue_reserve, const uint32_t* queue_count_addrs, const uint32_t* queue_capacities,
                            const uint32_t* queue_type_masks);
int psx_ws_aspect_cone_site(CPUState* cpu, uint32_t pc, uint32_t word, int vanilla, int* out);
int psx_ws_aspect_cone_result(uint32_t pc, int vanilla, uint32_t object, int x, int z, int y);
int psx_ws_aspect_cone_contains(int x, int z, int y, int fx, int fz, int fy, int threshold, int margin);
int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, uint32_t* out);

#ifdef __cplusplus
}
#endif

#endif
