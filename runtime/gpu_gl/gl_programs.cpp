// GLSL sources of the built-in programs. VRAM row 0 is framebuffer row 0;
// colours are stored as 8·k/255 for a 5-bit channel k, alpha is the mask bit.
#include "gpu_gl/gl_internal.h"

namespace glr {

const char* const PRIM_VS = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec3 a_cl;
layout(location = 2) in vec3 a_cr;
layout(location = 3) in vec2 a_tl;
layout(location = 4) in vec2 a_tr;
layout(location = 5) in vec4 a_span;
layout(location = 6) in vec4 a_tex;
layout(location = 7) in vec4 a_misc;
uniform float u_shift;
uniform float u_zbias;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
noperspective out vec3 v_col;
noperspective out vec3 v_uvq;
smooth out vec3 v_colp;
flat out int f_cp;
flat out int f_3d;
flat out vec3 f_cl;
flat out vec3 f_cr;
flat out vec2 f_tl;
flat out vec2 f_tr;
flat out vec4 f_span;
flat out ivec4 f_tex;
flat out ivec4 f_misc;
void main() {
    vec2 p = a_pos;
    float z = 0.0, w = 1.0;
    v_uvq = vec3(a_tl, 1.0);
    f_cp = 0;
    f_3d = 0;
    if (a_misc.x >= 5.0) {
        p += vec2(u_shift);
        // PGXP depth: SZ to the depth range, the depth-clear vertex at the
        // far plane; perspective colour through the w divide.
        float sz = a_span.x;
        if (sz < -0.5) {
            z = 1.0;
        } else if (sz > 0.5) {
            float b = max(sz * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0), 1.0);
            z = 1.0 - 512.0 / (b + 256.0);
            f_3d = 1;
            if (a_span.y > 0.5) w = sz / 1024.0, f_cp = 1;
        }
        if (a_span.z > 0.0) v_uvq = vec3(a_tl * a_span.z, a_span.z);
    }
    // Backdrop stretch in a wide surface: uniform about the centre, or
    // (negative scale) only the parts beyond the 4:3 picture.
    float xb = p.x;
    if (u_xscale < 0.0) {
        float s = -u_xscale, h = u_xhalf / s, l = u_xcenter - h, r = u_xcenter + h;
        if (xb < l) xb = l + (xb - l) * s;
        else if (xb > r) xb = r + (xb - r) * s;
    } else {
        xb = (xb - u_xcenter) * u_xscale + u_xcenter;
    }
    gl_Position = vec4((xb + u_xoff) / u_xhalf - 1.0, p.y / 256.0 - 1.0, z, 1.0) * w;
    v_col = a_cl;
    v_colp = a_cl;
    f_cl = a_cl;
    f_cr = a_cr;
    f_tl = a_tl;
    f_tr = a_tr;
    f_span = a_span;
    f_tex = ivec4(a_tex);
    f_misc = ivec4(a_misc);
}
)";

// Kinds: 0 flat, 1 Gouraud span, 2 textured span, 3 shaded textured span,
// 4 textured rectangle, 5 Gouraud triangle, 6 textured triangle, 7 shaded
// textured triangle, 8 flat triangle. Spans evaluate their parameter from the pixel column
// exactly as the software rasteriser does, so that 1x gives the same words.
const char* const PRIM_FS = R"(#version 330 core
uniform usampler2D u_raw;
uniform int u_scale;
uniform int u_maskset;
uniform int u_pass;
uniform int u_bcls;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
noperspective in vec3 v_col;
noperspective in vec3 v_uvq;
smooth in vec3 v_colp;
flat in int f_cp;
flat in int f_3d;
flat in vec3 f_cl;
flat in vec3 f_cr;
flat in vec2 f_tl;
flat in vec2 f_tr;
flat in vec4 f_span;
flat in ivec4 f_tex;
flat in ivec4 f_misc;
layout(location = 0, index = 0) out vec4 frag;
layout(location = 0, index = 1) out vec4 blend_factor;

uint word_at(int x, int y) { return texelFetch(u_raw, ivec2(x & 1023, y & 511), 0).r; }

uint texel(int u, int v) {
    int tp = f_tex.x, tw = f_tex.w;
    int mx = tw & 31, my = (tw >> 5) & 31, ox = (tw >> 10) & 31, oy = (tw >> 15) & 31;
    u = (u & ~(mx * 8)) | ((ox & mx) * 8);
    v = (v & ~(my * 8)) | ((oy & my) * 8);
    int px = (tp & 15) * 64, row = ((tp & 16) != 0 ? 256 : 0) + v;
    if ((tp & 256) != 0) return word_at(px + u, row);
    if ((tp & 128) != 0) {
        uint idx = (word_at(px + u / 2, row) >> uint(8 * (u & 1))) & 255u;
        return word_at(f_tex.y + int(idx), f_tex.z);
    }
    uint idx = (word_at(px + u / 4, row) >> uint(4 * (u & 3))) & 15u;
    return word_at(f_tex.y + int(idx), f_tex.z);
}

void main() {
    int kind = f_misc.x;
    int mode = f_misc.w;  // semi-transparency mode of the primitive, -1 opaque
    int px = int(gl_FragCoord.x) / u_scale - int(u_xoff), py = int(gl_FragCoord.y) / u_scale;
    if (u_xscale != 1.0) {
        // A stretched draw: back to the primitive's own columns.
        float xs = gl_FragCoord.x / float(u_scale) - u_xoff, x;
        if (u_xscale < 0.0) {
            float s = -u_xscale, h = u_xhalf / s, l = u_xcenter - h, r = u_xcenter + h;
            x = xs < l ? l + (xs - l) / s : (xs > r ? r + (xs - r) / s : xs);
        } else {
            x = (xs - u_xcenter) / u_xscale + u_xcenter;
        }
        px = int(floor(x));
    }
    ivec3 c = ivec3(0);
    ivec3 m = ivec3(16);
    ivec2 uv = ivec2(0);
    bool textured = kind >= 2 && kind != 5 && kind != 8;
    if (kind == 0 || kind == 8) {
        c = ivec3(f_cl);
    } else if (kind >= 1 && kind <= 3) {
        float t = float(px - int(f_span.x)) / f_span.y;
        if (kind == 1) {
            ivec3 l = ivec3(f_cl);
            vec3 d = vec3(ivec3(f_cr) - l);
            c = clamp(l + ivec3(t * d), 0, 31);
        } else {
            vec2 du = f_tr - f_tl;
            uv = ivec2(f_tl + t * du) & 255;
            if (kind == 3) {
                vec3 d = f_cr - f_cl;
                m = clamp(ivec3(f_cl + t * d), 0, 31);
            } else {
                m = ivec3(f_cl);
            }
        }
    } else if (kind == 4) {
        ivec4 r = ivec4(f_span);
        ivec2 a = ivec2(f_tl), b = ivec2(f_tr);
        uv = (a + (ivec2(px - r.x, py - r.y) * (b - a)) / r.zw) & 255;
        m = ivec3(f_cl);
    } else {
        vec3 col = f_cp != 0 ? v_colp : v_col;
        if (kind == 5) c = clamp(ivec3(col), 0, 31);
        else uv = ivec2(floor(v_uvq.xy / v_uvq.z)) & 255;
        m = kind == 7 ? clamp(ivec3(col), 0, 31) : ivec3(f_cl);
    }
    bool semi;
    uint b15;
    if (textured) {
        uint t = texel(uv.x, uv.y);
        if (t == 0u) discard;
        ivec3 tc = ivec3(int(t & 31u), int((t >> 5) & 31u), int((t >> 10) & 31u));
        c = f_misc.y != 0 ? tc : min(ivec3(31), (tc * m) >> 4);
        b15 = t & 0x8000u;
        semi = mode >= 0 && b15 != 0u;
    } else {
        b15 = uint(f_misc.z);
        semi = mode >= 0;
    }
    // Glow classification (stencil only): 1 keeps the additive texels, 2
    // clears under everything but see-through texels.
    if (u_bcls != 0) {
        if (u_bcls == 1 && f_3d == 0 && !(semi && (mode == 1 || mode == 3))) discard;
        if (u_bcls == 2 && semi) discard;
        frag = vec4(0.0);
        blend_factor = vec4(0.0);
        return;
    }
    if ((u_pass == 1 && semi) || (u_pass == 2 && !semi)) discard;
    float a = (b15 != 0u || u_maskset != 0) ? 1.0 : 0.0;
    if (!semi) {
        frag = vec4(vec3(c * 8) / 255.0, a);
        blend_factor = vec4(0.0);
    } else if (mode == 0) {
        frag = vec4(vec3(c * 4) / 255.0, a);
        blend_factor = vec4(0.5);
    } else if (mode == 3) {
        frag = vec4(vec3((c >> 2) * 8) / 255.0, a);
        blend_factor = vec4(1.0);
    } else {
        frag = vec4(vec3(c * 8) / 255.0, a);
        blend_factor = vec4(1.0);
    }
}
)";

const char* const FULL_VS = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* const BLIT_VS = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
void main() { gl_Position = vec4(a_pos.x / 512.0 - 1.0, a_pos.y / 256.0 - 1.0, 0.0, 1.0); }
)";

// Copies texels of u_src (offset by u_src_off) keeping their mask bit;
// u_pass 1 keeps texels without the mask bit, 2 those with it.
const char* const BLIT_FS = R"(#version 330 core
uniform sampler2D u_src;
uniform ivec2 u_src_off;
uniform int u_maskset;
uniform int u_stp_pass;
out vec4 frag;
void main() {
    vec4 c = texelFetch(u_src, ivec2(gl_FragCoord.xy) + u_src_off, 0);
    bool stp = c.a >= 0.5;
    if ((u_stp_pass == 1 && stp) || (u_stp_pass == 2 && !stp)) discard;
    frag = vec4(c.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);
}
)";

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

const char* const UNPACK_FS = R"(#version 330 core
uniform usampler2D u_raw;
uniform int u_scale;
out vec4 frag;
void main() {
    uint w = texelFetch(u_raw, ivec2(gl_FragCoord.xy) / u_scale, 0).r;
    uvec3 k = uvec3(w & 31u, (w >> 5u) & 31u, (w >> 10u) & 31u);
    frag = vec4(vec3(k * 8u) / 255.0, (w & 0x8000u) != 0u ? 1.0 : 0.0);
}
)";

const char* const STENCIL_FS = R"(#version 330 core
uniform sampler2D u_src;
out vec4 frag;
void main() {
    if (texelFetch(u_src, ivec2(gl_FragCoord.xy), 0).a < 0.5) discard;
    frag = vec4(0.0);
}
)";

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
// chroma smoothing, scanlines and gamma.
const char* const PRESENT_FS = R"(#version 330 core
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

void main() {
    vec4 c;
    if (u_sharp == 1) c = sample_sharp(v_uv);
    else if (u_sharp == 2) c = sample_bicubic(v_uv);
    else if (u_sharp == 3) c = sample_area(v_uv);
    else c = texture(u_tex, v_uv);
    if (u_expand == 1) {
        // 5-bit channels shown as 8·k, as the display read-out does (an
        // average leaves 8·k + 4 behind).
        c.rgb = floor(floor(c.rgb * 255.0 + 0.5) / 8.0) * 8.0 / 255.0;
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
    frag = c;
}
)";

}  // namespace glr
