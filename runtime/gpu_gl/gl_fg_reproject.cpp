// Reprojection of the kept real pictures for a generated frame: a class
// buffer (inverse depth, class, view) rasterised from the captured
// triangles at twice the display resolution, a warp of every display pixel
// from its frame's camera to the camera at the in-between time, and a
// resolve that keeps screen-fixed pixels. Moving objects are left for the
// objects-only replay.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framegen/fg_plan.h"
#include "framegen/fg_state.h"
#include "gpu_gl/gl_fg.h"
#include "gpu_gl/gl_internal.h"

namespace glr {
namespace {

// Positions arrive in class-buffer pixels. With w fixed at 1 the inverse depth is interpolated
// linearly on screen, which is correct for 1/z. Depth is z / 262144, so z 1024 gives 0.0039, while
// an inverse depth of 0.000001 means z 1000000, is clamped to 0.99999 and lands behind nearer
// geometry.
const char* const kClassVs = R"(#version 330 core
layout(location = 0) in vec4 a;
layout(location = 1) in float av;
uniform vec2 u_size;
out float v_iz;
flat out float v_cls;
flat out float v_view;
void main() {
    float d = a.z > 0.0 ? clamp((1.0 / a.z) / 262144.0, 0.0, 0.99999) : 0.0;
    gl_Position = vec4(a.x / u_size.x * 2.0 - 1.0, a.y / u_size.y * 2.0 - 1.0, d * 2.0 - 1.0, 1.0);
    v_iz = a.z;
    v_cls = a.w;
    v_view = av;
}
)";
// Texels hold inverse depth, class and view. Class 0 keeps the picture, 1 is placed by the camera,
// 2 moves by itself, 3 is a needle and 4 is a large moving triangle warped as if far away. Cleared
// texels read as class 0.
const char* const kClassFs = R"(#version 330 core
in float v_iz;
flat in float v_cls;
flat in float v_view;
out vec4 o;
void main() { o = vec4(v_iz, v_cls, v_view, 1.0); }
)";
// Builds a grid of one-pixel cells from gl_VertexID alone. With 320 cells a row, vertex 1930 is
// corner 4 of cell 321, grid point (2, 2). Every vertex tests all four corners, so the six agree
// on whether the cell is bad: a class other than 1 or 4, mixed views, or an edge stretched past
// 1.5 pixels, which marks a depth break. Good corners are unprojected, moved by the view's matrix
// and projected again, with a floor on the new depth.
const char* const kWarpVs = R"(#version 330 core
uniform sampler2D u_z;
uniform vec2 u_zsize;
uniform float u_zs;
uniform vec2 u_grid;
uniform vec2 u_size;
uniform vec2 u_ox;
uniform vec4 u_view[4];
uniform vec4 u_M[12];
uniform float u_dbias;
flat out int v_bad;
out vec2 v_gp;
vec4 cls(vec2 g) {
    ivec2 t = ivec2(clamp(g * u_zs, vec2(0.0), u_zsize - 1.0));
    return texelFetch(u_z, t, 0);
}
vec3 warp(vec2 p, vec4 z) {
    int k = int(round(z.z));
    vec4 V = u_view[k];
    float Z = 1.0 / z.x;
    vec2 rel = p - u_ox;
    vec3 P = vec3((rel.x - V.x) * Z / V.z, (rel.y - V.y) * Z / V.z, Z);
    vec3 Pt = vec3(dot(u_M[3 * k].xyz, P) + u_M[3 * k].w, dot(u_M[3 * k + 1].xyz, P) + u_M[3 * k + 1].w,
                   dot(u_M[3 * k + 2].xyz, P) + u_M[3 * k + 2].w);
    Pt.z = max(Pt.z, max(16.0, 0.25 * Z));
    return vec3(V.z * Pt.x / Pt.z + V.x + u_ox.x, V.z * Pt.y / Pt.z + V.y + u_ox.y, Pt.z);
}
void main() {
    int cw = int(u_grid.x) - 1;
    int cell = gl_VertexID / 6;
    int c = gl_VertexID - cell * 6;
    vec2 base = vec2(float(cell % cw), float(cell / cw));
    int ci = c == 0 ? 0 : (c == 1 || c == 3) ? 1 : (c == 2 || c == 5) ? 2 : 3;
    vec2 corner[4] = vec2[4](base, base + vec2(1.0, 0.0), base + vec2(0.0, 1.0), base + vec2(1.0, 1.0));
    vec4 z[4];
    bool bad = false;
    for (int k = 0; k < 4; ++k) {
        z[k] = cls(corner[k]);
        if (!(z[k].y == 1.0 || z[k].y == 4.0) || z[k].x <= 0.0 || z[k].z != z[0].z) bad = true;
    }
    vec3 w[4];
    if (!bad) {
        for (int k = 0; k < 4; ++k) w[k] = warp(corner[k], z[k]);
        if (distance(w[0].xy, w[1].xy) > 1.5 || distance(w[0].xy, w[2].xy) > 1.5 ||
            distance(w[1].xy, w[3].xy) > 1.5 || distance(w[2].xy, w[3].xy) > 1.5)
            bad = true;
    }
    vec2 p = corner[ci];
    float depth = 1.0;
    if (!bad) {
        p = w[ci].xy;
        depth = clamp(w[ci].z * (1.0 + u_dbias) / 262144.0, 0.0, 0.99999);
    }
    gl_Position = vec4(p.x / u_size.x * 2.0 - 1.0, p.y / u_size.y * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    v_bad = bad ? 1 : 0;
    v_gp = corner[ci];
}
)";
// The colour is fetched at the cell's unwarped position, without filtering, so repeated generated
// frames do not blur the picture. Bad cells are discarded and leave their pixels, depth and
// stencil to a later pass or to the base copy.
const char* const kWarpFs = R"(#version 330 core
uniform sampler2D u_src;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_dbg;
flat in int v_bad;
in vec2 v_gp;
out vec4 o;
void main() {
    if (v_bad == 1) discard;
    if (u_dbg == 1) {
        o = vec4(fract(v_gp / 32.0), 0.5, 1.0);
        return;
    }
    o = texelFetch(u_src, ivec2((u_srcorg + v_gp) * u_S), 0);
}
)";
// One triangle with corners (-1, -1), (3, -1) and (-1, 3) covers the viewport without a vertex
// buffer or a diagonal seam.
const char* const kResolveVs = R"(#version 330 core
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";
// Runs after the warp and puts screen-fixed pixels back. Class 0 takes the unwarped picture; class
// 3 takes the previous one if available, because the objects-only replay draws the needle again at
// its new place. The other classes are discarded, so the warp result or the base copy stays there.
const char* const kResolveFs = R"(#version 330 core
uniform sampler2D u_src;
uniform sampler2D u_z;
uniform sampler2D u_prev;
uniform int u_has_prev;
uniform vec2 u_zsize;
uniform vec2 u_org;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_dbg;
out vec4 o;
void main() {
    vec2 p = (gl_FragCoord.xy - u_org) / u_S;
    vec4 z = texelFetch(u_z, ivec2(clamp(2.0 * p, vec2(0.0), u_zsize - 1.0)), 0);
    ivec2 t = ivec2(gl_FragCoord.xy - u_org + u_srcorg * u_S);
    float c = z.y;
    if (u_dbg == 2) {
        o = vec4(c == 1.0 ? 0.0 : 1.0, c == 2.0 ? 1.0 : 0.0, c == 3.0 ? 1.0 : c == 0.0 ? 0.5 : 0.0, 1.0);
        return;
    }
    if (c == 3.0) {
        o = u_has_prev == 1 ? texelFetch(u_prev, t, 0) : texelFetch(u_src, t, 0);
        return;
    }
    if (c != 0.0) discard;
    o = texelFetch(u_src, t, 0);
}
)";

// The key names the frames whose classes the texture holds. Zero means no valid contents, and the
// keys built in fg_reproject are at least 1.
struct ClassBuffer {
    GLuint fbo = 0, tex = 0, rb = 0;
    int w = 0, h = 0;
    uint64_t key = 0;
};

// What the newer frame learned about one vertex source: its placement kind and its view.
// classify_older looks these up by key, as the placements are stored for the newer frame alone.
struct VmEntry {
    uint32_t key;
    uint8_t state;
    int8_t view;
};

// Everything the reprojection keeps between calls. The vertex list is scratch space shared by both
// class buffers, so one must be drawn before the other is collected. Needle flags follow the newer
// frame's primitive order and are read by the objects-only replay.
struct Rp {
    bool ready = false;
    GLuint zprog = 0, wprog = 0, rprog = 0, vao = 0, vbo = 0, evao = 0;
    GLint z_uSize = -1;
    GLint w_uZ = -1, w_uZsize = -1, w_uZs = -1, w_uGrid = -1, w_uSize = -1, w_uOx = -1, w_uView = -1, w_uM = -1,
          w_uDbias = -1, w_uSrc = -1, w_uSrcOrg = -1, w_uS = -1, w_uDbg = -1;
    GLint r_uSrc = -1, r_uZ = -1, r_uZsize = -1, r_uOrg = -1, r_uSrcOrg = -1, r_uS = -1, r_uPrev = -1,
          r_uHasPrev = -1, r_uDbg = -1;
    std::vector<float> v;  // x, y, iz, class, view per vertex
    ClassBuffer zn, zo;
    std::vector<uint8_t> needle;
    uint32_t needle_n = 0;
    std::vector<VmEntry> vm;
    int dbg = 0, noprev = 0;
    // the scene copies the present hook keeps
    GLuint ls_fbo[2] = {}, ls_tex[2] = {};
    // Two slots in turn: ls_li holds the capture record a slot was copied from, or -1 for none,
    // and ls_new is the slot written last.
    int ls_S[2] = {}, ls_w[2] = {}, ls_h[2] = {}, ls_li[2] = {-1, -1}, ls_new = 1;
};

Rp& R() {
    static Rp r;
    return r;
}

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void push(float x, float y, float iz, float cls, float view) {
    R().v.insert(R().v.end(), {x, y, iz, cls, view});
}

// Two triangles of class 0 with no depth. A failed allocation is reported as false so that the
// caller can decline the frame instead of throwing through the render thread.
bool push_quad(float x0, float y0, float x1, float y1) {
    try {
        push(x0, y0, 0, 0, 0), push(x1, y0, 0, 0, 0), push(x0, y1, 0, 0, 0);
        push(x1, y0, 0, 0, 0), push(x1, y1, 0, 0, 0), push(x0, y1, 0, 0, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool push_tri(const FgPrim& p, float ox, const float iz[3], float cls, float view) {
    try {
        // Adds the horizontal offset and doubles to class-buffer resolution: x 10 with offset 53
        // becomes 126.
        for (int v = 0; v < 3; ++v) push((p.sx[v] + ox) * 2, p.sy[v] * 2, iz[v], cls, view);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A recorded rectangle (x, y, w, h first) as a keep quad.
bool push_rect(const FgCapture& c, const int32_t* a, float ox) {
    // Recorded rectangles are in absolute coordinates, unlike the primitives, so the display
    // corner is subtracted first: x 340 on a display at 320 gives 20, then 40 after doubling.
    const float x = float(a[0] - c.disp[0]) + ox, y = float(a[1] - c.disp[1]);
    return push_quad(x * 2, y * 2, (x + a[2]) * 2, (y + a[3]) * 2);
}

bool sourced(const FgPrim& p) { return p.source[0] || p.source[1] || p.source[2]; }
bool is_rect(uint16_t op) { return op >= 13 && op <= 15; }
bool is_tri(uint16_t op) { return op >= 9 && op <= 12; }

void box(const FgPrim& p, float* w, float* h) {
    *w = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
    *h = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
}

// An index outside the fitted views gives area 0, which the callers' 15 percent test then treats
// as a small view.
float view_area(const FgCamFit& F, int v) {
    if (v < 0 || v > 3 || uint32_t(v) >= F.views) return 0;
    const float* a = F.view[v].area;
    return (a[2] - a[0]) * (a[3] - a[1]);
}

// The first ok view (of the first four) whose key equals the prim's.
int view_of_key(const FgCamFit& F, uint32_t key) {
    for (uint32_t m = 0; m < F.views && m < 4; ++m)
        if (F.view[m].ok && F.view[m].area_hash == key) return int(m);
    return -1;
}

// Finds the factor between the depth recorded for a triangle and camera z, so triangles without
// camera coordinates can be placed too. A vertex with z 800 and depth 200 votes 4. The median
// keeps a few odd vertices from shifting the result, and with fewer than 16 votes the factor is 1.
float pz_scale(const FgCapture& c) {
    std::vector<float> r;
    for (uint32_t i = 0; i < c.prims.count; ++i) {
        const FgPrim& p = c.prims.prims[i];
        for (int v = 0; v < 3; ++v)
            if (p.source[v] && p.cam[3 * v + 2] >= 1 && p.depth[v] >= 1) r.push_back(p.cam[3 * v + 2] / p.depth[v]);
    }
    if (r.size() < 16) return 1;
    std::sort(r.begin(), r.end());
    return r[r.size() / 2];
}

// Rectangles and small screen-fixed or small-view triangles keep the
// picture as it is.
bool stamps(const FgCapture& c, float ox, float U, bool newer) {
    // Called after the classification, so these triangles come last in the list and cover world
    // classes already drawn at the same pixels.
    for (uint32_t i = 0; i < c.count; ++i) {
        const uint16_t op = c.opcode(i);
        const int32_t* a = c.payload(i);
        if (is_rect(op)) {
            // Larger rectangles are left out: lifted to the end of the list, a full-screen one
            // would mark the whole picture as fixed.
            if (a[2] > 160 || a[3] > 120) continue;
            if (!push_rect(c, a, ox)) return false;
        } else if (is_tri(op) && c.srcmap[i] >= 0) {
            const int pi = c.srcmap[i];
            const FgPrim& p = c.prims.prims[pi];
            float w, h;
            box(p, &w, &h);
            const float aw = p.area[2] - p.area[0], ah = p.area[3] - p.area[1];
            // Compares the draw area with the largest fitted view. For a 320 by 240 view the limit
            // is 11520 pixels, so a 100 by 100 inset counts as small.
            const bool small_area = aw > 0 && ah > 0 && aw * ah < 0.15f * U;
            if (!((!sourced(p) && w <= 160 && h <= 120) || small_area)) continue;
            // Stamping a needle would overwrite its class 3 with 0. The flags are indexed by the
            // newer frame's primitives, so they are not consulted for the older one.
            if (newer && !sourced(p) && uint32_t(pi) < R().needle_n && R().needle[pi]) continue;
            const float iz[3] = {0, 0, 0};
            if (!push_tri(p, ox, iz, 0, 0)) return false;
        }
    }
    return true;
}

// Goes through the commands in drawing order and picks a class: placed by camera coordinates, else
// placed by recorded depth, else moving, else kept. The first that fits wins. Returns false only
// when memory runs out.
bool classify_newer(const FgCapture& N, float ox, const float known[4], float U) {
    const FgRt& f = FR();
    const FgCamFit& F = g_fg.fit;
    const float scale = g_fg.pz_scale;
    for (uint32_t i = 0; i < N.count; ++i) {
        const uint16_t op = N.opcode(i);
        const int32_t* a = N.payload(i);
        if (is_rect(op)) {
            if (!push_rect(N, a, ox)) return false;
            continue;
        }
        if (!is_tri(op) || N.srcmap[i] < 0) continue;
        const int pi = N.srcmap[i];
        const FgPrim& p = N.prims.prims[pi];
        const FgPlace* r = f.verts_n >= 3 * N.prims.count ? f.verts + 3 * pi : nullptr;
        const bool car = r && rp_is_car(N.prims.prims, f.verts, &F, uint32_t(pi));
        // An object vertex counts as placed unless rp_is_car picks the triangle out. The depth
        // limit protects the divisions by z further down.
        auto usable = [&](int v) {
            return r && (r[v].kind == kFgCamera || (r[v].kind == kFgObject && !car)) && p.cam[3 * v + 2] >= 1;
        };
        int view = -1;
        bool agree = false;
        // All three vertices must be usable and share a view before the triangle is placed. The
        // view found on the way is kept even without agreement, because the moving case below
        // still uses it.
        if (usable(0)) view = r[0].view, agree = true;
        if (usable(1)) {
            if (view >= 0) agree = agree && r[1].view == view;
            else view = r[1].view;
        } else {
            agree = false;
        }
        float iz[3] = {0, 0, 0};
        int placed = -1;
        bool by_depth = false;
        if (usable(2) && (view < 0 || r[2].view == view) && agree) {
            if (view < 0) view = r[2].view;
            // A view with no measured projection is refused: the shader would unproject with the
            // placeholder values set in fg_reproject.
            if (view >= 0 && view <= 3 && known[view] > 0 && F.view[view].ok) {
                placed = view;
                for (int v = 0; v < 3; ++v) iz[v] = 1.0f / p.cam[3 * v + 2];
            }
        }
        bool unsourced = !sourced(p);
        // Fallback for triangles with no vertex source but a recorded depth: the view comes from
        // the draw-area key and camera z from depth times the scale.
        if (placed < 0 && !sourced(p) && p.depth[0] >= 1 && p.depth[1] >= 1 && p.depth[2] >= 1) {
            const int m = view_of_key(F, p.area_hash);
            if (m >= 0 && known[m] > 0) {
                placed = m, by_depth = true;
                for (int v = 0; v < 3; ++v) iz[v] = 1.0f / (p.depth[v] * scale);
            }
        }
        if (placed >= 0) {
            // Placed triangles in a view under 15 percent of the largest are not warped; they fall
            // through to the keep class at the end.
            if (view_area(F, placed) >= 0.15f * U) {
                if (!push_tri(p, ox, iz, 1, float(placed))) return false;
                continue;
            }
            if (by_depth) unsourced = true;
            view = placed;
        }
        const float zero[3] = {0, 0, 0};
        // What is left with a vertex source could not be tied to the camera, so it is taken as
        // moving by itself.
        if (!unsourced && (view > 3 || view < 0 || view_area(F, view) >= 0.15f * U)) {
            float w, h;
            box(p, &w, &h);
            int t = view;
            if (t < 0) {
                t = r ? r[2].view : -1;
                for (int v = 0; r && v < 3; ++v)
                    if (r[v].view >= 0) {
                        t = r[v].view;
                        break;
                    }
            }
            // Large moving triangles are drawn again by the objects-only replay. Behind them the
            // picture is warped at a very great distance, so it follows the camera's rotation but
            // hardly its translation. This needs a measured view; otherwise class 2 leaves the
            // base copy in place.
            if ((h > 64 || w > 96) && t >= 0 && t <= 3 && uint32_t(t) < F.views && F.view[t].ok) {
                const float tiny[3] = {0.000001f, 0.000001f, 0.000001f};
                if (!(known[t] > 0 ? push_tri(p, ox, tiny, 4, float(t)) : push_tri(p, ox, zero, 2, 0))) return false;
            } else if (!push_tri(p, ox, zero, 2, 0)) {
                return false;
            }
            continue;
        }
        const bool needle = uint32_t(pi) < R().needle_n && R().needle[pi];
        if (!push_tri(p, ox, zero, needle ? 3 : 0, 0)) return false;
    }
    return true;
}

// Classifies the older frame's triangles through the newer frame's placements: vertices with the
// same source key share kind and view. The list is sorted by key because the lookup is a binary
// search.
bool classify_older(const FgCapture& N, const FgCapture& O, float ox, float U) {
    const FgRt& f = FR();
    const FgCamFit& F = g_fg.fit;
    Rp& rp = R();
    rp.vm.clear();
    try {
        for (uint32_t i = 0; i < N.prims.count && f.verts_n >= 3 * N.prims.count; ++i)
            for (int v = 0; v < 3; ++v)
                if (N.prims.prims[i].source[v])
                    rp.vm.push_back({N.prims.prims[i].source[v], f.verts[3 * i + v].kind, f.verts[3 * i + v].view});
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::sort(rp.vm.begin(), rp.vm.end(), [](const VmEntry& x, const VmEntry& y) { return x.key < y.key; });
    // The older frame gets its own depth scale; the one in g_fg belongs to the newer frame.
    const float scale = pz_scale(O);
    const float zero[3] = {0, 0, 0};
    for (uint32_t i = 0; i < O.count; ++i) {
        const uint16_t op = O.opcode(i);
        const int32_t* a = O.payload(i);
        if (is_rect(op)) {
            if (!push_rect(O, a, ox)) return false;
            continue;
        }
        if (!is_tri(op) || O.srcmap[i] < 0) continue;
        const FgPrim& p = O.prims.prims[O.srcmap[i]];
        float cls = 0, view_f = 0, iz[3] = {0, 0, 0};
        if (sourced(p)) {
            int views[3];
            bool ok = true, moving = false;
            for (int v = 0; v < 3 && ok; ++v) {
                // One vertex without a source or with z below 1 ends the placement, and the
                // triangle keeps class 0.
                if (!p.source[v] || p.cam[3 * v + 2] < 1) {
                    ok = false;
                    break;
                }
                const auto it = std::lower_bound(rp.vm.begin(), rp.vm.end(), p.source[v],
                                                 [](const VmEntry& e, uint32_t k) { return e.key < k; });
                if (it != rp.vm.end() && it->key == p.source[v]) {
                    views[v] = it->view;
                    moving = moving || it->state == kFgObject;
                } else {
                    // A source that the newer frame did not draw, such as scenery that has left
                    // the screen, gets its view from the draw-area key.
                    views[v] = -1;
                    for (uint32_t m = 0; m < F.views && m < 4 && views[v] < 0; ++m)
                        if (F.view[m].area_hash == p.area_hash) views[v] = int(m);
                    if (views[v] < 0) ok = false;
                }
            }
            // One moving vertex is enough to treat the whole triangle as moving, with the same
            // size limits as in the newer frame.
            if (ok && moving) {
                float w, h;
                box(p, &w, &h);
                const int m = view_of_key(F, p.area_hash);
                if ((h > 64 || w > 96) && m >= 0) {
                    const float tiny[3] = {0.000001f, 0.000001f, 0.000001f};
                    if (!push_tri(p, ox, tiny, 4, float(m))) return false;
                } else if (!push_tri(p, ox, zero, 2, 0)) {
                    return false;
                }
                continue;
            }
            // Mixed views cannot be warped with a single matrix, so all three must agree, and the
            // view must be fitted and large enough.
            if (ok && views[0] == views[1] && views[1] == views[2] && views[0] >= 0 && views[0] <= 3 &&
                uint32_t(views[0]) < F.views && F.view[views[0]].ok && view_area(F, views[0]) >= 0.15f * U) {
                cls = 1, view_f = float(views[0]);
                for (int v = 0; v < 3; ++v) iz[v] = 1.0f / p.cam[3 * v + 2];
            }
        } else if (p.depth[0] >= 1 && p.depth[1] >= 1 && p.depth[2] >= 1) {
            const int m = view_of_key(F, p.area_hash);
            if (m >= 0 && view_area(F, m) >= 0.15f * U) {
                cls = 1, view_f = float(m);
                for (int v = 0; v < 3; ++v) iz[v] = 1.0f / (p.depth[v] * scale);
            }
        }
        if (!push_tri(p, ox, cls ? iz : zero, cls, view_f)) return false;
    }
    return true;
}

// Returns at once if the size is unchanged. Otherwise the objects are rebuilt, and resetting the
// struct also clears the key, so old contents are not taken for current ones. Inverse depths are
// tiny numbers, hence the float texture.
bool ensure_buffer(ClassBuffer& b, int w, int h) {
    if (b.fbo && b.w == w && b.h == h) return true;
    if (b.fbo) glDeleteFramebuffers(1, &b.fbo);
    if (b.rb) glDeleteRenderbuffers(1, &b.rb);
    if (b.tex) glDeleteTextures(1, &b.tex);
    b = ClassBuffer{};
    fg_guards_ready();
    fg_cost_cold(&g_fg.cost, 3);
    b.tex = make_tex(GL_RGBA32F, w, h, GL_RGBA, GL_FLOAT);
    glGenRenderbuffers(1, &b.rb);
    glBindRenderbuffer(GL_RENDERBUFFER, b.rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const int ok = make_fbo(&b.fbo, b.tex, b.rb);
    glBindFramebuffer(GL_FRAMEBUFFER, b.fbo);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!ok || status != GL_FRAMEBUFFER_COMPLETE) {
        std::printf("kestrune: GL FBO incomplete (0x%X)\n", unsigned(status));
        b.fbo = 0, b.w = b.h = 0;
        return false;
    }
    b.w = w, b.h = h;
    return true;
}

// Draws the vertex list into a class buffer: runs of placed triangles
// depth-tested, the rest drawn over in order.
void draw_classes(ClassBuffer& b) {
    Rp& rp = R();
    glBindFramebuffer(GL_FRAMEBUFFER, b.fbo);
    glViewport(0, 0, b.w, b.h);
    // A depth clear obeys the write mask, so writing is enabled first.
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const GLsizei n = GLsizei(rp.v.size() / 5);
    if (n > 0) {
        glUseProgram(rp.zprog);
        glUniform2f(rp.z_uSize, float(b.w), float(b.h));
        glBindVertexArray(rp.vao);
        glBindBuffer(GL_ARRAY_BUFFER, rp.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(rp.v.size() * sizeof(float)), rp.v.data(), GL_STREAM_DRAW);
        glEnable(GL_DEPTH_TEST);
        // Groups neighbouring triangles of the same kind into one draw call without changing their
        // order: classes 1, 1, 0, 4 take three calls. Sorting by kind would break the result, as
        // kept triangles cover whatever came before them.
        for (GLsizei t = 0; t < n / 3;) {
            const auto placed = [&](GLsizei k) {
                // A triangle is 15 floats, and float 3 is the class of its first vertex.
                const float c = rp.v[size_t(k) * 15 + 3];
                return c == 1 || c == 4;
            };
            const bool kind = placed(t);
            GLsizei e = t + 1;
            while (e < n / 3 && placed(e) == kind) ++e;
            // Kept and moving triangles ignore depth and do not write it, so a placed triangle
            // drawn later is compared with other placed ones only and can cover them.
            glDepthFunc(kind ? GL_LESS : GL_ALWAYS);
            glDepthMask(kind ? GL_TRUE : GL_FALSE);
            glDrawArrays(GL_TRIANGLES, t * 3, (e - t) * 3);
            t = e;
        }
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LESS);
        glDisable(GL_DEPTH_TEST);
        glBindVertexArray(0);
        glUseProgram(0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Packs a row-major 3 by 3 matrix and its translation into three vec4 rows, so the shader gets
// each coordinate from one dot product and one addition.
void set_rows(const float m[9], const float t[3], float* rows) {
    for (int r = 0; r < 3; ++r) {
        rows[4 * r] = m[3 * r], rows[4 * r + 1] = m[3 * r + 1], rows[4 * r + 2] = m[3 * r + 2];
        rows[4 * r + 3] = t[r];
    }
}

}  // namespace

int rp_resources() {
    Rp& rp = R();
    // Built on first use, with the render thread's context current. The flag is set at the very
    // end, so a failed build does not count as ready.
    if (rp.ready) return 1;
    fg_guards_ready();
    fg_cost_cold(&g_fg.cost, 4);
    rp.zprog = build_program(kClassVs, kClassFs, 0);
    rp.wprog = build_program(kWarpVs, kWarpFs, 0);
    rp.rprog = build_program(kResolveVs, kResolveFs, 0);
    if (!rp.zprog || !rp.wprog || !rp.rprog) {
        // A shader that fails to build switches reprojection off.
        g_fg.reproject = 0;
        return 0;
    }
    auto L = [](GLuint p, const char* n) { return glGetUniformLocation(p, n); };
    rp.z_uSize = L(rp.zprog, "u_size");
    rp.w_uZ = L(rp.wprog, "u_z"), rp.w_uZsize = L(rp.wprog, "u_zsize"), rp.w_uZs = L(rp.wprog, "u_zs");
    rp.w_uGrid = L(rp.wprog, "u_grid"), rp.w_uSize = L(rp.wprog, "u_size"), rp.w_uOx = L(rp.wprog, "u_ox");
    rp.w_uView = L(rp.wprog, "u_view"), rp.w_uM = L(rp.wprog, "u_M"), rp.w_uDbias = L(rp.wprog, "u_dbias");
    rp.w_uSrc = L(rp.wprog, "u_src"), rp.w_uSrcOrg = L(rp.wprog, "u_srcorg"), rp.w_uS = L(rp.wprog, "u_S");
    rp.w_uDbg = L(rp.wprog, "u_dbg");
    rp.r_uSrc = L(rp.rprog, "u_src"), rp.r_uZ = L(rp.rprog, "u_z"), rp.r_uZsize = L(rp.rprog, "u_zsize");
    rp.r_uOrg = L(rp.rprog, "u_org"), rp.r_uSrcOrg = L(rp.rprog, "u_srcorg"), rp.r_uS = L(rp.rprog, "u_S");
    rp.r_uPrev = L(rp.rprog, "u_prev"), rp.r_uHasPrev = L(rp.rprog, "u_has_prev"), rp.r_uDbg = L(rp.rprog, "u_dbg");
    const char* d = std::getenv("PSX_RP_DEBUG");
    rp.dbg = d ? std::atoi(d) : 0;
    const char* np = std::getenv("PSX_RP_NOPREV");
    rp.noprev = np && np[0] && np[0] != '0';
    glGenVertexArrays(1, &rp.vao);
    glGenBuffers(1, &rp.vbo);
    glBindVertexArray(rp.vao);
    glBindBuffer(GL_ARRAY_BUFFER, rp.vbo);
    // Attribute 0 is x, y, inverse depth and class, attribute 1 the view at byte 16; the stride of
    // 20 is the five floats written by push.
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 20, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(16));
    glBindVertexArray(0);
    // The warp and resolve passes read no vertex attributes, but the core profile still requires a
    // bound vertex array.
    glGenVertexArrays(1, &rp.evao);
    rp.ready = true;
    return 1;
}

// Needs the context that created the objects. The final reset also clears the ready flag, the keys
// and the needle flags, so a later rp_resources starts afresh.
void rp_free() {
    Rp& rp = R();
    for (int s = 0; s < 2; ++s) {
        if (rp.ls_fbo[s]) glDeleteFramebuffers(1, &rp.ls_fbo[s]);
        if (rp.ls_tex[s]) glDeleteTextures(1, &rp.ls_tex[s]);
        rp.ls_fbo[s] = rp.ls_tex[s] = 0, rp.ls_li[s] = -1, rp.ls_w[s] = rp.ls_h[s] = rp.ls_S[s] = 0;
    }
    for (ClassBuffer* b : {&rp.zn, &rp.zo}) {
        if (b->fbo) glDeleteFramebuffers(1, &b->fbo);
        if (b->rb) glDeleteRenderbuffers(1, &b->rb);
        if (b->tex) glDeleteTextures(1, &b->tex);
        *b = ClassBuffer{};
    }
    if (rp.vbo) glDeleteBuffers(1, &rp.vbo);
    if (rp.vao) glDeleteVertexArrays(1, &rp.vao);
    if (rp.evao) glDeleteVertexArrays(1, &rp.evao);
    for (GLuint p : {rp.zprog, rp.wprog, rp.rprog})
        if (p) glDeleteProgram(p);
    rp = Rp{};
}

bool rp_scene_copy_of(int record) {
    const Rp& rp = R();
    // Empty slots hold -1, so a negative record has to be refused before the comparison.
    return record >= 0 && (rp.ls_li[0] == record || rp.ls_li[1] == record);
}

void rp_keep_scene(const FgCapture& N, int record, GLuint src_fbo, int src_x, int width) {
    Rp& rp = R();
    // Writes to the slot not used last, so the previous real picture survives as the older frame.
    const int slot = 1 - rp.ls_new, sc = S().hr_scale;
    // The slot is disowned before anything can fail; an early return then leaves no slot claiming
    // a picture it does not hold.
    rp.ls_li[slot] = -1;
    // Clamps the display to rows 0 to 511; if nothing is left, no copy is made.
    const int y0 = std::max(N.disp[1], 0), y1 = std::min(N.disp[1] + N.disp[3], 512);
    if (width <= 0 || y1 <= y0) return;
    const int w = width * sc, h = (y1 - y0) * sc;
    if (rp.ls_w[slot] != w || rp.ls_h[slot] != h || !rp.ls_fbo[slot]) {
        if (rp.ls_fbo[slot]) glDeleteFramebuffers(1, &rp.ls_fbo[slot]);
        if (rp.ls_tex[slot]) glDeleteTextures(1, &rp.ls_tex[slot]);
        rp.ls_fbo[slot] = 0;
        rp.ls_tex[slot] = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
        fg_guards_ready();
        fg_cost_cold(&g_fg.cost, 3);
        if (!make_fbo(&rp.ls_fbo[slot], rp.ls_tex[slot], 0)) {
            std::printf("kestrune: GL FBO incomplete (0x%X)\n", unsigned(glCheckFramebufferStatus(GL_FRAMEBUFFER)));
            glDeleteTextures(1, &rp.ls_tex[slot]);
            rp.ls_tex[slot] = rp.ls_fbo[slot] = 0, rp.ls_w[slot] = rp.ls_h[slot] = 0;
            return;
        }
        rp.ls_w[slot] = w, rp.ls_h[slot] = h;
    }
    // Drawing still in the batch must reach the source surface before it is copied.
    batch_flush("reprojection scene copy");
    fg_blit2(src_fbo, rp.ls_fbo[slot], src_x * sc, y0 * sc, 0, 0, w, h);
    rp.ls_S[slot] = sc, rp.ls_li[slot] = record, rp.ls_new = slot;
}

// The pointer leads into the vector itself, so it holds until fg_reproject rebuilds the flags or
// rp_free clears them. Before the first reprojection the count is 0.
const uint8_t* rp_needles(uint32_t* count) {
    *count = R().needle_n;
    return R().needle.data();
}

// Writes the in-between picture into the target and returns 1, or returns 0 when the caller has to
// use another way. Both captures must be elements of the f.l array, because their indices identify
// the scene copies.
int fg_reproject(const FgCapture* newer, const FgCapture* older, double phase, GLuint target, int x, int y, int w,
                 int h, float ox, int S) {
    FgRt& f = FR();
    Rp& rp = R();
    if (!rp_resources() || w < 1 || h < 1) return 0;
    const FgCamFit& F = g_fg.fit;
    // The newer frame's projection per view, from its camera-placed vertices.
    float views[16];
    float known[4] = {};
    for (int v = 0; v < 4; ++v) {
        // Averages the screen centre and projection distance over the view's camera-placed
        // vertices. With screen x 200, X 100, H 300 and Z 600, the centre comes to 200 - 50 = 150.
        double cx = 0, cy = 0, hs = 0;
        uint32_t n = 0;
        for (uint32_t i = 0; i < newer->prims.count && f.verts_n >= 3 * newer->prims.count; ++i)
            for (int k = 0; k < 3; ++k) {
                const FgPlace& r = f.verts[3 * i + k];
                const FgPrim& p = newer->prims.prims[i];
                const double Z = p.cam[3 * k + 2], H = p.h[k];
                if (r.kind != kFgCamera || r.view != v || Z < 1 || H <= 0) continue;
                cx += p.sx[k] - p.cam[3 * k] * H / Z, cy += p.sy[k] - p.cam[3 * k + 1] * H / Z, hs += H, ++n;
            }
        // Without a single such vertex the distance is set to 1, which keeps the shader from
        // dividing by zero, and the fourth value marks the view as unknown.
        const float vv[4] = {n ? float(cx / n) : 0.0f, n ? float(cy / n) : 0.0f, n ? float(hs / n) : 1.0f,
                             n ? 1.0f : 0.0f};
        std::memcpy(views + 4 * v, vv, sizeof vv);
        known[v] = vv[3];
    }
    // The largest fitted view is the yardstick for the 15 percent tests.
    float U = 0;
    for (uint32_t v = 0; v < F.views && v < 4; ++v) U = std::max(U, view_area(F, int(v)));
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    // Scissor, blending and stencil would disturb the copies and class drawing, so they are
    // switched off here and put back on both exits. The framebuffer binding is not saved: 0 is
    // bound afterwards.
    const GLboolean sc_on = glIsEnabled(GL_SCISSOR_TEST), bl_on = glIsEnabled(GL_BLEND),
                    st_on = glIsEnabled(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST), glDisable(GL_BLEND), glDisable(GL_STENCIL_TEST);
    auto restore = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(vp[0], vp[1], vp[2], vp[3]);
        sc_on ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
        bl_on ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        st_on ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    };
    auto decline = [&] {
        restore();
        ++g_fg.reproject_fallback;
        return 0;
    };
    const int newer_idx = int(newer - f.l), older_idx = older ? int(older - f.l) : -1;
    int s = -1, g = -1;
    for (int k = 0; k < 2; ++k) {
        // The newer frame's copy must match in record, scale and size. Without it there is nothing
        // to warp and the call declines; a missing older copy merely leaves one source.
        if (rp.ls_li[k] == newer_idx && rp.ls_S[k] == S && rp.ls_w[k] == w * S && rp.ls_h[k] == h * S) s = k;
        if (older && rp.ls_li[k] == older_idx) g = k;
    }
    if (s < 0) return decline();
    const bool older_ok = g >= 0 && rp.ls_w[g] == rp.ls_w[s] && rp.ls_h[g] == rp.ls_h[s];
    bool older_first = older_ok && phase < 0.5;
    // The whole nearer picture goes in first. It is what remains wherever neither the warp nor the
    // resolve writes, such as under class 2.
    fg_blit2(rp.ls_fbo[older_first ? g : s], target, 0, 0, x * S, y * S, w * S, h * S);
    // The newer frame's class buffer, once per real flip.
    const uint64_t key = g_fg.flips * 4096 + uint64_t(newer_idx) * 1024 + uint64_t(w);
    if (key != rp.zn.key || rp.zn.w != 2 * w || rp.zn.h != 2 * h) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!ensure_buffer(rp.zn, 2 * w, 2 * h)) return decline();
        try {
            rp.needle.assign(newer->prims.count, 0);
        } catch (const std::bad_alloc&) {
            return decline();
        }
        // Needle flags and depth scale must be ready before the classification, which reads both.
        fg_hud_match(&newer->prims, older ? &older->prims : nullptr, 24.0f, rp.needle.data());
        rp.needle_n = newer->prims.count;
        g_fg.pz_scale = pz_scale(*newer);
        rp.v.clear();
        // The stamps follow the classification so that they end up on top. Those of the older
        // frame are shifted by the difference between the two wide offsets.
        if (!classify_newer(*newer, ox, known, U) || !stamps(*newer, ox, U, true) ||
            (older && older->valid && !stamps(*older, ox + float(older->wide_off - newer->wide_off), U, false)))
            return decline();
        draw_classes(rp.zn);
        rp.zn.key = key;
        g_fg.rp_zn = uint32_t(rp.v.size() / 5);
        g_fg.rp_ms[0] = ms_since(t0);
    }
    bool older_ready = false;
    // Near phase 1 the newer picture is enough. Differing wide offsets would misalign the two
    // pictures, so the older one is then not warped.
    if (older_ok && phase < 0.999 && older->valid && older->wide_off == newer->wide_off) {
        const uint64_t key2 = uint64_t(older_idx) + key * 8 + 1;
        if (key2 == rp.zo.key && rp.zo.w == 2 * w && rp.zo.h == 2 * h) {
            older_ready = true;
        } else {
            rp.v.clear();
            older_ready = older->srcmap && ensure_buffer(rp.zo, 2 * w, 2 * h) && classify_older(*newer, *older, ox, U);
            if (older_ready) draw_classes(rp.zo);
            rp.zo.key = older_ready ? key2 : 0;
        }
    }
    const auto t1 = std::chrono::steady_clock::now();
    // Rows left at zero send every corner of that view to the same point. Such cells have no area
    // and draw nothing, so a view without a transform keeps the base copy.
    float rows_n[48] = {}, rows_o[48] = {};
    for (uint32_t k = 0; k < F.views && k < 4; ++k) {
        float m[9], t[3];
        if (fg_view_affine(&F, int(k), phase, m, t)) set_rows(m, t, rows_n + 12 * k);
        if (older_ready && fg_view_affine_older(&F, int(k), phase, m, t)) set_rows(m, t, rows_o + 12 * k);
    }
    if (older_ready) ++g_fg.rp_older;
    // The older picture can lead only if its class buffer exists as well, since warp and resolve
    // need picture and classes from the same frame.
    older_first = older_first && older_ready;
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glViewport(x * S, y * S, w * S, h * S);
    glScissor(x * S, y * S, w * S, h * S);
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glUseProgram(rp.wprog);
    glUniform1i(rp.w_uSrc, 0), glUniform1i(rp.w_uZ, 1);
    glUniform2f(rp.w_uZsize, float(2 * w), float(2 * h));
    glUniform1f(rp.w_uZs, 2.0f);
    // A row of w cells has w + 1 grid points, and the draw below issues six vertices for each of
    // the w * h cells.
    glUniform2f(rp.w_uGrid, float(w + 1), float(h + 1));
    glUniform2f(rp.w_uSize, float(w), float(h));
    glUniform2f(rp.w_uOx, ox, 0);
    glUniform4fv(rp.w_uView, 4, views);
    glUniform2f(rp.w_uSrcOrg, 0, 0);
    glUniform1f(rp.w_uS, float(S));
    glUniform1i(rp.w_uDbg, rp.dbg);
    glUniform1f(rp.w_uDbias, 0);
    glBindVertexArray(rp.evao);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    auto warp = [&](bool use_older) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, rp.ls_tex[use_older ? g : s]);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, use_older ? rp.zo.tex : rp.zn.tex);
        glUniform4fv(rp.w_uM, 12, use_older ? rows_o : rows_n);
        glDrawArrays(GL_TRIANGLES, 0, 6 * w * h);
    };
    // At a phase of practically 0 with the older frame ready, neither pass runs, because the base
    // copy is already the older picture.
    if (!(phase <= 0.001 && older_ready)) {
        // Pixels that the first pass really writes are marked 1 in the stencil.
        glStencilFunc(GL_ALWAYS, 1, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        warp(older_first);
    }
    if (phase > 0.001 && older_ready) {
        // The second picture fills only the holes left at stencil 0. Depth is cleared because it
        // competes with itself and not with the first pass.
        glClear(GL_DEPTH_BUFFER_BIT);
        glStencilFunc(GL_EQUAL, 0, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glStencilMask(0);
        warp(!older_first);
        glStencilMask(0xFF);
    }
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Clears the warp's depth so that later drawing into this surface is not tested against it.
    glClear(GL_DEPTH_BUFFER_BIT);
    glUseProgram(rp.rprog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, rp.ls_tex[older_first ? g : s]);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, older_first ? rp.zo.tex : rp.zn.tex);
    glActiveTexture(GL_TEXTURE2);
    // With no matching older copy the newer one is bound here, so the sampler still has a texture;
    // the flag below then keeps the shader from using it as the previous picture.
    glBindTexture(GL_TEXTURE_2D, rp.ls_tex[older_ok ? g : s]);
    glUniform1i(rp.r_uSrc, 0), glUniform1i(rp.r_uZ, 1), glUniform1i(rp.r_uPrev, 2);
    glUniform1i(rp.r_uHasPrev, !older_first && older_ok && !rp.noprev ? 1 : 0);
    glUniform2f(rp.r_uZsize, float(2 * w), float(2 * h));
    glUniform2f(rp.r_uOrg, float(x * S), float(y * S));
    glUniform2f(rp.r_uSrcOrg, 0, 0);
    glUniform1f(rp.r_uS, float(S));
    glUniform1i(rp.r_uDbg, rp.dbg);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    g_fg.rp_ms[1] = ms_since(t1);
    // Unit 0 comes last, so it is the active one again afterwards.
    for (GLenum u : {GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
        glActiveTexture(u);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindVertexArray(0);
    glUseProgram(0);
    restore();
    ++g_fg.reprojected;
    return 1;
}

}  // namespace glr
