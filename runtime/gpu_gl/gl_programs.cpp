// GLSL sources of the built-in programs. VRAM row 0 is framebuffer row 0;
// colours are stored as 8·k/255 for a 5-bit channel k, alpha is the mask bit.
#include <string>

#include "gpu_gl/gl_internal.h"

namespace glr {

// Pieces both primitive programs share: the x mapping of native-wide
// surfaces, the PGXP depth mapping, the colour basis and the dither matrix.
#define PRIM_COMMON_VS                                                                  \
    "uniform float u_shift;\n"                                                          \
    "uniform float u_zbias;\n"                                                          \
    "uniform float u_xoff;\n"                                                           \
    "uniform float u_xhalf;\n"                                                          \
    "uniform float u_xscale;\n"                                                         \
    "uniform float u_xcenter;\n"                                                        \
    "float map_x(float xb) {\n"                                                         \
    "    if (u_xscale < 0.0) {\n"                                                       \
    "        float s = -u_xscale, h = u_xhalf / s, l = u_xcenter - h, r = u_xcenter + h;\n" \
    "        if (xb < l) xb = l + (xb - l) * s;\n"                                      \
    "        else if (xb > r) xb = r + (xb - r) * s;\n"                                 \
    "        return xb;\n"                                                              \
    "    }\n"                                                                           \
    "    return (xb - u_xcenter) * u_xscale + u_xcenter;\n"                             \
    "}\n"                                                                               \
    "float depth_of(float sz) {\n"                                                      \
    "    float b = max(sz * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0), 1.0);\n"    \
    "    return 1.0 - 512.0 / (b + 256.0);\n"                                           \
    "}\n"                                                                               \
    "vec4 place(vec2 p, float zn, float w) {\n"                                         \
    "    return vec4(((map_x(p.x) + u_shift + u_xoff) / u_xhalf - 1.0) * w,\n"          \
    "                ((p.y + u_shift) / 256.0 - 1.0) * w, zn * w, w);\n"                \
    "}\n"

// Both primitive fragment programs paste this in right after their version line, so neither may
// declare these three uniforms again. dither() picks nibble k = y * 4 + x of the 4x4 matrix. For x
// = 1, y = 2, k is 9, so nibble 1 of DITHER_HI is 5 and the offset is 5 - 4 = +1; a channel at
// 103/255 then gives floor(104 / 8) = 13 instead of 12. The clamp is needed at both ends: 255 + 3
// would reach level 32 and 0 - 4 level -1. An ineligible colour returns unchanged, not rounded to
// 5 bits.
#define PRIM_COMMON_FS                                                                  \
    "uniform int u_dither;\n"                                                           \
    "uniform int u_accurate;\n"                                                         \
    "uniform int u_bcls;\n"                                                             \
    "/* The matrix by rows, (-4 0 -3 1) (2 -2 3 -1) (-3 1 -4 0) (3 -1 2 -2), plus 4 in\n" \
    "   nibbles: no indexed array, which a software rasteriser fetches lane by lane. */\n" \
    "const uint DITHER_LO = 0x37265140u, DITHER_HI = 0x26374051u;\n"                  \
    "vec3 basis(vec3 k) { return u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0; }\n"    \
    "vec3 dither(vec3 c, vec2 npos, bool eligible) {\n"                                 \
    "    if (u_dither == 0 || !eligible) return c;\n"                                   \
    "    ivec2 p = (u_dither == 2 ? ivec2(gl_FragCoord.xy) : ivec2(floor(npos))) & 3;\n" \
    "    int k = p.y * 4 + p.x;\n"                                                      \
    "    float m = float(int(((k < 8 ? DITHER_LO : DITHER_HI) >> uint((k & 7) * 4)) & 15u) - 4);\n" \
    "    return basis(clamp(floor((c * 255.0 + m) / 8.0), 0.0, 31.0));\n"               \
    "}\n"

// Untextured triangles, lines and rectangles. a_col.a packs the mask bit m,
// the PGXP depth sz, perspective colour cp and dither eligibility d as
// m + 2 (sz + 65536 cp + 131072 d); below -1.5 a far depth whose low bits
// carry m, cp and d; otherwise negative the depth-clear vertex.
const char* const GEO_VS = "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec4 a_col;\n"
    "layout(location = 2) in vec4 a_sx;\n"
    "layout(location = 3) in vec4 a_sy;\n"
    PRIM_COMMON_VS
    R"(noperspective out vec3 v_col;
smooth out vec3 v_colp;
noperspective out vec2 v_npos;
flat out int f_cp;
flat out int f_3d;
flat out int f_d;
flat out float f_m;
flat out vec3 f_cl;
flat out vec4 f_sx;
flat out vec4 f_sy;
void main() {
    float a = a_col.a, m = 0.0, sz = 0.0, zn = 0.0, w = 1.0;
    int cp = 0, d = 0;
    bool clear_vertex = false;
    if (a < -1.5) {
        uint bits = floatBitsToUint(-a);
        m = float(bits & 1u);
        cp = int((bits >> 1) & 1u);
        d = int((bits >> 2) & 1u);
        sz = uintBitsToFloat(bits & ~7u) - 2.0;
    } else if (a < 0.0) {
        clear_vertex = true;
        zn = 1.0;
    } else {
        float code = floor(a / 2.0);
        m = a - 2.0 * code;
        if (code >= 131072.0) d = 1, code -= 131072.0;
        if (code >= 65536.0) cp = 1, code -= 65536.0;
        sz = code;
    }
    if (sz > 0.5) {
        zn = depth_of(sz);
        if (cp == 1) w = sz / 1024.0;
    }
    gl_Position = place(a_pos, zn, w);
    v_col = a_col.rgb;
    v_colp = a_col.rgb;
    v_npos = a_pos;
    f_cp = cp;
    f_3d = sz > 0.5 && !clear_vertex ? 1 : 0;
    f_d = d;
    f_m = m;
    f_cl = a_col.rgb;
    f_sx = a_sx;
    f_sy = a_sy;
}
)";

// A span packs its far end into spare components: f_sx is kind, first column, length and end blue,
// f_sy.zw end red and green, f_cl the start colour in 5-bit units. With first column 10, length 4
// and red going 0 to 10, column 12 has t = 0.5 and red 5. With dithering the fraction of t * d
// must survive until dither() adds its offset; without it ivec3() cuts the fraction towards zero
// first. In the quarter step 0.001 keeps a level such as 13 from reading as 12.9999 and dropping
// to 12; 13 then becomes 3, not 3.25.
const char* const GEO_FS = "#version 330 core\n"
    PRIM_COMMON_FS
    R"(uniform int u_badd;
uniform int u_quarter;  // the batch adds a quarter (B + F/4): quantised here, blended one to one
noperspective in vec3 v_col;
smooth in vec3 v_colp;
noperspective in vec2 v_npos;
flat in int f_cp;
flat in int f_3d;
flat in int f_d;
flat in float f_m;
flat in vec3 f_cl;
flat in vec4 f_sx;
flat in vec4 f_sy;
out vec4 frag;
void main() {
    // Glow classification (stencil only): 1 keeps 3D and additive geometry.
    if (u_bcls != 0) {
        if (u_bcls == 1 && f_3d == 0 && u_badd == 0) discard;
        frag = vec4(0.0);
        return;
    }
    vec3 c;
    if (int(f_sx.x) == 1) {
        // A Gouraud span: the colour at this column from the span ends.
        float t = float(int(floor(v_npos.x)) - int(f_sx.y)) / f_sx.z;
        ivec3 l = ivec3(f_cl);
        vec3 d = vec3(ivec3(vec3(f_sy.z, f_sy.w, f_sx.w)) - l);
        if (u_dither != 0 && f_d != 0) c = dither((vec3(l) + t * d) * 8.0 / 255.0, v_npos, true);
        else c = basis(vec3(clamp(l + ivec3(t * d), 0, 31)));
    } else {
        c = dither(f_cp != 0 ? v_colp : v_col, v_npos, f_d != 0);
    }
    // A quarter of the 5-bit colour, as the console adds it: a scaled blend
    // would leave fractions behind that later blends carry into a channel.
    if (u_quarter != 0) c = basis(floor(floor(c * (u_accurate != 0 ? 255.0 / 8.0 : 31.0) + 0.001) / 4.0));
    frag = vec4(c, f_m);
}
)";

// Textured triangles and rectangles.
const char* const TEX_VS = "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "layout(location = 2) in vec4 a_col;\n"
    "layout(location = 3) in vec2 a_tpage;\n"
    "layout(location = 4) in vec2 a_clut;\n"
    "layout(location = 5) in float a_depth;\n"
    "layout(location = 6) in float a_raw;\n"
    "layout(location = 7) in vec4 a_limits;\n"
    "layout(location = 8) in float a_semi;\n"
    "layout(location = 9) in float a_q;\n"
    "layout(location = 10) in float a_twin;\n"
    "layout(location = 11) in vec4 a_hd_source;\n"
    "layout(location = 12) in float a_hd_mode;\n"
    "layout(location = 13) in float a_filter;\n"
    "layout(location = 14) in vec4 a_sx;\n"
    "layout(location = 15) in vec4 a_sy;\n"
    PRIM_COMMON_VS
    R"(noperspective out vec2 v_uv;
smooth out vec2 v_uvp;
noperspective out vec3 v_col;
smooth out vec3 v_colp;
noperspective out vec2 v_npos;
flat out int f_cp;
flat out int f_3d;
flat out int f_persp;
flat out ivec2 f_page;
flat out ivec2 f_clut;
flat out int f_fmt;
flat out int f_raw;
flat out ivec4 f_bounds;
flat out int f_semi;
flat out int f_twin;
flat out int f_filter;
flat out int f_hdmode;
flat out vec4 f_cov;
flat out vec2 f_tl;
flat out vec3 f_cl;
flat out vec4 f_sx;
flat out vec4 f_sy;
void main() {
    v_uv = a_uv;
    v_uvp = a_uv;
    v_col = a_col.rgb;
    v_colp = a_col.rgb;
    v_npos = a_pos;
    f_page = ivec2(a_tpage + 0.5);
    f_clut = ivec2(a_clut + 0.5);
    f_fmt = int(a_depth + 0.5);
    f_raw = int(a_raw + 0.5);
    f_bounds = ivec4(floor(a_limits + 0.5));
    f_semi = int(a_semi + 0.5);
    f_twin = int(a_twin + 0.5);
    f_filter = int(a_filter + 0.5);
    f_hdmode = int(a_hd_mode + 0.5);
    f_cov = a_hd_source;
    f_persp = a_q > 0.0 ? 1 : 0;
    f_tl = a_uv;
    f_cl = a_col.rgb;
    f_sx = a_sx;
    f_sy = a_sy;
    float a = a_col.a, w = a_q > 0.0 ? 1.0 / a_q : 1.0, zn = 0.0, sz;
    float pz = a < 0.0 ? -a : 0.0;
    int cp = pz >= 65536.0 ? 1 : 0;
    sz = pz - 65536.0 * float(cp);
    if (a > 1.5) {
        uint bits = floatBitsToUint(a);
        cp = int((bits >> 1) & 1u);
        sz = uintBitsToFloat(bits & ~7u) - 2.0;
    }
    if (sz > 0.5) {
        zn = depth_of(sz);
        if (a_q <= 0.0 && cp == 1) w = sz / 1024.0;
    }
    f_cp = cp;
    f_3d = sz > 0.5 ? 1 : 0;
    gl_Position = place(a_pos, zn, w);
}
)";

// The textured fragment stage. TEX_PLAIN leaves out the replacement-image,
// filtered and footprint paths: a batch of nearest-sampled native texels
// draws with that form, since a software rasteriser runs every branch of a
// fragment program for every fragment. For the same reason the plain form
// is built per set of the batch's contents (HAS_SPAN: 1x spans, HAS_RECT:
// rectangles, HAS_UNTEX: untextured primitives, HAS_TEX: textured ones,
// HAS_WINDOW: texture windows, HAS_BANK: a texture bank bound in place of
// VRAM, HAS_DITHER: primitives that may be dithered) and leaves out what the
// batch cannot reach.
const char* const TEX_FS_BODY = PRIM_COMMON_FS
    R"(#ifndef TEX_PLAIN
#define HAS_SPAN 1
#define HAS_RECT 1
#define HAS_UNTEX 1
#define HAS_TEX 1
#define HAS_WINDOW 1
#define HAS_BANK 1
#define HAS_DITHER 1
#endif
uniform usampler2D u_vram;
uniform usampler2D u_palette;
uniform sampler2D u_hd_texture;
uniform int u_semipass;
uniform int u_semimode;
uniform int u_maskset;
uniform int u_aniso;
uniform float u_shift;
noperspective in vec2 v_uv;
smooth in vec2 v_uvp;
noperspective in vec3 v_col;
smooth in vec3 v_colp;
noperspective in vec2 v_npos;
flat in int f_cp;
flat in int f_3d;
flat in int f_persp;
flat in ivec2 f_page;
flat in ivec2 f_clut;
flat in int f_fmt;
flat in int f_raw;
flat in ivec4 f_bounds;
flat in int f_semi;
flat in int f_twin;
flat in int f_filter;
flat in int f_hdmode;
flat in vec4 f_cov;
flat in vec2 f_tl;
flat in vec3 f_cl;
flat in vec4 f_sx;
flat in vec4 f_sy;
layout(location = 0, index = 0) out vec4 frag;
layout(location = 0, index = 1) out vec4 blend_factor;

uint word_of(usampler2D t, int x, int y) {
    ivec2 p = ivec2(x & 1023, y & 511);
#if HAS_BANK
    // A texture bank may be smaller than VRAM.
    ivec2 n = textureSize(t, 0);
    if (p.x >= n.x || p.y >= n.y) return 0u;
#endif
    return texelFetch(t, p, 0).r;
}

bool window_on() { return (f_twin & 1023) != 0; }

ivec2 window_uv(ivec2 uv) {
    int mx = f_twin & 31, my = (f_twin >> 5) & 31, ox = (f_twin >> 10) & 31, oy = (f_twin >> 15) & 31;
    return ivec2((uv.x & ~(mx * 8)) | ((ox & mx) * 8), (uv.y & ~(my * 8)) | ((oy & my) * 8));
}

// The 16-bit texel at (u, v) of the page; 0 is transparent.
uint fetch(ivec2 uv) {
    uv &= 255;
#if HAS_WINDOW
    uv = window_on() ? window_uv(uv) : clamp(uv, f_bounds.xy, f_bounds.zw);
#else
    uv = clamp(uv, f_bounds.xy, f_bounds.zw);
#endif
    // One page read and one palette read for all three formats (a software
    // rasteriser would run a branch per format for every fragment): 4-bit
    // texels are nibble u & 3 of word u >> 2, 8-bit ones byte u & 1 of
    // word u >> 1, 15-bit ones word u.
    int sh = 2 - min(f_fmt, 2), bits = 16 >> sh;
    uint w = word_of(u_vram, f_page.x + (uv.x >> sh), f_page.y + uv.y);
    uint i = (w >> uint((uv.x & ((1 << sh) - 1)) * bits)) & ((1u << uint(bits)) - 1u);
    uint c = word_of(u_palette, f_clut.x + int(i), f_clut.y);
    return sh == 0 ? w : c;
}

// A footprint left of u = 0 must not pick up u = 255.
uint fetch_stable(ivec2 p) {
    if (!window_on()) p = clamp(p, f_bounds.xy, f_bounds.zw);
    return fetch(p);
}

ivec3 k5(uint w) { return ivec3(int(w & 31u), int((w >> 5) & 31u), int((w >> 10) & 31u)); }
vec3 col5(uint w) { return basis(vec3(k5(w))); }
bool stp_of(uint w) { return (w & 0x8000u) != 0u; }

// Stable bilinear sample around p, counting only opaque texels whose
// semi-transparency bit matches.
vec4 stable_bilinear(vec2 p, bool stp) {
    vec2 q = p - 0.5;
    ivec2 i = ivec2(floor(q));
    vec2 f = q - vec2(i);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k) {
            uint w = fetch_stable(i + ivec2(k, j));
            if (w == 0u || stp_of(w) != stp) continue;
            float wt = (k == 1 ? f.x : 1.0 - f.x) * (j == 1 ? f.y : 1.0 - f.y);
            sum += vec4(col5(w), 1.0) * wt;
        }
    return sum;
}

float ydist(uint a, uint b) {
    vec3 d = col5(a) - col5(b);
    float r = 48.0 * abs(0.299 * d.r + 0.587 * d.g + 0.114 * d.b) + 7.0 * abs(-0.169 * d.r - 0.331 * d.g + 0.5 * d.b) +
              6.0 * abs(0.5 * d.r - 0.419 * d.g - 0.081 * d.b);
    if ((a == 0u) != (b == 0u)) r += 64.0;
    return r;
}

vec3 edge_directed(uint E, vec2 uv, vec2 dx, vec2 dy) {
    ivec2 e = ivec2(floor(uv));
    vec2 r = fract(uv), fw = abs(dx) + abs(dy);
    if (max(fw.x, fw.y) >= 0.5) return col5(E);
    ivec2 s = ivec2(r.x < 0.5 ? -1 : 1, r.y < 0.5 ? -1 : 1);
    vec2 l = vec2(s.x > 0 ? r.x : 1.0 - r.x, s.y > 0 ? r.y : 1.0 - r.y);
    uint F = fetch_stable(e + ivec2(1, 0) * s), H = fetch_stable(e + ivec2(0, 1) * s);
    if (E == F || E == H) return col5(E);
    uint I = fetch_stable(e + ivec2(1, 1) * s), B = fetch_stable(e + ivec2(0, -1) * s);
    uint C = fetch_stable(e + ivec2(1, -1) * s), D = fetch_stable(e + ivec2(-1, 0) * s);
    uint G = fetch_stable(e + ivec2(-1, 1) * s), F4 = fetch_stable(e + ivec2(2, 0) * s);
    uint I4 = fetch_stable(e + ivec2(2, 1) * s), H5 = fetch_stable(e + ivec2(0, 2) * s);
    uint I5 = fetch_stable(e + ivec2(1, 2) * s);
    float we = ydist(E, C) + ydist(E, G) + ydist(I, H5) + ydist(I, F4) + 4.0 * ydist(H, F);
    float wi = ydist(H, D) + ydist(H, I5) + ydist(F, I4) + ydist(F, B) + 4.0 * ydist(E, I);
    if (!(we < wi)) return col5(E);
    uint px = ydist(E, F) <= ydist(E, H) ? F : H;
    if (px == 0u) return col5(E);
    float a = clamp((l.x + l.y - 1.5) / max(fw.x + fw.y, 0.001) + 0.5, 0.0, 1.0);
    return mix(col5(E), col5(px), a);
}

// Replacement image texel at a page position.
vec4 hd_nearest(vec2 uv) {
    ivec2 p = ivec2(floor(uv)) & 255;
    vec2 r = fract(uv);
    if (window_on()) {
        p = window_uv(p);
    } else {
        ivec2 c = clamp(p, f_bounds.xy, f_bounds.zw);
        if (c.x > p.x) r.x = 0.0;
        if (c.x < p.x) r.x = 0.999;
        if (c.y > p.y) r.y = 0.0;
        if (c.y < p.y) r.y = 0.999;
        p = c;
    }
    ivec2 n = textureSize(u_hd_texture, 0);
    vec2 t = (vec2(p) + r - f_cov.xy) / f_cov.zw;
    return texelFetch(u_hd_texture, clamp(ivec2(floor(t * vec2(n))), ivec2(0), n - 1), 0);
}

// An untextured corner (format 3) carries the geometry program's colour:
// a Gouraud span at 1x (kind 1) or the interpolated vertex colour, before
// dithering (dith: whether it is dithered); its mask bit rides in the page x.
vec3 untextured_colour(bool eligible, out bool dith) {
#if HAS_SPAN
    if (int(f_sx.x) == 1) {
        float t = float(int(floor(v_npos.x)) - int(f_sx.y)) / f_sx.z;
        ivec3 l = ivec3(f_cl);
        vec3 d = vec3(ivec3(vec3(f_sy.z, f_sy.w, f_sx.w)) - l);
        dith = u_dither != 0 && eligible;
        return dith ? (vec3(l) + t * d) * 8.0 / 255.0 : basis(vec3(clamp(l + ivec3(t * d), 0, 31)));
    }
#endif
    dith = eligible;
    return f_cp != 0 ? v_colp : v_col;
}

vec4 hd_filtered(vec2 uv, vec2 dx, vec2 dy) {
    if (window_on() || uv.x < 0.0 || uv.y < 0.0 || uv.x >= 256.0 || uv.y >= 256.0) return hd_nearest(uv);
    vec2 n = vec2(textureSize(u_hd_texture, 0));
    vec2 lo = (vec2(f_bounds.xy) - f_cov.xy) / f_cov.zw + 0.5 / n;
    vec2 hi = (vec2(f_bounds.zw) + 1.0 - f_cov.xy) / f_cov.zw - 0.5 / n;
    vec2 t = clamp((uv - f_cov.xy) / f_cov.zw, lo, max(lo, hi));
    return textureGrad(u_hd_texture, t, dx / f_cov.zw, dy / f_cov.zw);
}

void main() {
    // Without spans and rectangles the span records go unread, and the
    // linker drops them from the vertex stage's outputs.
#if HAS_SPAN || HAS_RECT
    int kind = int(f_sx.x);
#else
    int kind = 0;
#endif
    int mode = f_filter & 15;
    bool exact = kind != 0;
    vec2 uv;
    ivec2 iuv;
    ivec3 m5 = ivec3(16);
    float t = 0.0;
#if HAS_SPAN
    if (kind == 2 || kind == 3) {
        // A span: texture coordinate and modulation at this column from the
        // span ends, as the console's rasteriser has them.
        t = float(int(floor(v_npos.x)) - int(f_sx.y)) / f_sx.z;
        uv = f_tl + t * (f_sy.xy - f_tl);
        iuv = ivec2(uv) & 255;
        m5 = kind == 3 ? clamp(ivec3(f_cl + t * (vec3(f_sy.z, f_sy.w, f_sx.w) - f_cl)), 0, 31) : ivec3(f_cl);
    } else
#endif
#if HAS_RECT
    if (kind == 4) {
        ivec2 p = ivec2(floor(v_npos)), o = ivec2(int(f_sx.y), int(f_sy.z)), n = ivec2(int(f_sx.z), int(f_sy.w));
        ivec2 a = ivec2(f_tl), b = ivec2(f_sy.xy);
        // Truncating division in floats (exact at these magnitudes): a
        // software rasteriser has no vector integer division.
        iuv = (a + ivec2(trunc(vec2((p - o) * (b - a)) / vec2(n)))) & 255;
        uv = vec2(a) + (v_npos - vec2(o)) * vec2(b - a) / vec2(n);
        m5 = ivec3(f_cl);
    } else
#endif
    {
        uv = f_persp != 0 ? v_uvp : v_uv;
        iuv = ivec2(floor(uv));
    }
    vec2 dx = dFdx(uv), dy = dFdy(uv);
    vec2 uv0 = uv, dx0 = dx, dy0 = dy;
    vec3 colour;
    bool stp;
    uint word = 0u;   // the nearest native texel, when that is the colour
    int code = f_semi & 7;
#if HAS_DITHER
    bool eligible = (f_semi & 8) != 0;
#else
    bool eligible = false;
#endif
    bool untextured = f_fmt == 3;
    bool dith = false;
#if HAS_UNTEX
#if HAS_TEX
    if (untextured)
#endif
    {
        // An untextured primitive batched with textured ones: the geometry
        // program's colour; all of it is semi-transparent when its mode is.
        colour = untextured_colour(eligible, dith);
        stp = code != 0;
    }
#if HAS_TEX
    else
#endif
#endif
#if HAS_TEX
#ifndef TEX_PLAIN
    if (f_hdmode == 5) {
        // The replacement holds CLUT indices in red.
        vec2 hsz = vec2(textureSize(u_hd_texture, 0)) / f_cov.zw;
        float ex = (abs(dx.x) + abs(dy.x)) * hsz.x, ey = (abs(dx.y) + abs(dy.y)) * hsz.y;
        int n = clamp(int(ceil(max(max(ex, ey), 1.0))), 1, 4);
        vec3 sum = vec3(0.0);
        int hits = 0;
        bool first = true;
        stp = false;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                vec2 p = uv + dx * ((float(i) + 0.5) / float(n) - 0.5) + dy * ((float(j) + 0.5) / float(n) - 0.5);
                vec4 h = hd_nearest(p);
                if (h.a < 0.5) continue;
                uint w = word_of(u_palette, f_clut.x + int(h.r * 255.0 + 0.5), f_clut.y);
                if (w == 0u) continue;
                if (first) stp = stp_of(w), first = false;
                sum += col5(w);
                ++hits;
            }
        if (hits * 2 < n * n) discard;
        colour = sum / float(hits);
    } else if (f_hdmode != 0) {
        vec4 h = mode != 0 ? hd_filtered(uv, dx, dy) : hd_nearest(uv);
        colour = h.rgb;
        if (f_hdmode == 1) {
            if (h.a <= 0.0) discard;
            uint w = fetch(ivec2(floor(uv)));
            if (w == 0u) discard;
            stp = stp_of(w);
        } else if (f_hdmode == 2) {
            if (h.a < 128.0 / 255.0) discard;
            stp = false;
        } else if (f_hdmode == 4) {
            if (h.a <= 0.0) discard;
            stp = h.a < 1.0;
        } else {
            stp = h.a <= 242.0 / 255.0;
            if (h == vec4(0.0) || (!stp && h.rgb == vec3(0.0))) discard;
        }
    } else if (mode == 1) {
        vec2 p = uv + u_shift;
        ivec2 i = ivec2(floor(p));
        vec2 f = p - vec2(i) - 0.5;
        ivec2 s = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
        f = abs(f);
        uint c00 = fetch(i);
        if (c00 == 0u) discard;
        uint c10 = fetch(i + ivec2(s.x, 0)), c01 = fetch(i + ivec2(0, s.y)), c11 = fetch(i + s);
        vec4 w = vec4((1.0 - f.x) * (1.0 - f.y), f.x * (1.0 - f.y), (1.0 - f.x) * f.y, f.x * f.y);
        w *= vec4(c00 != 0u, c10 != 0u, c01 != 0u, c11 != 0u);
        float ws = w.x + w.y + w.z + w.w;
        colour = (col5(c00) * w.x + col5(c10) * w.y + col5(c01) * w.z + col5(c11) * w.w) / ws;
        float sb = (float(stp_of(c00)) * w.x + float(stp_of(c10)) * w.y + float(stp_of(c01)) * w.z +
                    float(stp_of(c11)) * w.w) / ws;
        stp = sb >= 0.5;
    } else if (mode == 2) {
        vec2 p = uv + u_shift;
        uint w = fetch_stable(ivec2(floor(p)));
        if (w == 0u) discard;
        stp = stp_of(w);
        float lx = length(dx), ly = length(dy);
        vec2 sdx = dx * min(1.0, 8.0 / max(lx, 0.001)), sdy = dy * min(1.0, 8.0 / max(ly, 0.001));
        int nx = clamp(int(ceil(lx)), 1, 4), ny = clamp(int(ceil(ly)), 1, 4);
        vec4 sum = vec4(0.0);
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                sum += stable_bilinear(p + sdx * ((float(i) + 0.5) / float(nx) - 0.5) +
                                           sdy * ((float(j) + 0.5) / float(ny) - 0.5), stp);
        colour = sum.a > 0.00001 ? sum.rgb / sum.a : col5(w);
    } else if (mode == 3) {
        uint w = fetch_stable(ivec2(floor(uv)));
        if (w == 0u) discard;
        stp = stp_of(w);
        colour = edge_directed(w, uv, dx, dy);
    } else
#endif
    {
        word = fetch(iuv);
        if (word == 0u) discard;
        colour = col5(word);
        stp = stp_of(word);
    }
#endif
#ifndef TEX_PLAIN
    // Footprint sampling: an anisotropic box of stable texels.
    if ((f_filter & 16) != 0 && f_hdmode == 0) {
        float lx = length(dx0), ly = length(dy0);
        float major = max(lx, ly), minor = max(min(lx, ly), 1.0);
        if (major > 1.0) {
            vec2 axis = lx >= ly ? dx0 : dy0;
            int n = clamp(int(ceil(major / minor)), 1, max(u_aniso, 1));
            float box = max(minor, major / float(n));
            int k = clamp(int(ceil(box)), 1, 8);
            while (k > 1 && n * k * k > 64) --k;
            vec2 bx = lx < 1e-6 ? vec2(box, 0.0) : normalize(dx0) * box;
            vec2 by = ly < 1e-6 ? vec2(0.0, box) : normalize(dy0) * box;
            vec4 sum = vec4(0.0);
            for (int s = 0; s < n; ++s) {
                vec2 c = uv0 + axis * ((float(s) + 0.5) / float(n) - 0.5);
                for (int j = 0; j < k; ++j)
                    for (int i = 0; i < k; ++i) {
                        vec2 p = c + bx * ((float(i) + 0.5) / float(k) - 0.5) + by * ((float(j) + 0.5) / float(k) - 0.5);
                        uint w = fetch_stable(ivec2(floor(p)));
                        if (w != 0u && stp_of(w) == stp) sum += vec4(col5(w), 1.0);
                    }
            }
            if (sum.a > 0.0) colour = sum.rgb / sum.a, word = 0u;
        }
    }
#endif
    // Glow classification (stencil only).
    if (u_bcls != 0) {
        if (u_bcls == 1 && f_3d == 0 && !((code == 2 || code == 4) && stp)) discard;
        if (u_bcls == 2 && code != 0 && stp) discard;
        frag = vec4(0.0);
        blend_factor = vec4(0.0);
        return;
    }
    if ((u_semipass == 1 && stp) || (u_semipass == 2 && !stp)) discard;
    // Modulation. The console's spans at 1x keep its 5-bit arithmetic.
    // One dither at the end: a software rasteriser runs every call.
    bool quantised = exact && word != 0u;
    ivec3 kq = k5(word);
#if HAS_TEX
    if (f_raw == 0) {
#if HAS_SPAN || HAS_RECT
        if (quantised) {
            ivec3 km = k5(word) * m5;
            if (u_dither != 0 && eligible) {
                colour = vec3(km) / 16.0 * 8.0 / 255.0;
                dith = true;
                quantised = false;
            } else {
                kq = min(ivec3(31), km >> 4);
                colour = basis(vec3(kq));
            }
        } else
#endif
        {
            vec3 mod = exact ? vec3(m5) * 8.0 / 255.0 : (f_cp != 0 ? v_colp : v_col);
            colour = clamp(colour * mod * 2.0, 0.0, 1.0);
            dith = eligible;
        }
    }
#endif
    colour = dither(colour, v_npos, dith);
    float factor = 0.0, source = 1.0;
#if HAS_UNTEX
    if (untextured && u_semimode == 4 && code != 0) {
        // The geometry program's blends: the average by a factor on both
        // sides, the quarter quantised here and added.
        if (code == 1) {
            source = u_accurate != 0 ? 128.0 / 255.0 : 0.5;
            factor = source;
        } else {
            if (code == 4) colour = basis(floor(floor(colour * (u_accurate != 0 ? 255.0 / 8.0 : 31.0) + 0.001) / 4.0));
            factor = 1.0;
        }
    } else
#endif
    if (u_semimode == 4 && code != 0 && stp) {
        if (code == 1) {
            colour *= 0.5;
            factor = 0.5;
        } else if (code == 4) {
            colour = quantised ? basis(vec3(kq >> 2)) : colour * 0.25;
            factor = 1.0;
        } else {
            factor = 1.0;
        }
    }
    frag = vec4(colour, untextured ? float(f_page.x) : ((stp || u_maskset != 0) ? 1.0 : 0.0));
    blend_factor = vec4(source, source, source, factor);
}
)";

// The full textured program: with no TEX_PLAIN in front, the body sets each HAS_ switch to 1
// itself. The body carries no version line because #version must come before everything else but
// comments and blank space, so a variant's defines have to go between the two strings joined here.
// A variant that defines TEX_PLAIN must also define the HAS_ switches, since the body then leaves
// them alone. The program has two outputs for one colour buffer: index 1 holds the source factor
// in rgb and the destination factor in alpha, so blending has to read that second source for
// u_semimode 4 to work.
const std::string s_tex_fs = std::string("#version 330 core\n") + TEX_FS_BODY;
// This points into the string above, so that string must stay defined first: objects in one source
// file are initialised in the order they are written. Unlike the plain literals around it, the
// pointer gets its value at run time during start-up. A static initialiser in another source file
// could run earlier and find it still null, so the shader should be compiled from code that runs
// after start-up. The string is const and lives until the program exits, which keeps the pointer
// valid for as long as ordinary code runs.
const char* const TEX_FS = s_tex_fs.c_str();

// Covers the whole viewport with a single triangle and no vertex buffer. Vertex numbers 0, 1 and 2
// give p = (0,0), (2,0) and (0,2), which become clip positions (-1,-1), (3,-1) and (-1,3); the
// long edge passes through the corner (1,1), and the excess is clipped away. One triangle has no
// diagonal seam, where two would meet. The draw must start at vertex 0 with a count of three,
// because the numbers themselves are the positions, and a core profile still wants a vertex array
// object bound. To limit the area written, set the viewport or the scissor.
const char* const FULL_VS = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// a_pos is in VRAM pixels on a 1024 by 512 surface, and y is not flipped, since VRAM row 0 is
// framebuffer row 0. The rectangle from x = 64 to 128 lands at clip x = -0.875 to -0.75, which is
// columns 64 to 128 of a 1024-wide viewport and 256 to 512 of a 4096-wide one. The same vertices
// therefore serve a target of any whole scale, as long as the viewport covers the entire surface
// and not just the rectangle. Corners are pixel edges, not centres, so no half-pixel offset is
// added.
const char* const BLIT_VS = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
void main() { gl_Position = vec4(a_pos.x / 512.0 - 1.0, a_pos.y / 256.0 - 1.0, 0.0, 1.0); }
)";

// The blit into a high-resolution tile: the tile holds VRAM columns from
// -u_xoff, 2 * u_xhalf of them, so VRAM rectangles keep their coordinates.
const char* const BLIT_HI_VS = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
void main() {
    gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// Copies texels of u_src (offset by u_src_off) keeping their mask bit;
// u_pass 1 keeps texels without the mask bit, 2 those with it.
const char* const BLIT_FS = R"(#version 330 core
uniform sampler2D u_src;
uniform ivec2 u_src_off;
uniform int u_src_div;
uniform int u_maskset;
uniform int u_stp_pass;
out vec4 frag;
void main() {
    vec4 c = texelFetch(u_src, ivec2(gl_FragCoord.xy) / max(u_src_div, 1) + u_src_off, 0);
    bool stp = c.a >= 0.5;
    if ((u_stp_pass == 1 && stp) || (u_stp_pass == 2 && !stp)) discard;
    frag = vec4(c.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);
}
)";

// Turns a scaled colour surface back into 16-bit words, one per native pixel, so the viewport is
// in native pixels and the target must have an unsigned integer format. It takes one texel of each
// block without averaging: at scale 4, pixel (10, 20) reads texel (40, 80). Rounding before the
// shift stops a stored 104/255 from reading as 103 and losing a level. Both colour bases pack
// alike: level 13 is 104 as 8k/255 and 107 as k/31, and either one shifted by 3 is 13. Red 13,
// blue 31 and the mask bit give 0xFC0D.
const char* const PACK_FS = R"(#version 330 core
uniform sampler2D u_hr;
uniform int u_scale;
out uint word;
void main() {
    vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);
    uvec3 k = uvec3(floor(c.rgb * 255.0 + 0.5)) >> 3u;
    word = k.r | (k.g << 5u) | (k.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);
}
)";

// The inverse of the packing program: it spreads each 16-bit word over a block of u_scale by
// u_scale pixels. The integer division does the spreading, so at scale 4 columns 40 to 43 all read
// word column 10, plus u_off, which is added after the division and so counts words, not scaled
// pixels. u_scale must be at least 1, as nothing here guards the division. Level 31 is written as
// 248/255, not 1.0, and packs back to 31, so a word survives the round trip unchanged. Word 0x8000
// becomes black with alpha 1, distinct from word 0 with alpha 0.
const char* const UNPACK_FS = R"(#version 330 core
uniform usampler2D u_raw;
uniform int u_scale;
uniform ivec2 u_off;
out vec4 frag;
void main() {
    uint w = texelFetch(u_raw, ivec2(gl_FragCoord.xy) / u_scale + u_off, 0).r;
    uvec3 k = uvec3(w & 31u, (w >> 5u) & 31u, (w >> 10u) & 31u);
    frag = vec4(vec3(k * 8u) / 255.0, (w & 0x8000u) != 0u ? 1.0 : 0.0);
}
)";

// Marks the pixels whose source texel has the mask bit set. The discard is what carries the
// result: a dropped fragment leaves the stencil buffer as it was, and a surviving one applies the
// stencil operation the caller has set. The colour output is a dummy zero, so colour writes need
// to be masked off if the target's picture is to be kept. u_off is where the source's origin sits
// in the target and is subtracted, whereas the blit program adds its offset: with u_off = (64, 0),
// pixel (100, 50) reads texel (36, 50). Fetches outside the source are undefined, so the drawn
// area must stay within it.
const char* const STENCIL_FS = R"(#version 330 core
uniform sampler2D u_src;
uniform ivec2 u_off;
out vec4 frag;
void main() {
    if (texelFetch(u_src, ivec2(gl_FragCoord.xy) - u_off, 0).a < 0.5) discard;
    frag = vec4(0.0);
}
)";

// The same single triangle as the full-surface program, plus texture coordinates. u_uv_rect is
// left, top, right, bottom, and 1 - p.y turns the picture over, because the first picture line is
// the lowest row in GL but belongs at the top of the window. p reaches 2 outside the window, where
// mix() extrapolates, so the visible part spans exactly the rectangle: for (0, 0, 0.5, 0.5) the
// far vertex has u = 1.0 and the window's right edge 0.5. The fragment stage declares the same
// uniform, so one upload serves both, and its clamp accepts the corners in either order.
const char* const PRESENT_VS = R"(#version 330 core
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
)";

// Sampling (0 plain, 1 sharp bilinear, 2 bicubic, 3 area resolve), FMV
// chroma smoothing, scanlines and gamma. The plain forms (PRESENT_PLAIN 1)
// keep one sampling (PRESENT_SAMPLING; 4: the area resolve of a footprint
// one tap covers) and the word expansion: software rasterisers run every
// branch of a program for every fragment (a gamma of 1 still costs its
// pow), and most window pictures need one sampling and none of the others.
const char* const PRESENT_FS_BODY = R"(
uniform sampler2D u_tex;
uniform vec4 u_uv_rect;
uniform vec2 u_tex_size;
uniform vec2 u_sharp_scale;
uniform int u_sharp;
uniform float u_gamma;
uniform int u_chroma;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
uniform int u_expand;
uniform int u_screen;
uniform sampler3D u_screen_lut;
in vec2 v_uv;
out vec4 frag;

vec2 clamp_uv(vec2 uv) {
    return clamp(uv, min(u_uv_rect.xy, u_uv_rect.zw), max(u_uv_rect.xy, u_uv_rect.zw));
}

vec4 sample_sharp(vec2 uv) {
    vec2 scale = max(u_sharp_scale, vec2(1.0));
    vec2 t = uv * u_tex_size;
    vec2 f = fract(t) - 0.5;
    vec2 band = 0.5 - 0.5 / scale;
    vec2 p = (f - clamp(f, -band, band)) * scale + 0.5;
    return texture(u_tex, clamp_uv((floor(t) + p) / u_tex_size));
}

vec4 sample_bicubic(vec2 uv) {
    vec2 p = uv * u_tex_size;
    vec2 t1 = floor(p - 0.5) + 0.5;
    vec2 f = p - t1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 c0 = (t1 - 1.0) / u_tex_size, c1 = (t1 + w2 / w12) / u_tex_size, c2 = (t1 + 2.0) / u_tex_size;
    vec4 r = vec4(0.0);
    r += (texture(u_tex, vec2(c0.x, c0.y)) * w0.x + texture(u_tex, vec2(c1.x, c0.y)) * w12.x +
          texture(u_tex, vec2(c2.x, c0.y)) * w3.x) * w0.y;
    r += (texture(u_tex, vec2(c0.x, c1.y)) * w0.x + texture(u_tex, vec2(c1.x, c1.y)) * w12.x +
          texture(u_tex, vec2(c2.x, c1.y)) * w3.x) * w12.y;
    r += (texture(u_tex, vec2(c0.x, c2.y)) * w0.x + texture(u_tex, vec2(c1.x, c2.y)) * w12.x +
          texture(u_tex, vec2(c2.x, c2.y)) * w3.x) * w3.y;
    return r;
}

vec4 sample_area(vec2 uv) {
    vec2 fp = 1.0 / max(u_sharp_scale, vec2(0.000001));
    ivec2 n = clamp(ivec2(ceil(fp / 2.0)), ivec2(1), ivec2(8));
    vec2 step = fp / vec2(n);
    vec2 start = uv * u_tex_size - fp / 2.0 + step / 2.0;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < n.y; ++j)
        for (int i = 0; i < n.x; ++i)
            sum += texture(u_tex, clamp_uv((start + vec2(i, j) * step) / u_tex_size));
    return sum / float(n.x * n.y);
}

// sample_area's single tap where the footprint is at most two texels a
// side (n is 1 there): the same coordinate, without the loop.
vec4 sample_area_one(vec2 uv) {
    vec2 fp = 1.0 / max(u_sharp_scale, vec2(0.000001));
    ivec2 n = clamp(ivec2(ceil(fp / 2.0)), ivec2(1), ivec2(8));
    vec2 step = fp / vec2(n);
    vec2 start = uv * u_tex_size - fp / 2.0 + step / 2.0;
    return texture(u_tex, clamp_uv(start / u_tex_size));
}

void main() {
    vec4 c;
#if PRESENT_PLAIN && PRESENT_SAMPLING == 1
    c = sample_sharp(v_uv);
#elif PRESENT_PLAIN && PRESENT_SAMPLING == 2
    c = sample_bicubic(v_uv);
#elif PRESENT_PLAIN && PRESENT_SAMPLING == 3
    c = sample_area(v_uv);
#elif PRESENT_PLAIN && PRESENT_SAMPLING == 4
    c = sample_area_one(v_uv);
#elif PRESENT_PLAIN
    c = texture(u_tex, v_uv);
#else
    if (u_sharp == 1) c = sample_sharp(v_uv);
    else if (u_sharp == 2) c = sample_bicubic(v_uv);
    else if (u_sharp == 3) c = sample_area(v_uv);
    else c = texture(u_tex, v_uv);
#endif
    if (u_expand == 1) {
        // 5-bit channels shown as 8·k, as the display read-out does (an
        // average leaves 8·k + 4 behind).
        c.rgb = floor(floor(c.rgb * 255.0 + 0.5) / 8.0) * 8.0 / 255.0;
    }
#if !PRESENT_PLAIN
    if (u_screen != 0) {
        // The screen-colour model: the table's entry for the 5-bit colour
        // (8·k levels), between entries for colours the smoothing made.
        c.rgb = texture(u_screen_lut, (clamp(c.rgb, 0.0, 1.0) * (255.0 / 8.0) + 0.5) / 32.0).rgb;
    }
    if (u_chroma != 0) {
        vec2 centre = (floor(v_uv * u_tex_size) + 0.5) / u_tex_size;
        float cb = 0.0, cr = 0.0;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                vec3 q = texture(u_tex, clamp_uv(centre + vec2(i, j) / u_tex_size)).rgb;
                float w = float((2 - abs(i)) * (2 - abs(j)));
                cb += w * dot(q, vec3(-0.168736, -0.331264, 0.5));
                cr += w * dot(q, vec3(0.5, -0.418688, -0.081312));
            }
        cb /= 16.0;
        cr /= 16.0;
        float y = dot(c.rgb, vec3(0.299, 0.587, 0.114));
        c.rgb = clamp(vec3(y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb), 0.0, 1.0);
    }
    if (u_scanline != 0) {
        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
        float beam = sin(3.14159265 * fract(v_uv.y * u_scanline_lines));
        c.rgb *= 1.0 - (u_scanline_strength * gate) * (1.0 - beam);
    }
    if (u_gamma > 0.0 && u_gamma != 1.0) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));
#endif
    frag = c;
}
)";

}  // namespace glr
