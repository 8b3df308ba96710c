/* Widescreen decisions and counters for the debug server and the frame
 * trace: one snapshot record and two JSON fragments (object members
 * without braces). Nothing here changes any state. Emulation thread. */
#ifndef PSX_WS_DEBUG_H
#define PSX_WS_DEBUG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuWsDebug {
    int32_t configured, active, game_mode, present_native_43, x_margin, activation_margin;
    int32_t squash_num, squash_den, mode, nw_extra, view_anchor;
    int32_t view_left, view_right, view_shift, view_pad_left, view_pad_right;
    uint64_t cur_frame;
    uint32_t bg2d_generations, last_tag_frame, last_3d_frame, gte_verts, last_world3d_frame, ovh_prims,
        last_ovh_frame;
    int32_t auto_ui_configured, auto_ui_in_place, auto_ui_dense, auto_ui_ot_rank;
    uint64_t auto_ui_candidates, auto_ui_transforms;
    /* calls, 4:3 identity, vanilla keep, visible keep, guard keep,
     * hysteresis keep, outside reject, queue reject */
    uint64_t aspect_cone[8];
    uint32_t queue_highwater[3];
    uint64_t angle_calls, angle_identity_43;
    uint32_t angle_max_vanilla, angle_max_widened;
    /* The 2D coverage detector. */
    int32_t backdrop_veto;
    uint32_t backdrop_eval_frame, backdrop_rects, backdrop_last_short;
    int32_t backdrop_full, backdrop_short, backdrop_x_left, backdrop_x_right, backdrop_reveal;
    uint32_t backdrop_canon_pct, backdrop_left_pct, backdrop_right_pct;
    uint64_t backdrop_evaluations, backdrop_short_frames;
} GpuWsDebug;

void gpu_ws_get_debug(GpuWsDebug* out);
/* Both return the summed lengths the prints reported: more than size when
 * the text was cut. */
int psx_ws_ui_groups_json(char* buf, int size);
int psx_ws_backdrop_ring_json(char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
