// Native-wide steps of full-screen layers drawn as rectangles, fills and
// flat quads: a fill of a display buffer clears its wide rows, a black reveal rectangle clears the margins behind its rows, a
// tagged repeat rectangle is laid again into the margins at its pitch, a
// feedback rectangle copies the wide picture's margins too, and a tagged
// screen mask (a letterbox band or side strip) is extended to the edges of
// the wide frame.
#include <algorithm>
#include <cstdint>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_renderer.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"
#include "psx_mod_arena.h"

using namespace gpu;
using namespace gpu::ws;

namespace {

// Spreads full-screen 2D layers into the side margins of the wide picture. The tagged steps share
// one path: the current GP0 packet's source address, its word count and the frame number are
// looked up in a tag table, and a match leads on to span arithmetic and renderer calls. Clipping
// and offsets come from the shared GPU state r. The screen mask is split in two:
// ws_screen_mask_hit answers whether the packet is tagged, and ws_screen_mask_extend does the
// geometry without asking again.
constexpr uint32_t kRamBytes = 0x200000;

// Masking drops the segment bits, so 0x80012340 and 0xA0012340 both count as RAM address 0x12340,
// while 0x80200000 lies just past the end and is refused.
bool source_in_ram() {
    const uint32_t s = r.gp0_cmd_source_addr;
    return s != PSX_GPU_NO_SOURCE && !(s & 3) && (s & 0x1FFFFFFF) < kRamBytes;
}

int words_needed() { return std::max(0, gpu_gp0_command_word_count(int(r.gp0_cmd_buf[0] >> 24))); }

// The wide surface behind the drawing area, or false.
bool wide_surface(int* base) {
    const int L = int(r.draw_area_left), R = int(r.draw_area_right), T = int(r.draw_area_top),
              B = int(r.draw_area_bottom);
    const GpuDisplayInfo& info = display_info();
    int vx = 0, half = 0;
    // Three candidates are tried in order: the local viewport, the displayed frame, a known
    // framebuffer base. R is inclusive and vx + half exclusive, hence >= on one side and < on the
    // other.
    if (ws_local_viewport_layout(&vx, &half, nullptr, nullptr) && info.height > 0 && half > 0 && R >= vx &&
        L < vx + half && B >= T) {
        *base = vx;
        return true;
    }
    if (!ws_local_viewport_configured() && ws_native_wide_active() && !info.is_24bit && !info.blanked &&
        info.width > 0 && info.height > 0 && R >= info.vram_x && L < info.vram_x + info.width &&
        B >= info.vram_y && T < info.vram_y + info.height) {
        *base = info.vram_x;
        return true;
    }
    if (is_fb_base(L)) {
        *base = L;
        return true;
    }
    return false;
}

// Native-wide margin steps need the drawing area to be the visible frame.
bool margin_step_ready(int* m, int* W) {
    *m = draw_area_wide_x_margin();
    *W = ws_disp_w();
    return *m > 0 && int(r.draw_area_right) - int(r.draw_area_left) + 1 == *W && source_in_ram();
}

}  // namespace

bool ws_fill_wide_rows(int x) {
    if (!ws_native_wide_active()) return false;
    bool hit = is_fb_base(x);
    int vx = 0, half = 0;
    if (!hit && ws_local_viewport_layout(&vx, &half, nullptr, nullptr) && display_info().height > 0 && half > 0 &&
        int(r.draw_area_right) >= vx && int(r.draw_area_left) < vx + half && r.draw_area_bottom >= r.draw_area_top)
        hit = x == vx;
    return hit;
}

void ws_reveal_clear_rect(int y, int h) {
    if (!ws_native_wide_active() || !source_in_ram() || h == 0) return;
    const uint32_t key = r.gp0_cmd_source_addr & 0x1FFFFFFF;
    if (ws_hud_anchor_lookup_result_ex(WsAnchorTable::RevealClear, key, words_needed(), now(), nullptr, nullptr) != 1)
        return;
    int base;
    if (!wide_surface(&base)) return;
    const int Y = y + r.draw_offset_y;
    // Rows are half open, so the inclusive area bottom gets + 1. With Y = -8, h = 248 and area
    // rows 0 to 239, first is 0 and end 240; a rectangle outside the area gives end <= first and
    // clears nothing.
    const int first = std::max(int(r.draw_area_top), Y), end = std::min(Y + h, int(r.draw_area_bottom) + 1);
    if (end > first) gr_wide_clear_margins(base, first, end - first, 0, 3);
}

void ws_repeat_rect_margins(int X, int Y, int w, int h, int u, int v, int clut_x, int clut_y, int mode) {
    int m, W;
    if (!margin_step_ready(&m, &W)) return;
    const int p = ws_repeat_rect_tag_lookup(WsRepeatTable::Repeat, r.gp0_cmd_source_addr & 0x1FFFFFFF,
                                            words_needed(), now());
    const int L = int(r.draw_area_left);
    if (p <= 0 || w < 1 || w > 256 || X < -8192 || X > 8192 || u + w > 256 || (L | (W - 1)) >= 1024 ||
        m > 2048 || p > 4096)
        return;
    struct Piece {
        int x, w, u;
    } pieces[128];
    // Pieces are gathered first and drawn after both margins are done, so the overflow return
    // cannot leave a half-laid margin.
    int n = 0;
    const int margins[2][2] = {{L - m, L}, {L + W, L + W + m}};
    for (const auto& mg : margins) {
        // Copies k whose span [X + kp, X + kp + w) meets the margin.
        const auto floor_div = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
        // Floor division is needed because C++ truncates negative quotients towards zero. With L =
        // 0, W = 320, m = 53, X = 0 and w = p = 64, the left margin gives k0 = k1 = -1: the copy
        // at -64 is cut to x = -53, width 53, and its u moves on by 11. The right margin gives k =
        // 5, cut to 320..373.
        const int k0 = floor_div(mg[0] - X - w, p) + 1, k1 = floor_div(mg[1] - 1 - X, p);
        for (int k = k0; k <= k1; ++k) {
            const int cx = X + k * p, px = std::max(cx, mg[0]), pe = std::min(cx + w, mg[1]);
            if (pe <= px) continue;
            if (n == 128) return;  // too many pieces: none is laid
            pieces[n++] = Piece{px, pe - px, u + (px - cx)};
        }
    }
    for (int i = 0; i < n; ++i)
        if (!gpu_rect_culled(pieces[i].x, Y, pieces[i].w, h))
            gr_draw_textured_rect(pieces[i].x, Y, pieces[i].w, h, pieces[i].u, v, clut_x, clut_y, mode);
}

void ws_feedback_rect(int X, int Y, int w, int h, int u, int v, uint32_t w0, int mode) {
    int m, W;
    if (!margin_step_ready(&m, &W)) return;
    if (!ws_repeat_rect_tag_lookup(WsRepeatTable::Feedback, r.gp0_cmd_source_addr & 0x1FFFFFFF, words_needed(),
                                   now()))
        return;
    if ((mode & 0x180) != 0x100 || ws_fb_n <= 0) return;
    // The mode test above lets through 15-bit texels, which are one VRAM pixel each, so page 5
    // with u = 16 starts at x = 336. That x then picks the framebuffer being read.
    const int tx = int(r.texpage_x) * 64 + u;
    int b = -1;
    for (int i = 0; i < ws_fb_n && ws_fb_base[i] >= 0; ++i)
        if (ws_fb_base[i] <= tx && tx < ws_fb_base[i] + W) {
            b = ws_fb_base[i];
            break;
        }
    if (b < 0) return;
    int spans[2][3];
    const int n = ws_feedback_rect_spans(X, w, tx, int(r.draw_area_left), W, m, spans);
    const int semi = (w0 >> 25) & 1 ? int(r.semi_transparency) : -1;
    for (int i = 0; i < n; ++i)
        gr_wide_feedback_rect(b, spans[i][1], v | int(r.texpage_y) << 8, spans[i][0], Y, spans[i][2], h,
                              int(w0 & 0xFF), int((w0 >> 8) & 0xFF), int((w0 >> 16) & 0xFF), int((w0 >> 24) & 1),
                              semi);
}

int ws_screen_mask_hit() {
    if (!ws_native_wide_active() || r.gp0_cmd_source_addr == PSX_GPU_NO_SOURCE) return 0;
    const uint32_t key = psx_gpu_packet_key(r.gp0_cmd_source_addr);
    // The length is fixed at five words, that of a flat quad: the command word and four vertices.
    return ws_hud_anchor_lookup_result_ex(WsAnchorTable::ScreenMask, key, 5, now(), nullptr, nullptr) == 1;
}

void ws_screen_mask_extend(const int* xs, const int* ys, uint32_t w0) {
    const int width = gpu_ws_display_width(), m = draw_area_wide_x_margin();
    const GpuDisplayInfo& info = display_info();
    const int H = info.height ? info.height : 240;
    if (m <= 0 || width <= 0 || H < 0 || !ws_axis_aligned_quad(xs, ys)) return;
    const int x0 = std::min({xs[0], xs[1], xs[2], xs[3]}), x1 = std::max({xs[0], xs[1], xs[2], xs[3]});
    const int y0 = std::min({ys[0], ys[1], ys[2], ys[3]}), y2 = std::max({ys[0], ys[1], ys[2], ys[3]});
    int rects[2][2], n = 0;  // x and width of each fill
    const bool top = y0 <= 0, bottom = y2 >= H;
    // A letterbox band spans the full width and touches just one of top and bottom. With width 320
    // and m = 53, a band from x = 0 to 320 gains fills at -53 and 320, both 53 wide. A full-height
    // strip from 0 to 16 takes the other branch and gains the left fill alone.
    if (x0 <= 0 && x1 >= width && top != bottom) {
        if (x0 > -m) rects[n][0] = -m, rects[n][1] = x0 + m, ++n;
        if (x1 < width + m) rects[n][0] = x1, rects[n][1] = width + m - x1, ++n;
    } else if (y0 == 0 && y2 == H) {
        if (x0 <= 0 && x0 > -m) rects[n][0] = -m, rects[n][1] = x0 + m, ++n;
        if (x1 >= width && x1 < width + m) rects[n][0] = x1, rects[n][1] = width + m - x1, ++n;
    }
    if (!n) return;
    // The extension must blend as the quad does, so the blend state is set from its command word
    // before the fills.
    gr_set_semi_transparency((w0 >> 25) & 1, int(r.semi_transparency));
    for (int i = 0; i < n; ++i)
        gr_draw_flat_rect(rects[i][0] + r.draw_offset_x, y0 + r.draw_offset_y, rects[i][1], y2 - y0, colour15(w0));
}
