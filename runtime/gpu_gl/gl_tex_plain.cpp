// The plain form of the textured program: the same fragment stage without
// the replacement-image, filtered and footprint paths. Software rasterisers
// (llvmpipe) run every branch of a fragment program for every fragment, so a
// batch of nearest-sampled native texels draws several times faster with it.
// Both forms keep the same active uniforms (their locations may differ);
// the code that sets uniforms keeps addressing the full form, and its
// values are copied into the plain form, name by name, before the plain
// form draws.
#include <algorithm>
#include <cstdlib>

#include "gpu_gl/gl_internal.h"

namespace glr {

namespace {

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

}  // namespace

bool tex_plain_setup() {
    State& s = S();
    s.tex_plain_sync.clear();
    s.tex_plain_prog = 0;
    // PSX_GL_TEX_PLAIN=0 keeps every batch on the full form.
    const char* env = std::getenv("PSX_GL_TEX_PLAIN");
    if (env && env[0] == '0') return false;
    const GLuint full = s.tex_prog, plain = build_program(TEX_VS, TEX_FS_PLAIN, 1);
    if (!full || !plain) return false;
    GLint count = 0, plain_count = 0;
    glGetProgramiv(full, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(plain, GL_ACTIVE_UNIFORMS, &plain_count);
    bool same = count == plain_count && count <= 32;
    for (GLint i = 0; same && i < count; ++i) {
        char name[64];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(full, GLuint(i), sizeof name, nullptr, &size, &type, name);
        const GLint at = glGetUniformLocation(full, name), plain_at = glGetUniformLocation(plain, name);
        same = size == 1 && sync_type(type) && at >= 0 && plain_at >= 0;
        if (same) s.tex_plain_sync.push_back({at, plain_at, type});
    }
    if (!same) {
        // A uniform the plain form lacks would keep a stale value.
        s.tex_plain_sync.clear();
        glDeleteProgram(plain);
        log("kestrune: GL textured program has one form (the plain form's uniforms differ)\n");
        return false;
    }
    s.tex_plain_prog = plain;
    return true;
}

bool tex_plain_begin(const TexVertex* v, int n) {
    State& s = S();
    if (!s.tex_plain_prog) return false;
    for (int i = 0; i < n; ++i)
        if (v[i].hd_mode != 0.0f || v[i].filter != 0.0f) return false;
    // Read from the full form first: glUniform addresses the program in use.
    GLfloat fv[32][4] = {};
    GLint iv[32][4] = {};
    const size_t m = std::min<size_t>(s.tex_plain_sync.size(), 32);
    for (size_t i = 0; i < m; ++i) {
        const auto& [at, plain_at, type] = s.tex_plain_sync[i];
        (void)plain_at;
        if (float_type(type)) glGetUniformfv(s.tex_prog, at, fv[i]);
        else glGetUniformiv(s.tex_prog, at, iv[i]);
    }
    glUseProgram(s.tex_plain_prog);
    for (size_t i = 0; i < m; ++i) {
        const auto& [full_at, at, type] = s.tex_plain_sync[i];
        (void)full_at;
        switch (type) {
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
    return true;
}

void tex_plain_end() { glUseProgram(S().tex_prog); }

}  // namespace glr
