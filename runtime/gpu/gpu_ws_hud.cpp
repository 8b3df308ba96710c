// HUD transforms. In squeeze mode HUD elements are narrowed by the squeeze
// ratio about their own anchor (screen edge or centre) so that they keep
// their shape; in native-wide mode HUD elements at the edges of the game's
// frame move out to the edges of the wide frame.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"

using namespace gpu;
using namespace gpu::ws;

namespace {

int S(int d) {
    const int half = xden / 2;
    return (d * xnum + (d < 0 ? -half : half)) / xden;
}

int squeeze_about(int x, int a) { return a + S(x - a); }
int squeeze_width(int w) { return std::max(1, (w * xnum + xden / 2) / xden); }

bool squeezing() { return squeeze_active() && !gpu::ws::present_native_43(); }

int screen_height() {
    const GpuDisplayInfo& info = display_info();
    return info.height ? info.height : 240;
}

// Thirds rule: the anchor of an element spanning x..x+w.
int thirds_anchor(int x, int w) {
    const int X0 = ws_disp_x(), W = ws_disp_w();
    const int t = 6 * (x - X0) + 3 * w;
    if (t < 2 * W) return X0;
    if (t > 4 * W) return X0 + W;
    return X0 + W / 2;
}

int thirds_side(int x, int w) {
    const int X0 = ws_disp_x(), W = ws_disp_w();
    const int t = 6 * (x - X0) + 3 * w;
    return t < 2 * W ? -1 : t > 4 * W ? 1 : 0;
}

int projection_hud_anchor(int* anchor, int* projected) {
    if (!squeezing()) return 0;
    int side = 0, proj = 0;
    if (!ws_explicit_hud_anchor_ex(&side, &proj)) return 0;
    const int X0 = ws_disp_x(), W = ws_disp_w();
    *projected = proj;
    *anchor = side < 0 ? X0 : side > 0 ? X0 + W : X0 + W / 2;
    return 1;
}

int projected_hud_shift(int a) {
    const int c = ws_disp_x() + ws_disp_w() / 2;
    return (a - S(a)) - (c - S(c));
}

// The first step of the squeeze-mode transforms; true when it applied.
bool squeeze_by_hud_anchor(int* xs, int n, int* w) {
    int a = 0, projected = 0;
    if (!projection_hud_anchor(&a, &projected)) return false;
    for (int i = 0; i < n; ++i) xs[i] = projected ? xs[i] + projected_hud_shift(a) : squeeze_about(xs[i], a);
    if (w && !projected) *w = squeeze_width(*w);
    return true;
}

}  // namespace

namespace gpu::ws {
int shared_ui_copy = -1;
uint64_t auto_ui_transform_count = 0;
}  // namespace gpu::ws

namespace {

// The proportional size factor: below 1 only for aspects wider than 16:9.
double auto_ui_size() {
    if (!auto_ui_proportional || mode == 2 || xden <= 0) return 1.0;
    const double f = std::sqrt(double(xnum) * (4.0 / 3.0) / double(xden));
    return f < 1.0 ? f : 1.0;
}

int shared_ui_delta() {
    if (shared_ui_copy < 0) return 0;
    const int W = ws_disp_w();
    return (shared_ui_copy == 1 ? 3 * W / 4 : W / 4) - W / 2;
}

int ui_x(int x, int a, double f) {
    if (f >= 1.0) return squeeze_about(x, a);
    return a + int(std::lround(f * (double(xnum) * (x - a) / double(xden))));
}

// Native-wide HUD anchors belong to the native-wide shift; screen-tagged
// commands to the screen transforms.
bool auto_ui_excluded() {
    if (mode == 2 && !gpu::ws::present_native_43() && ws_explicit_hud_anchor_ex(nullptr, nullptr)) return true;
    return psx_ws_prim_is_tagged() != 0;
}

void group_transform(const gpu::ws::WsUiEntry& e, int* xs, int* ys, int n) {
    const double f = auto_ui_size();
    const int delta = shared_ui_delta();
    for (int i = 0; i < n; ++i) {
        const int d = xs[i] - e.anchor;
        xs[i] = e.anchor + (f >= 1.0 ? S(d) : int(std::lround(double(xnum) * d / double(xden) * f))) + delta;
        if (f < 1.0) ys[i] = e.anchor_y + int(std::lround((ys[i] - e.anchor_y) * f));
    }
    ++auto_ui_transform_count;
}

}  // namespace

int ws_auto_ui_transform_part(int* xs, int* ys, int n) {
    if (!squeezing()) return 0;
    if (squeeze_by_hud_anchor(xs, n, nullptr)) return 1;
    if (auto_ui_excluded()) return 0;
    const gpu::ws::WsUiEntry* e = ws_auto_ui_item();
    if (!e) return 0;
    group_transform(*e, xs, ys, n);
    return 1;
}

void ws_auto_ui_transform_quad(int* xs, int* ys) {
    if (!squeezing()) return;
    if (squeeze_by_hud_anchor(xs, 4, nullptr) || auto_ui_excluded()) return;
    if (!ws_axis_aligned_quad(xs, ys)) {
        ws_auto_ui_transform_part(xs, ys, 4);
        return;
    }
    const int X0 = ws_disp_x(), W = ws_disp_w(), H = screen_height();
    const int x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const int y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    if (x0 <= X0 && x1 >= X0 + W && y0 <= 0 && y1 >= H) return;
    if (x1 - x0 > W / 2 && y1 - y0 > H / 4) return;
    if (const gpu::ws::WsUiEntry* e = ws_auto_ui_item()) group_transform(*e, xs, ys, 4);
}

int ws_auto_ui_transform_rect(int* x, int* y, int* w, int* h) {
    if (!squeezing() || *w <= 0) return 0;
    if (squeeze_by_hud_anchor(x, 1, w)) return 1;
    if (auto_ui_excluded()) return 0;
    const int X0 = ws_disp_x(), W = ws_disp_w(), H = screen_height();
    if (*x <= X0 && *x + *w >= X0 + W && *y <= 0 && *y + *h >= H) return 0;
    if (*w > W / 2 && *h > H / 4) return 0;
    const gpu::ws::WsUiEntry* e = ws_auto_ui_item();
    if (!e) return 0;
    const double f = auto_ui_size();
    if (f >= 1.0) {
        *x = squeeze_about(*x, e->anchor) + shared_ui_delta();
        *w = squeeze_width(*w);
    } else {
        const int x0 = ui_x(*x, e->anchor, f), x1 = ui_x(*x + *w, e->anchor, f);
        const int y0 = e->anchor_y + int(std::lround((*y - e->anchor_y) * f));
        const int y1 = e->anchor_y + int(std::lround((*y + *h - e->anchor_y) * f));
        *x = x0 + shared_ui_delta();
        *w = std::max(1, x1 - x0);
        *y = y0;
        *h = std::max(1, y1 - y0);
    }
    ++auto_ui_transform_count;
    return 1;
}

int ws_sprt_fixed_transform(int* x, int* y, int size, int* h) {
    if (!squeezing()) return 0;
    int a = 0;
    if (ws_tagged_anchor(&a)) {
        *x = squeeze_about(*x, a);
        return squeeze_width(size);
    }
    int w = size;
    if (ws_auto_ui_transform_rect(x, y, &w, h)) return w;
    if (!hud_sprt) return 0;
    *x = squeeze_about(*x, thirds_anchor(*x, size));
    return squeeze_width(size);
}

void ws_screen_transform_quad(int* xs) {
    WsScreenTagView t;
    if (!ws_screen_tag(&t)) return;
    if (t.src_x0 < t.src_x1) {
        const int s0 = squeeze_about(t.src_x0, t.left_anchor), s1 = squeeze_about(t.src_x1, t.right_anchor);
        const int64_t span = t.src_x1 - t.src_x0;
        for (int i = 0; i < 4; ++i) {
            const int64_t p = int64_t(xs[i] - t.src_x0) * (s1 - s0);
            const int64_t q = (p + (p < 0 ? -span / 2 : span / 2)) / span;
            xs[i] = s0 + int(q);
        }
        return;
    }
    for (int i = 0; i < 4; ++i) xs[i] = squeeze_about(xs[i], t.anchor_x);
}

namespace {

// The native-wide HUD shift of the current command without its position:
// 0 none, 1 the fixed shift in *value, 2 the offset *value times the side
// of the element's thirds.
// Nothing moves when no HUD source is configured or tagged: no roles, no
// anchors, no left-HUD packet range and no corner rule.
bool nw_hud_sources_none() {
    return !nw_hud_corners && !(nw_left_hud_packet_lo < nw_left_hud_packet_hi) && !gpu::ws::hud_tags_any();
}

int nw_hud_shift_kind(int* value) {
    if (mode != 2 || gpu::ws::present_native_43() || nw_hud_sources_none()) return 0;
    const int M = gpu::ws::nw_offset();
    if (M <= 0) return 0;
    if (ws_extended_x_active() && ws_tagged_world_primitive()) return 0;
    if (const int s = ws_role_hud_side()) {
        int32_t v[5];
        *value = ws_view_enabled() && ws_view_get(v) ? M * s - v[2] : M * s;
        return 1;
    }
    int side = 0;
    if (ws_explicit_hud_anchor_ex(&side, nullptr)) {
        *value = M * (side > 0 ? 1 : side < 0 ? -1 : 0);
        return 1;
    }
    const uint32_t src = r.gp0_cmd_source_addr & 0x1FFFFFFF;
    const bool in_left = nw_left_hud_packet_lo < nw_left_hud_packet_hi && r.gp0_cmd_source_addr != PSX_GPU_NO_SOURCE &&
                         src >= nw_left_hud_packet_lo && src < nw_left_hud_packet_hi;
    if (!in_left && !nw_hud_corners) return 0;
    if (anchor_addr && !nw_hud_tag_rects && psx_ws_prim_is_tagged()) return 0;
    *value = M;
    return 2;
}

}  // namespace

int ws_nw_hud_shift(int x, int w) {
    int v = 0;
    const int kind = nw_hud_shift_kind(&v);
    return kind == 2 ? v * thirds_side(x, w) : kind == 1 ? v : 0;
}

namespace {
// Out of line: most commands move nothing, and their question should not pay
// for this one's registers.
__attribute__((noinline)) void nw_hud_shift_vertices_now(int* xs, int n) {
    int shift = 0, side = 0;
    if (ws_explicit_hud_anchor_ex(&side, nullptr)) {
        const int M = gpu::ws::nw_offset();
        if (M <= 0 || side == 0) return;
        shift = M * (side > 0 ? 1 : -1);
    } else {
        if (anchor_addr) return;
        // The vertices' extent matters only to the thirds rule.
        const int kind = nw_hud_shift_kind(&shift);
        if (kind == 2) {
            const int lo = *std::min_element(xs, xs + n), hi = *std::max_element(xs, xs + n);
            shift *= thirds_side(lo, hi - lo);
        } else if (kind == 0) {
            return;
        }
        if (!shift) return;
    }
    for (int i = 0; i < n; ++i) xs[i] += shift;
}
}  // namespace

void ws_nw_hud_shift_vertices(int* xs, int n) {
    if (mode != 2 || gpu::ws::present_native_43() || nw_hud_sources_none()) return;
    nw_hud_shift_vertices_now(xs, n);
}
