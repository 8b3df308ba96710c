// Bringing the OpenGL back end up on the game window and down again: the
// context, the internal scale, the VRAM surfaces and the built-in programs.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gpu/gpu_renderer.h"
#include "gpu_gl/gl_dynres.h"
#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_interp.h"
#include "hd_textures/gpu_hd_textures_api.h"
#include "gpu_gl/gl_platform.h"
#include "gpu_gl/gl_render_pass.h"
#include "gpu_gl/gl_present_thread.h"
#include "gpu_gl/gl_swap.h"
#include "gpu_gl/gl_renderer.h"
#include "psx_openxr.h"

namespace glr {

// The one State is built on the first call and outlives every context, so gl_renderer_shutdown has
// to reset by hand the handles that die with a context.
State& S() {
    static State s;
    return s;
}

void log(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::printf("kestrune: %s\n", buf);
    std::fflush(stdout);
}

// Grows the box to the smallest one that holds both; corners are inclusive. (0, 0, 15, 15) and
// (100, 40, 131, 47) give (0, 0, 131, 47), everything between included. For the first add to yield
// just the added rectangle, an empty box must start with its low corner above and its high corner
// below every coordinate.
void Box::add(int ax0, int ay0, int ax1, int ay1) {
    if (ax0 < x0) x0 = ax0;
    if (ay0 < y0) y0 = ay0;
    if (ax1 > x1) x1 = ax1;
    if (ay1 > y1) y1 = ay1;
}

// Makes storage only: the contents are undefined until something writes them, and a failed
// allocation shows up in glGetError, not in the result. The texture stays bound.
GLuint make_tex(GLint internal_format, int w, int h, GLenum format, GLenum type) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // The default minifying filter expects mipmaps, which are never made here, and integer
    // textures cannot be filtered linearly; nearest makes the texture complete in both cases.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, internal_format, w, h, 0, format, type, nullptr);
    return t;
}

// The name stays in slot even when the framebuffer is incomplete, so that the caller can delete
// it; delete_surfaces relies on that. A depth_stencil of 0 means colour only.
int make_fbo(GLuint* slot, GLuint tex, GLuint depth_stencil) {
    glGenFramebuffers(1, slot);
    glBindFramebuffer(GL_FRAMEBUFFER, *slot);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    if (depth_stencil)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_stencil);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        log("GL FBO incomplete (0x%X)", unsigned(status));
        return 0;
    }
    return 1;
}

// The info log of a shader or program that failed, as one line.
static void log_failure(const char* what, GLuint obj, bool program) {
    char text[1024] = {};
    if (program) glGetProgramInfoLog(obj, sizeof text, nullptr, text);
    else glGetShaderInfoLog(obj, sizeof text, nullptr, text);
    log("GL %s failed: %s", what, text);
}

static GLuint compile(GLenum kind, const char* src) {
    GLuint sh = glCreateShader(kind);
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        log_failure("shader compile", sh, false);
        glDeleteShader(sh);
        return 0;
    }
    return sh;
}

// Both shaders are compiled before either result is tested, so one run logs the errors of both. 0
// stands for any failure, after the parts made so far are deleted.
GLuint build_program(const char* vs_src, const char* fs_src, int dual_source) {
    const GLuint vs = compile(GL_VERTEX_SHADER, vs_src);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fs_src);
    if (!fs) {
        if (vs) glDeleteShader(vs);
        return 0;
    }
    if (!vs) {
        glDeleteShader(fs);
        return 0;
    }
    const GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    // Dual-source blending needs two outputs on colour buffer 0, index 0 for the colour and index
    // 1 for the factor. The binding takes effect only at the link, so it comes before it.
    if (dual_source) {
        glBindFragDataLocationIndexed(p, 0, 0, "frag");
        glBindFragDataLocationIndexed(p, 0, 1, "blend_factor");
    }
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        log_failure("program link", p, true);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// The viewport is not part of a framebuffer object, so it is set with every bind.
void bind_hr_target() {
    State& s = S();
    glBindFramebuffer(GL_FRAMEBUFFER, s.hr_fbo);
    glViewport(0, 0, 1024 * s.hr_scale, 512 * s.hr_scale);
}

}  // namespace glr

using namespace glr;

// An environment switch as a positive decimal number, else 0.
static long env_number(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return 0;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // Anything after the number voids it: "4096" gives 4096, while "4096px" and "-1" give 0.
    return end && *end == 0 && n > 0 ? n : 0;
}

// The budget in bytes: "4096" gives 4096 << 20, and 0 means no limit to the deciding functions. An
// unset, empty, non-digit or too large value falls back to 2048 MiB.
static uint64_t env_budget() {
    const char* v = std::getenv("PSX_GL_VRAM_BUDGET_MB");
    const uint64_t fallback = 2048ull << 20;
    if (!v || !*v) return fallback;
    uint64_t n = 0;
    for (const char* p = v; *p; ++p) {
        // Tested before each multiplication, so n cannot overflow 64 bits however long the string
        // is; the test after the loop catches the last digit.
        if (*p < '0' || *p > '9' || n > 16777216ull) return fallback;
        n = n * 10 + uint64_t(*p - '0');
    }
    if (n > 16777216ull) return fallback;
    return n << 20;
}

// Picks the scale of the high-resolution window, 0 for none. An env starting with 0 forbids it and
// one starting with 1 forces it; otherwise it must beat full_scale. Asking 16 with max_dim 4096
// and a budget of 2048 MiB, the full surface stops at 4 (1024 * 4 = 4096), the window at 8 (512 *
// 8 = 4096), and 8 is returned.
int gl_hiw_decide(int requested, int full_scale, int max_dim, uint64_t budget, const char* env) {
    const bool allowed = !env || env[0] != '0', forced = env && env[0] == '1';
    if (!allowed || requested < 2) return 0;
    const int top = requested > 32 ? 32 : requested;
    int w = 0;
    for (int s = top; s >= 2 && !w; --s) {
        const bool dim_ok = max_dim <= 0 || 512 * s <= max_dim;
        const bool mem_ok = budget == 0 || uint64_t(s) * uint64_t(s) * 1310720ull <= budget;
        if (dim_ok && mem_ok) w = s;
    }
    return w && (forced || w > full_scale) ? w : 0;
}

// Finds the largest scale up to 32 that fits both limits, where a limit of 0 does not bind; 1x is
// the floor and is not tested. reason collects why higher ones failed: 1 for the dimension, 2 for
// memory, 4 for a request above 32. Asking 32 with max_dim 32768 and 2048 MiB gives 22 and reason
// 2, as 22 * 22 * 4 is 1936 MiB and 23 * 23 * 4 is 2116.
void gl_scale_decide(int requested, int max_dim, uint64_t budget, int* scale, int* reason) {
    int why = requested >= 33 ? 4 : 0;
    const int top = requested < 1 ? 1 : (requested > 32 ? 32 : requested);
    int n = 1;
    if (requested >= 2) {
        for (int s = top; s >= 2; --s) {
            const bool dim_ok = max_dim <= 0 || 1024 * s <= max_dim;
            const bool mem_ok = budget == 0 || uint64_t(s) * s * (4ull << 20) <= budget;
            if (dim_ok && mem_ok) {
                n = s;
                break;
            }
            why |= (dim_ok ? 0 : 1) | (mem_ok ? 0 : 2);
        }
    }
    *scale = n;
    *reason = why;
}

// Works on a half-built set, since names still 0 are skipped, and leaves all of them 0, so a
// second call deletes nothing.
static void delete_surfaces() {
    State& s = S();
    if (s.hr_fbo) glDeleteFramebuffers(1, &s.hr_fbo);
    if (s.scratch_fbo) glDeleteFramebuffers(1, &s.scratch_fbo);
    if (s.hr_rb) glDeleteRenderbuffers(1, &s.hr_rb);
    if (s.hr_tex) glDeleteTextures(1, &s.hr_tex);
    if (s.scratch_tex) glDeleteTextures(1, &s.scratch_tex);
    s.hr_fbo = s.scratch_fbo = s.hr_rb = s.hr_tex = s.scratch_tex = 0;
    s.scratch_w = s.scratch_h = 0;
    s.hr_alloc = 0;
}

// Allocates the internal-scale surfaces, one scale lower after each failure.
static bool allocate_surfaces() {
    State& s = S();
    for (;;) {
        // Errors left by earlier calls would be taken for a failure of this attempt.
        while (glGetError() != GL_NO_ERROR) {
        }
        const int sc = s.hr_scale, W = 1024 * sc, H = 512 * sc;
        s.hr_tex = make_tex(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
        s.scratch_w = W, s.scratch_h = H;
        s.scratch_tex = make_tex(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
        glGenRenderbuffers(1, &s.hr_rb);
        glBindRenderbuffer(GL_RENDERBUFFER, s.hr_rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
        bool ok = glGetError() == GL_NO_ERROR;
        ok = ok && make_fbo(&s.hr_fbo, s.hr_tex, s.hr_rb) && make_fbo(&s.scratch_fbo, s.scratch_tex, 0);
        ok = ok && glGetError() == GL_NO_ERROR;
        if (ok) {
            s.hr_alloc = sc;
            return true;
        }
        // The partial set is freed before the next attempt, so that its memory is available to the
        // smaller one.
        delete_surfaces();
        if (sc < 2) return false;
        log("GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx", W, H, sc, sc - 1);
        // Both scales drop together, as they are equal here: in window mode hr_scale is 1 and the
        // function has returned already.
        s.hr_scale = s.out_scale = sc - 1;
        ++s.scale_alloc_retries;
    }
}

// Turns a 15-bit colour word into the clear colour, with bit 15 as alpha. With accurate blending a
// component c becomes c * 8 / 255, so 31 is stored as 248; otherwise 31 maps to full 1.0.
void glr::clear_colour_word(uint16_t c) {
    const float d = S().accurate_blend ? 255.0f / 8.0f : 31.0f;
    glClearColor(float(c & 31) / d, float((c >> 5) & 31) / d, float((c >> 10) & 31) / d, c & 0x8000 ? 1.0f : 0.0f);
}

// Gives -1 for a name the linker dropped; glUniform calls ignore that location, so unused uniforms
// need no test.
static GLint loc(GLuint p, const char* name) { return glGetUniformLocation(p, name); }

static bool build_programs() {
    State& s = S();
    s.geo_prog = build_program(GEO_VS, GEO_FS, 0);
    s.tex_prog = build_program(TEX_VS, TEX_FS, 1);
    s.blit_prog = build_program(BLIT_VS, BLIT_FS, 0);
    s.pack_prog = build_program(FULL_VS, PACK_FS, 0);
    s.blit_hi_prog = build_program(BLIT_HI_VS, BLIT_FS, 0);
    s.unpack_prog = build_program(FULL_VS, UNPACK_FS, 0);
    s.stencil_prog = build_program(FULL_VS, STENCIL_FS, 0);
    // A #version line must come before any other shader code, so the shared body gets it as a
    // prefix together with the switch.
    const std::string present_fs = std::string("#version 330 core\n#define PRESENT_PLAIN 0\n") + PRESENT_FS_BODY;
    s.present_prog = build_program(PRESENT_VS, present_fs.c_str(), 0);
    // PSX_GL_PRESENT_PLAIN=0 presents every picture with the full program.
    const char* plain_env = std::getenv("PSX_GL_PRESENT_PLAIN");
    const bool plain = !(plain_env && plain_env[0] == '0');
    for (int f = 0; plain && f < State::kPresentForms; ++f) {
        const std::string fs = "#version 330 core\n#define PRESENT_PLAIN 1\n#define PRESENT_SAMPLING " +
                               std::to_string(f) + "\n" + PRESENT_FS_BODY;
        // These programs are optional: a failed one leaves 0 and locations of -1, and is not among
        // those tested below.
        const GLuint p = s.present_plain_prog[f] = build_program(PRESENT_VS, fs.c_str(), 0);
        const char* names[5] = {"u_tex", "u_uv_rect", "u_tex_size", "u_sharp_scale", "u_expand"};
        for (int i = 0; i < 5; ++i) s.present_plain_u[f][i] = p ? loc(p, names[i]) : -1;
    }
    if (!s.geo_prog || !s.tex_prog || !s.blit_prog || !s.blit_hi_prog || !s.pack_prog || !s.unpack_prog ||
        !s.stencil_prog || !s.present_prog)
        return false;
    for (GLuint p : {s.geo_prog, s.tex_prog}) {
        PrimUniforms& u = p == s.geo_prog ? s.geo_u : s.tex_u;
        u.shift = loc(p, "u_shift"), u.zbias = loc(p, "u_zbias"), u.xoff = loc(p, "u_xoff");
        u.xhalf = loc(p, "u_xhalf"), u.xscale = loc(p, "u_xscale"), u.xcenter = loc(p, "u_xcenter");
        u.bcls = loc(p, "u_bcls"), u.dither = loc(p, "u_dither"), u.accurate = loc(p, "u_accurate");
        // glUniform writes to the program in use and the value stays with that program, so each
        // one is made current before its defaults are set.
        glUseProgram(p);
        glUniform1f(u.xhalf, 512.0f);
        glUniform1f(u.xscale, 1.0f);
        // Half a surface pixel less 1/64 of a VRAM pixel: 0.484375 at 1x, 0.109375 at 4x.
        glUniform1f(u.shift, 0.5f / float(s.hr_scale) - 1.0f / 64.0f);
    }
    s.uVram = loc(s.tex_prog, "u_vram"), s.uPalette = loc(s.tex_prog, "u_palette");
    s.uHdTexture = loc(s.tex_prog, "u_hd_texture"), s.uSemipass = loc(s.tex_prog, "u_semipass");
    s.uSemimode = loc(s.tex_prog, "u_semimode"), s.uMaskset = loc(s.tex_prog, "u_maskset");
    s.uAniso = loc(s.tex_prog, "u_aniso");
    s.tex_locs.u = s.tex_u, s.tex_locs.semipass = s.uSemipass, s.tex_locs.semimode = s.uSemimode;
    s.geo_uBadd = loc(s.geo_prog, "u_badd"), s.geo_uQuarter = loc(s.geo_prog, "u_quarter");
    glUseProgram(s.tex_prog);
    glUniform1i(s.uVram, 0);
    glUniform1i(s.uPalette, 1);
    glUniform1i(s.uHdTexture, 2);
    tex_plain_setup();
    glUseProgram(0);
    s.blit_uSrc = loc(s.blit_prog, "u_src"), s.blit_uMaskset = loc(s.blit_prog, "u_maskset");
    s.blit_uSrcOff = loc(s.blit_prog, "u_src_off"), s.blit_uPass = loc(s.blit_prog, "u_stp_pass");
    s.pack_uHr = loc(s.pack_prog, "u_hr"), s.pack_uScale = loc(s.pack_prog, "u_scale");
    s.unpack_uRaw = loc(s.unpack_prog, "u_raw"), s.unpack_uScale = loc(s.unpack_prog, "u_scale");
    s.stencil_uSrc = loc(s.stencil_prog, "u_src");
    s.stencil_uOff = loc(s.stencil_prog, "u_off");
    s.unpack_uOff = loc(s.unpack_prog, "u_off");
    s.blit_uSrcDiv = loc(s.blit_prog, "u_src_div");
    glUseProgram(s.blit_prog);
    glUniform1i(s.blit_uSrcDiv, 1);
    const GLuint bh = s.blit_hi_prog;
    s.bh_uSrc = loc(bh, "u_src"), s.bh_uPass = loc(bh, "u_stp_pass"), s.bh_uMaskset = loc(bh, "u_maskset");
    s.bh_uSrcDiv = loc(bh, "u_src_div"), s.bh_uSrcOff = loc(bh, "u_src_off"), s.bh_uShift = loc(bh, "u_shift");
    s.bh_uXoff = loc(bh, "u_xoff"), s.bh_uXhalf = loc(bh, "u_xhalf");
    glUseProgram(bh);
    glUniform1i(s.bh_uSrcDiv, 1);
    glUniform1f(s.bh_uXhalf, 512.0f);
    glUseProgram(0);
    s.present_v = {};
    s.present_uTex = loc(s.present_prog, "u_tex"), s.present_uUvRect = loc(s.present_prog, "u_uv_rect");
    s.present_uTexSize = loc(s.present_prog, "u_tex_size"), s.present_uSharp = loc(s.present_prog, "u_sharp");
    s.present_uScanline = loc(s.present_prog, "u_scanline");
    s.present_uScanStrength = loc(s.present_prog, "u_scanline_strength");
    s.present_uScanLines = loc(s.present_prog, "u_scanline_lines");
    s.present_uSharpScale = loc(s.present_prog, "u_sharp_scale");
    s.present_uGamma = loc(s.present_prog, "u_gamma");
    s.present_uChroma = loc(s.present_prog, "u_chroma");
    s.present_uScanScale = loc(s.present_prog, "u_scanline_scale");
    s.present_uExpand = loc(s.present_prog, "u_expand");
    s.present_uScreen = loc(s.present_prog, "u_screen");
    s.present_uScreenLut = loc(s.present_prog, "u_screen_lut");
    // The table's sampler has a unit of its own from the start: two samplers
    // of different kinds on one unit make every draw of the program fail.
    glUseProgram(s.present_prog);
    glUniform1i(s.present_uScreenLut, kScreenLutUnit);
    glUseProgram(0);
    // A new context makes the table's texture anew.
    s.screen_lut_tex = 0;
    // A table kept from before this context is flagged as changed, so that it reaches the new
    // texture; an empty one needs nothing.
    s.screen_lut_changed = !s.screen_lut.empty();
    return true;
}

static void make_vertex_arrays() {
    State& s = S();
    // Both records share the span buffer at 1x (two vec4 per vertex).
    glGenBuffers(1, &s.span_vbo);
    // Lays out n packed float attributes from vbo at locations 0 to n - 1, then two vec4 from the
    // span buffer at n and n + 1. The textured layout has 14 attributes, 27 floats or 108 bytes,
    // so the span takes 14 and 15, which uses up the 16 locations GL guarantees. The sizes must
    // follow the order of the vertex record's fields.
    const auto attrs = [&](GLuint vbo, const int* sizes, int n, GLsizei stride) {
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        size_t off = 0;
        for (int i = 0; i < n; ++i) {
            glEnableVertexAttribArray(GLuint(i));
            glVertexAttribPointer(GLuint(i), sizes[i], GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(off));
            off += size_t(sizes[i]) * sizeof(float);
        }
        // glVertexAttribPointer records whichever buffer is bound at the call, so the span buffer
        // is bound between the two groups.
        glBindBuffer(GL_ARRAY_BUFFER, s.span_vbo);
        for (int i = 0; i < 2; ++i) {
            glEnableVertexAttribArray(GLuint(n + i));
            glVertexAttribPointer(GLuint(n + i), 4, GL_FLOAT, GL_FALSE, sizeof(SpanVertex),
                                  reinterpret_cast<const void*>(size_t(i) * 16));
        }
    };
    glGenVertexArrays(1, &s.geo_vao);
    glBindVertexArray(s.geo_vao);
    glGenBuffers(1, &s.geo_vbo);
    const int geo_sizes[2] = {2, 4};
    attrs(s.geo_vbo, geo_sizes, 2, sizeof(GeoVertex));
    glGenVertexArrays(1, &s.tex_vao);
    glBindVertexArray(s.tex_vao);
    glGenBuffers(1, &s.tex_vbo);
    const int tex_sizes[14] = {2, 2, 4, 2, 2, 1, 1, 4, 1, 1, 1, 4, 1, 1};
    attrs(s.tex_vbo, tex_sizes, 14, sizeof(TexVertex));
    glGenVertexArrays(1, &s.blit_vao);
    glBindVertexArray(s.blit_vao);
    glGenBuffers(1, &s.blit_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, s.blit_vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    // Holds no attributes; a core-profile context refuses to draw without a vertex array bound,
    // even when the shader makes its own vertices.
    glGenVertexArrays(1, &s.empty_vao);
    glBindVertexArray(0);
}

// Deleting the context frees its GL objects, so the modules only have to forget their handles. The
// 0 lets gl_renderer_init_context return this call directly.
static int init_fail() {
    State& s = S();
    log("GL pipeline init failed — falling back to software renderer");
    gl_platform_delete_context(s.ctx);
    s.ctx = nullptr;
    s.raster_ok = false;
    render_pass_context_lost();
    postfx_shutdown();
    wide_reset();
    hiw_reset();
    hq_reset();
    openxr_context_lost();
    s.hiw = false;
    return 0;
}

extern "C" int gl_renderer_init_context(SDL_Window* window) {
    State& s = S();
    // A second start goes through shutdown, which reads the GPU's pixels back into the CPU copy;
    // coherence_reset then queues that copy, so the picture passes to the new context.
    if (s.ctx) gl_renderer_shutdown();
    s.win = window;
    s.present_w = s.present_h = 0;
    s.ctx = gl_platform_create_context(window);
    if (!s.ctx) {
        log("GL context creation failed (%s)", gl_platform_error());
        return 0;
    }
    if (!gl_platform_make_current(window, s.ctx)) {
        log("MakeCurrent failed (%s)", gl_platform_error());
        gl_platform_delete_context(s.ctx);
        s.ctx = nullptr;
        return 0;
    }
    // A negative interval asks for adaptive sync, which a driver may refuse; plain sync replaces
    // it.
    if (!gl_platform_set_swap_interval(s.swap_interval) && s.swap_interval < 0) {
        s.swap_interval = 1;
        gl_platform_set_swap_interval(1);
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    install_fb_redirect();
    dyn_context_reset();
    swap_context_reset();
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    log("OpenGL context created (%s; %s)", version ? version : "?", renderer ? renderer : "?");
    s.vendor_nvidia = vendor && std::strstr(vendor, "NVIDIA") ? 1 : 0;
    // Dual-source outputs are core from OpenGL 3.3; an older context needs the extension, as the
    // textured program is linked with two.
    if (epoxy_gl_version() < 33 && !epoxy_has_gl_extension("GL_ARB_blend_func_extended")) return init_fail();

    // The dimension limit and the memory budget decide the internal scale.
    GLint v[2] = {0, 0}, tex = 0, rb = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, v);
    while (glGetError() != GL_NO_ERROR) {
    }
    int lim = 0;
    // The smallest positive answer counts, as one surface has to fit all of them; a query that
    // failed left 0 and is skipped.
    for (GLint d : {tex, rb, v[0], v[1]})
        if (d > 0 && (lim == 0 || d < lim)) lim = d;
    const long env_dim = env_number("PSX_GL_MAX_DIM");
    // The variable can lower a known limit, not raise it: with 16384 from the driver, 8192 is
    // taken and 32768 ignored.
    if (env_dim > 0 && (lim == 0 || env_dim <= lim)) lim = int(env_dim);
    s.gl_max_dim = lim;
    s.vram_budget = env_budget();
    int n = 1, why = 0;
    gl_scale_decide(s.req_scale, s.gl_max_dim, s.vram_budget, &n, &why);
    s.scale_clamp_reason = why;
    s.hr_scale = s.out_scale = n;
    s.scale_alloc_retries = 0;
    hiw_reset();
    hq_reset();
    s.hiw = false;
    const int hw = gl_hiw_decide(s.req_scale, n, s.gl_max_dim, s.vram_budget, std::getenv("PSX_GL_HIRES_WINDOW"));
    if (hw > 0) {
        log("GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, budget %llu MiB); "
            "keeping VRAM at 1x and the displayed area at %dx (high-resolution window)",
            s.req_scale, n, s.gl_max_dim, static_cast<unsigned long long>(s.vram_budget >> 20), hw);
        s.hiw = true;
        s.out_scale = hw, s.hr_scale = 1;
        // The reason is written anew: the bits from gl_scale_decide described the full surface,
        // and now only a window smaller than asked counts as clamped.
        s.scale_clamp_reason = hw < s.req_scale ? 1 : 0;
    } else if (n != s.req_scale && s.req_scale > 1) {
        // Each limit that stopped the asked scale, with its numbers.
        const int top = s.req_scale > 32 ? 32 : s.req_scale;
        char reasons[3][128] = {};
        if (why & 1)
            std::snprintf(reasons[0], sizeof reasons[0],
                          "at %dx VRAM is %d pixels wide, and the largest texture this GPU takes is %d", top, 1024 * top,
                          s.gl_max_dim);
        if (why & 2)
            std::snprintf(reasons[1], sizeof reasons[1], "at %dx VRAM takes %llu MiB, and the memory budget is %llu MiB",
                          top, static_cast<unsigned long long>(top) * top * 4,
                          static_cast<unsigned long long>(s.vram_budget >> 20));
        if (why & 4)
            std::snprintf(reasons[2], sizeof reasons[2], "%dx is past the most this renderer draws (32x)", s.req_scale);
        std::string text;
        for (const char* r : {reasons[0], reasons[1], reasons[2]})
            if (*r) text += (text.empty() ? "" : "; ") + std::string(r);
        log("GL internal scale %dx clamped to %dx: %s", s.req_scale, n, text.c_str());
    }

    if (!build_programs()) return init_fail();
    s.raw_tex = make_tex(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    if (!allocate_surfaces()) return init_fail();
    if (!make_fbo(&s.raw_fbo, s.raw_tex, 0)) return init_fail();
    make_vertex_arrays();
    glGenTextures(1, &s.present_tex);

    // New textures hold undefined data, so colour, stencil and raw words are cleared together and
    // agree from the start. Both framebuffers must exist by now.
    clear_vram_surfaces(Box{0, 0, 1023, 511});
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    coherence_reset();
    batch_reset();
    // Set after every step that can fail, because the upload, pack and read-back paths test it.
    // Until here the rectangle queued by coherence_reset just waits.
    s.raster_ok = true;
    render_pass_context_up();
    psx_openxr_set_copy_eye(openxr_copy_eye_cb);
    log("GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, GPU copy/upload)",
        s.out_scale, s.hiw ? " windowed" : "");
    return 1;
}

// Order matters: the render thread stops first, then the GPU's last pixels are read back while the
// context still lives, then the context goes, and after that the modules drop their handles.
extern "C" void gl_renderer_shutdown(void) {
    gl_renderer_render_thread_stop();
    psx_openxr_shutdown();
    State& s = S();
    if (s.ctx) {
        if (s.raster_ok) ensure_cpu();
        gl_renderer_clear_hd_texture_cache();  // its textures die with the context
        banks_shutdown();
        gl_platform_delete_context(s.ctx);
    }
    s.ctx = nullptr;
    s.raster_ok = false;
    render_pass_context_lost();
    postfx_shutdown();
    wide_reset();
    hiw_reset();
    hq_reset();
    openxr_context_lost();
    psx_openxr_set_copy_eye(nullptr);
    s.hiw = false;
    // Names are only zeroed, since deleting the context released the objects. A name left over
    // would pass later tests for nonzero, such as the one on raw_pbo, and refer to nothing in the
    // next context.
    s.hr_tex = s.hr_rb = s.hr_fbo = s.scratch_tex = s.scratch_fbo = s.raw_tex = s.raw_fbo = 0;
    s.geo_prog = s.tex_prog = s.blit_prog = s.pack_prog = s.unpack_prog = s.stencil_prog = s.present_prog = 0;
    for (GLuint& p : s.present_plain_prog) p = 0;
    s.blit_hi_prog = 0;
    s.tex_plain_on = false;
    for (unsigned f = 0; f < State::kTexForms; ++f)
        s.tex_plain_prog[f] = 0, s.tex_plain_sync[f].clear(), s.tex_plain_locs[f] = {};
    s.geo_vao = s.geo_vbo = s.tex_vao = s.tex_vbo = s.span_vbo = s.raw_pbo = 0;
    s.raw_pbo_failed = false;
    s.blit_vao = s.blit_vbo = s.empty_vao = s.present_tex = 0;
    s.scratch_w = s.scratch_h = s.hr_alloc = 0;
    s.present_w = s.present_h = s.present_tex_w = s.present_tex_h = 0;
    s.hold_tex = s.hold_fbo = s.bezel_tex = 0;
    s.hold_w = s.hold_h = s.hold_kind = 0;
    interp_context_lost();
    batch_reset();
}

// Reflects the last context that was brought up, as shutdown leaves the value alone.
extern "C" int gl_renderer_vendor_is_nvidia(void) { return S().vendor_nvidia; }
extern "C" void* gl_renderer_context(void) { return S().ctx; }
