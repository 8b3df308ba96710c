// GP0 command decoding: polygons, lines, rectangles, fills, copies, transfer
// set-up and the drawing environment, turned into gr_ calls.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gpu/gpu_corrections.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_renderer.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"
#include "psx_bus.h"
#include "psx_fatal.h"

extern "C" {
// Takes a complete GP0 packet from r.gp0_cmd_buf and acts on its opcode. Environment commands
// store their fields in the shared state r and forward them to the renderer; later draws read the
// drawing area, offset and texture page from there. A draw decodes its coordinates, applies the
// widescreen transforms, adds the drawing offset, usually drops what misses the drawing area, sets
// modulation and blending, and then emits gr_ calls. Transfers to and from VRAM only set up the
// rectangle and counters for the data that follows.
int (*g_psx_mod_texture_packet_bank)(uint32_t, const uint32_t*, int) = nullptr;
int (*g_psx_mod_texture_packet_precision)(uint32_t, float*, float*) = nullptr;
}

namespace gpu {

// The extremes start at opposite ends of the range, so the first offset set replaces both.
int32_t g_doff_min_this = 0x7FFFFFFF, g_doff_max_this = int32_t(0x80000001), g_doff_cnt_this;
SplitTrace split_trace_this;

// Shaded-quad capture for diagnostics: final positions and colours.
using ShadedQuadRecord = GpuShadedQuad;
static bool sq_cap_armed;
static int sq_cap_count;
static ShadedQuadRecord sq_cap_buf[32];

// Vertex 1 belongs to both halves of a quad, (0,1,2) and (2,1,3), so callers name only the other
// two. An extent of 1023 by 511 passes; 1024 across or 512 down is rejected.
int gpu_triangle_rejected(const int* xs, const int* ys, int a, int b) {
    const int xmin = std::min({xs[a], xs[1], xs[b]}), xmax = std::max({xs[a], xs[1], xs[b]});
    const int ymin = std::min({ys[a], ys[1], ys[b]}), ymax = std::max({ys[a], ys[1], ys[b]});
    return (xmax - xmin < 1024 && ymax - ymin < 512) ? 0 : 1;
}

// The drawing area's columns, widened by the native-wide margin (and the
// packet's view shift) where one applies: only ever wider than the area.
static void wide_x_bounds(int* L, int* R) {
    *L = int(r.draw_area_left), *R = int(r.draw_area_right);
    const int m = draw_area_wide_x_margin();
    if (m > 0) {
        // For an area starting at 0, a display 320 wide, a margin of 53 and no shift, the bounds
        // become -53 and 372. A positive shift widens only the left side, a negative one only the
        // right.
        const int u = ws_view_packet_shift(), W = ws::gp1_display_width();
        *L = std::min(*L, int(r.draw_area_left) - m - std::max(u, 0));
        *R = std::max(*R, int(r.draw_area_left) + W + m - 1 - std::min(u, 0));
    }
}

int draw_area_out_bbox(const int* xs, const int* ys, int n) {
    int xmin = xs[0], xmax = xs[0], ymin = ys[0], ymax = ys[0];
    for (int i = 1; i < n; ++i) {
        xmin = std::min(xmin, xs[i]), xmax = std::max(xmax, xs[i]);
        ymin = std::min(ymin, ys[i]), ymax = std::max(ymax, ys[i]);
    }
    // Rows are never widened, so a miss here settles it; the bottom edge is inclusive.
    if (ymin > int(r.draw_area_bottom) || ymax < int(r.draw_area_top)) return 1;
    // Meeting the area's own columns, it meets the widened ones.
    if (xmin <= int(r.draw_area_right) && xmax >= int(r.draw_area_left)) return 0;
    int L, R;
    wide_x_bounds(&L, &R);
    return (xmin > R || xmax < L) ? 1 : 0;
}

// Notes whether drawing areas have covered the left and the right half of the display, as a split
// screen does. Odd, small, 24-bit or blanked displays, and those reaching past VRAM, are left out.
void split_trace_note_draw_area() {
    const GpuDisplayInfo& info = ws::display_info();
    const int W = info.width, H = info.height;
    if ((W & 1) || H < 128 || W < 256 || info.is_24bit || info.blanked) return;
    if (info.vram_x + W > 1024 || info.vram_y + H > 512) return;
    const int left = int(r.draw_area_left), right = int(r.draw_area_right);
    if (left >= right || r.draw_area_top >= r.draw_area_bottom) return;
    // Tolerance for the edges in pixels: 8 for a width of 256, 10 for 320.
    const int t = W < 288 ? 8 : W / 32;
    // Marks found at another display size say nothing about this one, so they are dropped.
    if ((split_trace_this.w || split_trace_this.h) && (split_trace_this.w != W || split_trace_this.h != H))
        split_trace_this.left = split_trace_this.right = 0;
    split_trace_this.w = uint16_t(W), split_trace_this.h = uint16_t(H);
    const int X = info.vram_x, c = X + W / 2;
    // For a 320-wide display at x 0, the left half needs a left edge of at most 10 and a right
    // edge from 149 to 169; the right half needs a left edge from 150 to 170 and a right edge of
    // at least 309.
    if (X + t >= left && right >= c - t - 1 && c + t - 1 >= right) split_trace_this.left = 1;
    if (left >= c - t && c + t >= left && right >= X + W - t - 1) split_trace_this.right = 1;
}

// The mod texture bank a shaded textured triangle's packet names (low 16
// bits), 0 for the ordinary draw.
static int packet_bank() {
    if (!g_psx_mod_texture_packet_bank || r.gp0_cmd_source_addr == PSX_GPU_NO_SOURCE) return 0;
    // Nine words make up a shaded textured triangle: colour, position and texture word for three
    // vertices.
    return g_psx_mod_texture_packet_bank(r.gp0_cmd_source_addr, r.gp0_cmd_buf, 9) & 0xFFFF;
}

// A bank packet's own precise positions (plus the drawing offset, 16.16)
// and perspective values replace the triangle's when the mod supplies them.
static void packet_precision() {
    float persp[3], pos[6];
    if (!g_psx_mod_texture_packet_precision ||
        !g_psx_mod_texture_packet_precision(r.gp0_cmd_source_addr, persp, pos))
        return;
    // The sum is taken in double so the fraction survives: 1.5 with an offset of 2 gives 3.5, or
    // 229376 in 16.16.
    auto fx = [](float v, int off) { return int32_t(std::lrint((double(v) + off) * 65536.0)); };
    const int ox = r.draw_offset_x, oy = r.draw_offset_y;
    gr_set_precise_triangle(1, fx(pos[0], ox), fx(pos[1], oy), fx(pos[2], ox), fx(pos[3], oy), fx(pos[4], ox),
                            fx(pos[5], oy));
    gr_set_perspective_triangle(1, persp[0], persp[1], persp[2]);
}

static void halt_unimplemented(int op) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "GPU GP0 unimplemented command 0x%02X (word 0x%08X)", op, r.gp0_cmd_buf[0]);
    psx_fatal_halt(msg);
}

// ---- environment ----

static void gp0_exec_draw_mode(uint32_t w) {
    // The low nine bits have the same layout as a polygon's page word, which apply_page stores in
    // the same fields. The bits above them change only here.
    r.texpage_x = w & 15;
    r.texpage_y = (w >> 4) & 1;
    r.semi_transparency = (w >> 5) & 3;
    r.texpage_colors = (w >> 7) & 3;
    r.dither_enabled = (w >> 9) & 1;
    r.draw_to_display = (w >> 10) & 1;
    r.texture_disable = (w >> 11) & 1;
    gr_set_dither(int(r.dither_enabled));
}

// Runs after either corner command, so between the two the renderer holds the new top-left with
// the old bottom-right.
static void apply_draw_area() {
    split_trace_note_draw_area();
    gr_set_draw_area(int(r.draw_area_left), int(r.draw_area_top), int(r.draw_area_right), int(r.draw_area_bottom));
    ws_nw_sync_target();
}

static void gp0_exec_draw_area_tl(uint32_t w) {
    r.draw_area_left = w & 1023;
    r.draw_area_top = (w >> 10) & 1023;
    apply_draw_area();
    gpu_timeline_note(3, int(r.draw_area_left), int(r.draw_area_top));
}

static void gp0_exec_draw_area_br(uint32_t w) {
    r.draw_area_right = w & 1023;
    r.draw_area_bottom = (w >> 10) & 1023;
    apply_draw_area();
}

static void gp0_exec_draw_offset(uint32_t w) {
    // Shifting the 11-bit field up to bit 31 and back extends its sign: 0x7FF becomes -1 and 0x400
    // becomes -1024. Y sits in bits 11 to 21, hence its smaller left shift.
    r.draw_offset_x = int32_t(w << 21) >> 21;
    r.draw_offset_y = int32_t(w << 10) >> 21;
    if (r.draw_offset_y < g_doff_min_this) g_doff_min_this = r.draw_offset_y;
    if (r.draw_offset_y > g_doff_max_this) g_doff_max_this = r.draw_offset_y;
    ++g_doff_cnt_this;
    gr_set_draw_offset(r.draw_offset_x, r.draw_offset_y);
}

// Rare beside the drawing commands: kept out of the dispatch.
static __attribute__((noinline)) void gp0_exec_fill_rect() {
    const uint32_t w1 = r.gp0_cmd_buf[1], w2 = r.gp0_cmd_buf[2];
    const int x = int(w1 & 0x3F0), y = int((w1 >> 16) & 511);
    // The width is rounded up to a multiple of 16, so 17 fills 32 columns; x was already cut down
    // to such a multiple.
    const int w = int(((w2 & 1023) + 15) & ~15u), h = int((w2 >> 16) & 511);
    if (ws_fill_wide_rows(x))
        gr_fill_rect_wide(x, y, w, h, colour15(r.gp0_cmd_buf[0]));
    else
        gr_fill_rect(x, y, w, h, colour15(r.gp0_cmd_buf[0]));
    gpu_timeline_note(9, int(w1 & 0x01FF03F0), int((w2 & 0x01FF0000) | uint32_t(w)));
}

// ---- polygons ----

static uint32_t page_of(uint32_t word) { return (word >> 16) & 0x1FF; }

static void apply_page(uint32_t page) {
    r.texpage_x = page & 15;
    r.texpage_y = (page >> 4) & 1;
    r.semi_transparency = (page >> 5) & 3;
    r.texpage_colors = (page >> 7) & 3;
}

static void draw_polygon(int op) {
    // When this takes the polygon, nothing below runs, including the update of the texture page in
    // r.
    if ((op & 4) && native_wide_projective_draw()) return;
    const uint32_t* b = r.gp0_cmd_buf;
    const uint32_t w0 = b[0];
    const bool textured = op & 4, quad = op & 8, shaded = op & 0x10;
    const int n = quad ? 4 : 3;
    // Words per vertex. In the shaded layouts the first colour shares the command word, so vertex
    // 0 fits the same stride.
    const int stride = 1 + (textured ? 1 : 0) + (shaded ? 1 : 0);
    int xs[4], ys[4], us[4] = {}, vs[4] = {};
    uint32_t cols[4];
    int vidx[4];
    for (int i = 0; i < n; ++i) {
        const int base = i * stride;  // index of this vertex's colour slot
        // Positions are at words 1, 4, 7, 10 when shaded and textured, at 1, 3, 5, 7 when only one
        // of the two applies, and at 1, 2, 3, 4 when neither does. A texture word directly follows
        // its position.
        vidx[i] = shaded ? base + 1 : 1 + i * (textured ? 2 : 1);
        cols[i] = shaded ? (b[base] & 0xFFFFFF) : (w0 & 0xFFFFFF);
        decode_vertex(b[vidx[i]], &xs[i], &ys[i]);
        if (textured) {
            const uint32_t t = b[vidx[i] + 1];
            us[i] = int(t & 0xFF), vs[i] = int((t >> 8) & 0xFF);
        }
    }
    int clut_x = 0, clut_y = 0;
    uint32_t page = 0;
    if (textured) {
        // The palette comes from the first vertex's texture word and the page from the second's.
        const uint32_t c = b[vidx[0] + 1];
        clut_x = int(((c >> 16) & 0x3F) * 16), clut_y = int((c >> 22) & 0x1FF);
        page = page_of(b[vidx[1] + 1]);
        // Done before any rejection: the page stays in r, and later rectangles read it even if
        // this polygon isn't drawn.
        apply_page(page);
    }
    // Oversize rejection.
    bool rej0 = gpu_triangle_rejected(xs, ys, 0, 2);
    // Sizes are judged on the coordinates as sent, before widescreen transforms can stretch them.
    // A triangle has no second half, so true here lets rej0 alone decide.
    bool rej1 = quad ? gpu_triangle_rejected(xs, ys, 2, 3) : true;
    if (rej0 && rej1) return;
    // Widescreen transforms before the offset.
    bool flat_quad = false;
    if (!quad) {
        ws_auto_ui_transform_part(xs, ys, 3);
        ws_nw_hud_shift_vertices(xs, 3);
    } else if (!textured && !shaded) {
        const bool radial = ws_nw_radial_mask_transform(xs, ys) & 1;
        const bool mask = ws_screen_mask_hit();
        // A radial or screen mask must keep its own geometry, so it skips the UI, backdrop and HUD
        // adjustments here and below.
        if (!radial && !mask) ws_auto_ui_transform_quad(xs, ys);
        if (mask) ws_screen_mask_extend(xs, ys, w0);
        ws_screen_transform_quad(xs);
        // A full-screen rectangle is drawn as one flat rectangle.
        const bool axis = xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3];
        const GpuDisplayInfo& info = ws::display_info();
        // A display height of 0 falls back to 240 lines.
        const int vis_h = info.height ? info.height : 240;
        if (axis && xs[0] < xs[1] && ys[0] < ys[2] && xs[0] <= 0 && ys[0] <= 0 && xs[1] >= ws_disp_w() &&
            ys[2] >= vis_h) {
            int x = xs[0], w = xs[1] - xs[0];
            const int h = ys[2] - ys[0];
            ws_expand_fullscreen_rect(&x, ys[0], &w, h);
            // This path returns before the common blending set-up further down, so it sets its
            // own.
            gr_set_semi_transparency((w0 >> 25) & 1, int(r.semi_transparency));
            gr_draw_flat_rect(x + r.draw_offset_x, ys[0] + r.draw_offset_y, w, h, colour15(w0));
            return;
        }
        if (!radial && !mask) {
            ws_nw_backdrop_stretch_quad(xs, ys);
            ws_nw_hud_shift_vertices(xs, 4);
        }
        flat_quad = true;
    } else if (textured && !shaded) {
        int anchor;
        if (ws_tagged_anchor(&anchor)) {
            int num, den;
            ws_squeeze_ratio(&num, &den);
            for (int i = 0; i < 4; ++i) {
                const int d = xs[i] - anchor;
                // Division truncates towards zero, so half the divisor is added with the sign of d
                // to round both sides of the anchor alike. With a ratio of 3/4, d = 5 gives 4 and
                // d = -5 gives -4.
                xs[i] = anchor + (d * num + (d < 0 ? -(den / 2) : den / 2)) / den;
            }
        }
        ws_auto_ui_transform_quad(xs, ys);
        ws_nw_backdrop_stretch_quad(xs, ys);
        ws_nw_hud_shift_vertices(xs, 4);
    } else if (!textured && shaded) {
        if (!(ws_nw_radial_mask_transform(xs, ys) & 1)) {
            ws_screen_transform_quad(xs);
            ws_auto_ui_transform_quad(xs, ys);
            ws_nw_backdrop_stretch_quad(xs, ys);
            ws_nw_hud_shift_vertices(xs, 4);
        }
    } else {
        ws_screen_transform_quad(xs);
        ws_auto_ui_transform_quad(xs, ys);
        ws_nw_hud_shift_vertices(xs, 4);
    }
    int sx[4], sy[4];
    // The offset goes into separate arrays because the shape tests below still use xs and ys.
    for (int i = 0; i < n; ++i) sx[i] = xs[i] + r.draw_offset_x, sy[i] = ys[i] + r.draw_offset_y;
    if (draw_area_out_bbox(sx, sy, n)) return;
    // A triangle marked with a mod texture bank samples the bank; only the
    // OpenGL back end can, and nothing is drawn when it cannot select it.
    const int bank = textured && shaded && !quad ? packet_bank() : 0;
    // Comes after the culling, so a triangle that misses the area doesn't switch banks.
    if (bank && (gr_backend() != 1 || !gl_renderer_select_texture_bank(uint64_t(bank)))) return;
    // Records the quad as it will be drawn, transforms and offset included; once 32 are held,
    // further ones are left out.
    if (quad && shaded && !textured && sq_cap_armed && sq_cap_count < 32) {
        ShadedQuadRecord& rec = sq_cap_buf[sq_cap_count++];
        for (int i = 0; i < 4; ++i) rec.x[i] = sx[i], rec.y[i] = sy[i], rec.colour[i] = cols[i];
    }
    const int semi = (w0 >> 25) & 1;
    // Shaded textured triangles pass their vertex colours and raw flag with the draw call instead.
    if (textured && !shaded) gr_set_color_modulation(w0 & 0xFF, (w0 >> 8) & 0xFF, (w0 >> 16) & 0xFF, (w0 >> 24) & 1);
    gr_set_semi_transparency(semi, int(r.semi_transparency));

    // Drawn as a single rectangle, a translucent quad can't have pixels blended by both of its
    // triangles. Opaque flat quads go on to the triangle path.
    if (flat_quad && semi && ws_axis_aligned_quad(xs, ys)) {
        const int x0 = std::min({sx[0], sx[1], sx[2], sx[3]}), x1 = std::max({sx[0], sx[1], sx[2], sx[3]});
        const int y0 = std::min({sy[0], sy[1], sy[2], sy[3]}), y1 = std::max({sy[0], sy[1], sy[2], sy[3]});
        if (x1 > x0 && y1 > y0) gr_draw_flat_rect(x0, y0, x1 - x0, y1 - y0, colour15(w0));
        return;
    }
    // Sprite-like textured quads become one rectangle.
    if (quad && textured && !shaded && ys[0] == ys[1] && ys[2] == ys[3] && xs[0] == xs[2] && xs[1] == xs[3] &&
        vs[0] == vs[1] && vs[2] == vs[3] && us[0] == us[2] && us[1] == us[3] && xs[0] != xs[1] && ys[0] != ys[2] &&
        !sprite_quad_keeps_triangles(vidx)) {
        // The corners are sorted so that x and y are the top-left, and the texture coordinates are
        // picked to match. A quad running from x 16 to 0 with u 32 to 48 gets ul = 48 and ur = 32.
        const int x = std::min(sx[0], sx[1]), y = std::min(sy[0], sy[2]);
        const int w = std::abs(xs[1] - xs[0]), h = std::abs(ys[2] - ys[0]);
        const int ul = xs[0] < xs[1] ? us[0] : us[1], ur = xs[0] < xs[1] ? us[1] : us[0];
        const int vt = ys[0] < ys[2] ? vs[0] : vs[2], vb = ys[0] < ys[2] ? vs[2] : vs[0];
        // The plain call fits only when one texel maps to one pixel and neither axis is mirrored.
        // In the mirrored case above, ur - ul is -16 against a width of 16, so the scaled call
        // handles it.
        if (ur - ul == w && vb - vt == h)
            gr_draw_textured_rect(x, y, w, h, ul, vt, clut_x, clut_y, int(page));
        else
            gr_draw_textured_rect_scaled(x, y, w, h, ul, vt, ur, vb, clut_x, clut_y, int(page));
        return;
    }
    const int raw = (w0 >> 24) & 1;
    // The second half is ordered (2,1,3) to match the vertices tested for rej1.
    static const int tri[2][3] = {{0, 1, 2}, {2, 1, 3}};
    for (int k = 0; k < (quad ? 2 : 1); ++k) {
        // One oversized half is skipped while the other is still drawn.
        if (k == 0 ? rej0 : rej1) continue;
        const int a = tri[k][0], bb = tri[k][1], c = tri[k][2];
        const int tx[3] = {sx[a], sx[bb], sx[c]}, ty[3] = {sy[a], sy[bb], sy[c]};
        // Takes the word indices as well as the final positions, so that precise data can be
        // looked up by vertex word. It has to run anew for each half, before that half's draw
        // call.
        prepare_precise_triangle(vidx[a], vidx[bb], vidx[c], tx, ty);
        if (textured) prepare_texture_triangle(vidx[a], vidx[bb], vidx[c]);
        // Must follow the two preparations, since the mod's values replace what they set.
        if (bank) packet_precision();
        if (!textured && !shaded) {
            gr_draw_flat_triangle(sx[a], sy[a], sx[bb], sy[bb], sx[c], sy[c], colour15(w0));
        } else if (!textured) {
            gr_draw_gouraud_triangle(sx[a], sy[a], colour15(cols[a]), sx[bb], sy[bb], colour15(cols[bb]), sx[c], sy[c],
                                     colour15(cols[c]));
        } else if (!shaded) {
            gr_draw_textured_triangle(sx[a], sy[a], us[a], vs[a], sx[bb], sy[bb], us[bb], vs[bb], sx[c], sy[c], us[c],
                                      vs[c], clut_x, clut_y, int(page));
        } else {
            gr_draw_shaded_textured_triangle(sx[a], sy[a], us[a], vs[a], cols[a], sx[bb], sy[bb], us[bb], vs[bb],
                                             cols[bb], sx[c], sy[c], us[c], vs[c], cols[c], clut_x, clut_y, int(page),
                                             raw);
        }
    }
    // Returns to ordinary VRAM textures for the next command. The early returns after the bank was
    // selected are all for quads, where bank is 0, so none of them skips this.
    if (bank) gl_renderer_select_texture_bank(0);
}

// ---- lines ----

static void draw_line_cmd(int op) {
    const uint32_t* b = r.gp0_cmd_buf;
    const bool shaded = op & 0x10;
    int xs[2], ys[2];
    decode_vertex(b[1], &xs[0], &ys[0]);
    // A shaded line has its second colour in word 2, which moves the second position to word 3.
    decode_vertex(b[shaded ? 3 : 2], &xs[1], &ys[1]);
    // The limits apply to the coordinates as sent: a span of 1023 by 511 is still drawn, anything
    // longer is dropped whole.
    if (std::abs(xs[1] - xs[0]) > 1023 || std::abs(ys[1] - ys[0]) > 511) return;
    ws_nw_hud_shift_vertices(xs, 2);
    for (int i = 0; i < 2; ++i) xs[i] += r.draw_offset_x, ys[i] += r.draw_offset_y;
    if (draw_area_out_bbox(xs, ys, 2)) return;
    gr_set_semi_transparency((b[0] >> 25) & 1, int(r.semi_transparency));
    if (shaded)
        gr_draw_shaded_line(xs[0], ys[0], colour15(b[0]), xs[1], ys[1], colour15(b[2]));
    else
        gr_draw_line(xs[0], ys[0], xs[1], ys[1], colour15(b[0]));
}

// ---- rectangles ----

bool gpu_rect_culled(int X, int Y, int W, int H) {
    // The area's edges are inclusive while a rectangle ends at Y + H - 1: one at Y 0 with height
    // 16 is culled by a top of 16 but not by 15.
    if (int(r.draw_area_top) >= Y + H || int(r.draw_area_bottom) < Y) return true;
    // Meeting the area's own columns, it meets the widened ones.
    if (int(r.draw_area_left) < X + W && int(r.draw_area_right) >= X) return false;
    int L, R;
    wide_x_bounds(&L, &R);
    return L >= X + W || R < X;
}

static int rect_mode() {
    // A rectangle packet has no page word, so the nine-bit value is rebuilt from r in the layout
    // polygons use.
    return int(r.texpage_x | r.texpage_y << 4 | r.semi_transparency << 5 | r.texpage_colors << 7);
}

// A background tile from a host packet (header address): its word at +16
// may name a texture bank whose palettes stay in VRAM (high half, with the
// second marker at +28), and bit 31 of the word at +28 mirrors it.
static void host_tile(uint32_t header, int X, int Y, int u, int v, int clut_x, int clut_y, uint32_t w0) {
    // The top bit is the mirror flag and is masked off before the marker comparison, so a mirrored
    // tile can name a bank too.
    const uint32_t marker = psx_read_word(header + 28), named = psx_read_word(header + 16);
    const int bank = (marker & 0x7FFFFFFF) == 0x58364248u ? int(named >> 16) : 0;
    if (bank && (gr_backend() != 1 || !gl_renderer_select_texture_bank_live_clut(uint64_t(bank)))) return;
    gr_set_color_modulation(w0 & 0xFF, (w0 >> 8) & 0xFF, (w0 >> 16) & 0xFF, (w0 >> 24) & 1);
    gr_set_semi_transparency((w0 >> 25) & 1, int(r.semi_transparency));
    // The end coordinate is exclusive, so a mirrored tile with u = 32 runs from 47 towards 31 and
    // samples 47 down to 32.
    if (marker & 0x80000000u)
        gr_draw_textured_rect_scaled(X, Y, 16, 16, u + 15, v, u - 1, v + 16, clut_x, clut_y, rect_mode());
    else
        gr_draw_textured_rect(X, Y, 16, 16, u, v, clut_x, clut_y, rect_mode());
    if (bank) gl_renderer_select_texture_bank(0);
}

static void draw_rect_cmd(int op) {
    const uint32_t* b = r.gp0_cmd_buf;
    const uint32_t w0 = b[0];
    const bool textured = op & 4;
    const int semi = (w0 >> 25) & 1;
    int x, y;
    decode_vertex(b[1], &x, &y);
    int u = 0, v = 0, clut_x = 0, clut_y = 0;
    if (textured) {
        u = int(b[2] & 0xFF), v = int((b[2] >> 8) & 0xFF);
        clut_x = int(((b[2] >> 16) & 0x3F) * 16), clut_y = int((b[2] >> 22) & 0x1FF);
    }
    const int kind = (op >> 3) & 3;  // 0 variable, 1 1x1, 2 8x8, 3 16x16
    const uint16_t colour = colour15(w0);
    if (kind == 0) {
        const uint32_t sz = b[textured ? 3 : 2];
        int w, h;
        if (!textured) {
            w = std::min(int(sz & 0xFFFF), 1023), h = std::min(int(sz >> 16), 511);
            ws_expand_fullscreen_rect(&x, y, &w, h);
            if (ws_squeeze_active() && w > 0) ws_auto_ui_transform_rect(&x, &y, &w, &h);
        } else {
            // Textured sizes are masked where the flat ones above are clamped: a width field of
            // 0x400 becomes 0 here but 1023 there.
            w = int(sz & 0x3FF), h = int((sz >> 16) & 0x1FF);
            ws_reveal_clear_rect(y, h);
            if (ws_squeeze_active() && w >= 1) ws_auto_ui_transform_rect(&x, &y, &w, &h);
        }
        const int shift = ws_nw_hud_shift(x, w);
        // Tested after the transforms, which may change the size; an empty rectangle draws
        // nothing.
        if (w < 1 || h < 1) return;
        const int X = x + shift + r.draw_offset_x, Y = y + r.draw_offset_y;
        if (gpu_rect_culled(X, Y, w, h)) return;
        if (!textured) {
            gr_set_semi_transparency(semi, int(r.semi_transparency));
            gr_draw_flat_rect(X, Y, w, h, colour);
        } else {
            gr_set_color_modulation(w0 & 0xFF, (w0 >> 8) & 0xFF, (w0 >> 16) & 0xFF, (w0 >> 24) & 1);
            gr_set_semi_transparency(semi, int(r.semi_transparency));
            gr_draw_textured_rect(X, Y, w, h, u, v, clut_x, clut_y, rect_mode());
            ws_repeat_rect_margins(X, Y, w, h, u, v, clut_x, clut_y, rect_mode());
            ws_feedback_rect(X, Y, w, h, u, v, w0, rect_mode());
        }
        return;
    }
    const int size = kind == 1 ? 1 : (kind == 2 ? 8 : 16);
    // A 16x16 tile of a host background packet keeps its place and size.
    const uint32_t host = op >= 0x7C ? ws_bg2d_host_packet() : 0;
    // Returns before the sprite transform and the HUD shift, either of which could move the tile
    // off its background grid.
    if (host) {
        const int X = x + r.draw_offset_x, Y = y + r.draw_offset_y;
        if (gpu_rect_culled(X, Y, 16, 16)) return;
        host_tile(host, X, Y, u, v, clut_x, clut_y, w0);
        return;
    }
    int h = size;
    int width = ws_sprt_fixed_transform(&x, &y, size, &h);
    // A negative result drops the sprite, 0 keeps the ordinary width and a positive one replaces
    // it; the height is changed through the pointer.
    if (width < 0) return;
    if (width == 0) width = size;
    const int shift = ws_nw_hud_shift(x, size);
    const int X = x + shift + r.draw_offset_x, Y = y + r.draw_offset_y;
    // Textured 1x1 and untextured 16x16 rectangles go to the renderer without the area test.
    const bool culls = !((op >= 0x6C && op <= 0x6F) || (op >= 0x78 && op <= 0x7B));
    if (culls && gpu_rect_culled(X, Y, width, h)) return;
    if (!textured) {
        gr_set_semi_transparency(semi, int(r.semi_transparency));
        gr_draw_flat_rect(X, Y, width, h, colour);
        return;
    }
    gr_set_color_modulation(w0 & 0xFF, (w0 >> 8) & 0xFF, (w0 >> 16) & 0xFF, (w0 >> 24) & 1);
    gr_set_semi_transparency(semi, int(r.semi_transparency));
    // If the transform changed either dimension, the source remains size by size texels and is
    // stretched over the new rectangle.
    if (width == size && h == size)
        gr_draw_textured_rect(X, Y, size, size, u, v, clut_x, clut_y, rect_mode());
    else
        gr_draw_textured_rect_scaled(X, Y, width, h, u, v, u + size, v + size, clut_x, clut_y, rect_mode());
}

// ---- dispatch ----

void gp0_dispatch_command(int op) {
    const uint32_t* b = r.gp0_cmd_buf;
    // These opcodes have no effect here and return before anything is drawn or stored.
    if (op <= 0x01 || (op >= 0x03 && op <= 0x1E) || op == 0xE0 || (op >= 0xE7 && op <= 0xEF) || op == 0xFF) return;
    if (op == 0x02) return gp0_exec_fill_rect();
    if (op >= 0x20 && op <= 0x3F) return draw_polygon(op);
    if ((op >= 0x40 && op <= 0x47) || (op >= 0x50 && op <= 0x57)) return draw_line_cmd(op);
    if (op >= 0x60 && op <= 0x7F) return draw_rect_cmd(op);
    if (op >= 0x80 && op <= 0x9F) {
        // A size field of 0 stands for the full 1024 columns or 512 rows, in the two transfer
        // set-ups below as well.
        const int w = int(b[3] & 1023), h = int((b[3] >> 16) & 511);
        gr_copy_rect(int(b[1] & 1023), int((b[1] >> 16) & 511), int(b[2] & 1023), int((b[2] >> 16) & 511),
                     w ? w : 1024, h ? h : 512);
        return;
    }
    if (op >= 0xA0 && op <= 0xBF) {
        r.vram_write_x = uint16_t(b[1] & 1023), r.vram_write_y = uint16_t((b[1] >> 16) & 511);
        const int w = int(b[2] & 1023), h = int((b[2] >> 16) & 511);
        r.vram_write_w = uint16_t(w ? w : 1024), r.vram_write_h = uint16_t(h ? h : 512);
        gr_vram_upload_begin(r.vram_write_x, r.vram_write_y, r.vram_write_w, r.vram_write_h);
        history_open_a0(r.vram_write_x, r.vram_write_y, r.vram_write_w, r.vram_write_h);
        r.vram_write_col = r.vram_write_row = 0;
        // Counts 32-bit words of two pixels each, rounded up: a 3 by 3 upload has 9 pixels and
        // needs 5 words.
        r.vram_write_remaining = (uint32_t(r.vram_write_w) * r.vram_write_h + 1) / 2;
        r.gp0_state = 2;
        return;
    }
    if (op >= 0xC0 && op <= 0xDF) {
        r.vram_read_x = uint16_t(b[1] & 1023), r.vram_read_y = uint16_t((b[1] >> 16) & 511);
        const int w = int(b[2] & 1023), h = int((b[2] >> 16) & 511);
        r.vram_read_w = uint16_t(w ? w : 1024), r.vram_read_h = uint16_t(h ? h : 512);
        history_open_c0(r.vram_read_x, r.vram_read_y, r.vram_read_w, r.vram_read_h);
        r.vram_read_col = r.vram_read_row = 0;
        // Unlike an upload, a read leaves gp0_state alone and only marks itself active.
        r.vram_read_active = 1;
        return;
    }
    switch (op) {
        case 0xE1: return gp0_exec_draw_mode(b[0]);
        case 0xE2:
            r.texture_window_value = b[0] & 0xFFFFF;
            gr_set_texture_window(r.texture_window_value);
            return;
        case 0xE3: return gp0_exec_draw_area_tl(b[0]);
        case 0xE4: return gp0_exec_draw_area_br(b[0]);
        case 0xE5: return gp0_exec_draw_offset(b[0]);
        case 0xE6:
            r.set_mask_bit = b[0] & 1, r.check_mask_bit = (b[0] >> 1) & 1;
            gr_set_mask_bits(int(r.set_mask_bit), int(r.check_mask_bit));
            return;
        default:
            // Reached by opcodes no test above accepts, such as 0x48, and halts the program with
            // the opcode and its command word.
            halt_unimplemented(op);
    }
}

}  // namespace gpu

void gpu_arm_shaded_quad_capture(void) {
    gpu::sq_cap_armed = true;
    // Arming again discards the earlier records by restarting at the first slot.
    gpu::sq_cap_count = 0;
}

int gpu_get_shaded_quad_capture(const void** buffer) {
    // Reading ends the capture. The caller gets a pointer to the static buffer, not a copy, so the
    // records last only until a newly armed capture overwrites them.
    gpu::sq_cap_armed = false;
    if (buffer) *buffer = gpu::sq_cap_buf;
    return gpu::sq_cap_count;
}

void gpu_get_draw_area(GpuDrawArea* out) {
    if (!out) return;
    out->draw_area_left = int32_t(gpu::r.draw_area_left);
    out->draw_area_top = int32_t(gpu::r.draw_area_top);
    out->draw_area_right = int32_t(gpu::r.draw_area_right);
    out->draw_area_bottom = int32_t(gpu::r.draw_area_bottom);
    out->draw_offset_x = gpu::r.draw_offset_x;
    out->draw_offset_y = gpu::r.draw_offset_y;
}
