// The post-effect chain: after a present has drawn the picture, up to four
// chains run over its window rectangle in a fixed order (bloom, the user
// chain, FXAA, FXAA HQ). Inputs are the picture, a downscaled copy, the
// glow mask and depth maps rebuilt from the presented surface's stencil and
// depth, a pass's own history and earlier passes' outputs.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_postfx_chain.h"
#include "gpu_gl/gl_renderer.h"
#include "psx_gte_controls.h"

using namespace glr;

namespace {

// The GL side of one pass, built when run_stage first needs it. A location of -1 means the shader
// lacks that uniform; GL ignores writes to -1, which is why run_stage sets most of them unguarded.
struct PassGl {
    GLuint prog = 0;
    GLint uRcp = -1, uSize = -1, uOrg = -1, uUvRect = -1, uTime = -1, uProj = -1;
    GLint uSampler[PFX_MAX_INPUTS] = {-1, -1, -1, -1};
    GLint uUser[PFX_MAX_UNIFORMS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    GLuint out_tex = 0, out_fbo = 0;
    int out_w = 0, out_h = 0;
    GLuint down_tex = 0, down_fbo = 0;
    int down_w = 0, down_h = 0;
    GLuint hist_tex = 0, hist_fbo = 0;
    int hist_w = 0, hist_h = 0;
    // Set by pfx_stage_load when the pass reads its own history. Resetting the struct clears it,
    // so the chain has to be loaded again for it to return.
    bool hist_wanted = false;
};

// With loaded and failed both false the chain has not been tried yet. failed keeps a chain that
// could not be loaded from being parsed again on each present, until stage_empty resets it.
// first_run is the zero point of u_time.
struct PfxStage {
    PfxChain chain{};
    bool loaded = false, failed = false;
    uint64_t first_run = 0;
    PassGl pass[PFX_MAX_PASSES];
};

PfxStage s_pfx[4];  // 0 bloom, 1 user chain, 2 fxaa, 3 fxaa_hq

// Maps shared by all chains, in window orientation.
GLuint s_mask_tex = 0, s_mask_fbo = 0, s_depth_tex = 0, s_depth_fbo = 0;
int s_mask_w = 0, s_mask_h = 0, s_depth_w = 0, s_depth_h = 0;
// True once a map has been drawn at its present size. A map stays usable in later presents whose
// sources are not current, until ensure_map has to recreate it.
bool s_mask_ok = false, s_depth_ok = false;
GLuint s_post_copy_tex = 0, s_post_copy_fbo = 0;
int s_post_copy_w = 0, s_post_copy_h = 0;
GLuint s_mask_prog = 0, s_mask_map_prog = 0, s_depth_map_prog = 0;
GLint s_mask_uV = -1, s_mm_uSrc = -1, s_mm_uRect = -1, s_mm_uDst = -1, s_dm_uSrc = -1, s_dm_uRect = -1,
      s_dm_uDst = -1;

// Per source surface: the mask drawn through its stencil and a copy of its depth.
struct SourceMaps {
    GLuint mask_rb = 0, mask_tex = 0, mask_fbo = 0;
    int mask_w = 0, mask_h = 0;
    GLuint depth_rb = 0, depth_tex = 0, depth_fbo = 0;
    int depth_w = 0, depth_h = 0;
};
// Rebuilt when the surface's renderbuffer or size differs from the remembered one, since mask_fbo
// has that very renderbuffer attached.
SourceMaps s_smaps;

// The presented rectangle in texels of the source surface's texture.
struct SourceRecord {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    GLuint fbo = 0, rb = 0;
    int tw = 0, th = 0;
    bool valid = false;
};
// Filled by postfx_note_source for the present under way and made invalid at the end of
// postfx_present, so a record serves one present only.
SourceRecord s_mask_src;

struct LiveUniform {
    char name[32];
    float v[4];
};
LiveUniform s_pfx_live[16];
int s_pfx_nlive = 0;
// Guards s_pfx_live and s_pfx_nlive, which psx_host_set_post_uniform writes while
// set_user_uniforms and the debug call read. It is a spin lock, so hold it only for short copies.
std::atomic_flag s_pfx_live_lock = ATOMIC_FLAG_INIT;

// The acquire here pairs with the release in live_unlock, so the holder sees all that the previous
// holder wrote.
void live_lock() {
    while (s_pfx_live_lock.test_and_set(std::memory_order_acquire)) {
    }
}
void live_unlock() { s_pfx_live_lock.clear(std::memory_order_release); }

float s_bloom = 0.0f, s_bloom_thr = 0.55f;
std::string s_pfx_user_path;
// Once true, the path from the environment stays in force and paths given by callers are ignored.
bool s_pfx_user_env = false;
char s_pfx_user_status[kPfxErrorBytes + 16] = "";
// Results stored by pfx_mask_wanted_update. postfx_mask_wanted and postfx_note_source read these
// instead of working out the wishes again.
int s_bcls_on = 0, s_pfx_depth_on = 0;
uint64_t s_bloom_passes = 0, s_paa_passes = 0, s_pfx_reused = 0, s_pfx_builds = 0;

const char* const MASK_FS = R"(#version 330 core
uniform float u_v;
out vec4 o;
void main() { o = vec4(u_v); }
)";

// Source texel for a map pixel: rect = (x0, y0, x1, y1) in source texels,
// dst = (first column, column count, map height); rows flipped to the window.
const char* const MAP_HEAD = R"(#version 330 core
uniform ivec4 u_rect;
uniform vec3 u_dst;
out vec4 o;
ivec2 src_texel() {
    vec2 p = gl_FragCoord.xy;
    int x = u_rect.x + int(floor((p.x - u_dst.x) * float(u_rect.z - u_rect.x) / u_dst.y));
    int y = u_rect.y + int(floor((u_dst.z - p.y) * float(u_rect.w - u_rect.y) / u_dst.z));
    return ivec2(x, y);
}
)";
// The lookup flips rows: in a map 240 high the bottom row has p.y = 0.5, so 239.5/240 of the
// rectangle's height is added and the last source row is read.
const char* const MASK_MAP_BODY = R"(uniform sampler2D u_src;
void main() { o = vec4(texelFetch(u_src, src_texel(), 0).r); }
)";
// Undoes d = v / (v + 256): a depth of 0.75 gives 256 / 0.25 - 256 = 768. The far end, and a depth
// of exactly 0.5, come out as 0. The lower bound on 1 - d keeps the division finite.
const char* const DEPTH_MAP_BODY = R"(uniform sampler2D u_src;
void main() {
    float d = texelFetch(u_src, src_texel(), 0).r;
    float v = (d >= 0.999999 || abs(d - 0.5) < 0.000001) ? 0.0 : 256.0 / max(1.0 - d, 0.000001) - 256.0;
    o = vec4(v);
}
)";

bool any_user() { return !s_pfx_user_path.empty(); }

// Without a context the names are only forgotten, as there is nothing left to delete them from. GL
// skips zero names, so the two arrays need no checks.
void delete_pass_gl(PassGl& p, bool ctx) {
    if (ctx) {
        if (p.prog) glDeleteProgram(p.prog);
        GLuint fbos[3] = {p.out_fbo, p.down_fbo, p.hist_fbo}, texs[3] = {p.out_tex, p.down_tex, p.hist_tex};
        glDeleteFramebuffers(3, fbos);
        glDeleteTextures(3, texs);
    }
    p = PassGl{};
}

// Brings the stage back to the untried state: GL objects, parsed chain, flags and the start of
// u_time. While the renderer has a context it must be current on the calling thread, because the
// objects are deleted here.
void stage_empty(int i) {
    PfxStage& st = s_pfx[i];
    const bool ctx = S().ctx != nullptr;
    for (PassGl& p : st.pass) delete_pass_gl(p, ctx);
    pfx_chain_free(&st.chain);
    st.chain = PfxChain{};
    st.loaded = st.failed = false;
    st.first_run = 0;
}

// Only gets the chain and notes which passes want history; the programs are compiled later by
// run_stage. An error is printed once, as failed then ends further tries, and for the user chain
// it also goes into the status text.
bool pfx_stage_load(int i) {
    PfxStage& st = s_pfx[i];
    if (st.loaded) return true;
    if (st.failed) return false;
    char err[kPfxErrorBytes] = "";
    bool ok;
    if (i == 1) ok = pfx_chain_load_file(s_pfx_user_path.c_str(), &st.chain, err, sizeof err);
    else ok = pfx_chain_builtin(i == 0 ? "bloom" : (i == 2 ? "fxaa" : "fxaa_hq"), &st.chain, err, sizeof err);
    if (!ok) {
        std::printf("kestrune: post effect '%s' not loaded: %s\n", i == 1 ? s_pfx_user_path.c_str() : "built-in", err);
        if (i == 1) std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "not loaded: %s", err);
        st.failed = true;
        return false;
    }
    st.loaded = true;
    for (int k = 0; k < st.chain.npasses; ++k) {
        const PfxPass& p = st.chain.passes[k];
        for (int j = 0; j < p.ninputs; ++j)
            if (p.inputs[j].source == PFX_SRC_HISTORY) st.pass[k].hist_wanted = true;
    }
    if (i == 1) {
        std::printf("kestrune: post shader '%s' (%d passes%s)\n", s_pfx_user_path.c_str(), st.chain.npasses,
                    st.chain.want_mask ? ", mask" : "");
        std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "parsed: %d passes", st.chain.npasses);
    }
    return true;
}

// A chain that is not loaded answers false, because its needs are known only after parsing.
bool stage_wants(int i, bool depth) {
    const PfxStage& st = s_pfx[i];
    return st.loaded && !st.failed && (depth ? st.chain.want_depth : st.chain.want_mask);
}

// Works out again which maps the active effects need. Call it after each change to the bloom
// strength, the user chain or the post_aa setting; the stored flags go stale otherwise.
int pfx_mask_wanted_update() {
    const int aa = S().post_aa;
    gte_postfx_projection_enable(any_user() || aa == 1 || aa == 2 || s_bloom > 0.0f);
    const int mask = s_bloom > 0.0f || (any_user() && stage_wants(1, false)) || (aa == 1 && stage_wants(2, false)) ||
                     (aa == 2 && stage_wants(3, false));
    const int depth = (s_bloom > 0.0f && stage_wants(0, true)) || (any_user() && stage_wants(1, true)) ||
                      (aa == 1 && stage_wants(2, true)) || (aa == 2 && stage_wants(3, true));
    // The flag has to be stored before pgxp_wants_update, which reads it back through
    // postfx_mask_wanted.
    s_bcls_on = mask;
    s_pfx_depth_on = depth;
    pgxp_wants_update();
    return mask;
}

const char* uniform_type(int n) { return n == 1 ? "float" : n == 2 ? "vec2" : n == 3 ? "vec3" : "vec4"; }

// Puts the shader together in the order GLSL needs: version and fixed uniforms, samplers, the
// chain's own uniforms, then the body that uses them. On failure g.prog stays 0 and the function
// returns false.
bool build_pass(const PfxPass& p, PassGl& g) {
    // Room for the body, 64 characters per declaration and 512 for the fixed head and the end.
    const size_t cap = std::strlen(p.body) + 64 * size_t(p.ninputs + p.nuniforms) + 512;
    char* fs = static_cast<char*>(std::malloc(cap));
    if (!fs) return false;
    size_t n = size_t(std::snprintf(fs, cap,
                                    "#version 330 core\nin vec2 v_uv;\nout vec4 o;\nuniform vec2 u_rcp;\nuniform vec2 "
                                    "u_size;\nuniform ivec2 u_org;\nuniform float u_time;\nuniform vec4 u_proj;\n"));
    for (int i = 0; i < p.ninputs; ++i)
        n += size_t(std::snprintf(fs + n, cap - n, "uniform sampler2D %s;\n", p.inputs[i].sampler));
    for (int i = 0; i < p.nuniforms; ++i) {
        char decl[64];
        std::snprintf(decl, sizeof decl, "%s %s;", uniform_type(p.uniforms[i].count), p.uniforms[i].name);
        // A body may declare its uniform itself, and a second declaration would not compile. The
        // search is for the exact text, such as "float u_thr;".
        if (std::strstr(p.body, decl) || cap - n < 96) continue;
        n += size_t(std::snprintf(fs + n, cap - n, "uniform %s\n", decl));
    }
    std::snprintf(fs + n, cap - n, "%s", p.body);
    g.prog = build_program(PRESENT_VS, fs, 0);
    std::free(fs);
    if (!g.prog) return false;
    ++s_pfx_builds;
    g.uRcp = glGetUniformLocation(g.prog, "u_rcp");
    g.uSize = glGetUniformLocation(g.prog, "u_size");
    g.uOrg = glGetUniformLocation(g.prog, "u_org");
    g.uUvRect = glGetUniformLocation(g.prog, "u_uv_rect");
    g.uTime = glGetUniformLocation(g.prog, "u_time");
    g.uProj = glGetUniformLocation(g.prog, "u_proj");
    for (int i = 0; i < p.ninputs; ++i) g.uSampler[i] = glGetUniformLocation(g.prog, p.inputs[i].sampler);
    for (int i = 0; i < p.nuniforms; ++i) g.uUser[i] = glGetUniformLocation(g.prog, p.uniforms[i].name);
    return true;
}

// (Re)specifies a texture with its framebuffer at a size.
void ensure_target(GLuint* tex, GLuint* fbo, int* tw, int* th, int w, int h, int format, int filter) {
    // A target of the right size is kept with its content; any other size gives a new texture and
    // the old content is lost. format other than 0 picks 16-bit float, filter other than 0 picks
    // nearest. Both count only at creation, so a target must keep the same ones throughout.
    if (*tex && *tw == w && *th == h) return;
    if (*fbo) glDeleteFramebuffers(1, fbo);
    if (*tex) glDeleteTextures(1, tex);
    *fbo = 0;
    *tex = format ? make_tex(GL_RGBA16F, w, h, GL_RGBA, GL_FLOAT) : make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    // These go to the texture that make_tex has just created and left bound.
    const GLint f = filter ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    make_fbo(fbo, *tex, 0);
    *tw = w, *th = h;
}

// Copies from the window's framebuffer, which shaders cannot sample. Coordinates count from the
// bottom left. GL_LINEAR does the shrinking when dw and dh are smaller than the rectangle.
void blit_window_to(GLuint fbo, int x0, int y0, int w, int h, int dw, int dh, GLenum filter) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glBlitFramebuffer(x0, y0, x0 + w, y0 + h, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT, filter);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Builds whichever programs are missing and succeeds only with all three. The locations are
// fetched after that, so none is asked of a program that failed.
bool aux_programs() {
    if (s_mask_prog && s_mask_map_prog && s_depth_map_prog) return true;
    if (!s_mask_prog) s_mask_prog = build_program(FULL_VS, MASK_FS, 0);
    const std::string mm = std::string(MAP_HEAD) + MASK_MAP_BODY, dm = std::string(MAP_HEAD) + DEPTH_MAP_BODY;
    if (!s_mask_map_prog) s_mask_map_prog = build_program(FULL_VS, mm.c_str(), 0);
    if (!s_depth_map_prog) s_depth_map_prog = build_program(FULL_VS, dm.c_str(), 0);
    if (!s_mask_prog || !s_mask_map_prog || !s_depth_map_prog) return false;
    s_mask_uV = glGetUniformLocation(s_mask_prog, "u_v");
    s_mm_uSrc = glGetUniformLocation(s_mask_map_prog, "u_src");
    s_mm_uRect = glGetUniformLocation(s_mask_map_prog, "u_rect");
    s_mm_uDst = glGetUniformLocation(s_mask_map_prog, "u_dst");
    s_dm_uSrc = glGetUniformLocation(s_depth_map_prog, "u_src");
    s_dm_uRect = glGetUniformLocation(s_depth_map_prog, "u_rect");
    s_dm_uDst = glGetUniformLocation(s_depth_map_prog, "u_dst");
    return true;
}

// A window-sized R8/R32F map and its framebuffer.
void ensure_map(GLuint* tex, GLuint* fbo, int* mw, int* mh, bool* ok, int w, int h, bool depth) {
    if (*tex && *mw == w && *mh == h) return;
    if (*fbo) glDeleteFramebuffers(1, fbo);
    if (*tex) glDeleteTextures(1, tex);
    *fbo = 0;
    *tex = depth ? make_tex(GL_R32F, w, h, GL_RED, GL_FLOAT) : make_tex(GL_R8, w, h, GL_RED, GL_UNSIGNED_BYTE);
    // A fresh map has undefined content, so it is marked unusable until build_mask or build_depth
    // has filled it.
    make_fbo(fbo, *tex, 0);
    *mw = w, *mh = h, *ok = false;
}

// Stretches the recorded source rectangle over the whole map, so s_mask_src must be valid. The
// triangle needs no vertex data, but a core context still wants a vertex array bound, hence
// empty_vao.
void map_draw(GLuint prog, GLint uSrc, GLint uRect, GLint uDst, GLuint src_tex, GLuint fbo, int w, int h) {
    const State& s = S();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glUseProgram(prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src_tex);
    glUniform1i(uSrc, 0);
    glUniform4i(uRect, s_mask_src.x0, s_mask_src.y0, s_mask_src.x1, s_mask_src.y1);
    glUniform3f(uDst, 0.0f, float(w), float(h));
    glBindVertexArray(s.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// The glow mask: 1 where stencil bit 1 of the presented surface is set.
void build_mask() {
    const State& s = S();
    SourceMaps& m = s_smaps;
    const SourceRecord& r = s_mask_src;
    if (!m.mask_tex || m.mask_rb != r.rb || m.mask_w != r.tw || m.mask_h != r.th) {
        if (m.mask_fbo) glDeleteFramebuffers(1, &m.mask_fbo);
        if (m.mask_tex) glDeleteTextures(1, &m.mask_tex);
        m.mask_tex = make_tex(GL_R8, r.tw, r.th, GL_RED, GL_UNSIGNED_BYTE);
        m.mask_fbo = 0;
        // The surface's own renderbuffer is attached, so its stencil can be tested directly
        // without a copy.
        make_fbo(&m.mask_fbo, m.mask_tex, r.rb);
        m.mask_rb = r.rb, m.mask_w = r.tw, m.mask_h = r.th;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m.mask_fbo);
    glViewport(0, 0, r.tw, r.th);
    glEnable(GL_SCISSOR_TEST);
    // Keeps both draws within the presented rectangle; the rest of the texture is not read by
    // map_draw.
    glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    glUseProgram(s_mask_prog);
    glBindVertexArray(s.empty_vao);
    // The first draw writes 0 over the rectangle, the second writes 1 where the stencil test
    // passes. Without the first, texels marked in an earlier present would keep glowing.
    glUniform1f(s_mask_uV, 0.0f);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glEnable(GL_STENCIL_TEST);
    // The stencil belongs to the renderer's surface and must come through unchanged, so writes are
    // masked off as well.
    glStencilMask(0);
    // Compares bit 1 alone: a stencil value of 3 passes, a value of 1 does not.
    glStencilFunc(GL_EQUAL, 2, 2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glUniform1f(s_mask_uV, 1.0f);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // The write mask also limits stencil clears, so leaving it at 0 would stop later ones from
    // working.
    glStencilMask(0xFF);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    map_draw(s_mask_map_prog, s_mm_uSrc, s_mm_uRect, s_mm_uDst, m.mask_tex, s_mask_fbo, s_mask_w, s_mask_h);
}

// The depth map: the presented surface's depth as SZ-like distances.
void build_depth() {
    SourceMaps& m = s_smaps;
    const SourceRecord& r = s_mask_src;
    if (!m.depth_tex || m.depth_rb != r.rb || m.depth_w != r.tw || m.depth_h != r.th) {
        if (m.depth_fbo) glDeleteFramebuffers(1, &m.depth_fbo);
        if (m.depth_tex) glDeleteTextures(1, &m.depth_tex);
        m.depth_tex = make_tex(GL_DEPTH24_STENCIL8, r.tw, r.th, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
        glGenFramebuffers(1, &m.depth_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, m.depth_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, m.depth_tex, 0);
        // The framebuffer has no colour attachment, so drawing and reading colour are switched
        // off; otherwise it could count as incomplete.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        m.depth_rb = r.rb, m.depth_w = r.tw, m.depth_h = r.th;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, r.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m.depth_fbo);
    // The whole surface is copied at the same size, so the recorded rectangle also fits the copy.
    // GL allows depth blits only with nearest filtering and matching depth formats, which is why
    // the texture is DEPTH24_STENCIL8.
    glBlitFramebuffer(0, 0, r.tw, r.th, 0, 0, r.tw, r.th, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    map_draw(s_depth_map_prog, s_dm_uSrc, s_dm_uRect, s_dm_uDst, m.depth_tex, s_depth_fbo, s_depth_w, s_depth_h);
}

uint64_t perf_now() { return SDL_GetPerformanceCounter(); }

// The value from the chain is the default, and a live value of the same name replaces it. The lock
// covers only the lookup, so no GL call is made while another thread waits for it.
void set_user_uniforms(const PfxPass& p, const PassGl& g) {
    for (int i = 0; i < p.nuniforms; ++i) {
        if (g.uUser[i] < 0) continue;
        float v[4];
        std::memcpy(v, p.uniforms[i].v, sizeof v);
        live_lock();
        for (int k = 0; k < s_pfx_nlive; ++k)
            if (std::strcmp(s_pfx_live[k].name, p.uniforms[i].name) == 0) std::memcpy(v, s_pfx_live[k].v, sizeof v);
        live_unlock();
        switch (p.uniforms[i].count) {
        case 1: glUniform1f(g.uUser[i], v[0]); break;
        case 2: glUniform2f(g.uUser[i], v[0], v[1]); break;
        case 3: glUniform3f(g.uUser[i], v[0], v[1], v[2]); break;
        default: glUniform4f(g.uUser[i], v[0], v[1], v[2], v[3]); break;
        }
    }
}

// Runs one stage over the clipped window rectangle; false when it failed.
void run_stage(int si, bool real_frame, int x0, int y0, int w, int h, float aspect) {
    // Each pass but the last draws into its own texture, and the last draws into the window. A
    // pass that does not compile marks the stage failed and ends it there, before the window has
    // been drawn to.
    PfxStage& st = s_pfx[si];
    const State& s = S();
    if (!st.first_run) st.first_run = perf_now();
    bool copied = false;
    for (int k = 0; k < st.chain.npasses; ++k) {
        const PfxPass& p = st.chain.passes[k];
        PassGl& g = st.pass[k];
        if (!g.prog && !build_pass(p, g)) {
            std::printf("kestrune: post effect '%s' pass '%s' did not compile; effect off\n", st.chain.name, p.name);
            if (si == 1) std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "pass '%s' did not compile", p.name);
            st.failed = true;
            return;
        }
        const bool last = k == st.chain.npasses - 1;
        // Sizes round down but stay at least 1: scale 0.5 of width 321 gives 160. The last pass
        // ignores its scale, as it has to fill the window rectangle.
        const int tw = last ? w : std::max(1, int(p.scale * float(w)));
        const int th = last ? h : std::max(1, int(p.scale * float(h)));
        // On a frame that is not real, a pass marked generated keeps its earlier output if the
        // size still fits. The last pass cannot be skipped, since its result lives in the window
        // that has just been redrawn.
        if (!real_frame && !last && p.generated && g.out_fbo && g.out_w == tw && g.out_h == th) {
            ++s_pfx_reused;
            continue;
        }
        if (!last) ensure_target(&g.out_tex, &g.out_fbo, &g.out_w, &g.out_h, tw, th, p.format, p.filter);
        for (int i = 0; i < p.ninputs; ++i) {
            const int src = p.inputs[i].source;
            // One copy serves the whole stage: only the last pass writes to the window, so the
            // picture cannot change before that. The next stage takes a new copy and so sees this
            // stage's result.
            if (src == PFX_SRC_SOURCE && !copied) {
                ensure_target(&s_post_copy_tex, &s_post_copy_fbo, &s_post_copy_w, &s_post_copy_h, w, h, 0, 0);
                blit_window_to(s_post_copy_fbo, x0, y0, w, h, w, h, GL_NEAREST);
                copied = true;
            } else if (src == PFX_SRC_SOURCE_DOWN) {
                // This copy has the size of the pass's own target, so it is kept per pass and not
                // shared.
                ensure_target(&g.down_tex, &g.down_fbo, &g.down_w, &g.down_h, tw, th, 0, 0);
                blit_window_to(g.down_fbo, x0, y0, w, h, tw, th, GL_LINEAR);
            }
        }
        // New history starts as transparent black, because a fresh texture has undefined content
        // and the first run already reads it. The caller's clear colour is put back afterwards.
        if (g.hist_wanted && (!g.hist_tex || g.hist_w != tw || g.hist_h != th)) {
            ensure_target(&g.hist_tex, &g.hist_fbo, &g.hist_w, &g.hist_h, tw, th, p.format, p.filter);
            GLfloat saved[4];
            glGetFloatv(GL_COLOR_CLEAR_VALUE, saved);
            glBindFramebuffer(GL_FRAMEBUFFER, g.hist_fbo);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glClearColor(saved[0], saved[1], saved[2], saved[3]);
        }
        if (last) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(x0, y0, w, h);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, g.out_fbo);
            glViewport(0, 0, tw, th);
        }
        glUseProgram(g.prog);
        for (int i = 0; i < p.ninputs; ++i) {
            const int src = p.inputs[i].source;
            // Zero or more names the pass whose output is read; the special sources are told apart
            // before that test. Texture 0 stays bound if nothing matches.
            GLuint t = 0;
            if (src == PFX_SRC_SOURCE) t = s_post_copy_tex;
            else if (src == PFX_SRC_SOURCE_DOWN) t = g.down_tex;
            else if (src == PFX_SRC_MASK) t = s_mask_tex;
            else if (src == PFX_SRC_DEPTH) t = s_depth_tex;
            else if (src == PFX_SRC_HISTORY) t = g.hist_tex;
            else if (src >= 0) t = st.pass[src].out_tex;
            glActiveTexture(GLenum(GL_TEXTURE0 + i));
            glBindTexture(GL_TEXTURE_2D, t);
            glUniform1i(g.uSampler[i], i);
        }
        glUniform2f(g.uRcp, 1.0f / float(tw), 1.0f / float(th));
        glUniform2f(g.uSize, float(tw), float(th));
        // gl_FragCoord counts from the window's corner in the last pass and from the target's
        // corner in the others, so u_org carries the offset to subtract.
        glUniform2i(g.uOrg, last ? x0 : 0, last ? y0 : 0);
        if (g.uProj >= 0) {
            // OFX and OFY are 16.16 fixed point. With H 256 and centre (160, 120), u_proj is
            // 240/256 = 0.9375, then 0.5 and 0.5, then the aspect. An H below 1 falls back to
            // 0.9375, which also avoids a division by zero.
            GtePostfxProjection pr{256, 160 << 16, 120 << 16};
            gte_postfx_projection_read(&pr);
            const float H = float(pr.H), ofx = float(pr.OFX) / 65536.0f, ofy = float(pr.OFY) / 65536.0f;
            glUniform4f(g.uProj, H < 1.0f ? 0.9375f : 240.0f / H, (ofx - 160.0f) / (240.0f * aspect) + 0.5f,
                        ofy > 0.0f ? 1.0f - ofy / 240.0f : 0.5f, aspect);
        }
        if (g.uTime >= 0)
            glUniform1f(g.uTime, float(double(perf_now() - st.first_run) / double(SDL_GetPerformanceFrequency())));
        set_user_uniforms(p, g);
        glUniform4f(g.uUvRect, 0.0f, 1.0f, 1.0f, 0.0f);
        if (p.blend) {
            glEnable(GL_BLEND);
            // Screen blending: the result is src + dst * (1 - src), so 0.5 over 0.5 gives 0.75 and
            // values up to 1 stay within 1. The window's alpha is left as it was.
            glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
        }
        glBindVertexArray(s.empty_vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (p.blend) glDisable(GL_BLEND);
        // Only real frames move the history on, so extra presents in between do not make an effect
        // that builds on it run faster. It is saved after the draw, so the pass has read the
        // previous frame's image.
        if (real_frame && g.hist_wanted) {
            if (last) {
                // The last pass has no texture of its own, so its result is taken back from the
                // window, blending included.
                blit_window_to(g.hist_fbo, x0, y0, w, h, w, h, GL_NEAREST);
            } else {
                glBindFramebuffer(GL_READ_FRAMEBUFFER, g.out_fbo);
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.hist_fbo);
                glBlitFramebuffer(0, 0, tw, th, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
            }
        }
    }
    // Counting down leaves unit 0 active at the end.
    for (int u = 3; u >= 0; --u) {
        glActiveTexture(GLenum(GL_TEXTURE0 + u));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindVertexArray(0);
    glUseProgram(0);
    if (si == 0) ++s_bloom_passes;
    else if (si >= 2) ++s_paa_passes;
}

void json_string(std::string& out, const char* t) {
    out += '"';
    for (const char* p = t; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\\' || c == '"') out += '\\', out += char(c);
        else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else out += char(c);
    }
    out += '"';
}

}  // namespace

namespace glr {

// The same four conditions as the stage switch in postfx_present; change them together, or effects
// are asked for and not run.
bool postfx_wanted() { return s_bloom > 0.0f || any_user() || S().post_aa == 1 || S().post_aa == 2; }
bool postfx_mask_wanted() { return s_bcls_on != 0; }

// Call before postfx_present of the same present. x, y, w and h are in the units of nw and nh, the
// size of the whole surface. The record stays invalid when no effect wants a map or the surface
// has no known renderbuffer.
void postfx_note_source(GLuint fbo, GLuint tex, float nw, float nh, int x, int y, int w, int h) {
    const State& s = S();
    s_mask_src.valid = false;
    if (nw <= 0 || nh <= 0 || !tex || !fbo || (!s_bcls_on && !s_pfx_depth_on)) return;
    GLuint rb = 0;
    if (fbo == s.hr_fbo) rb = s.hr_rb;
    else rb = wide_rb_of(fbo);
    if (!rb) return;
    GLint tw = 0, th = 0;
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    SourceRecord& r = s_mask_src;
    // Scales to texels: x = 320 with nw = 1024 and a texture 4096 wide gives 1280. Both ends are
    // rounded from their own position, so the size never picks up a second rounding error.
    r.x0 = int(std::lround(float(x) * float(tw) / nw));
    r.y0 = int(std::lround(float(y) * float(th) / nh));
    r.x1 = int(std::lround(float(x + w) * float(tw) / nw));
    r.y1 = int(std::lround(float(y + h) * float(th) / nh));
    r.fbo = fbo, r.rb = rb, r.tw = tw, r.th = th;
    r.valid = true;
}

// Runs the active stages over the part of the rectangle inside the window. sources_current says
// that the noted surface belongs to this picture; without it, maps from an earlier present are
// used again.
void postfx_present(bool sources_current, bool real_frame, int x, int y, int w, int h) {
    State& s = S();
    if (!s.ctx) return;
    const int W = s.present_w, H = s.present_h;
    // Clips the left and lower ends: x = -10 with w = 100 gives x0 = 0 and cw = 90. The next line
    // clips against the window size.
    int x0 = std::max(x, 0), cw = w + std::min(x, 0);
    int y0 = std::max(y, 0), ch = h + std::min(y, 0);
    cw = std::min(cw, W - x0), ch = std::min(ch, H - y0);
    if (cw < 8 || ch < 8) {
        s_mask_src.valid = false;
        return;
    }
    // The passes rely on these tests being off, since a leftover scissor would cut the draws,
    // blits and clears. The caller's settings are put back at the end.
    GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST),
              scissor = glIsEnabled(GL_SCISSOR_TEST), stencil = glIsEnabled(GL_STENCIL_TEST);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    const float aspect = float(cw) / float(ch);
    bool mask_done = false, mask_bad = false, depth_done = false, depth_bad = false;
    for (int si = 0; si < 4; ++si) {
        const bool on = si == 0 ? s_bloom > 0.0f : si == 1 ? any_user() : si == 2 ? s.post_aa == 1 : s.post_aa == 2;
        // The two FXAA stages run on real frames only. A chain is loaded here at its first use.
        if (!on || (si >= 2 && !real_frame) || !pfx_stage_load(si)) continue;
        PfxStage& st = s_pfx[si];
        if (st.chain.want_mask) {
            // The first stage that wants the mask has it built, and later stages share it, so the
            // work is done at most once per present. The depth map below follows the same pattern.
            if (!mask_done) {
                mask_done = true;
                if (!aux_programs()) {
                    mask_bad = true;
                } else {
                    ensure_map(&s_mask_tex, &s_mask_fbo, &s_mask_w, &s_mask_h, &s_mask_ok, cw, ch, false);
                    if (sources_current && s_mask_src.valid) build_mask(), s_mask_ok = true;
                }
            }
            // Without a usable mask only this stage is left out; the others still run.
            if (mask_bad || !s_mask_ok) continue;
        }
        if (st.chain.want_depth) {
            if (!depth_done) {
                depth_done = true;
                if (!aux_programs()) {
                    depth_bad = true;
                } else {
                    ensure_map(&s_depth_tex, &s_depth_fbo, &s_depth_w, &s_depth_h, &s_depth_ok, cw, ch, true);
                    if (sources_current && s_mask_src.valid) build_depth(), s_depth_ok = true;
                }
            }
            if (depth_bad || !s_depth_ok) continue;
        }
        // The strength and threshold are written into the chain before each run, so a change takes
        // effect without loading the chain again.
        if (si == 0) {
            const float strength[1] = {s_bloom}, thr[1] = {s_bloom_thr};
            for (int k = 0; k < st.chain.npasses; ++k) {
                for (int u = 0; u < st.chain.passes[k].nuniforms; ++u) {
                    PfxUniform& un = st.chain.passes[k].uniforms[u];
                    if (std::strcmp(un.name, "u_strength") == 0) un.count = 1, un.v[0] = strength[0];
                    if (std::strcmp(un.name, "u_thr") == 0) un.count = 1, un.v[0] = thr[0];
                }
            }
        }
        run_stage(si, real_frame, x0, y0, cw, ch, aspect);
    }
    s_mask_src.valid = false;
    if (blend) glEnable(GL_BLEND);
    if (depth) glEnable(GL_DEPTH_TEST);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (stencil) glEnable(GL_STENCIL_TEST);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
}

// The user path, bloom settings and live uniforms are kept, so with a new context the next present
// loads the chains again and goes on with the same settings.
void postfx_shutdown() {
    for (int i = 0; i < 4; ++i) stage_empty(i);
    // The GL objects went with the context.
    s_mask_tex = s_mask_fbo = s_depth_tex = s_depth_fbo = s_post_copy_tex = s_post_copy_fbo = 0;
    s_mask_w = s_mask_h = s_depth_w = s_depth_h = s_post_copy_w = s_post_copy_h = 0;
    s_mask_ok = s_depth_ok = false;
    s_mask_prog = s_mask_map_prog = s_depth_map_prog = 0;
    s_smaps = SourceMaps{};
    s_mask_src = SourceRecord{};
    gte_postfx_projection_enable(0);
}

void postfx_wants_update() { pfx_mask_wanted_update(); }

}  // namespace glr

extern "C" {

// PSX_POST_SHADER wins over path, and a variable that is set but empty means no user chain. Null
// or an empty path switches the chain off. Returns whether the glow mask is wanted now.
int gl_renderer_set_post_shader(const char* path) {
    if (!s_pfx_user_env) {
        const char* env = std::getenv("PSX_POST_SHADER");
        if (env) {
            s_pfx_user_env = true;
            s_pfx_user_path.assign(env, std::min<size_t>(std::strlen(env), 1023));
            stage_empty(1);
        }
    }
    if (s_pfx_user_env) {
        if (!s_pfx[1].loaded && !s_pfx[1].failed && any_user()) pfx_stage_load(1);
        return pfx_mask_wanted_update();
    }
    // The old chain is dropped before the path changes, as pfx_stage_load would otherwise find it
    // loaded and keep it.
    stage_empty(1);
    s_pfx_user_path.assign(path ? path : "", path ? std::min<size_t>(std::strlen(path), 1023) : 0);
    s_pfx_user_status[0] = 0;
    if (any_user()) pfx_stage_load(1);
    return pfx_mask_wanted_update();
}

int gl_renderer_post_shader_loaded(void) { return s_pfx[1].loaded && !s_pfx[1].failed; }

// Writes JSON members without the outer braces and returns their length. The result is whole or
// absent: a buffer that is too small gets an empty string and 0 is returned.
int gl_renderer_post_shader_debug(char* buf, int cap) {
    LiveUniform live[16];
    int n;
    // Takes a copy, so the text is put together without holding the lock. Nine significant digits
    // are enough to give back each float exactly.
    live_lock();
    n = s_pfx_nlive;
    std::memcpy(live, s_pfx_live, sizeof live);
    live_unlock();
    std::string out = "\"path\":";
    json_string(out, s_pfx_user_path.c_str());
    out += ",\"status\":";
    json_string(out, s_pfx_user_status);
    out += ",\"uniforms\":{";
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        json_string(out, live[i].name);
        char b[160];
        std::snprintf(b, sizeof b, ":[%.9g,%.9g,%.9g,%.9g]", double(live[i].v[0]), double(live[i].v[1]),
                      double(live[i].v[2]), double(live[i].v[3]));
        out += b;
    }
    out += '}';
    if (!buf || cap <= 0) return 0;
    if (out.size() + 1 > size_t(cap)) {
        buf[0] = 0;
        return 0;
    }
    std::memcpy(buf, out.c_str(), out.size() + 1);
    return int(out.size());
}

int gl_renderer_set_bloom(float strength) {
    const char* env = std::getenv("PSX_BLOOM");
    if (env && *env) strength = float(std::atof(env));
    // Has to come before the clamp, which would let a NaN through.
    if (!std::isfinite(strength)) strength = 0.0f;
    s_bloom = std::clamp(strength, 0.0f, 2.0f);
    return pfx_mask_wanted_update();
}

// A strength outside 0..2 or a threshold not above 0 leaves that setting alone, so passing -1 for
// both only reads the counters. out may be null.
void gl_renderer_bloom_debug(float strength, float threshold, int, GlBloomDebug* out) {
    if (strength >= 0.0f && strength <= 2.0f) {
        s_bloom = strength;
        pfx_mask_wanted_update();
    }
    if (threshold > 0.0f) s_bloom_thr = threshold;
    if (!out) return;
    *out = GlBloomDebug{};
    out->strength = s_bloom;
    out->threshold = s_bloom_thr;
    out->runs = s_bloom_passes;
    out->reused = s_pfx_reused;
}

uint64_t gl_renderer_post_aa_passes(void) { return s_paa_passes; }

// Names of 32 characters or more and values that are not finite are ignored. With 16 names in the
// table a new one is dropped, while known ones can still be updated.
void psx_host_set_post_uniform(const char* name, float a, float b, float c, float d) {
    if (!name || !*name || std::strlen(name) >= 32) return;
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d)) return;
    live_lock();
    int i = 0;
    while (i < s_pfx_nlive && std::strcmp(s_pfx_live[i].name, name) != 0) ++i;
    // Adding the name raises the count past i, so the block below stores the values for new and
    // known names alike; with a full table i equals the count and nothing is written.
    if (i == s_pfx_nlive && s_pfx_nlive < 16) {
        std::snprintf(s_pfx_live[i].name, sizeof s_pfx_live[i].name, "%s", name);
        ++s_pfx_nlive;
    }
    if (i < s_pfx_nlive) {
        s_pfx_live[i].v[0] = a, s_pfx_live[i].v[1] = b, s_pfx_live[i].v[2] = c, s_pfx_live[i].v[3] = d;
    }
    live_unlock();
}

}  // extern "C"
