// The plain forms of the textured program: the same fragment stage without
// the replacement-image, filtered and footprint paths, built per set of the
// batch's contents (1x spans, rectangles, untextured and textured
// primitives, texture windows, primitives that may be dithered) without the
// paths the batch cannot reach. Software rasterisers (llvmpipe) run every
// branch of a fragment program for every fragment, so a batch of
// nearest-sampled native texels draws several times faster with one. The
// code that sets uniforms keeps addressing the full form; its values are
// copied into the plain form, name by name, before the plain form draws.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "gpu_gl/gl_internal.h"

namespace glr {

namespace {

enum : unsigned { F_SPAN = 1, F_RECT = 2, F_UNTEX = 4, F_TEX = 8, F_WINDOW = 16, F_BANK = 32, F_DITHER = 64, F_ALL = 127 };

bool sync_type(GLenum type) {
    switch (type) {
        case GL_FLOAT: case GL_FLOAT_VEC2: case GL_FLOAT_VEC3: case GL_FLOAT_VEC4:
        case GL_INT: case GL_INT_VEC2: case GL_INT_VEC3: case GL_INT_VEC4: case GL_BOOL:
        case GL_SAMPLER_2D: case GL_UNSIGNED_INT_SAMPLER_2D: case GL_INT_SAMPLER_2D:
            return true;
        default:
            return false;
    }
}

bool float_type(GLenum type) {
    return type == GL_FLOAT || type == GL_FLOAT_VEC2 || type == GL_FLOAT_VEC3 || type == GL_FLOAT_VEC4;
}

// Builds the plain form for a set of contents and its uniform table: every
// active uniform of the full form with its location in this form (-1 where
// the form does not use it). 0 when it cannot be built.
GLuint build_form(unsigned f) {
    State& s = S();
    std::string src = "#version 330 core\n#define TEX_PLAIN 1\n";
    const char* names[] = {"HAS_SPAN", "HAS_RECT", "HAS_UNTEX", "HAS_TEX", "HAS_WINDOW", "HAS_BANK", "HAS_DITHER"};
    for (int i = 0; i < 7; ++i) src += std::string("#define ") + names[i] + (f >> i & 1 ? " 1\n" : " 0\n");
    src += TEX_FS_BODY;
    const GLuint full = s.tex_prog, plain = build_program(TEX_VS, src.c_str(), 1);
    if (!full || !plain) return 0;
    GLint count = 0;
    glGetProgramiv(full, GL_ACTIVE_UNIFORMS, &count);
    std::vector<State::PlainUniform>& sync = s.tex_plain_sync[f];
    sync.clear();
    bool ok = count <= 32;
    for (GLint i = 0; ok && i < count; ++i) {
        char name[64];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(full, GLuint(i), sizeof name, nullptr, &size, &type, name);
        const GLint at = glGetUniformLocation(full, name);
        ok = size == 1 && sync_type(type) && at >= 0;
        sync.push_back({at, glGetUniformLocation(plain, name), type});
    }
    if (!ok) {
        sync.clear();
        glDeleteProgram(plain);
        return 0;
    }
    TexPassLocs& l = s.tex_plain_locs[f];
    const auto at = [&](const char* name) { return glGetUniformLocation(plain, name); };
    l.u.shift = at("u_shift"), l.u.zbias = at("u_zbias"), l.u.xoff = at("u_xoff"), l.u.xhalf = at("u_xhalf");
    l.u.xscale = at("u_xscale"), l.u.xcenter = at("u_xcenter"), l.u.bcls = at("u_bcls");
    l.u.dither = at("u_dither"), l.u.accurate = at("u_accurate");
    l.semipass = at("u_semipass"), l.semimode = at("u_semimode");
    return plain;
}

}  // namespace

bool tex_plain_setup() {
    State& s = S();
    for (unsigned f = 0; f < State::kTexForms; ++f) s.tex_plain_prog[f] = 0, s.tex_plain_sync[f].clear();
    s.tex_plain_on = false;
    // PSX_GL_TEX_PLAIN=0 keeps every batch on the full form.
    const char* env = std::getenv("PSX_GL_TEX_PLAIN");
    if (env && env[0] == '0') return false;
    // The form with every path shows whether the plain forms can be built.
    s.tex_plain_prog[F_ALL] = build_form(F_ALL);
    if (!s.tex_plain_prog[F_ALL]) {
        log("GL textured program has one form (the plain form's uniforms cannot be copied)");
        return false;
    }
    s.tex_plain_on = true;
    return true;
}

int tex_plain_form(const TexVertex* v, const SpanVertex* span, int n, bool bank) {
    if (!S().tex_plain_on) return -1;
    unsigned f = bank ? F_BANK : 0u;
    for (int i = 0; i < n; ++i) {
        if (v[i].hd_mode != 0.0f || v[i].filter != 0.0f) return -1;
        const int kind = int(span[i].sx[0]);
        f |= kind >= 1 && kind <= 3 ? F_SPAN : (kind == 4 ? F_RECT : 0u);
        if (int(v[i].semi) & 8) f |= F_DITHER;
        if (v[i].format == 3.0f) {
            f |= F_UNTEX;
        } else {
            f |= F_TEX;
            if (int(v[i].window) & 1023) f |= F_WINDOW;
        }
    }
    return int(f);
}

const TexPassLocs* tex_plain_begin(const TexVertex* v, const SpanVertex* span, int n, bool bank) {
    State& s = S();
    const int form = tex_plain_form(v, span, n, bank);
    if (form < 0) return nullptr;
    unsigned f = unsigned(form);
    if (!s.tex_plain_prog[f]) {
        s.tex_plain_prog[f] = build_form(f);
        // A form that cannot be built falls back on the one with every path.
        if (!s.tex_plain_prog[f]) f = F_ALL;
    }
    // Read from the full form first: glUniform addresses the program in use.
    const std::vector<State::PlainUniform>& sync = s.tex_plain_sync[f];
    GLfloat fv[32][4] = {};
    GLint iv[32][4] = {};
    const size_t m = std::min<size_t>(sync.size(), 32);
    for (size_t i = 0; i < m; ++i) {
        if (sync[i].plain_at < 0) continue;
        if (float_type(sync[i].type)) glGetUniformfv(s.tex_prog, sync[i].full_at, fv[i]);
        else glGetUniformiv(s.tex_prog, sync[i].full_at, iv[i]);
    }
    glUseProgram(s.tex_plain_prog[f]);
    for (size_t i = 0; i < m; ++i) {
        const GLint at = sync[i].plain_at;
        if (at < 0) continue;
        switch (sync[i].type) {
            case GL_FLOAT: glUniform1fv(at, 1, fv[i]); break;
            case GL_FLOAT_VEC2: glUniform2fv(at, 1, fv[i]); break;
            case GL_FLOAT_VEC3: glUniform3fv(at, 1, fv[i]); break;
            case GL_FLOAT_VEC4: glUniform4fv(at, 1, fv[i]); break;
            case GL_INT_VEC2: glUniform2iv(at, 1, iv[i]); break;
            case GL_INT_VEC3: glUniform3iv(at, 1, iv[i]); break;
            case GL_INT_VEC4: glUniform4iv(at, 1, iv[i]); break;
            default: glUniform1iv(at, 1, iv[i]); break;
        }
    }
    return &s.tex_plain_locs[f];
}

void tex_plain_end() { glUseProgram(S().tex_prog); }

}  // namespace glr
