// The command replay of a generated frame: the captured commands of one
// real frame issued again through the OpenGL back end, every triangle moved
// to where the camera fit places it at the in-between time (screen-fixed
// elements interpolated between the two frames). Drawing lands in the
// frame-generation surface the tick has put in place of the live one.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framegen/fg_state.h"
#include "gpu_gl/gl_fg.h"
#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_renderer.h"

namespace glr {
namespace {

// Payload words are stored as integers; copying the four bytes keeps the bit pattern, where a cast
// would convert the value and a pointer cast would break aliasing rules.
float fl(int32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Disarms the operands set for a single triangle. It has to run after a skipped triangle as well
// as a drawn one, or the perspective or precise values meant for it would apply to the next
// triangle.
void clear_one_shots() {
    const GpuBackend& g = GL_BACKEND;
    g.set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    g.set_perspective_triangle(0, 0, 0, 0);
    P().pz_valid = false;
}

// Makes room for three x and three y values per primitive. Each pointer is stored as soon as its
// realloc succeeds, because the old block is gone by then; the capacity moves only when both grew,
// so a half failure returns false and a later call tries again.
bool grow_positions(uint32_t prims) {
    FgRt& f = FR();
    if (f.pos_cap >= prims) return true;
    const size_t bytes = 3 * size_t(prims) * sizeof(float);
    float* x = static_cast<float*>(std::realloc(f.px, bytes));
    if (x) f.px = x;
    float* y = static_cast<float*>(std::realloc(f.py, bytes));
    if (y) f.py = y;
    if (x && y) f.pos_cap = prims;
    return f.pos_cap >= prims;
}

// The vertex slots of a triangle payload: positions at (xi[v], xi[v] + 1).
void vertex_slots(uint16_t op, int xi[3]) {
    // The stride is the number of payload words per vertex: two for a bare position, more when
    // colour or texture words follow it. Opcode 11 has four, so its positions start at words 0, 4
    // and 8.
    const int stride = op == 9 ? 2 : op == 10 ? 3 : op == 11 ? 4 : 5;
    for (int v = 0; v < 3; ++v) xi[v] = stride * v;
}

// Where the replay takes positions from: NONE uses the captured ones, PLACED the camera fit, and
// NEEDLE the interpolated screen-fixed elements of the objects-only pass.
enum Positions { NONE, PLACED, NEEDLE };

}  // namespace

// Issues the source frame's commands in recorded order. A phase of 1 is the source frame itself
// and smaller values lean towards the other one. State commands run in the objects-only pass too,
// since the few triangles drawn there still depend on them.
void fg_replay(const FgCapture* other, const FgCapture* source, double phase, GLuint wide_fbo) {
    FgRt& f = FR();
    const GpuBackend& g = GL_BACKEND;
    State& s = S();
    Wide& wd = WD();
    std::memset(f.margin, 0, sizeof f.margin);
    const bool objects_only = f.replay_objects_only != 0;
    const FgPrimList& prims = source->prims;
    Positions mode = NONE;
    // If the arrays cannot grow, the mode stays NONE: a full replay then draws at captured
    // positions, and the objects-only pass draws no needles.
    if (grow_positions(prims.count)) {
        uint32_t nn = 0;
        rp_needles(&nn);
        if (objects_only) {
            // The needle flags are indexed by primitive, so they are used only when their count
            // matches this source frame. The position arrays are seeded with the captured values
            // because no camera placement fills them in this pass.
            if (other && nn == prims.count) {
                for (uint32_t v = 0; v < 3 * prims.count; ++v)
                    f.px[v] = prims.prims[v / 3].sx[v % 3], f.py[v] = prims.prims[v / 3].sy[v % 3];
                fg_hud_lerp(&prims, &other->prims, 1 - phase, f.px, f.py, 24.0f);
                mode = NEEDLE;
            }
        } else if (f.verts && f.verts_n >= 3 * prims.count) {
            fg_cam_place(&prims, &g_fg.fit, f.verts, phase, f.px, f.py, f.margin);
            // The interpolation runs after the camera placement and works on the same arrays, so
            // its screen-fixed positions replace the placed ones. The weight is given from the
            // other frame's side: phase 0.25 passes 0.75.
            if (other) fg_hud_lerp(&prims, &other->prims, 1 - phase, f.px, f.py, 24.0f);
            mode = PLACED;
        }
    }
    const int32_t* st = source->state;
    // The wide target is handed over only if the saved state had one active and its base equals
    // this frame's display x, the same test opcode 24 makes below.
    fg_state_apply(st, st[18] && st[19] == source->disp[0] ? wide_fbo : 0);
    const int dx = source->disp[0], dy = source->disp[1], dw = source->disp[2], dh = source->disp[3];
    bool drawn = false;
    uint32_t views_seen = 0;
    for (uint32_t i = 0; i < source->count; ++i) {
        uint32_t len = 0;
        const int32_t* a = source->payload(i, &len);
        const uint16_t op = source->opcode(i);
        ws_prim_flags_receive(source->flags(i));
        // Worked out again for each command because the draw area can change on the way. It is
        // false throughout the objects-only pass, which drops rectangles and lines there;
        // triangles do not consult it.
        const bool in_display =
            !objects_only && s.area_x2 >= dx && s.area_x1 < dx + dw && s.area_y2 >= dy && s.area_y1 < dy + dh;
        switch (op) {
            case 1: g.set_semi_transparency(a[0], a[1]); break;
            case 2: g.set_mask_bits(a[0], a[1]); break;
            case 3: g.set_texture_window(uint32_t(a[0])); break;
            case 4: g.set_color_modulation(a[0], a[1], a[2], a[3]); break;
            case 6: g.set_perspective_triangle(a[0], fl(a[1]), fl(a[2]), fl(a[3])); break;
            case 39: g.set_depth_triangle(a[0], fl(a[1]), fl(a[2]), fl(a[3])); break;
            case 7:
                // The frame's clear comes before anything is drawn: the copied picture stays.
                if (!objects_only && drawn) {
                    // A fill is issued if it overlaps the display rectangle. The bounds are half
                    // open: with the display starting at x 320, a fill covering 0 to 319 does not
                    // count.
                    if (a[0] < dx + dw && a[0] + a[2] > dx && a[1] < dy + dh && a[1] + a[3] > dy)
                        g.fill_rect(a[0], a[1], a[2], a[3], uint16_t(a[4]));
                }
                break;
            case 13:
            case 14:
            case 15:
            case 16:
            case 17:
                drawn = drawn || in_display;
                if (!in_display) break;
                if (op == 13) g.draw_flat_rect(a[0], a[1], a[2], a[3], uint16_t(a[4]));
                else if (op == 14) g.draw_textured_rect(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
                else if (op == 15)
                    g.draw_textured_rect_scaled(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
                else if (op == 16) g.draw_line(a[0], a[1], a[2], a[3], uint16_t(a[4]));
                else g.draw_shaded_line(a[0], a[1], uint16_t(a[2]), a[3], a[4], uint16_t(a[5]));
                break;
            case 9:
            case 10:
            case 11:
            case 12: {
                // The map leads from a command to its captured primitive. Without an entry there
                // are no positions to move, so the triangle is dropped along with its armed
                // operands.
                const int p = source->srcmap ? source->srcmap[i] : -1;
                if (p < 0) {
                    clear_one_shots();
                    break;
                }
                const FgPrim& pr = prims.prims[p];
                double xs[3], ys[3];
                bool skip = false;
                uint32_t nn = 0;
                const uint8_t* needles = rp_needles(&nn);
                const bool needle = objects_only && mode == NEEDLE && uint32_t(p) < nn && needles[p];
                if (needle) {
                    // Primitive positions are relative to the display's corner, while the back end
                    // draws in absolute coordinates, hence the added dx and dy.
                    for (int v = 0; v < 3; ++v) xs[v] = f.px[3 * p + v] + dx, ys[v] = f.py[3 * p + v] + dy;
                } else if (objects_only) {
                    // A static triangle is carried by the reprojected
                    // background; only large triangles that move by
                    // themselves are drawn again, moved in perspective.
                    const FgPlace* r = f.verts && f.verts_n >= 3 * prims.count ? f.verts + 3 * p : nullptr;
                    // Slot 4 stands for "no view" and also takes any index above 3, so the bit
                    // mask needs five bits. The first vertex that has a view decides.
                    int view = 4;
                    for (int v = 0; r && v < 3 && view == 4; ++v)
                        if (r[v].view >= 0) view = std::min<int>(r[v].view, 4);
                    // Until a camera-placed vertex has turned up in a view, its triangles are
                    // skipped, including the one that sets the bit. Drawing order matters here:
                    // objects recorded before the view's first scenery are not drawn again.
                    if (!(views_seen & (1u << view))) {
                        for (int v = 0; r && v < 3; ++v)
                            if (r[v].kind == kFgCamera) views_seen |= 1u << view;
                        skip = true;
                    } else {
                        const float bw = std::max({pr.sx[0], pr.sx[1], pr.sx[2]}) - std::min({pr.sx[0], pr.sx[1], pr.sx[2]});
                        const float bh = std::max({pr.sy[0], pr.sy[1], pr.sy[2]}) - std::min({pr.sy[0], pr.sy[1], pr.sy[2]});
                        // The null test on r comes first because the later terms read the
                        // placements. The size limits equal those by which the class buffers pick
                        // out large moving triangles.
                        skip = !r || (op != 11 && op != 12) || !rp_is_car(prims.prims, f.verts, &g_fg.fit, uint32_t(p)) ||
                               !(bh > 64 || bw > 96);
                        for (int v = 0; v < 3 && !skip; ++v) {
                            const double X = pr.cam[3 * v], Y = pr.cam[3 * v + 1], Z = pr.cam[3 * v + 2], H = pr.h[v];
                            // Depth is interpolated in camera space. Both depths must be at least
                            // 1, since both are divisors below.
                            const double Zt = r[v].z + phase * (Z - r[v].z);
                            if (Z < 1 || Zt < 1) {
                                skip = true;
                                break;
                            }
                            // Adds the projected shift to the captured position instead of
                            // projecting anew, so phase 1 gives back the captured pixel exactly.
                            // With H 300, both depths 1000, X 100, r.x 60 and phase 0.5, x in
                            // between is 80 and the shift is 300 * (0.08 - 0.1) = -6 pixels.
                            xs[v] = pr.sx[v] + H * ((r[v].x + phase * (X - r[v].x)) / Zt - X / Z) + dx;
                            ys[v] = pr.sy[v] + H * ((r[v].y + phase * (Y - r[v].y)) / Zt - Y / Z) + dy;
                        }
                    }
                } else {
                    for (int v = 0; v < 3; ++v) {
                        if (mode == PLACED) {
                            xs[v] = f.px[3 * p + v], ys[v] = f.py[3 * p + v];
                            // A NaN x in one vertex drops the whole triangle. This has to be
                            // settled before the rounding below, because converting NaN to int is
                            // undefined.
                            skip = skip || std::isnan(xs[v]);
                        } else {
                            xs[v] = pr.sx[v], ys[v] = pr.sy[v];
                        }
                        xs[v] += dx, ys[v] += dy;
                    }
                }
                if (skip) {
                    clear_one_shots();
                    break;
                }
                int ix[3], iy[3];
                bool integral = true;
                for (int v = 0; v < 3; ++v) {
                    // Rounds halves upwards for negative values too, so 2.5 becomes 3 and -1.5
                    // becomes -1, without the jump around zero that truncation would give.
                    ix[v] = int(std::floor(xs[v] + 0.5)), iy[v] = int(std::floor(ys[v] + 0.5));
                    integral = integral && xs[v] == ix[v] && ys[v] == iy[v];
                }
                // The integer payload cannot carry a fraction, so subpixel positions go ahead of
                // the draw as 16.16 fixed point: 10.25 becomes 671744. Whole positions need this
                // only while pz_valid is set.
                if (!integral || P().pz_valid) {
                    int32_t q[6];
                    for (int v = 0; v < 3; ++v)
                        q[2 * v] = int32_t(std::lround(xs[v] * 65536.0)),
                        q[2 * v + 1] = int32_t(std::lround(ys[v] * 65536.0));
                    g.set_precise_triangle(1, q[0], q[1], q[2], q[3], q[4], q[5]);
                }
                int xi[3];
                vertex_slots(op, xi);
                // The recorded payload is const and may be replayed again, so the new positions go
                // into a copy. Nineteen words hold the longest form, opcode 12: three vertices of
                // five words and four shared ones.
                int32_t b[19];
                std::memcpy(b, a, std::min<size_t>(len, sizeof b));
                for (int v = 0; v < 3; ++v) b[xi[v]] = ix[v], b[xi[v] + 1] = iy[v];
                if (op == 9) g.draw_flat_triangle(b[0], b[1], b[2], b[3], b[4], b[5], uint16_t(b[6]));
                else if (op == 10)
                    g.draw_gouraud_triangle(b[0], b[1], uint16_t(b[2]), b[3], b[4], uint16_t(b[5]), b[6], b[7],
                                            uint16_t(b[8]));
                else if (op == 11)
                    g.draw_textured_triangle(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                                             b[12], b[13], b[14]);
                else
                    g.draw_shaded_textured_triangle(b[0], b[1], b[2], b[3], uint32_t(b[4]), b[5], b[6], b[7], b[8],
                                                    uint32_t(b[9]), b[10], b[11], b[12], b[13], uint32_t(b[14]), b[15],
                                                    b[16], b[17], b[18]);
                clear_one_shots();
                drawn = true;
                break;
            }
            case 20: g.set_draw_area(a[0], a[1], a[2], a[3]); break;
            case 21: g.set_draw_offset(a[0], a[1]); break;
            case 23: glb_wide_set_view(a[0], a[1], a[2], a[3]); break;
            case 24:
                // Triangles still batched belong to the previous target and must be drawn before
                // the target changes.
                batch_flush("frame generation wide target");
                wd.cur = a[0] == dx ? wide_fbo : 0;
                wd.cur_base = a[0];
                break;
            case 25:
                batch_flush("frame generation wide target");
                wd.cur = 0;
                break;
            case 26:
                // Wide clears are left out of the objects-only pass, where they would wipe the
                // reprojected background.
                if (wide_fbo && a[0] == dx && !objects_only) glb_wide_clear(a[0], a[1], a[2], uint16_t(a[3]));
                break;
            case 27:
                if (wide_fbo && a[0] == dx && !objects_only)
                    glb_wide_clear_margins(a[0], a[1], a[2], uint16_t(a[3]), a[4]);
                break;
            case 41: s.dither_bit = a[0] != 0; break;
            default: break;
        }
    }
    // Resets the per-command flags so those of the last replayed command do not reach later
    // drawing, then flushes while the frame-generation surface is still in place.
    ws_prim_flags_receive(0);
    batch_flush("frame generation replay end");
}

}  // namespace glr

