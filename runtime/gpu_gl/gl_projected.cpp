// Projected triangles: native-wide 3D drawn from homogeneous coordinates
// (the GTE's projection before the console's division and saturation), so
// that geometry beyond the 4:3 picture reaches the wide surface whole.
#include <algorithm>
#include <cmath>

#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_renderer.h"
#include "gpu_gl/gl_rth.h"
#include "psx_cycles.h"

using namespace glr;

namespace {

// One vertex: clip-space x, y (VRAM pixel units, w times the drawing
// offset included), w, texture u, v, colour r, g, b (0..1).
struct Vtx {
    double c[8];
};

// Keeps the part of the polygon where d(vertex) >= 0, inserting the crossing
// point of every edge that changes side.
int clip(const Vtx* in, int n, Vtx* out, double (*d)(const Vtx&, const double*), const double* k) {
    // Walks the edges of a convex polygon in order and writes to out, which must be a different
    // array with room for one vertex more than in. All eight components are interpolated together,
    // which is exact here because w has not been divided out yet.
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const Vtx& a = in[i];
        const Vtx& b = in[(i + 1) % n];
        const double ea = d(a, k), eb = d(b, k);
        if (ea >= 0) out[m++] = a;
        if ((ea >= 0) != (eb >= 0)) {
            // The two signs differ here, so ea - eb cannot be zero. With ea = 3 and eb = -1, t is
            // 0.75 and the new vertex lies three quarters of the way from a to b.
            const double t = ea / (ea - eb);
            Vtx x;
            for (int j = 0; j < 8; ++j) x.c[j] = a.c[j] + t * (b.c[j] - a.c[j]);
            out[m++] = x;
        }
    }
    return m;
}

// Keeps w at 1 or more. The other planes compare x with k * w instead of x / w with k, which is
// the same test only while w is positive, so this plane has to be applied first.
double near_plane(const Vtx& v, const double*) { return v.c[2] - 1.0; }
double left_plane(const Vtx& v, const double* k) { return v.c[0] - k[0] * v.c[2]; }
double right_plane(const Vtx& v, const double* k) { return k[0] * v.c[2] - v.c[0]; }
double top_plane(const Vtx& v, const double* k) { return v.c[1] - k[0] * v.c[2]; }
double bottom_plane(const Vtx& v, const double* k) { return k[0] * v.c[2] - v.c[1]; }

uint32_t colour24(const Vtx& v) {
    uint32_t c = 0;
    for (int i = 0; i < 3; ++i) c |= uint32_t(std::lround(std::clamp(v.c[5 + i], 0.0, 1.0) * 255.0)) << (8 * i);
    return c;
}

void draw_fan_triangle(const Vtx* t[3], int texpage, int clut_x, int clut_y, int raw, bool perspective) {
    Pgxp& p = P();
    int x[3], y[3], u[3], v[3];
    float r[3], g[3], b[3];
    for (int i = 0; i < 3; ++i) {
        const double q = 1.0 / t[i]->c[2];
        const double sx = t[i]->c[0] * q, sy = t[i]->c[1] * q;
        p.pc_x[i] = float(sx), p.pc_y[i] = float(sy);
        p.pq[i] = float(q);
        p.pu[i] = float(t[i]->c[3]), p.pv[i] = float(t[i]->c[4]);
        // floor keeps points left of or above the origin in their own pixel: -0.5 becomes -1,
        // where a plain cast would give 0.
        x[i] = int(std::floor(sx)), y[i] = int(std::floor(sy));
        u[i] = int(t[i]->c[3]), v[i] = int(t[i]->c[4]);
        const uint32_t c = colour24(*t[i]);
        r[i] = float((c >> 3) & 31), g[i] = float((c >> 11) & 31), b[i] = float((c >> 19) & 31);
    }
    const double area = double(p.pc_x[1] - p.pc_x[0]) * (p.pc_y[2] - p.pc_y[0]) -
                        double(p.pc_x[2] - p.pc_x[0]) * (p.pc_y[1] - p.pc_y[0]);
    // Leaves before the valid flags are set, so a triangle without area has nothing to clear.
    if (area == 0.0) return;
    p.pc_valid = true;
    p.pq_valid = perspective;
    p.puv_valid = true;
    emit_triangle(KIND_STEX_SPAN, x, y, r, g, b, u, v, 0, texpage, clut_x, clut_y, raw);
    pgxp_clear_triangle();
}

}  // namespace

extern "C" {

int gl_renderer_projective_supported(void) {
    const State& s = S();
    if (!s.raster_ok) return 0;
    if (g_psx_render_pass_active) return 1;
    const bool wide = rth_record_mode() ? rth_mirror_wide_current() : WD().cur != 0;
    return wide && !s.hd_native_authority && !s.cpu_auth_dual && !s.depth24_skip_up ? 1 : 0;
}

void gl_renderer_draw_projected_triangle(const double* vertices, int texpage, int clut_x, int clut_y, int raw, int semi,
                                         int perspective) {
    if (!vertices) return;
    if (rth_record_mode()) {
        const int32_t trailing[6] = {texpage & 0xFFFF, clut_x & 0xFFFF, clut_y & 0xFFFF, raw, semi, perspective};
        // A recorded triangle ends here. When the recorder does not take it, the call goes on and
        // draws directly.
        if (rth_record_projected(vertices, trailing)) return;
        gl_rth_acquire("projected_oversize");
    }
    State& s = S();
    if (!s.raster_ok) return;
    // The whole wide surface lies inside the side planes.
    const Wide& wd = WD();
    // c turns a picture x into a column of the wide surface. With c = 53, a surface 427 wide and a
    // draw area of 0 to 319, L is -54 and R is 375.
    const double c = double(wd.view_shift + wd.off - wd.cur_base);
    const double L = std::min(double(s.area_x1), -c) - 1.0;
    const double R = std::max(double(s.area_x2 + 1), double(wd.w) - c) + 1.0;
    const double top = double(s.area_y1 - 1), bottom = double(s.area_y2 + 1);
    // Each plane adds at most one vertex: 3 + 5.
    Vtx a[8], b[8];
    for (int i = 0; i < 3; ++i) std::copy(vertices + 8 * i, vertices + 8 * i + 8, a[i].c);
    // Five clips alternate between the two arrays, so the result ends in b.
    int n = clip(a, 3, b, near_plane, nullptr);
    n = clip(b, n, a, left_plane, &L);
    n = clip(a, n, b, right_plane, &R);
    n = clip(b, n, a, top_plane, &top);
    n = clip(a, n, b, bottom_plane, &bottom);
    if (n < 3) return;
    const int semi_en = s.semi_en, semi_mode = s.semi_mode;
    // A negative semi draws opaque and leaves the mode alone; otherwise its low two bits select
    // the mode. Both fields are put back after the fan.
    s.semi_en = semi >= 0, s.semi_mode = semi >= 0 ? semi & 3 : s.semi_mode;
    // Clipping leaves the polygon convex, so a fan from b[0] covers it: five vertices give three
    // triangles.
    for (int i = 1; i + 1 < n; ++i) {
        const Vtx* t[3] = {&b[0], &b[i], &b[i + 1]};
        draw_fan_triangle(t, texpage, clut_x, clut_y, raw, perspective != 0);
    }
    s.semi_en = semi_en, s.semi_mode = semi_mode;
}

}  // extern "C"
