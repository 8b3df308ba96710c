// The end of every window picture: the host's overlays on top, present
// shots read back, then the swap (or the hand-over of the frame to the
// present thread), with its timing.
#include "gpu_gl/gl_swap.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diag/png_writer.h"
#include "psx_video_telemetry.h"
#include "gpu_gl/gl_dynres.h"
#include "gpu_gl/gl_fg_hooks.h"
#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_platform.h"
#include "gpu_gl/gl_present_thread.h"
#include "gpu_gl/gl_rth.h"
#include "render_thread/rt_ring.h"
#include "psx_frame_count.h"
#include "psx_gpu_timeline.h"
#include "psx_latency_ring.h"

using namespace glr;

extern "C" {
int psx_rewind_overlay_image(uint32_t** pixels, int* width, int* height);
float psx_rewind_slide(void);
}
int host_osd_image(const uint32_t** pixels, int* width, int* height);
void host_osd_fit_window(int width, int scale);
int host_osd_volume_image(const uint32_t** pixels, int* width, int* height);
void host_osd_present_done();
int psx_host_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
void psx_host_hud_draw(int width, int height);
void psx_host_overlay_draw(int width, int height);

namespace {

// One texture per overlay (text, gauge, rewind, menu), holding the image it
// was last given: an unchanged image is not uploaded again, and a changed
// one never overwrites a texture another overlay's draw of this picture
// still reads (a software rasteriser would wait for that draw).
struct OsdTexture {
    GLuint tex = 0;
    int w = 0, h = 0;
    // The copy of the last upload; it holds exactly w times h pixels, which the comparison in
    // gl_draw_osd_image relies on.
    std::vector<uint32_t> pixels;
};
OsdTexture s_osd[4];

int (*s_shot_take)(char*, int) = nullptr;
void (*s_shot_done)(int) = nullptr;
char s_shot_path[512];
bool s_shot_pending = false;

// A value of -1 means the environment has not been read yet. s_burst_index counts the frames held,
// so anything above 0 means a burst is running.
int s_shot_generated = -1, s_burst_len = -1, s_burst_index = 0, s_burst_w = 0, s_burst_h = 0;
char s_burst_base[512];
std::vector<std::vector<uint8_t>> s_burst_frames;
std::vector<char> s_burst_kind;
std::vector<uint64_t> s_burst_flip;

GLuint s_fg_real_fbo = 0, s_fg_real_tex = 0;
int s_fg_real_w = 0, s_fg_real_h = 0;
bool s_fg_real_kept = false;

int s_swap_timing = -1;
uint64_t s_swap_last_tick = 0;
std::atomic<uint64_t> s_swap_gap_ms[64];
double s_fg_swap_ema = 0;

// A request is asked for once and then held with its path until a present takes it, so repeated
// calls do not lose it.
bool shot_pending() {
    if (!s_shot_pending && s_shot_take && s_shot_take(s_shot_path, int(sizeof s_shot_path))) s_shot_pending = true;
    return s_shot_pending;
}

// The window picture as RGB rows, bottom row first.
bool read_window(int W, int H, std::vector<uint8_t>* rgb) {
    try {
        rgb->resize(size_t(W) * size_t(H) * 3);
    } catch (...) {
        return false;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(pt_on() ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    // Rows of three-byte pixels need not be a multiple of four: 321 pixels take 963 bytes, and the
    // default alignment would step 964, past the size reserved above.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb->data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return true;
}

bool write_top_first(const char* path, std::vector<uint8_t>& rgb, int W, int H) {
    std::vector<uint8_t> row(size_t(W) * 3);
    for (int y = 0; y < H / 2; ++y) {
        uint8_t* a = rgb.data() + size_t(y) * W * 3;
        uint8_t* b = rgb.data() + size_t(H - 1 - y) * W * 3;
        std::memcpy(row.data(), a, row.size());
        std::memcpy(a, b, row.size());
        std::memcpy(b, row.data(), row.size());
    }
    return png_write_rgb_file(path, rgb.data(), W, H);
}

// Writes and frees the frames held so far, then reports once for the whole burst. An incomplete
// burst still gets its files but is reported as failed.
void burst_write(bool complete) {
    bool ok = complete;
    for (int i = 0; i < s_burst_index; ++i) {
        char name[600];
        std::snprintf(name, sizeof name, "%s_%02d_%c_f%llu.png", s_burst_base, i, s_burst_kind[size_t(i)],
                      (unsigned long long)s_burst_flip[size_t(i)]);
        // The write stands before the && so that one failed file does not stop the rest from being
        // written.
        ok = write_top_first(name, s_burst_frames[size_t(i)], s_burst_w, s_burst_h) && ok;
        std::vector<uint8_t>().swap(s_burst_frames[size_t(i)]);
    }
    s_burst_index = 0;
    if (s_shot_done) s_shot_done(ok ? 1 : 0);
}

void present_shots(int W, int H) {
    if (s_shot_generated < 0) {
        const char* v = std::getenv("PSX_PRESENT_SHOT_GENERATED");
        s_shot_generated = v && *v && *v != '0';
    }
    if (s_burst_len < 0) {
        const char* v = std::getenv("PSX_PRESENT_SHOT_BURST");
        // Every frame of a burst stays in memory until the end; at 1920 by 1080 one takes about
        // 6.2 MB, so the top length of 240 needs about 1.5 GB.
        s_burst_len = v ? std::clamp(std::atoi(v), 0, 240) : 0;
        s_burst_frames.resize(size_t(s_burst_len));
        s_burst_kind.resize(size_t(s_burst_len));
        s_burst_flip.resize(size_t(s_burst_len));
    }
    if (s_burst_len == 0) {
        // With this setting a real frame leaves the request unasked, to be met by a later
        // generated one.
        if (s_shot_generated && !fg_presenting()) return;
        if (!shot_pending()) return;
        s_shot_pending = false;
        std::vector<uint8_t> rgb;
        const bool ok = W > 0 && H > 0 && read_window(W, H, &rgb) && write_top_first(s_shot_path, rgb, W, H);
        if (s_shot_done) s_shot_done(ok ? 1 : 0);
        return;
    }
    // Only the first frame needs a request; later presents are added until the length is reached.
    // All frames must share the first one's size, so a resize ends the burst early as failed.
    if (s_burst_index == 0) {
        if (!shot_pending()) return;
        s_shot_pending = false;
        s_burst_w = W, s_burst_h = H;
        std::snprintf(s_burst_base, sizeof s_burst_base, "%s", s_shot_path);
    } else if (W != s_burst_w || H != s_burst_h) {
        burst_write(false);
        return;
    }
    const size_t i = size_t(s_burst_index);
    if (W <= 0 || H <= 0 || !read_window(W, H, &s_burst_frames[i])) {
        burst_write(false);
        return;
    }
    s_burst_kind[i] = fg_presenting() ? 'g' : 'r';
    s_burst_flip[i] = fg_flips();
    if (++s_burst_index == s_burst_len) burst_write(true);
}

// Keeps the finished picture for frame generation instead of swapping it.
bool keep_real(int W, int H) {
    if (W <= 0 || H <= 0) return false;
    // Rebuilt only for a new size. On failure the names go back to 0, so the next call tries again
    // and this picture is swapped as usual.
    if (!s_fg_real_tex || s_fg_real_w != W || s_fg_real_h != H) {
        if (s_fg_real_fbo) glDeleteFramebuffers(1, &s_fg_real_fbo);
        if (s_fg_real_tex) glDeleteTextures(1, &s_fg_real_tex);
        s_fg_real_fbo = 0;
        s_fg_real_tex = make_tex(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
        if (!make_fbo(&s_fg_real_fbo, s_fg_real_tex, 0)) {
            glDeleteTextures(1, &s_fg_real_tex);
            s_fg_real_tex = 0, s_fg_real_fbo = 0;
            return false;
        }
        s_fg_real_w = W, s_fg_real_h = H;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    bind_fb_raw(GL_DRAW_FRAMEBUFFER, s_fg_real_fbo);
    glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_fg_real_kept = true;
    return true;
}

}  // namespace

namespace glr {

// Forgets the names without deleting them: they belong to the former context, and in a new one the
// same numbers may name other objects.
void swap_context_reset() {
    for (OsdTexture& t : s_osd) t = OsdTexture{};
    s_fg_real_fbo = s_fg_real_tex = 0, s_fg_real_w = s_fg_real_h = 0, s_fg_real_kept = false;
}

void gl_draw_osd_image(int slot, const uint32_t* px, int iw, int ih, int dw, int dh, int x, int y, int W, int H) {
    State& s = S();
    if (W <= 0 || H <= 0 || !px || iw <= 0 || ih <= 0 || dw <= 0 || dh <= 0 || !s.present_prog || slot < 0 ||
        slot >= 4)
        return;
    // Trims the target at the right and bottom edges. The whole image is still mapped onto what
    // remains, so it is squeezed rather than cropped.
    if (x + dw > W) dw = W - x;
    if (y + dh > H) dh = H - y;
    if (dw <= 0 || dh <= 0) return;
    glActiveTexture(GL_TEXTURE0);
    OsdTexture& t = s_osd[slot];
    if (!t.tex) {
        t.tex = make_tex(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
        t.w = t.h = 0;
        t.pixels.clear();
    }
    glBindTexture(GL_TEXTURE_2D, t.tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const size_t n = size_t(iw) * size_t(ih);
    if (iw != t.w || ih != t.h) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, iw, ih, 0, GL_BGRA, GL_UNSIGNED_BYTE, px);
        t.w = iw, t.h = ih;
        t.pixels.assign(px, px + n);
    } else if (!std::equal(px, px + n, t.pixels.begin())) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, iw, ih, GL_BGRA, GL_UNSIGNED_BYTE, px);
        t.pixels.assign(px, px + n);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // GL counts rows from the bottom while y counts from the top: in 720 rows, y 8 with height 100
    // starts at 612.
    glViewport(x, H - y - dh, dw, dh);
    glUseProgram(s.present_prog);
    plain_uniforms();
    present_set4(s.present_v.uv_rect, s.present_uUvRect, 0, 0, 1, 1);
    present_draw();
    glUseProgram(0);
}

OverlayLayout overlay_layout(int W, int H) {
    // One step per 480 rows, kept between 1 and 8, with a margin of 8 pixels a step: 1080 rows
    // give 2 and 16, 720 give 1 and 8.
    int n = H / 480;
    n = n >= 2 ? std::min(n, 8) : 1;
    return OverlayLayout{n, 8 * n};
}

// The order matters: overlays, shot, then keep or swap. The shot must come before the swap because
// the back buffer is undefined after it.
void gl_swap_with_osd() {
    if (gl_platform_window_lost()) return;
    latency_ring_mark(2);
    State& s = S();
    int W = 0, H = 0;
    if (s.win) gl_platform_drawable_size(s.win, &W, &H);
    openxr_native_hand_over(W, H, s_frame_count);
    if (s.present_prog && s.ctx && W > 0 && H > 0) {
        const RthOverlay& snap = rth_overlay();
        // A replayed present uses the images recorded with it; in other cases the host is asked
        // for its current ones.
        const bool from_snap = rt_on_render_thread() && snap.active;
        const uint32_t* img[4] = {};
        int iw[4] = {}, ih[4] = {};
        float slide = 0;
        if (from_snap) {
            for (int i = 0; i < 4; ++i) img[i] = snap.image[i], iw[i] = snap.w[i], ih[i] = snap.h[i];
            slide = snap.slide;
        } else {
            host_osd_fit_window(W, overlay_layout(W, H).scale);
            host_osd_image(&img[0], &iw[0], &ih[0]);
            host_osd_volume_image(&img[1], &iw[1], &ih[1]);
            uint32_t* rewind_image = nullptr;
            if (psx_rewind_overlay_image(&rewind_image, &iw[2], &ih[2])) img[2] = rewind_image;
            psx_host_menu_overlay_image(&img[3], &iw[3], &ih[3]);
            slide = psx_rewind_slide();
        }
        const OverlayLayout L = overlay_layout(W, H);
        if (img[0]) gl_draw_osd_image(0, img[0], iw[0], ih[0], iw[0] * L.scale, ih[0] * L.scale, L.margin, L.margin, W, H);
        if (img[1]) {
            const int dw = iw[1] * L.scale, dh = ih[1] * L.scale;
            // At the right edge and vertically centred, with the margin as fallback when it does
            // not fit. A 40 by 200 image in 1920 by 1080 becomes 80 by 400 at x 1824, y 340.
            const int x = W - dw - L.margin > 0 ? W - dw - L.margin : L.margin;
            const int y = dh < H ? (H - dh) / 2 : L.margin;
            gl_draw_osd_image(1, img[1], iw[1], ih[1], dw, dh, x, y, W, H);
        }
        if (img[2] && iw[2] > 0 && ih[2] > 0) {
            // The strip scales with the window from a 480-row base, so 120 rows become 270 at
            // 1080. If that would give fewer than 8 rows, the image keeps its own height.
            const int dh = int64_t(ih[2]) * H >= 3840 ? int(int64_t(ih[2]) * H / 480) : ih[2];
            // The slide moves it up from below the edge: 0 puts it at H, where the trimming leaves
            // nothing to draw, and 1 shows all of it.
            const int y = H - int(slide * float(dh) + 0.5f);
            gl_draw_osd_image(2, img[2], iw[2], ih[2], W, dh, 0, y, W, H);
        }
        if (img[3]) gl_draw_osd_image(3, img[3], iw[3], ih[3], W, H, 0, 0, W, H);
        if (!rt_on_render_thread()) {
            psx_host_hud_draw(W, H);
            psx_host_overlay_draw(W, H);
        }
    }
    if (!rt_on_render_thread()) host_osd_present_done();
    present_shots(W, H);
    // A kept picture is not swapped here; if keeping it fails, it is swapped at once, so the frame
    // is still shown.
    if (fg_capture_real() && keep_real(W, H)) return;
    gl_swap_now();
    gpu_timeline_note(6, 2, (W & 0xFFFF) << 16 | (H & 0xFFFF));
    latency_ring_mark(3);
}

void gl_swap_now() {
    if (gl_platform_window_lost()) return;
    const bool on_rt = rt_on_render_thread() != 0;
    const uint64_t t0 = rt_now_ns();
    if (pt_on()) pt_hand_over();
    else gl_window_swap();
    const uint64_t took = rt_now_ns() - t0;
    if (on_rt) {
        rth_note_swap_ns(took);
        const double sec = double(took) * 1e-9;
        // Moving average in seconds, one tenth from the new value; the first sample seeds it. An
        // average of 10 ms followed by a swap of 20 ms gives 11 ms.
        s_fg_swap_ema = s_fg_swap_ema > 0 ? 0.1 * sec + 0.9 * s_fg_swap_ema : sec;
    }
    dyn_note_swap(took);
}

void gl_window_swap() {
    gl_platform_swap(S().win);
    psx_video_telemetry_present(1);
    if (s_swap_timing < 0) {
        const char* v = std::getenv("PSX_PRESENT_TIMING");
        s_swap_timing = v && v[0] == '1';
    }
    if (s_swap_timing == 1) {
        const uint64_t now = rt_now_ns();
        // The first swap has no predecessor and only sets the tick. The division cuts off the
        // fraction, so a gap of 16.7 ms counts in bucket 16.
        if (s_swap_last_tick) {
            const uint64_t ms = (now - s_swap_last_tick) / 1000000;
            s_swap_gap_ms[ms > 63 ? 63 : ms] += 1;
        }
        s_swap_last_tick = now;
    }
}

// Returns 0 and leaves w and h unset when no picture is kept. The framebuffer stays owned here, so
// the caller must not delete it.
GLuint swap_kept_real(int* w, int* h) {
    if (!s_fg_real_kept || !s_fg_real_fbo) return 0;
    *w = s_fg_real_w, *h = s_fg_real_h;
    return s_fg_real_fbo;
}
// Drops the picture but leaves the texture for keep_real to reuse; swap_kept_free also deletes the
// GL objects and so needs the context current.
void swap_kept_clear() { s_fg_real_kept = false; }
void swap_kept_free() {
    if (s_fg_real_fbo) glDeleteFramebuffers(1, &s_fg_real_fbo);
    if (s_fg_real_tex) glDeleteTextures(1, &s_fg_real_tex);
    s_fg_real_fbo = s_fg_real_tex = 0, s_fg_real_w = s_fg_real_h = 0, s_fg_real_kept = false;
}
double swap_ema_s() { return s_fg_swap_ema; }

// Not a plain query: it may ask the source and hold the request. It stays true between the first
// and last frame of a burst.
bool gl_present_shot_pending() { return shot_pending() || s_burst_index > 0; }

}  // namespace glr

extern "C" {

void gl_renderer_set_present_shot_source(int (*take)(char*, int), void (*done)(int)) {
    s_shot_take = take, s_shot_done = done;
}

int gl_renderer_swap_timing_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    int n = std::snprintf(buf, size_t(size), "\"measured\":%d,\"gap_ms\":[", s_swap_timing == 1 ? 1 : 0);
    for (int i = 0; i < 64 && n < size; ++i)
        n += std::snprintf(buf + n, size_t(size - n), "%s%llu", i ? "," : "",
                           (unsigned long long)s_swap_gap_ms[i].load());
    if (n < size) n += std::snprintf(buf + n, size_t(size - n), "]");
    // The formatting call returns the length it would have needed, so n can pass size; the loop
    // then stops and the result is capped at the characters in the buffer.
    return std::min(n, size - 1);
}

}  // extern "C"
