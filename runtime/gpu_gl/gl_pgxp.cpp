// Precise geometry (PGXP) in the OpenGL renderer: sub-pixel vertex
// positions, depth buffering of opaque 3D triangles with a tolerance, seams
// closed by widening depth-tested triangles, and perspective-correct colour.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <algorithm>
#include <sys/stat.h>

#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_renderer.h"
#include "platform/written_file.h"

namespace glr {

namespace {

// The one PGXP state of the renderer. P() hands it out by reference, so a field set elsewhere is
// seen by the next call here.
Pgxp s_pgxp;

// An unset or empty variable gives the fallback. Text that is not a number reads as 0 through
// atof, not as the fallback.
float env_float(const char* name, float fallback) {
    const char* v = std::getenv(name);
    return v && *v ? float(std::atof(v)) : fallback;
}

// The conditional covers the whole chain of ORs. Run it after each change to depth, cpersp, seam
// or the glow mask, since render_wanted is a stored result and not worked out when read.
int recompute_wanted() {
    Pgxp& p = s_pgxp;
    p.render_wanted = p.depth || p.cpersp || p.seam || postfx_mask_wanted() ? 1 : 0;
    return p.render_wanted;
}

struct TriLog {
    bool read = false;
    std::string path;
    FILE* f = nullptr;
} s_tri_log;

}  // namespace

Pgxp& P() { return s_pgxp; }

// For the post effects: the glow mask is one of the inputs of render_wanted, so a change there has
// to be worked in here.
void pgxp_wants_update() { recompute_wanted(); }

float depth_near() {
    static const float v = env_float("PSX_PGXP_DEPTH_NEAR", 1024.0f);
    return v;
}

// Read once, at the first call, and held to 0..0.5.
float depth_tolerance() {
    static const float v = [] {
        const float t = env_float("PSX_PGXP_DEPTH_TOL", 0.02f);
        return t < 0.0f ? 0.0f : (t > 0.5f ? 0.5f : t);
    }();
    return v;
}

// Mode 1 divides the configured width by the output scale: 1.0 at scale 4 gives 0.25. Mode 2 gives
// 0.5 at any scale from 2 up. The scale is read on each call, so only the configured width is
// cached.
float seam_width() {
    static const float fine = [] {
        const float f = env_float("PSX_PGXP_SEAM_PX", 1.0f);
        return f < 0.0f ? 0.0f : f;
    }();
    const int sc = S().out_scale;
    if (s_pgxp.seam == 0 || sc < 2) return 0.0f;
    return s_pgxp.seam == 1 ? fine / float(sc) : 0.5f;
}

// Only opaque triangles (semi below 0) with valid positions and depths qualify. The nearest vertex
// decides: depths 900, 2000 and 3000 fail against the default limit of 1024. NaN depths are left
// out of the minimum.
bool depth_tested(int semi) {
    const Pgxp& p = s_pgxp;
    if (!p.depth || semi >= 0 || !p.pc_valid || !p.pz_valid) return false;
    float m = INFINITY;
    for (float z : p.pz)
        if (!std::isnan(z) && z < m) m = z;
    return m >= depth_near();
}

// The flag reads backwards: need_clear 0 means a clear is pending, and depth_before_tri sets it to
// 1 once done. Reasons other than 0 are dropped while no triangle has used the depth buffer.
void depth_request_clear(int reason) {
    Pgxp& p = s_pgxp;
    if (reason != 0 && !p.used) return;
    p.need_clear = 0;
    p.need_reason = uint32_t(reason);
}

// Call before each depth-tested triangle, with pz filled in. A jump away from the previous average
// starts a new depth range: with threshold 1000 and last average 2000, an average of 3100 clears
// and one of 2900 does not. Moving nearer only updates the average. A threshold of 0 turns this
// test off.
void depth_before_tri() {
    Pgxp& p = s_pgxp;
    const float avg = (p.pz[0] + p.pz[1] + p.pz[2]) * 0.33333334f;
    int reason = -1;
    if (p.used && p.depth_threshold > 0.0f && avg - p.last_avg >= p.depth_threshold) {
        reason = 3;
        p.last_avg = avg;
    } else {
        p.last_avg = avg;
        if (p.need_clear) {
            p.used = 1;
            ++p.tris;
            return;
        }
        reason = int(p.need_reason);
    }
    p.need_clear = 1;
    // The flush has to come first: triangles already batched still need the depth that the clear
    // wipes.
    batch_flush("depth clear");
    batch_depth_clear();
    ++p.clears;
    ++p.clear_reason[reason >= 0 && reason < 5 ? reason : 3];
    if (FILE* f = pgxp_tri_log()) std::fputs("C\n", f);
    p.used = 1;
    ++p.tris;
}

// Moves the three edges outward by px and returns 1, with w[3*i..] holding new corner i as weights
// of the old corners, for seam_attr. Returns 0 with everything untouched when px is not positive
// or the triangle is degenerate.
int seam_expand(float xs[3], float ys[3], float px, float w[9]) {
    if (px <= 0.0f) return 0;
    const float x0 = xs[0], y0 = ys[0], x1 = xs[1], y1 = ys[1], x2 = xs[2], y2 = ys[2];
    const float A = (y2 - y0) * (x1 - x0) - (x2 - x0) * (y1 - y0);
    if (std::fabs(A) < 1e-4f) return 0;
    const float L01 = std::hypot(x1 - x0, y1 - y0), L12 = std::hypot(x2 - x1, y2 - y1),
                L20 = std::hypot(x0 - x2, y0 - y2);
    if (L01 < 1e-5f || L12 < 1e-5f || L20 < 1e-5f) return 0;
    // The sign of the area turns the edge normals outward for either winding.
    const float s = A > 0.0f ? 1.0f : -1.0f;
    auto normal = [&](float xa, float ya, float xb, float yb, float L, float n[2]) {
        n[0] = s * (yb - ya) / L, n[1] = s * -(xb - xa) / L;
    };
    float e01[2], e12[2], e20[2];
    normal(x0, y0, x1, y1, L01, e01);
    normal(x1, y1, x2, y2, L12, e12);
    normal(x2, y2, x0, y0, L20, e20);
    // ea and eb are the two edges that meet at corner i; corner 0 lies between edges 20 and 01.
    const float* ea[3] = {e20, e01, e12};
    const float* eb[3] = {e01, e12, e20};
    float nx[3], ny[3];
    for (int i = 0; i < 3; ++i) {
        const float mx = ea[i][0] + eb[i][0], my = ea[i][1] + eb[i][1];
        // Dividing the summed normals by c shifts both edges by exactly px: normals (0,-1) and
        // (-1,0) give c = 1 and an offset of (-1,-1). Corners sharper than about 41 degrees have c
        // below 0.25 and would shoot far out, so their offset is cut to length 2.
        const float c = 1.0f + ea[i][0] * eb[i][0] + ea[i][1] * eb[i][1];
        float ox, oy;
        if (c >= 0.25f) {
            ox = mx / c, oy = my / c;
        } else {
            const float len = std::hypot(mx, my);
            if (len <= 1e-6f) ox = mx, oy = my;
            else ox = mx * 2.0f / len, oy = my * 2.0f / len;
        }
        nx[i] = xs[i] + px * ox, ny[i] = ys[i] + px * oy;
    }
    for (int i = 0; i < 3; ++i) {
        const float x = nx[i], y = ny[i];
        w[3 * i + 0] = ((y - y1) * (x2 - x1) - (y2 - y1) * (x - x1)) / A;
        w[3 * i + 1] = ((y - y2) * (x0 - x2) - (x - x2) * (y0 - y2)) / A;
        w[3 * i + 2] = ((y - y0) * (x1 - x0) - (x - x0) * (y1 - y0)) / A;
    }
    for (int i = 0; i < 3; ++i) xs[i] = nx[i], ys[i] = ny[i];
    ++s_pgxp.seam_tris;
    return 1;
}

// Rewrites attr in place at the widened corners, so the old values are copied first; count may be
// at most 4. With inv the weighting is perspective-correct. The weights reach outside 0..1, so the
// divisor can drop to zero or below, and the plain weighted sum is used then.
void seam_attr(const float w[9], float* attr, int stride, int count, const float* inv) {
    float old[3][4] = {};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < count; ++c) old[i][c] = attr[i * stride + c];
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < count; ++c) {
            float v = 0.0f;
            float d = 0.0f;
            if (inv) d = w[3 * k] * inv[0] + w[3 * k + 1] * inv[1] + w[3 * k + 2] * inv[2];
            if (inv && d > 1e-12f) {
                for (int i = 0; i < 3; ++i) v += w[3 * k + i] * inv[i] * old[i][c];
                v /= d;
            } else {
                for (int i = 0; i < 3; ++i) v += w[3 * k + i] * old[i][c];
            }
            attr[k * stride + c] = v;
        }
    }
}

FILE* pgxp_tri_log() {
    TriLog& l = s_tri_log;
    if (!l.read) {
        l.read = true;
        if (const char* v = std::getenv("PSX_PGXP_TRI_LOG")) l.path.assign(v, std::min<size_t>(std::strlen(v), 399));
    }
    if (l.path.empty()) return nullptr;
    // The log is written while "<log>.on" is there (looked at, never opened).
    const std::string marker = l.path + ".on";
    struct stat st{};
    if (::stat(marker.c_str(), &st) != 0) {
        if (l.f) std::fclose(l.f), l.f = nullptr;
        return nullptr;
    }
    if (!l.f) l.f = psx::open_stream_for_writing(l.path, psx::WriteMode::Append);
    return l.f;
}

void pgxp_tri_log_tri(char kind, int depth, int semi, const PrimVertex* v) {
    FILE* f = pgxp_tri_log();
    if (!f) return;
    const Pgxp& p = s_pgxp;
    const State& s = S();
    std::fprintf(f, "%c %d %d %d", kind, depth, semi, p.pz_valid ? 1 : 0);
    for (int i = 0; i < 3; ++i) std::fprintf(f, " %.3f %.3f %.1f", double(v[i].x), double(v[i].y), p.pz_valid ? double(p.pz[i]) : 0.0);
    std::fprintf(f, " area %d %d %d %d\n", s.area_x1, s.area_y1, s.area_x2, s.area_y2);
}

// Drops the precise data of the last triangle, so that one without its own is not drawn with stale
// values; depth_tested then answers false.
void pgxp_clear_triangle() {
    Pgxp& p = s_pgxp;
    p.pc_valid = p.pq_valid = p.pz_valid = p.puv_valid = false;
}

}  // namespace glr

using namespace glr;

extern "C" {

// Flushes before the switch, so that triangles already batched are drawn under the old setting.
// Reason 0 requests the clear even if no triangle has used depth yet.
int gl_renderer_set_pgxp_depth(int on) {
    Pgxp& p = P();
    batch_flush("pgxp depth");
    p.depth = on != 0;
    depth_request_clear(0);
    p.pz_valid = false;
    return recompute_wanted();
}

int gl_renderer_set_pgxp_color_perspective(int on) {
    batch_flush("pgxp colour");
    P().cpersp = on != 0;
    return recompute_wanted();
}

int gl_renderer_set_pgxp_seam(int mode) {
    P().seam = mode < 0 ? 0 : (mode > 2 ? 2 : mode);
    return recompute_wanted();
}

void gl_renderer_set_pgxp_depth_threshold(float t) { P().depth_threshold = t; }
int gl_renderer_get_pgxp_depth(void) { return P().depth; }
int gl_renderer_pgxp_render_wanted(void) { return P().render_wanted; }

// out needs room for five counters, indexed by clear reason.
void gl_renderer_pgxp_depth_clear_reasons(uint64_t* out) {
    if (out)
        for (int i = 0; i < 5; ++i) out[i] = P().clear_reason[i];
}

void gl_renderer_pgxp_render_stats(uint64_t* tris, uint64_t* clears, uint64_t* seams) {
    if (tris) *tris = P().tris;
    if (clears) *clears = P().clears;
    if (seams) *seams = P().seam_tris;
}

}  // extern "C"
