// The widescreen debug record and the auto-UI JSON fragment: copies of the
// decisions the widescreen code made, for the debug server and the frame
// trace.
#include "gpu/gpu_internal.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_bdx.h"
#include "gpu/gpu_ws_internal.h"
#include "gpu/gpu_ws_json.h"
#include "psx_frame_count.h"
#include "psx_ws_debug.h"

using namespace gpu;
using namespace gpu::ws;

namespace {

// 0xFFFF stands for no rank and is reported as -1.
int ot_rank() { return ui_top_rank == 0xFFFF ? -1 : int(ui_top_rank); }

}  // namespace

extern "C" {

// Fills the record from the current widescreen state and does nothing for a null pointer. The
// record is zeroed first, so a field that is not assigned below reads as 0.
void gpu_ws_get_debug(GpuWsDebug* out) {
    if (!out) return;
    *out = GpuWsDebug{};
    const bool n43 = gpu::ws::present_native_43() != 0;
    out->configured = xnum != xden;
    out->active = out->configured && !n43;
    out->game_mode = ws_game_mode();
    out->present_native_43 = n43;
    out->x_margin = psx_ws_x_margin();
    out->activation_margin = psx_ws_activation_margin();
    out->squash_num = xnum, out->squash_den = xden;
    out->mode = mode;
    // The offset is the extra width on one side, so an offset of 53 is reported as 106. It is 0
    // outside native-wide mode and on frames shown at 4:3.
    out->nw_extra = mode == 2 && !n43 ? 2 * gpu::ws::nw_offset() : 0;
    out->view_anchor = ws_view_enabled();
    int32_t v[5];
    // v has no initial values, so it may be used only after ws_view_get succeeds or the fallback
    // has filled it. The fallback is a symmetric view: the same offset left and right, with no
    // shift or padding.
    if (!(ws_view_enabled() && ws_view_get(v))) {
        const int O = mode == 2 && !n43 ? gpu::ws::nw_offset() : 0;
        v[0] = v[1] = O, v[2] = v[3] = v[4] = 0;
    }
    out->view_left = v[0], out->view_right = v[1], out->view_shift = v[2];
    out->view_pad_left = v[3], out->view_pad_right = v[4];
    out->cur_frame = s_frame_count;
    out->bg2d_generations = ws_bg2d_host_generation();
    out->last_tag_frame = last_tag_stamp;
    out->last_3d_frame = last_3d_stamp;
    WsSceneStamps st;
    scene_stamps(&st);
    out->gte_verts = st.gte_verts, out->last_world3d_frame = st.last_world3d;
    out->ovh_prims = st.ovh_prims, out->last_ovh_frame = st.last_ovh;
    out->auto_ui_configured = auto_ui_squash, out->auto_ui_in_place = auto_ui_in_place;
    out->auto_ui_dense = auto_ui_dense, out->auto_ui_ot_rank = ot_rank();
    out->auto_ui_candidates = auto_ui_candidate_count, out->auto_ui_transforms = auto_ui_transform_count;
    gpu_ws_cone_debug(out);
    const WsBdxResult& b = bdx.res;
    const uint32_t f = now();
    // The veto holds only if the latch dates from the latest detection and that detection is at
    // most 6 frames old. After a detection in frame 100 it reads true up to frame 106 and false
    // from 107.
    out->backdrop_veto = b.latched && b.latched_frame == b.last_detection && f - b.last_detection <= 6;
    out->backdrop_eval_frame = b.eval_frame, out->backdrop_rects = b.rects;
    out->backdrop_last_short = b.last_detection;
    out->backdrop_full = b.covered, out->backdrop_short = b.margins_uncovered;
    // Without rectangles there is no meaningful extreme, so both edges are reported as 0.
    out->backdrop_x_left = b.rects ? int32_t(b.min_left) : 0;
    out->backdrop_x_right = b.rects ? int32_t(b.max_right) : 0;
    out->backdrop_reveal = int32_t(b.margin);
    out->backdrop_canon_pct = uint32_t(b.coverage_pct), out->backdrop_left_pct = uint32_t(b.left_pct);
    out->backdrop_right_pct = uint32_t(b.right_pct);
    out->backdrop_evaluations = b.evaluations, out->backdrop_short_frames = b.detections;
}

// Writes the members of an object without the surrounding braces, which the caller has to supply.
// The result is the output length counted by JsonOut.
int psx_ws_ui_groups_json(char* buf, int size) {
    JsonOut o{buf, size};
    int W = ws_disp_w();
    o.print("\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,"
            "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u,"
            "\"stale\":%u},\"stale_why\":[%u,%u,%u,%u,%u],\"stale_addr\":\"0x%08X\",\"backing_panels\":%u,"
            "\"enclosed_parts\":%u,\"n\":%u,",
            int(xnum != xden && !gpu::ws::present_native_43()), int(auto_ui_squash), auto_ui_dense, ot_rank(),
            ws_disp_x(), W, 24, ui_reject[0], ui_reject[1], ui_reject[2], ui_reject[3], ui_reject[4], ui_reject[5],
            ui_reject[6], unsigned(ui_stale_why[1]), unsigned(ui_stale_why[2]), unsigned(ui_stale_why[3]),
            unsigned(ui_stale_why[4]), unsigned(ui_stale_why[5]), ui_stale_addr, ui_reject[7], ui_reject[8],
            unsigned(ui_entry_count));
    o.print("\"rank_dropped\":[");
    // Stops while 120 bytes remain, leaving room for one more entry and the text that closes the
    // array. A small buffer thus yields fewer entries.
    for (int i = 0; i < ui_rankdrop_count && o.total < size - 120; ++i) {
        const WsUiDropped& d = ui_rankdrop[i];
        o.print("%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "", d.opcode,
                d.rank, d.x, d.w, d.y, d.h);
    }
    o.print("],\"items\":[");
    // Items are longer, so the reserve is 220 bytes: with size 1000 no item is started once the
    // total reaches 780. The member n still gives the full count, so a reader can tell that items
    // were left out.
    for (int i = 0; i < ui_entry_count && o.total < size - 220; ++i) {
        const WsUiEntry& e = ui_entries[i];
        const int mid = e.y_copy + e.h_copy / 2;
        // Bands are 24 lines high and numbered modulo 32: a middle of 100 falls in band 4, and 768
        // wraps to band 0. A negative middle also goes to band 0.
        const unsigned band = mid < 0 ? 0 : unsigned(mid / 24) & 31;
        // The family is 1 for opcodes below 0x60 and 2 for the rest, which separates polygons and
        // lines from rectangles.
        o.print("%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,"
                "\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
                i ? "," : "", unsigned(i), e.opcode, e.key, e.root, e.x, e.w, e.y_copy, e.h_copy, band,
                e.opcode < 0x60 ? 1u : 2u, e.anchor, e.src);
    }
    o.print("]");
    return o.total;
}

}  // extern "C"
