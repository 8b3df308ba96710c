// HD texture replacements in the OpenGL back end: a cache of GL textures
// for replacement images, and the per-draw hook that asks the HD texture
// session for an image and draws the primitive with it.
#include <algorithm>
#include <list>
#include <unordered_map>

#include "gpu_gl/gl_hd_textures.h"
#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_renderer.h"
#include "gpu_sw/sw_internal.h"
#include "gpu_sw/sw_renderer.h"
#include "gpu_gl/gl_rth.h"
#include "hd_textures/gpu_hd_textures_api.h"

namespace glr {

namespace {

struct CachedTex {
    GLuint tex = 0;
    int w = 0, h = 0;
    uint64_t key = 0, generation = 0;
};

constexpr size_t kMaxCached = 256;
constexpr uint64_t kMaxCachedBytes = uint64_t(256) << 20;

std::list<CachedTex> s_lru;  // most recent first
std::unordered_map<uint64_t, std::list<CachedTex>::iterator> s_index;
uint64_t s_bytes = 0;
int s_mode = 0;

// The state the next batch flush gives the primitive program.
GLuint s_draw_tex = 0;
int s_draw_kind = 0;
float s_draw_rect[4] = {0, 0, 1, 1};

uint64_t cache_id(uint64_t key, uint64_t generation) { return key * 0x9E3779B97F4A7C15ull ^ generation; }

std::list<CachedTex>::iterator find(uint64_t key, uint64_t generation) {
    auto it = s_index.find(cache_id(key, generation));
    if (it == s_index.end() || it->second->key != key || it->second->generation != generation) return s_lru.end();
    s_lru.splice(s_lru.begin(), s_lru, it->second);
    return s_lru.begin();
}

void drop_back() {
    CachedTex& c = s_lru.back();
    if (S().ctx) glDeleteTextures(1, &c.tex);
    s_bytes -= uint64_t(c.w) * c.h * 4;
    s_index.erase(cache_id(c.key, c.generation));
    s_lru.pop_back();
    gpu_hd_textures_note_gl_cache(1);
}

GLuint upload(const GpuHdTextureImage& img) {
    auto it = find(img.key, img.generation);
    if (it != s_lru.end()) return it->tex;
    if (!img.pixels) return 0;
    const uint64_t bytes = uint64_t(img.width) * img.height * 4;
    while (!s_lru.empty() && (s_lru.size() >= kMaxCached || s_bytes + bytes > kMaxCachedBytes)) drop_back();
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, img.stride / 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Filtered sampling reads it mipmapped and, with the setting, anisotropic;
    // nearest sampling fetches texels directly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (S().tex_aniso > 1 && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(S().tex_aniso));
    glGenerateMipmap(GL_TEXTURE_2D);
    s_lru.push_front({tex, img.width, img.height, img.key, img.generation});
    s_index[cache_id(img.key, img.generation)] = s_lru.begin();
    s_bytes += bytes;
    gpu_hd_textures_note_gl_cache(0);
    return tex;
}

}  // namespace

unsigned hd_draw_texture() { return s_draw_tex; }

int hd_draw_source(float rect[4]) {
    for (int i = 0; i < 4; ++i) rect[i] = s_draw_tex ? s_draw_rect[i] : 0.0f;
    return s_draw_tex ? s_draw_kind : 0;
}

bool hd_begin_draw(int texpage, int clut_x, int clut_y, int u_min, int v_min, int u_max, int v_max,
                   GpuHdTextureImage* img) {
    *img = GpuHdTextureImage{};
    if (!s_mode || !S().raster_ok || bank_texture()) return false;
    const int uv[4] = {std::max(u_min, 0), std::max(v_min, 0), std::min(u_max, 255), std::min(v_max, 255)};
    if (!gpu_hd_textures_acquire_gl_draw(texpage, clut_x, clut_y, uv, S().tex_window, S().semi_en ? 1 : 0, img))
        return false;
    batch_flush("hd_texture");
    const GLuint tex = upload(*img);
    if (!tex) {
        gpu_hd_textures_release_image(img);
        return false;
    }
    s_draw_tex = tex;
    s_draw_kind = int(img->kind);
    s_draw_rect[0] = float(img->x), s_draw_rect[1] = float(img->y);
    s_draw_rect[2] = float(std::max(img->w, 1)), s_draw_rect[3] = float(std::max(img->h, 1));
    return true;
}

void hd_end_draw(GpuHdTextureImage* img) {
    batch_flush("hd_texture");
    s_draw_tex = 0;
    s_draw_kind = 0;
    gpu_hd_textures_note_applied();
    gpu_hd_textures_release_image(img);
}

void hd_uv_extent_triangle(const int x[3], const int y[3], const int u[3], const int v[3], int ext[4]) {
    sw_uv_extent_triangle(x, y, u, 0, &ext[0], &ext[2]);
    sw_uv_extent_triangle(x, y, v, 0, &ext[1], &ext[3]);
}

void hd_uv_extent_rect(int u0, int v0, int u1, int v1, int ext[4]) {
    sw_uv_extent_rect(u0, u1, &ext[0], &ext[2]);
    sw_uv_extent_rect(v0, v1, &ext[1], &ext[3]);
}

}  // namespace glr

using namespace glr;

namespace glr {
bool hd_mode_on() { return s_mode != 0; }
}  // namespace glr

// Replacements are looked up from the true 1x VRAM: while the mode is on,
// the CPU copy is the authority (the software rasteriser draws every
// primitive into it, faithfully) and the GPU surfaces draw the picture.
extern "C" void gl_renderer_set_hd_texture_mode(int mode) {
    gl_rth_acquire("set_hd_texture_mode");
    State& s = S();
    const bool on = mode != 0;
    s_mode = mode;
    if (on == s.hd_native_authority) return;
    if (s.raster_ok) {
        batch_flush("hd texture mode");
        flush_cpu_upload();
        hiw_flush_queue();
        // The GPU's latest words become the CPU copy's before it takes over.
        if (on) ensure_cpu();
    }
    s.hd_native_authority = on;
    if (on) {
        s.hd_faithful_before = sw_faithful_authority();
        sw_set_faithful_authority(1);
    } else {
        sw_set_faithful_authority(s.hd_faithful_before);
        // Back to GPU authority: the surfaces take the CPU copy whole.
        upload_whole_cpu_copy();
    }
    // Frame generation (render thread only) does not blend across the
    // switch: the borrow above broke its interval.
    s.cpu_dirty.clear();
    // Banks and replacements do not mix: switching on deselects the bank.
    if (on) gl_renderer_select_texture_bank(0);
}

extern "C" void gl_renderer_clear_hd_texture_cache(void) {
    while (!s_lru.empty()) drop_back();
}

// VRAM changes reach the HD texture session through the back end's table,
// so that with the render thread they travel in order with the drawing.
void gl_hd_texture_note(int op, int a, int b, int c, int d, int e, int f) {
    switch (op) {
        case 0: gpu_hd_textures_invalidate(a, b, c, d); break;
        case 1: gpu_hd_textures_track_upload(a, b, c, d); break;
        case 2: gpu_hd_textures_begin_upload(a, b, c, d); break;
        case 3: gpu_hd_textures_begin_copy(e, f, a, b, c, d); break;
        case 4: gpu_hd_textures_end_copy(); break;
    }
}

extern "C" int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, int* width, int* height) {
    auto it = find(key, generation);
    if (it == s_lru.end()) return 0;
    if (width) *width = it->w;
    if (height) *height = it->h;
    return 1;
}
