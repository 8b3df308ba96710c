// Keeping the CPU copy of VRAM and the GPU surfaces coherent: CPU writes
// queue rectangles that go up before the next GPU work; GPU writes mark the
// raw words stale (packed before texturing or read-back) and the CPU copy
// stale (read back when the CPU needs it).
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_renderer.h"
#include "psx_frame_count.h"
#include "gpu_gl/gl_rth.h"
#include "hd_textures/gpu_hd_textures_api.h"
#include "psx_gpu.h"
#include "render_thread/rt_ring.h"

#include <SDL.h>


namespace glr {

namespace {
constexpr size_t kMaxUploads = 64;
// Record n sits in slot n % kCohRing, so the newest 65536 records can be read and older ones are
// overwritten.
constexpr uint64_t kCohRing = 65536;
GlCohRecord s_coh_ring[kCohRing];
uint64_t s_coh_seq = 0;
// Upload flushes, rectangles, pixels, conversion, texture-upload and drawing
// ticks; counted only while PSX_RUNTIME_PERF_DIAG is on.
uint64_t s_rt_up_diag[6];
int s_perf_diag = -1;
// The emulation thread's time reading the GPU's words back into the CPU
// copy, the wait for the rasteriser to finish what it queued included.
std::atomic<uint64_t> s_readback_wait_ns{0};
bool perf_diag_on() {
    if (s_perf_diag < 0) {
        const char* v = std::getenv("PSX_RUNTIME_PERF_DIAG");
        s_perf_diag = v && v[0] && v[0] != '0';
    }
    return s_perf_diag != 0;
}
}

void coh_note(int kind, int x0, int y0, int x1, int y1) {
    GlCohRecord& r = s_coh_ring[s_coh_seq % kCohRing];
    r.frame = uint32_t(s_frame_count);
    r.kind = uint8_t(kind);
    r.x0 = uint16_t(x0), r.y0 = uint16_t(y0), r.x1 = uint16_t(x1), r.y1 = uint16_t(y1);
    ++s_coh_seq;
}

// Starts from surfaces that have just been blanked. The whole VRAM is queued, so the first flush
// fills the GPU from the CPU copy, and cpu_dirty is emptied so that no read-back puts blank words
// over that copy.
void coherence_reset() {
    State& s = S();
    s.uploads.clear();
    s.uploads.push_back(Box{0, 0, 1023, 511});
    s.pack_dirty.clear();
    s.cpu_dirty.clear();
    s.stencil_stale = true;
    present_dirty_rect(0, 0, 1023, 511, true);
    s.last_present_path = -1;
}

// Tracks changes in cells of 16 by 16 pixels: one 64-bit word for each 16 lines, one bit for each
// 16 columns. Corners are inclusive and clamped to VRAM, and every cell the rectangle touches is
// set or cleared as a whole. Columns 20 to 50 give c0 = 1 and c1 = 3, so cols is 0b1110.
void present_dirty_rect(int x0, int y0, int x1, int y1, bool set) {
    State& s = S();
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, 1023), y1 = std::min(y1, 511);
    if (x1 < x0 || y1 < y0) return;
    const int c0 = x0 >> 4, c1 = x1 >> 4;
    // A full-width span needs 64 bits, and shifting a 64-bit value by 64 is undefined, so that
    // width has its own case.
    const uint64_t cols = (c1 - c0 == 63 ? ~0ull : ((1ull << (c1 - c0 + 1)) - 1)) << c0;
    for (int r = y0 >> 4; r <= y1 >> 4; ++r) s.present_dirty[r] = set ? s.present_dirty[r] | cols : s.present_dirty[r] & ~cols;
    if (set) ++s.probe_dirty_marks;
}

void up_add(int x, int y, int w, int h) {
    State& s = S();
    wrapped_pieces(x, y, w, h, [&](int px, int py, int pw, int ph) {
        s.uploads.push_back(Box{px, py, px + pw - 1, py + ph - 1});
    });
    // With a 65th rectangle the list collapses into one bounding box, so it stays short however
    // many small writes come in.
    if (s.uploads.size() > kMaxUploads) {
        Box all;
        for (const Box& b : s.uploads) all.add(b);
        s.uploads.assign(1, all);
    }
}

void clear_vram_surfaces(const Box& b) {
    const State& s = S();
    const int sc = s.hr_scale;
    glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, s.hr_fbo);
    glViewport(0, 0, 1024 * sc, 512 * sc);
    glScissor(b.x0 * sc, b.y0 * sc, (b.x1 - b.x0 + 1) * sc, (b.y1 - b.y0 + 1) * sc);
    glClearColor(0, 0, 0, 0);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, s.raw_fbo);
    glViewport(0, 0, 1024, 512);
    glScissor(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
    // The raw surface holds unsigned integers, for which glClear with a float colour is undefined,
    // so the integer call is needed.
    const GLuint zero[4] = {0, 0, 0, 0};
    glClearBufferuiv(GL_COLOR, 0, zero);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// While any of these flags is set the CPU copy wins: GPU writes no longer mark it stale,
// ensure_cpu drops the marks it finds, and restage_vram agrees to upload it whole.
bool cpu_authoritative() {
    const State& s = S();
    return s.cpu_auth_dual || s.depth24_skip_up || s.hd_native_authority;
}

void upload_whole_cpu_copy() {
    State& s = S();
    if (!s.raster_ok || !s.vram) return;
    batch_flush("restage");
    s.uploads.clear();
    up_add(0, 0, 1024, 512);
    flush_cpu_upload();
    s.stencil_stale = true;
    invalidate_present();
}

bool restage_vram() {
    if (!S().raster_ok || !cpu_authoritative()) return false;
    upload_whole_cpu_copy();
    return true;
}

void invalidate_present() {
    State& s = S();
    present_dirty_rect(0, 0, 1023, 511, true);
    s.last_present_path = -1;
    s.force_present_remaining = 8;
    s.hold_kind = 0;
}

namespace {
// The displayed 24-bit area in VRAM pixels.
Box display_band(const GpuDisplayInfo& d) {
    const int x0 = d.vram_x & 1023, y0 = d.vram_y & 511;
    // A 24-bit pixel takes one and a half VRAM words, rounded up: 320 pixels give 480 words, 321
    // give 482. The band is cut at the VRAM edge, not wrapped.
    const int w = std::max(8, (d.width * 3 + 1) / 2), h = std::max(1, d.height);
    return Box{x0, y0, std::min(x0 + w - 1, 1023), std::min(y0 + h - 1, 511)};
}
}  // namespace

// Tells whether a rectangle is a large part of the displayed 24-bit picture. One of at most 256 by
// 256 is refused outright, as is one that misses the display.
bool depth24_is_band(int x, int y, int w, int h) {
    GpuDisplayInfo d{};
    if (!gpu_get_display_info(&d) || !gpu_display_is_depth24() || w <= 0 || h <= 0 || (w <= 256 && h <= 256))
        return false;
    const int dw = std::max(8, (d.width * 3 + 1) / 2), dh = std::max(1, d.height);
    const int ax = d.vram_x & 1023, ay = d.vram_y & 511;
    const Box disp{ax, ay, ax + dw - 1, ay + dh - 1};
    const Box r{x & 1023, y & 511, (x & 1023) + w - 1, (y & 511) + h - 1};
    if (!disp.overlaps(r)) return false;
    // Either the height is close to the display's and the width at least three quarters of it, or
    // the area is at least half. For 320 by 240, dw is 480 and dh 240: heights 232 to 256 pass
    // with 360 words or more, any other shape needs 57600 words. The 64-bit product keeps large
    // sizes from overflowing.
    return (dh - 8 <= h && h <= dh + 16 && w >= 3 * dw / 4) || int64_t(w) * h >= int64_t(dw) * dh / 2;
}

// The bands of successive calls merge into one box, which depth24_upload_policy blanks when the
// 24-bit display ends.
void depth24_mark_scanout_band() {
    GpuDisplayInfo d{};
    if (!gpu_display_is_depth24() || !gpu_get_display_info(&d)) return;
    S().d24_skip_fb.add(display_band(d));
}

void depth24_upload_policy() {
    State& s = S();
    if (!s.raster_ok) return;
    const bool t = gpu_display_is_depth24() != 0;
    if (t && !s.depth24_skip_up) {
        // Must run before depth24_skip_up is set: from then on cpu_authoritative() holds, and
        // ensure_cpu would discard the stale marks without reading the GPU's pixels back.
        ensure_cpu();
        // Queued CPU writes go up now: the GPU copy must hold them when it
        // becomes the authority again.
        batch_flush("24-bit display");
        flush_cpu_upload();
        s.d24_skip_fb.clear();
        s.depth24_skip_up = true;
    } else if (!t && s.depth24_skip_up) {
        // Cleared before the blanking below, so that cpu_authoritative() speaks for the new state
        // and the blanked band can be marked stale in the CPU copy.
        s.depth24_skip_up = false;
        if (!s.d24_skip_fb.empty()) {
            // The GPU copies hold no picture in the band: blank it on both
            // sides (the CPU copy at the next read-back).
            const Box b = s.d24_skip_fb;
            batch_flush("24-bit display end");
            clear_vram_surfaces(b);
            hiw_clear_rect(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1, 0, 0, 0);
            s.pack_dirty.add(b);
            if (!cpu_authoritative()) s.cpu_dirty.add(b);
            present_dirty_rect(b.x0, b.y0, b.x1, b.y1, true);
            s.d24_skip_fb.clear();
        }
    } else {
        return;
    }
    // On entry the queue is already empty. On exit, rectangles still queued go up after the
    // blanking, so their pixels survive it.
    flush_cpu_upload();
    gpu_depth24_upload_span_reset();
    invalidate_present();
}

// Each dirty set is a single bounding box, so two small writes far apart make the later pack and
// read-back cover everything between them.
void note_gpu_write(const Box& b) {
    State& s = S();
    s.pack_dirty.add(b);
    if (!cpu_authoritative()) s.cpu_dirty.add(b);
    present_dirty_rect(b.x0, b.y0, b.x1, b.y1, true);
}

// Raw words go through a pixel-unpack buffer when PSX_GL_PBO_UPLOAD is on,
// so that the driver may copy them asynchronously.
static bool pbo_upload_wanted() {
    static const bool on = [] {
        const char* v = std::getenv("PSX_GL_PBO_UPLOAD");
        return v && v[0] && v[0] != '0';
    }();
    return on;
}

// Expects the caller to have set the unpack row length to 1024, the width of the CPU copy;
// otherwise rows after the first would come from the wrong place.
void upload_raw_words(int x, int y, int w, int h) {
    State& s = S();
    const uint16_t* src = s.vram + size_t(y) * 1024 + size_t(x);
    glBindTexture(GL_TEXTURE_2D, s.raw_tex);
    if (pbo_upload_wanted() && !s.raw_pbo && !s.raw_pbo_failed) {
        glGenBuffers(1, &s.raw_pbo);
        if (!s.raw_pbo) s.raw_pbo_failed = true;
    }
    if (pbo_upload_wanted() && s.raw_pbo) {
        // The rows from (x, y) to the rectangle's last word, at the CPU
        // copy's row length.
        const size_t bytes = size_t(h - 1) * 2048 + size_t(w) * 2;
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s.raw_pbo);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes), src, GL_STREAM_DRAW);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
        // Left bound, the buffer would turn the client pointers of later texture uploads into
        // offsets.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        ++s.pbo_uploads;
        return;
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, src);
}

// Each rectangle goes up in two steps: its words into the 1x raw texture, then a draw with the
// unpack program that expands them into the high-resolution surface. The same list goes to
// hiw_upload_rects before it is cleared.
void flush_cpu_upload() {
    State& s = S();
    if (s.uploads.empty() || !s.raster_ok || !s.vram) return;
    const bool diag = perf_diag_on();
    if (diag) ++s_rt_up_diag[0], s_rt_up_diag[1] += s.uploads.size();
    // Draws queued before the CPU write must still see the old VRAM, so they go out before any
    // word changes.
    batch_flush("upload");
    glBindTexture(GL_TEXTURE_2D, s.raw_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    const int sc = s.hr_scale;
    bind_hr_target();
    glUseProgram(s.unpack_prog);
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(s.unpack_uRaw, 0);
    glUniform1i(s.unpack_uScale, sc);
    glBindVertexArray(s.empty_vao);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    for (const Box& b : s.uploads) {
        const int w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1;
        coh_note(1, b.x0, b.y0, b.x1, b.y1);
        present_dirty_rect(b.x0, b.y0, b.x1, b.y1, true);
        const uint64_t t0 = diag ? SDL_GetPerformanceCounter() : 0;
        upload_raw_words(b.x0, b.y0, w, h);
        const uint64_t t1 = diag ? SDL_GetPerformanceCounter() : 0;
        // The draw itself carries no rectangle; the scissor confines it. At scale 4, columns 16 to
        // 31 become 64 pixels starting at 64.
        glScissor(b.x0 * sc, b.y0 * sc, w * sc, h * sc);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (diag) {
            s_rt_up_diag[2] += uint64_t(w) * uint64_t(h);
            s_rt_up_diag[4] += t1 - t0;
            s_rt_up_diag[5] += SDL_GetPerformanceCounter() - t1;
        }
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    hiw_upload_rects(s.uploads);
    s.uploads.clear();
    s.stencil_stale = true;
}

void pack_flush() {
    State& s = S();
    if (s.pack_dirty.empty() || !s.raster_ok) return;
    // Queued draws sample the raw words the pack is about to change.
    hiw_flush_queue();
    const Box& b = s.pack_dirty;
    coh_note(6, b.x0, b.y0, b.x1, b.y1);
    glBindFramebuffer(GL_FRAMEBUFFER, s.raw_fbo);
    glViewport(0, 0, 1024, 512);
    glEnable(GL_SCISSOR_TEST);
    glScissor(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
    glDisable(GL_BLEND);
    glUseProgram(s.pack_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.hr_tex);
    glUniform1i(s.pack_uHr, 0);
    glUniform1i(s.pack_uScale, s.hr_scale);
    glBindVertexArray(s.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s.pack_dirty.clear();
}

// row_length is the destination's width in words: 1024 writes straight into the CPU copy, w packs
// the rows tightly. With no pack buffer bound, glReadPixels waits until the GPU has finished the
// work it depends on.
static void read_raw(int x, int y, int w, int h, uint16_t* dest, int row_length) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, S().raw_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, dest);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void ensure_cpu() {
    State& s = S();
    if (!s.raster_ok || !s.vram) return;
    if (cpu_authoritative()) {
        s.cpu_dirty.clear();
        return;
    }
    const uint64_t t0 = rt_now_ns();
    // Flushed before the test below, so that stale marks made by the queued draws count.
    batch_flush("read-back");
    if (s.cpu_dirty.empty()) return;
    // The box to read may cover words the CPU has written but not sent. Uploading them first, then
    // packing, keeps the read-back from replacing them with older GPU pixels.
    flush_cpu_upload();
    pack_flush();
    const Box b = s.cpu_dirty;
    read_raw(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1, s.vram + size_t(b.y0) * 1024 + size_t(b.x0), 1024);
    s.cpu_dirty.clear();
    coh_note(7, b.x0, b.y0, b.x1, b.y1);
    if (!rt_on_render_thread()) s_readback_wait_ns.fetch_add(rt_now_ns() - t0, std::memory_order_relaxed);
}

// Stencil bit 0 again from the mask bits (alpha): the VRAM surface, the
// high-resolution tiles and the dirty parts of the native-wide surfaces.
void rebuild_stencil() {
    State& s = S();
    if (!s.raster_ok) return;
    hiw_flush_queue();
    rebuild_target_stencil(s.hr_fbo, 1024 * s.hr_scale, 512 * s.hr_scale);
    const Hiw& hw = HW();
    // Here x1 lies one past the last column, unlike in Box: a tile from 0 to 256 at scale 4 is
    // 1024 pixels wide.
    for (int i = 0; s.hiw && i < hw.n; ++i)
        rebuild_target_stencil_tiled(hw.t[i].fbo, (hw.t[i].x1 - hw.t[i].x0) * s.out_scale, 512 * s.out_scale, 0, 0,
                                     (hw.t[i].x1 - hw.t[i].x0) * s.out_scale, 512 * s.out_scale);
    wst_rebuild_all();
    s.stencil_stale = false;
}

}  // namespace glr

using namespace glr;

extern "C" void gl_renderer_flush_cpu_uploads(void) {
    gl_rth_acquire("flush_cpu_uploads");
    batch_flush("upload");
    flush_cpu_upload();
}

extern "C" void gl_renderer_sync_cpu(void) {
    gl_rth_acquire_for_read("sync_cpu");
    ensure_cpu();
}

extern "C" uint64_t gl_renderer_readback_wait_ns(void) { return s_readback_wait_ns.load(std::memory_order_relaxed); }

// Reads the GPU's picture and leaves the CPU copy alone. The rectangle must lie inside VRAM, since
// no wrapping is done, and dest receives w * h words without gaps.
extern "C" int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* dest) {
    gl_rth_acquire("fbo_peek");
    State& s = S();
    if (!s.raster_ok || !s.ctx || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) return 0;
    batch_flush("peek");
    flush_cpu_upload();
    // Marked by hand, so that the words are packed afresh even when no GPU write was recorded
    // there.
    s.pack_dirty.add(x, y, x + w - 1, y + h - 1);
    pack_flush();
    coh_note(10, x, y, x + w - 1, y + h - 1);
    read_raw(x, y, w, h, dest, w);
    return 1;
}

extern "C" int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* dest) {
    if (!rth_record_mode()) return gl_renderer_fbo_peek(x, y, w, h, dest);
    const State& s = S();
    if (!s.raster_ok || !s.ctx || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) return 0;
    return rth_record_fbo_peek(x, y, w, h, dest) ? 1 : 0;
}

// Compares a fresh read of the GPU with the CPU copy. The result is 0 on failure and otherwise 1
// plus the number of samples; positions and values need room for 8 pairs, the GPU's word first.
// Each output may be null.
extern "C" int gl_renderer_vram_diff(int32_t* count, int32_t* box, int32_t* positions, uint16_t* values) {
    gl_rth_acquire("vram_diff");
    State& s = S();
    if (!s.raster_ok || !s.ctx || !s.vram) return 0;
    uint16_t* gpu = static_cast<uint16_t*>(std::malloc(1024 * 512 * 2));
    if (!gpu) return 0;
    batch_flush("diff");
    flush_cpu_upload();
    s.pack_dirty.add(0, 0, 1023, 511);
    pack_flush();
    coh_note(11, 0, 0, 1023, 511);
    read_raw(0, 0, 1024, 512, gpu, 1024);
    int n = 0, samples = 0;
    Box b;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            const uint16_t g = gpu[size_t(y) * 1024 + size_t(x)], c = s.vram[size_t(y) * 1024 + size_t(x)];
            if (g == c) continue;
            ++n;
            b.add(x, y, x, y);
            // Samples the 1st, 978th, 1955th difference and so on, so that eight samples spread
            // over a large area instead of sitting side by side.
            if (samples < 8 && n % 977 == 1) {
                if (positions) positions[2 * samples] = x, positions[2 * samples + 1] = y;
                if (values) values[2 * samples] = g, values[2 * samples + 1] = c;
                ++samples;
            }
        }
    std::free(gpu);
    if (count) *count = n;
    if (box) box[0] = b.x0, box[1] = b.y0, box[2] = b.x1, box[3] = b.y1;
    return 1 + samples;
}

extern "C" uint64_t gl_renderer_coh_total(void) { return s_coh_seq; }

extern "C" int gl_renderer_coh_get(uint64_t n, GlCohRecord* out) {
    // Testing n against the total first keeps the subtraction from wrapping. With 70000 records
    // written, 4464 is the oldest still held.
    if (!out || n >= s_coh_seq || s_coh_seq - n > kCohRing) return 0;
    *out = s_coh_ring[n % kCohRing];
    return 1;
}

extern "C" void gl_renderer_invalidate_present(void) { invalidate_present(); }

extern "C" int gl_renderer_restage_vram_after_savestate(void) {
    gl_rth_acquire("restage_vram_after_savestate");
    // The loaded VRAM is tracked again for the texture pack.
    gpu_hd_textures_restage();
    // The upload happens, and 1 comes back, only while the CPU copy is the authority.
    return restage_vram() ? 1 : 0;
}

extern "C" void gl_renderer_runtime_diag(uint64_t out[6]) {
    if (out) std::copy(glr::s_rt_up_diag, glr::s_rt_up_diag + 6, out);
}
