// The present path: the displayed area of the VRAM surface (or a picture the
// CPU composed) drawn into the window with the present program, fitted to
// the display aspect, then the swap. Present shots read the back buffer.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "diag/png_writer.h"
#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_platform.h"
#include "gpu_gl/gl_renderer.h"

using namespace glr;

namespace {

std::string s_shot_path;

// The picture's place in a drawable of dw × dh: the display aspect when
// keep_43, else the whole drawable.
void fit(int dw, int dh, int keep_43, int* x, int* y, int* w, int* h) {
    const State& s = S();
    *x = 0, *y = 0, *w = dw, *h = dh;
    if (!keep_43 || dw <= 0 || dh <= 0) return;
    const int num = s.aspect_num > 0 ? s.aspect_num : 4, den = s.aspect_den > 0 ? s.aspect_den : 3;
    if (int64_t(dw) * den > int64_t(dh) * num) {
        *w = int(int64_t(dh) * num / den);
        *x = (dw - *w) / 2;
    } else {
        *h = int(int64_t(dw) * den / num);
        *y = (dh - *h) / 2;
    }
}

void take_shot(int dw, int dh) {
    if (s_shot_path.empty() || dw <= 0 || dh <= 0) return;
    std::vector<uint8_t> rgb(size_t(dw) * size_t(dh) * 3), row(size_t(dw) * 3);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, dw, dh, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL rows run bottom-up; the file top-down.
    for (int y = 0; y < dh / 2; ++y) {
        uint8_t* a = rgb.data() + size_t(y) * dw * 3;
        uint8_t* b = rgb.data() + size_t(dh - 1 - y) * dw * 3;
        std::copy(a, a + size_t(dw) * 3, row.data());
        std::copy(b, b + size_t(dw) * 3, a);
        std::copy(row.data(), row.data() + size_t(dw) * 3, b);
    }
    if (!png_write_rgb(s_shot_path.c_str(), rgb.data(), dw, dh))
        log("GL present shot could not be written (%s)", s_shot_path.c_str());
    s_shot_path.clear();
}

// Draws texture `tex` (uv rectangle in texels of a tw × th texture, top row
// first) into the window and swaps.
void draw_and_swap(GLuint tex, int tw, int th, float u0, float v0, float u1, float v1, int smooth, int keep_43,
                   float lines) {
    State& s = S();
    int dw = 0, dh = 0;
    gl_platform_drawable_size(s.win, &dw, &dh);
    s.present_w = dw, s.present_h = dh;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glViewport(0, 0, dw, dh);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    int x, y, w, h;
    fit(dw, dh, keep_43, &x, &y, &w, &h);
    // GL's window origin is the bottom row: the picture's top goes up.
    glViewport(x, dh - y - h, w, h);
    glUseProgram(s.present_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glUniform1i(s.present_uTex, 0);
    // Textures hold the picture's top row first; the present stage flips.
    glUniform4f(s.present_uUvRect, u0 / float(tw), v0 / float(th), u1 / float(tw), v1 / float(th));
    glUniform2f(s.present_uTexSize, float(tw), float(th));
    glUniform1i(s.present_uSharp, 0);
    glUniform1i(s.present_uScanline, s.scanlines);
    glUniform1f(s.present_uScanStrength, s.scanline_strength);
    glUniform1f(s.present_uScanLines, lines);
    glBindVertexArray(s.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glViewport(0, 0, dw, dh);
    take_shot(dw, dh);
    gl_platform_swap(s.win);
}

}  // namespace

extern "C" {

void gl_renderer_request_present_shot(const char* path) { s_shot_path = path ? path : ""; }

void gl_renderer_set_swap_interval(int interval) {
    State& s = S();
    s.swap_interval = interval;
    if (s.ctx && !gl_platform_set_swap_interval(interval) && interval < 0) {
        s.swap_interval = 1;
        gl_platform_set_swap_interval(1);
    }
}

void gl_renderer_set_scanlines(int on, float strength) {
    S().scanlines = on != 0;
    S().scanline_strength = std::clamp(strength, 0.0f, 1.0f);
}

void gl_renderer_set_display_aspect(int num, int den) {
    if (num > 0 && den > 0) S().aspect_num = num, S().aspect_den = den;
}

void gl_renderer_set_fmv_filter(unsigned filter) { S().fmv_filter = filter; }

void gl_renderer_note_present_depth24(int on) { S().present_depth24 = on != 0; }

void gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int keep_43) {
    State& s = S();
    if (!s.raster_ok || !s.win) return;
    batch_flush("present");
    flush_cpu_upload();
    x &= 1023, y &= 511;
    w = std::clamp(w, 1, 1024 - x), h = std::clamp(h, 1, 512 - y);
    const int sc = s.hr_scale;
    draw_and_swap(s.hr_tex, 1024 * sc, 512 * sc, float(x * sc), float(y * sc), float((x + w) * sc),
                  float((y + h) * sc), smooth, keep_43, float(h));
    s.present_dirty = false;
}

int gl_renderer_present_wide_fbo(int, int, int, int) { return 0; }

void gl_renderer_present(const uint32_t* pixels, int w, int h, int smooth, int keep_43, int flags) {
    State& s = S();
    (void)flags;
    if (!s.raster_ok || !s.win || !pixels || w <= 0 || h <= 0) return;
    glBindTexture(GL_TEXTURE_2D, s.present_tex);
    if (w != s.present_tex_w || h != s.present_tex_h) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        s.present_tex_w = w, s.present_tex_h = h;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    draw_and_swap(s.present_tex, w, h, 0, 0, float(w), float(h), smooth, keep_43, float(h));
}

void gl_renderer_present_blank(void) {
    State& s = S();
    if (!s.ctx || !s.win) return;
    int dw = 0, dh = 0;
    gl_platform_drawable_size(s.win, &dw, &dh);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, dw, dh);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    take_shot(dw, dh);
    gl_platform_swap(s.win);
}

int gl_read_display_argb(int x, int y, int w, int h, uint32_t* dest, int pitch, int capacity, int* out_w,
                         int* out_h) {
    State& s = S();
    const int sc = s.out_scale;
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || !dest || !s.raster_ok || !s.ctx || x + w > 1024 || y + h > 512)
        return 0;
    if (int64_t(w) * sc * h * sc > capacity || pitch % 4 || pitch < 4 * w * sc) return 0;
    batch_flush("read display");
    flush_cpu_upload();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.hr_fbo);
    glPixelStorei(GL_PACK_ROW_LENGTH, pitch / 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x * sc, y * sc, w * sc, h * sc, GL_BGRA, GL_UNSIGNED_BYTE, dest);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int r = 0; r < h * sc; ++r)
        for (int c = 0; c < w * sc; ++c) dest[size_t(r) * (pitch / 4) + size_t(c)] |= 0xFF000000u;
    if (out_w) *out_w = w * sc;
    if (out_h) *out_h = h * sc;
    return w * sc * h * sc;
}

}  // extern "C"
