// Side data for the next triangle: sub-pixel vertex positions and depths
// from the precise geometry shadow, and perspective weights for textured
// triangles. The renderer draws the console's integer triangle into VRAM
// either way; the side data refines its upscaled and wide surfaces.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "gpu/gpu_corrections.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_renderer.h"
#include "gpu/gpu_ws.h"
#include "psx_gte_controls.h"
#include "psx_mod_arena.h"
#include "gpu/gpu_services.h"
#include "psx_frame_count.h"
#include "psx_pgxp.h"
#include "psx_pgxp_triangle.h"

extern "C" {
// Prepares side data for a triangle from the GP0 command buffer and hands it to the renderer ahead
// of the draw. A vertex is looked up by its command word together with the address that word came
// from, which ties it to the GTE result that produced it. prepare_texture_triangle has to run
// after prepare_precise_triangle, because the latter switches the perspective weights off.
// native_wide_projective_draw is a separate route: it either draws the whole polygon and returns
// 1, or returns 0 before changing any drawing state, so that the ordinary path can take over.
int gl_renderer_frame_generation(void);
int gl_renderer_projective_supported(void);
int gl_renderer_pgxp_render_wanted(void);
void gl_renderer_note_wide_triangle_recovery(int n);
void gl_renderer_draw_projected_triangle(const double* vertices, int texpage, int clut_x, int clut_y, int raw, int semi,
                                         int perspective);
void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t view_xyz[9], const int32_t view_h[3],
                           const int32_t xs[3], const int32_t ys[3]);
}

namespace gpu {

namespace {

// The GTE sources of the triangle's vertices for frame generation. A vertex
// with two candidates takes the one whose key (or, failing that, depth)
// agrees with another vertex that has exactly one.
void pass_fg_sources(int i0, int i1, int i2, const int* xs, const int* ys) {
    const int want = gl_renderer_frame_generation();
    // The GTE side is brought into line before the back-end test, so a changed setting reaches it
    // even when another back end is drawing.
    if (want != gte_fg_source_enabled()) gte_fg_source_set(want);
    if (gr_backend() != 1 || !gte_fg_source_enabled()) return;
    const int idx[3] = {i0, i1, i2};
    FgSourceEntry c[3][2];
    int n[3];
    for (int k = 0; k < 3; ++k) n[k] = gte_fg_source_lookup(r.gp0_cmd_buf[idx[k]], c[k]);
    uint32_t ids[3] = {};
    int32_t xyz[9] = {}, h[3] = {};
    for (int k = 0; k < 3; ++k) {
        const FgSourceEntry* e = nullptr;
        if (n[k] == 1) {
            e = &c[k][0];
        } else if (n[k] == 2) {
            // ref is the first other vertex with exactly one candidate. It serves the depth
            // comparison if no call site matches; without such a vertex the ambiguous one stays
            // without a source.
            int ref = -1;
            for (int o = 0; o < 3 && !e; ++o) {
                if (o == k || n[o] != 1) continue;
                if (ref < 0) ref = o;
                if (c[o][0].call_site == c[k][0].call_site) e = &c[k][0];
                else if (c[o][0].call_site == c[k][1].call_site) e = &c[k][1];
            }
            if (!e && ref >= 0) {
                const int64_t z = c[ref][0].camera_z;
                // With a reference depth of 500 and candidates at 480 and 900, the distances are
                // 20 and 400 and the first wins; a tie also goes to the first. The subtraction is
                // done in 64 bits, so distant depths cannot overflow it.
                e = std::llabs(c[k][1].camera_z - z) < std::llabs(c[k][0].camera_z - z) ? &c[k][1] : &c[k][0];
            }
        }
        // A vertex without a source leaves its hash, position and h at zero, while the others are
        // still passed on.
        if (!e) continue;
        ids[k] = e->hash;
        xyz[3 * k] = e->camera_x, xyz[3 * k + 1] = e->camera_y, xyz[3 * k + 2] = e->camera_z;
        h[k] = int32_t(e->h_scaled);
    }
    // A triangle without any source records nothing: an empty record
    // latches the same as none.
    if (!ids[0] && !ids[1] && !ids[2]) return;
    const int32_t sx[3] = {xs[0], xs[1], xs[2]}, sy[3] = {ys[0], ys[1], ys[2]};
    gl_renderer_fg_source(ids, xyz, h, sx, sy);
}

// The index counts words in the command buffer, so word 3 of a packet fetched from 0x1000 lies at
// 0x100C. The no-source marker is passed through unchanged, since adding an offset would turn it
// into an ordinary-looking address.
uint32_t vertex_address(int index) {
    return r.gp0_cmd_source_addr == PSX_GPU_NO_SOURCE ? PSX_GPU_NO_SOURCE
                                                      : r.gp0_cmd_source_addr + 4 * uint32_t(index);
}

// The console saturates projected x at -1024 and 1023; with native-wide
// projection correction the GTE's own x beyond that limit is used.
void correct_saturated_x(uint32_t addr, uint32_t word, int x, int y, int32_t* px) {
    if ((x != 1023 && x != -1024) || addr == PSX_GPU_NO_SOURCE || ws_nw_configured_offset() <= 0) return;
    int gx = 0, gy = 0;
    uint16_t z = 0;
    if (!gte_precision_load_word(addr, word, &gx, &gy, &z)) return;
    const double fx = gx / 65536.0;
    // The record must agree with the drawn vertex on the whole part of y, and its x must stay
    // within 4096 either way; otherwise the saturated value is kept.
    if ((gy >> 16) != y || fx < -4096.0 || fx > 4096.0) return;
    // Values are 16.16 fixed point: a vertex at 1023 whose record holds 78643200 is really at
    // 1200, and is replaced. A record of 1023.5 is not beyond the limit, so nothing changes.
    if ((x == 1023 && fx >= 1024.0) || (x == -1024 && fx < -1024.0)) {
        *px = gx;
        gpu_note_native_wide_projection_vertex();
    }
}

}  // namespace

void prepare_precise_triangle(int i0, int i1, int i2, const int* xs, const int* ys) {
    const bool projection = gpu_native_wide_projection_correction_on() && ws_native_wide_active();
    if (projection && gr_backend() == 1) {
        // An oversize triangle the native-wide rule kept: the back end counts it.
        int dx[3], dy[3];
        const int idx3[3] = {i0, i1, i2};
        for (int k = 0; k < 3; ++k) decode_vertex(r.gp0_cmd_buf[idx3[k]], &dx[k], &dy[k]);
        const int span_x = std::max({dx[0], dx[1], dx[2]}) - std::min({dx[0], dx[1], dx[2]});
        const int span_y = std::max({dy[0], dy[1], dy[2]}) - std::min({dy[0], dy[1], dy[2]});
        // The console's size limit is 1023 across and 511 down. Vertices at x = -600 and x = 500
        // span 1100 and are counted.
        if (span_x >= 1024 || span_y >= 512) gl_renderer_note_wide_triangle_recovery(1);
    }
    pass_fg_sources(i0, i1, i2, xs, ys);
    // Weights belong to one triangle; clearing them here keeps an untextured triangle from
    // inheriting those of the one before.
    gr_set_perspective_triangle(0, 0, 0, 0);
    // The last triangle's depths must not carry over to one without its own.
    if (gl_renderer_pgxp_render_wanted()) gr_set_depth_triangle(0, 0, 0, 0);
    const bool geometry = gte_geometry_correction_enabled() != 0;
    if (!geometry && !projection) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    const int idx[3] = {i0, i1, i2};
    int32_t px[3], py[3];
    float zs[3];
    int precise = 0, depths = 0;
    PgxpTriangleRecord rec{};
    for (int k = 0; k < 3; ++k) {
        const uint32_t word = r.gp0_cmd_buf[idx[k]];
        int x, y;
        decode_vertex(word, &x, &y);
        const uint32_t addr = vertex_address(idx[k]);
        // Start from the integer position in 16.16, so a vertex without a precise match still has
        // a usable value.
        int qx = x * 65536, qy = y * 65536;
        uint16_t z = 0;
        float depth = 0;
        const int found = geometry ? pgxp_get_precise_vertex(addr, word, x, y, &qx, &qy, &z) : 0;
        if (found > 0) ++precise;
        depth = z;
        // 0xFFFF is the top of the 16-bit depth range, where farther points are clamped too; a
        // positive unclamped depth is preferred if one is known.
        if (geometry && z == 0xFFFF) {
            const float u = pgxp_get_unclamped_depth(addr, word);
            if (u > 0) depth = u;
        }
        if (projection) correct_saturated_x(addr, word, x, y, &qx);
        if (depth > 0) ++depths;
        zs[k] = depth;
        // xs and ys are the positions to draw at, x and y those in the command, and their
        // difference moves the precise value along. With x = 100, xs = 420 and a precise x of
        // 100.25, the result is 420.25.
        px[k] = qx + (xs[k] - x) * 65536;
        py[k] = qy + (ys[k] - y) * 65536;
        rec.source[k] = uint8_t(found), rec.word_index[k] = uint8_t(idx[k]);
        rec.x[k] = int16_t(x), rec.y[k] = int16_t(y), rec.word[k] = word;
        // The record keeps the position before that shift and the 16-bit depth, not the unclamped
        // one.
        rec.px[k] = qx, rec.py[k] = qy, rec.depth[k] = z;
    }
    if (geometry) {
        pgxp_note_triangle(precise);
        rec.frame = uint32_t(s_frame_count);
        rec.packet = r.gp0_cmd_source_addr;
        rec.opcode = uint8_t(r.gp0_cmd_buf[0] >> 24);
        pgxp_note_triangle_detail(&rec);
    }
    // One matched vertex is enough for positions, as the others fall back to whole pixels. Depths
    // need all three, because a missing one has no such substitute.
    if (precise > 0) {
        gr_set_precise_triangle(1, px[0], py[0], px[1], py[1], px[2], py[2]);
        if (depths == 3) gr_set_depth_triangle(1, zs[0], zs[1], zs[2]);
    } else {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    }
}

bool sprite_quad_keeps_triangles(const int* vidx) {
    if (r.gp0_cmd_source_addr == PSX_GPU_NO_SOURCE) return false;
    // Four matched vertices matter only if geometry or texture correction would use them.
    if (!gte_geometry_correction_enabled() && !gpu_texture_correction_enabled()) return false;
    int precise = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t word = r.gp0_cmd_buf[vidx[i]];
        int x, y;
        decode_vertex(word, &x, &y);
        if (pgxp_probe_precise_vertex(vertex_address(vidx[i]), word, x, y) == 2) ++precise;
    }
    // All four corners must give a probe result of 2 for the quad to stay as triangles. A partial
    // match is noted as 0 and no match is not noted at all.
    if (precise == 4) {
        pgxp_note_rect_bypass(1);
        return true;
    }
    if (precise > 0) pgxp_note_rect_bypass(0);
    return false;
}

void prepare_texture_triangle(int i0, int i1, int i2) {
    gr_set_perspective_triangle(0, 0, 0, 0);
    // Entry 0 counts calls and each call also ends in one other entry: 1 for weights set, 2 for
    // correction off, 3 for no source address, 4 for a missing depth.
    ++g_texcorr[0];
    if (!gpu_texture_correction_enabled()) {
        ++g_texcorr[2];
        return;
    }
    if (r.gp0_cmd_source_addr == PSX_GPU_NO_SOURCE) {
        ++g_texcorr[3];
        return;
    }
    const int idx[3] = {i0, i1, i2};
    float w[3], m = 0;
    for (int k = 0; k < 3; ++k) {
        const uint32_t word = r.gp0_cmd_buf[idx[k]];
        const uint32_t addr = vertex_address(idx[k]);
        int x, y;
        uint16_t z = 0;
        float depth = 0;
        if (gte_precision_load_word(psx_gpu_packet_key(addr), word, &x, &y, &z)) depth = z;
        if (z == 0xFFFF) {
            const float u = pgxp_get_unclamped_depth(addr, word);
            if (u > 0) depth = u;
        }
        // One vertex without a depth is enough to give up, and the weights stay off as set at the
        // top.
        if (depth <= 0) {
            ++g_texcorr[4];
            return;
        }
        w[k] = 1.0f / depth;
        if (w[k] > m) m = w[k];
    }
    if (m <= 0) {
        ++g_texcorr[4];
        return;
    }
    ++g_texcorr[1];
    // Dividing by the largest weight gives the nearest vertex 1 without changing the ratios.
    // Depths 100, 200 and 400 give 0.01, 0.005 and 0.0025, passed on as 1, 0.5 and 0.25.
    gr_set_perspective_triangle(1, w[0] / m, w[1] / m, w[2] / m);
}

namespace {

void count(const char* name) {
    // The hook is optional, so a null pointer simply means nothing is counted.
    if (g_psx_mod_counter_add) g_psx_mod_counter_add(name, 1);
}

}  // namespace

// A textured polygon drawn by the OpenGL back end from the GTE's projection
// records: (a) inside a projective mod render pass, every such polygon; (b)
// with native-wide projection correction, polygons whose projection the
// console saturated or that reach behind the near plane.
int native_wide_projective_draw() {
    // Both situations need the OpenGL back end: the software one returns at once.
    if (gr_backend() != 1) return 0;
    const uint32_t* b = r.gp0_cmd_buf;
    const uint32_t w0 = b[0];
    const int op = int(w0 >> 24);
    const bool shaded = op & 0x10, quad = op & 8;
    const bool source = r.gp0_cmd_source_addr != PSX_GPU_NO_SOURCE;
    const bool pass = gpu_render_projective_enabled() && gl_renderer_projective_supported();
    bool correction = false;
    if (!pass) {
        correction = pgxp_projection_tracking() && gpu_native_wide_projection_correction_on() &&
                     ws_native_wide_active() && ws_nw_configured_offset() >= 1 && gl_renderer_projective_supported() &&
                     source;
        if (!correction) return 0;
    } else {
        if (!source) return 0;
        count("vr.projective.packet");
    }
    const int n = quad ? 4 : 3;
    // A flat-coloured packet has a vertex and a UV word per corner, with vertices at words 1, 3, 5
    // and 7. A shaded one adds a colour word before each later vertex, giving 1, 4, 7 and 10.
    const int stride = shaded ? 3 : 2;
    double v[4][8];
    bool needed = false;
    for (int i = 0; i < n; ++i) {
        const int idx = 1 + i * stride;
        float proj[4];
        if (!pgxp_load_projection(vertex_address(idx), b[idx], proj)) {
            if (pass) count(i == 0 ? "vr.projective.miss0" : i == 1 ? "vr.projective.miss1" : "vr.projective.miss2");
            // A single vertex without a projection sends the whole polygon back to the ordinary
            // path, before anything has been drawn.
            return 0;
        }
        int x = 0, y = 0;
        decode_vertex(b[idx], &x, &y);
        if (proj[3] > proj[2] || x == 1023 || x == -1024 || y == 1023 || y == -1024) needed = true;
        const double w = proj[2];
        const uint32_t uv = b[idx + 1];
        const uint32_t c = shaded ? b[idx - 1] : w0;
        // The position is not yet divided by w, so the offset is scaled by w to survive the
        // division: 200 with w = 2 and an offset of 10 becomes 220, which divides to 110, the same
        // as 100 + 10.
        v[i][0] = proj[0] + w * r.draw_offset_x;
        v[i][1] = proj[1] + w * r.draw_offset_y;
        v[i][2] = w;
        v[i][3] = double(uv & 0xFF);
        v[i][4] = double((uv >> 8) & 0xFF);
        v[i][5] = double(c & 0xFF) / 255.0;
        v[i][6] = double((c >> 8) & 0xFF) / 255.0;
        v[i][7] = double((c >> 16) & 0xFF) / 255.0;
    }
    if (correction && !needed) return 0;
    if (pass) count("vr.projective.draw");
    // The CLUT sits in the high half of the first UV word and the texture page in that of the
    // second, at word 4 or, if shaded, word 5.
    const uint32_t clut = b[1 + 1];
    const uint32_t page = (b[1 + stride + 1] >> 16) & 0x1FF;
    // The page also becomes the current drawing state. A page of 0x115 gives x 5, y 1, blend mode
    // 0 and colour mode 2.
    r.texpage_x = page & 15;
    r.texpage_y = (page >> 4) & 1;
    r.semi_transparency = (page >> 5) & 3;
    r.texpage_colors = (page >> 7) & 3;
    // A CLUT value of 0x7812 gives x = 18 * 16 = 288 and y = 480.
    const int clut_x = int(((clut >> 16) & 0x3F) * 16), clut_y = int((clut >> 22) & 0x1FF);
    const int raw = op & 1;
    // -1 marks an opaque polygon, since 0 is itself a blend mode.
    const int semi = (w0 >> 25) & 1 ? int((page >> 5) & 3) : -1;
    const int perspective = pass || gpu_texture_correction_enabled() ? 1 : 0;
    double tri[24];
    for (int k = 0; k < (quad ? 2 : 1); ++k) {
        for (int j = 0; j < 3; ++j)
            for (int c = 0; c < 8; ++c) tri[8 * j + c] = v[k + j][c];
        gl_renderer_draw_projected_triangle(tri, int(page), clut_x, clut_y, raw, semi, perspective);
    }
    return 1;
}

}  // namespace gpu

extern "C" void (*g_psx_mod_counter_add)(const char*, uint32_t) = nullptr;
