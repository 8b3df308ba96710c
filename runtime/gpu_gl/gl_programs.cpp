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
noperspective out vec3 v_col;
noperspective out vec2 v_uv;
flat out vec3 f_cl;
flat out vec3 f_cr;
flat out vec2 f_tl;
flat out vec2 f_tr;
flat out vec4 f_span;
flat out ivec4 f_tex;
flat out ivec4 f_misc;
void main() {
    vec2 p = a_pos;
    if (a_misc.x >= 5.0) p += vec2(u_shift);
    gl_Position = vec4(p.x / 512.0 - 1.0, p.y / 256.0 - 1.0, 0.0, 1.0);
    v_col = a_cl;
    v_uv = a_tl;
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
// textured triangle. Spans evaluate their parameter from the pixel column
// exactly as the software rasteriser does, so that 1x gives the same words.
const char* const PRIM_FS = R"(#version 330 core
uniform usampler2D u_raw;
uniform int u_scale;
uniform int u_maskset;
uniform int u_semi;
uniform int u_pass;
noperspective in vec3 v_col;
noperspective in vec2 v_uv;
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
    int px = int(gl_FragCoord.x) / u_scale, py = int(gl_FragCoord.y) / u_scale;
    ivec3 c = ivec3(0);
    ivec3 m = ivec3(16);
    ivec2 uv = ivec2(0);
    bool textured = kind >= 2 && kind != 5;
    if (kind == 0) {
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
        if (kind == 5) c = clamp(ivec3(v_col), 0, 31);
        else uv = ivec2(floor(v_uv)) & 255;
        m = kind == 7 ? clamp(ivec3(v_col), 0, 31) : ivec3(f_cl);
    }
    bool semi;
    uint b15;
    if (textured) {
        uint t = texel(uv.x, uv.y);
        if (t == 0u) discard;
        ivec3 tc = ivec3(int(t & 31u), int((t >> 5) & 31u), int((t >> 10) & 31u));
        c = f_misc.y != 0 ? tc : min(ivec3(31), (tc * m) >> 4);
        b15 = t & 0x8000u;
        semi = u_semi >= 0 && b15 != 0u;
    } else {
        b15 = uint(f_misc.z);
        semi = u_semi >= 0;
    }
    if ((u_pass == 1 && semi) || (u_pass == 2 && !semi)) discard;
    float a = (b15 != 0u || u_maskset != 0) ? 1.0 : 0.0;
    if (!semi) {
        frag = vec4(vec3(c * 8) / 255.0, a);
        blend_factor = vec4(0.0);
    } else if (u_semi == 0) {
        frag = vec4(vec3(c * 4) / 255.0, a);
        blend_factor = vec4(0.5);
    } else if (u_semi == 3) {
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

// Plain or sharp-bilinear sampling of the picture, optional scanlines.
const char* const PRESENT_FS = R"(#version 330 core
uniform sampler2D u_tex;
uniform vec2 u_tex_size;
uniform int u_sharp;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
in vec2 v_uv;
out vec4 frag;
void main() {
    vec2 uv = v_uv;
    if (u_sharp != 0) {
        vec2 px = uv * u_tex_size;
        vec2 f = fract(px) - 0.5;
        px = floor(px) + 0.5 + clamp(f * 4.0, -0.5, 0.5);
        uv = px / u_tex_size;
    }
    vec3 c = texture(u_tex, uv).rgb;
    if (u_scanline != 0) {
        float line = fract(v_uv.y * u_scanline_lines);
        c *= 1.0 - u_scanline_strength * step(0.5, line);
    }
    frag = vec4(c, 1.0);
}
)";

}  // namespace glr
