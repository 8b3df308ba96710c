// Native-wide backdrops: which primitives belong to the frame's backdrop,
// the margin the drawing area may extend into, full-screen rectangles and
// quads stretched over the wide frame.
#include <algorithm>
#include <cstdint>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"

using namespace gpu;
using namespace gpu::ws;

namespace {

// Backdrop phase: opened by the frame's first backdrop query, closed by its
// first gouraud-shaded polygon.
uint32_t phase_frame = 0xFFFFFFFF;
bool phase_over = false;

bool nw_wide_now() { return mode == 2 && !gpu::ws::present_native_43(); }

int screen_height() {
    const GpuDisplayInfo& info = display_info();
    return info.height ? info.height : 240;
}

uint32_t pass_phase_frame = 0xFFFFFFFF;
bool pass_phase_over = false;

uint32_t bdg_src_frame = 0xFFFFFFFF;
uint32_t s_dbg_match_n = 0, s_dbg_match_tagged = 0;

// The debug gate's verdict on the current command.
bool debug_gate_matches() {
    const uint32_t* b = r.gp0_cmd_buf;
    const int op = int(b[0] >> 24);
    const bool T = (b[0] & 0xE4000000) == 0x24000000 || (op >= 0x64 && op <= 0x67);
    const bool G = psx_ws_prim_is_tagged() != 0;
    const uint32_t s = r.gp0_cmd_source_addr & 0x1FFFFFFF;
    switch (g_dbg_mode) {
        case 1: return g_dbg_lo < g_dbg_hi && s >= g_dbg_lo && s <= g_dbg_hi;
        case 2: return T && (b[2] >> 16) == (g_dbg_clut & 0xFFFF);
        case 3: return T && ((b[4] >> 16) & 0x1FF) == (g_dbg_clut & 0x1FF);
        case 4: return G;
        case 5: return T && !G;
        case 6: return T;
        case 7: return true;
        case 8: return !T;
        default: return false;
    }
}

}  // namespace

namespace gpu::ws {
uint32_t last_3d_stamp = uint32_t(-1000);
}

extern "C" {
int32_t g_dbg_mode = 0;
uint32_t g_dbg_lo = 0, g_dbg_hi = 0, g_dbg_clut = 0;
uint32_t g_dbg_match_n = 0, g_dbg_match_tagged = 0;
uint32_t g_bdg_src_lo = 0, g_bdg_src_hi = 0;

uint32_t psx_ws_dbg_gate_frame_snapshot(void) {
    g_dbg_match_n = s_dbg_match_n;
    g_dbg_match_tagged = s_dbg_match_tagged;
    s_dbg_match_n = s_dbg_match_tagged = 0;
    return g_dbg_match_tagged;
}

int gpu_ws_background_requires_full_composite(void) {
    return mode == 2 && wider_than_43() && (nw_phase_backdrop || background_tags_used || nw_flat_backdrop);
}
}

namespace {
uint32_t pass_last_3d_stamp;
}

void gpu::ws::backdrop_pass_save() {
    pass_phase_frame = phase_frame, pass_phase_over = phase_over, pass_last_3d_stamp = last_3d_stamp;
}
void gpu::ws::backdrop_pass_restore() {
    phase_frame = pass_phase_frame, phase_over = pass_phase_over, last_3d_stamp = pass_last_3d_stamp;
}

void gpu_ws_command_prologue(uint32_t w0) {
    const uint32_t f = now();
    if (phase_frame != f) phase_frame = f, phase_over = false;
    if ((w0 >> 28) == 3) {
        phase_over = true;
        last_3d_stamp = f;
    }
    if (view_anchor_cfg || bg2d_host_cfg) ws_view_step(w0);
}

namespace {
// The last drawing area found overlapping the displayed picture, and the
// display it was checked against: drawing areas change seldom.
struct {
    uint32_t serial;  // gpu::display_serial; 0 none
    uint32_t left, top, right, bottom;
} over_display;
}  // namespace

int draw_area_wide_x_margin() {
    if (!nw_wide_now()) return 0;
    const int M = gpu::ws::nw_offset();
    if (over_display.serial == display_serial && over_display.left == r.draw_area_left &&
        over_display.right == r.draw_area_right && over_display.top == r.draw_area_top &&
        over_display.bottom == r.draw_area_bottom)
        return M;
    const int L = int(r.draw_area_left), R = int(r.draw_area_right), T = int(r.draw_area_top),
              B = int(r.draw_area_bottom);
    int X0 = 0, half = 0;
    const GpuDisplayInfo& info = display_info();
    if (!info.is_24bit && !info.blanked && info.width > 0 && info.height > 0 && R >= info.vram_x &&
        L < info.vram_x + info.width && B >= info.vram_y && T < info.vram_y + info.height) {
        over_display = {display_serial, r.draw_area_left, r.draw_area_top, r.draw_area_right, r.draw_area_bottom};
        return M;
    }
    if (lv_cfg && ws_local_viewport_layout(&X0, &half, nullptr, nullptr) && half > 0 && info.height > 0 && R >= X0 &&
        L < X0 + half && B >= T)
        return M;
    return is_fb_base(L) ? M : 0;
}

bool gpu::ws::is_fb_base(int x) {
    for (int i = 0; i < ws_fb_n; ++i)
        if (ws_fb_base[i] == x) return true;
    return false;
}

int ws_view_packet_shift() {
    // Without a host packet or a live view the packet's view is unshifted.
    if (!bg2d_host_cfg && (!view_anchor_cfg || !ws_view_enabled())) return 0;
    int32_t v[5];
    ws_view_packet(v);
    return v[2];
}

void ws_expand_fullscreen_rect(int* x, int y, int* w, int h) {
    if (!nw_wide_now()) return;
    const int M = gpu::ws::nw_offset();
    const int X0 = ws_disp_x(), W = ws_disp_w(), H = screen_height();
    if (*x <= X0 && y <= 0 && *x + *w >= X0 + W && y + h >= H) {
        *x -= M;
        *w += 2 * M;
    }
}

void ws_nw_backdrop_stretch_quad(int* xs, int* ys) {
    if (mode != 2 || !nw_backdrop || gpu::ws::present_native_43()) return;
    const int M = gpu::ws::nw_offset();
    if (M < 1 || ws_explicit_hud_anchor_ex(nullptr, nullptr)) return;
    const int X0 = ws_disp_x(), W = ws_disp_w();
    const int x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const int y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    if (x0 > X0 + 24 || x1 < X0 + W - 24 || y1 - y0 < 64) return;
    for (int i = 0; i < 4; ++i) {
        const bool side = xs[i] - x0 <= 24 || x1 - xs[i] <= 24;
        const bool edge = ys[i] - y0 <= 24 || y1 - ys[i] <= 24;
        if (!side || !edge) return;
    }
    const int c = X0 + W / 2;
    for (int i = 0; i < 4; ++i) {
        const int64_t d = xs[i] - c;
        const int64_t p = d * (W + 2 * M);
        xs[i] = c + int((p + (d < 0 ? -(W / 2) : W / 2)) / W);
    }
}

namespace {
__attribute__((noinline)) int prim_in_backdrop_decide();
KeptInt backdrop_kept;

// The frame's range of command sources asked about.
inline void note_backdrop_source(uint32_t t) {
    if (r.gp0_cmd_source_addr == PSX_GPU_NO_SOURCE) return;
    const uint32_t s = r.gp0_cmd_source_addr;
    if (bdg_src_frame != t) {
        bdg_src_frame = t;
        g_bdg_src_lo = g_bdg_src_hi = s;
    } else {
        g_bdg_src_lo = std::min(g_bdg_src_lo, s);
        g_bdg_src_hi = std::max(g_bdg_src_hi, s);
    }
}
}  // namespace

// The decoder and the renderer both ask about one command: the answer, and
// the phase it moves, settle on the first call (the debug gate counts every
// call, so it is asked afresh).
extern "C" int psx_ws_prim_in_backdrop(void) {
    if (background_tags_used && ws_background_tag_hit()) return 1;
    const bool keep = cmd_serial != 0 && g_dbg_mode == 0;
    if (keep && backdrop_kept.serial == cmd_serial) return backdrop_kept.value;
    // Past the frame's backdrop phase without textured edges no command
    // belongs to the backdrop until the next frame: only the source range
    // moves.
    const uint32_t t = now();
    if (phase_over && phase_frame == t && !nw_textured_edges && g_dbg_mode == 0) {
        note_backdrop_source(t);
        if (keep) backdrop_kept = {cmd_serial, 0};
        return 0;
    }
    const int v = prim_in_backdrop_decide();
    if (keep) backdrop_kept = {cmd_serial, v};
    return v;
}

namespace {
int prim_in_backdrop_decide() {
    const uint32_t t = now();
    note_backdrop_source(t);
    if (g_dbg_mode != 0) {
        if (!debug_gate_matches()) return 0;
        ++s_dbg_match_n;
        if (psx_ws_prim_is_tagged()) ++s_dbg_match_tagged;
        return 1;
    }
    const uint32_t w0 = r.gp0_cmd_buf[0];
    const bool textured_edge = nw_textured_edges && (w0 & 0xE4000000) == 0x24000000;
    // Past the frame's backdrop phase most commands: only a textured edge
    // outside the tagged world still answers, so the tags of the rest are
    // not looked up.
    if (phase_frame == t && phase_over) return textured_edge && !ws_tagged_world_primitive() ? 2 : 0;
    if (ws_tagged_world_primitive()) return 0;
    if (textured_edge) return 2;
    if (nw_phase_backdrop) {
        if (phase_frame != t) {
            phase_frame = t;
            phase_over = false;
            return 1;
        }
        if (!phase_over) return 1;
    }
    if (phase_frame == t) return phase_over ? 0 : psx_ws_prim_is_tagged();
    phase_frame = t;
    phase_over = false;
    return psx_ws_prim_is_tagged();
}
}  // namespace
