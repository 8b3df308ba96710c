#include "host/frame_present.h"

#include <emmintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/png_writer.h"
#include "psx_video_telemetry.h"
#include "gpu/gpu_renderer.h"
#include "gpu/gpu_services.h"
#include "gpu_gl/gl_renderer.h"
#include "gpu/gpu_ws.h"
#include "host/frame_diag.h"
#include "host/frame_state.h"
#include "host/live_video.h"
#include "host/load_accel.h"
#include "host/present_cadence.h"
#include "host/present_drop.h"
#include "host/host_session.h"
#include "host/present_resources.h"
#include "host/present_settings.h"
#include "host/present_worker.h"
#include "host/sw_bezel.h"
#include "host/sw_scanlines.h"
#include "host/video_config.h"
#include "gpu/gpu_ws.h"
#include "host/menu/osd.h"
#include "psx_frame_count.h"
#include "psx_host_span.h"
#include "psx_gte_links.h"
#include "psx_mdec.h"
#include "psx_latency_ring.h"
#include "psx_debug_server.h"
#include "psx_present_image_ring.h"

extern int g_ws_engaged;

namespace {

PresentRecord s_pres_ring[4096];
uint64_t s_pres_ring_total = 0;
HostRect s_sw_hold_src{}, s_sw_hold_dst{};
uint8_t s_sw_hold_valid = 0;
int s_sw_hold_lines = 0, s_sw_hold_scale = 1;  // the held picture's source lines, its scale
int s_sw_scale_nearest = -1;
std::vector<uint32_t> black_pad;
SlowVsyncState s_slow_vsync;
Smooth60State g_smooth_60_state;
uint8_t s_d24_prev_mdec = 0, s_d24_saw_gap = 1;
int s_d24_cutover_blank = 0;

// Frame blend (PSX_FRAME_BLEND): averages each software frame with the
// previous raw frame.
int blend_cfg = -1;
std::vector<uint32_t> prev_buf;
size_t prev_px = 0;

bool frame_blend_chosen() {
    const char* v = std::getenv("PSX_FRAME_BLEND");
    return v && v[0] == '1';
}

// The pictures the frame blend leaves alone, each with what the program
// says when it stands aside for one, so that it never stops unsaid.
enum BlendStop { kBlendOn, kBlendWide, kBlendDepth24, kBlendScaled, kBlendSmoothing, kBlendLarge };
constexpr size_t kBlendMaxPixels = 0x50000;
const char* const kBlendStopWords[] = {
    "frame blending (PSX_FRAME_BLEND) blends the picture again",
    "frame blending (PSX_FRAME_BLEND) stands aside for the wide picture: it blends the 4:3 picture only",
    "frame blending (PSX_FRAME_BLEND) stands aside for the 24-bit picture of the game's movies",
    "frame blending (PSX_FRAME_BLEND) blends the picture at the native scale only; at an integer or internal "
    "scale of 2x or more it is off",
    "frame blending (PSX_FRAME_BLEND) is off while 60 FPS smoothing (PSX_SMOOTH_60FPS) is on: the smoothing blends "
    "the frames",
    "frame blending (PSX_FRAME_BLEND) stands aside for a picture of more than 327,680 pixels (640 x 512)",
};

BlendStop frame_blend_stop(bool wide, bool d24, int f, bool smoothing, size_t n) {
    if (wide) return kBlendWide;
    if (d24) return kBlendDepth24;
    if (f != 1) return kBlendScaled;
    if (smoothing) return kBlendSmoothing;
    if (n > kBlendMaxPixels) return kBlendLarge;
    return kBlendOn;
}

// The two filters of the software renderer's CPU picture.
const PsxPictureWay kBlendWays[] = {
    {"env", "PSX_FRAME_BLEND", "1"},
    {"env", "PSX_FRAME_BLEND", "1", "PSX_SMOOTH_60FPS=1", kBlendStopWords[kBlendSmoothing]},
    {"env", "PSX_FRAME_BLEND", "1", "PSX_INTERNAL_RESOLUTION=480", kBlendStopWords[kBlendScaled]},
    {"env", "PSX_FRAME_BLEND", "1", "", kBlendStopWords[kBlendDepth24], "24-bit"},
};
PsxPictureSetting s_blend_setting{"frame_blend", "Frame blending", kBlendWays, 4, nullptr,
                                  "frame blending (PSX_FRAME_BLEND) is drawn by the software renderer only; OpenGL "
                                  "shows each frame as the game drew it",
                                  frame_blend_chosen};
const PsxPictureWay kSmoothWays[] = {
    {"env", "PSX_SMOOTH_60FPS", "1"},
};
PsxPictureSetting s_smooth_setting{"smooth_60fps", "60 FPS smoothing", kSmoothWays, 1, nullptr,
                                   "PSX_SMOOTH_60FPS has no effect with the OpenGL renderer (it blends the software "
                                   "renderer's repeated frames); off",
                                   [] { return g_smooth_60fps.load() != 0; }};
[[maybe_unused]] const bool s_listed =
    psx_picture_setting_register(&s_blend_setting) && psx_picture_setting_register(&s_smooth_setting);

uint64_t sample_hash(const uint32_t* px, size_t n) {
    const size_t step = std::max<size_t>(1, n / 4096);
    uint64_t h = 0x14650FB0739D0383ull;
    for (size_t i = 0; i < n; i += step) {
        h ^= px[i];
        h *= 0x100000001B3ull;
    }
    h ^= n;
    h *= 0x100000001B3ull;
    return h;
}

// What the frame blend last said of the pictures (kBlendOn: nothing yet,
// or that it blends again).
BlendStop s_blend_said = kBlendOn;

// The frame blend of one software picture of n pixels at scale f: wide
// (the wide picture was rendered), d24 (a 24-bit display).
void frame_blend(uint32_t* px, size_t n, bool wide, bool d24, int f) {
    if (blend_cfg < 0) blend_cfg = frame_blend_chosen() ? 1 : 0;
    if (!blend_cfg) return;
    const BlendStop stop = frame_blend_stop(wide, d24, f, g_smooth_60fps.load() != 0, n);
    if (stop != s_blend_said) {
        std::printf("kestrune: %s\n", kBlendStopWords[stop]);
        s_blend_said = stop;
    }
    if (stop != kBlendOn) {
        // The frame before the pause is no neighbour of the next blended one.
        prev_px = 0;
        return;
    }
    if (n == prev_px) {
        for (size_t i = 0; i < n; ++i) {
            const uint32_t raw = px[i];
            px[i] = present_average_argb(prev_buf[i], raw);
            prev_buf[i] = raw;
        }
    } else {
        prev_buf.assign(px, px + n);
        prev_px = n;
    }
}

// One software present: the picture and where it goes. Written by the
// emulation thread, read by whichever thread presents it; the presenting
// thread writes back the swap's duration.
struct SwPresent {
    const uint32_t* pixels;
    // The picture the texture already holds at this size, or null.
    const uint32_t* previous;
    int width, height, scale, nearest;
    bool pad, menus;
    int lines;  // the picture's source lines
    float scanlines;  // their strength, 0 when off
    HostRect src, dst;
    double present_ms;
};
SwPresent s_sw_present{nullptr, nullptr, 0, 0, 0, 0, false, false, 0, 0, {}, {}, -1};

// What the last upload put into the texture: the buffer it came from, the
// size and the texture. Written by whichever thread presents.
struct UploadedPicture {
    const uint32_t* pixels;
    int width, height;
    uint32_t texture_serial;
};
UploadedPicture s_uploaded{};

// Upload, draw, the on-screen display and the swap: the part of the software
// present that may run on the presenting thread.
void sw_present_picture(void* arg) {
    SwPresent& p = *static_cast<SwPresent*>(arg);
    const int W = p.width, H = p.height;
    present_upload_picture(sdl_texture, p.pixels, p.previous, W, H);
    s_uploaded = UploadedPicture{p.pixels, W, H, sdl_texture_serial};
    // Opaque black is the same word in either byte order.
    if (p.pad) host_sdl_texture_upload(sdl_texture, HostRect{0, H, W, 1}, black_pad.data(), W * 4);
    if (p.nearest != s_sw_scale_nearest) {
        host_sdl_texture_set_linear(sdl_texture, !p.nearest);
        s_sw_scale_nearest = p.nearest;
    }
    host_sdl_clear_black(sdl_renderer);
    sw_bezel_draw(sdl_renderer, p.dst);
    host_sdl_render_copy(sdl_renderer, sdl_texture, &p.src, &p.dst);
    if (p.scanlines > 0) sw_scanlines_draw(sdl_renderer, p.dst, p.lines, p.scale, p.scanlines);
    if (p.menus)
        host_osd_draw_sdl(sdl_renderer);
    else
        host_osd_draw_sdl_messages(sdl_renderer);
    int drawable_w = 0, drawable_h = 0;
    host_sdl_output_size(sdl_renderer, &drawable_w, &drawable_h);
    psx_video_telemetry_compose(1, p.scale, 0, 0, drawable_w, drawable_h, 0, 0);
    const uint64_t t0 = host_sdl_perf_counter();
    software_present_with_telemetry(sdl_renderer);
    p.present_ms = double(host_sdl_perf_counter() - t0) * 1000.0 / double(host_sdl_perf_frequency());
}

// The slow-vsync fallback, on the emulation thread once the present it
// timed is done.
void sw_present_note_time() {
    const double ms = s_sw_present.present_ms;
    if (ms < 0) return;
    s_sw_present.present_ms = -1;
    switch (slow_vsync_note(&s_slow_vsync, ms)) {
        case SlowVsyncAction::Disable:
            if (host_sdl_renderer_set_vsync(sdl_renderer, false)) {
                g_present_vsync_disabled = 1;
                std::printf("kestrune: presents are slow (over 250 ms); vsync off until they are fast again\n");
            } else {
                s_slow_vsync.disabled = false;
            }
            break;
        case SlowVsyncAction::Enable:
            g_present_vsync_disabled = 0;
            apply_present_cadence();
            std::printf("kestrune: presents are fast again; vsync back on\n");
            break;
        case SlowVsyncAction::None:
            break;
    }
}

}  // namespace

namespace {
inline uint32_t argb_to_rgba(uint32_t v) { return (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16; }

// The row converters: x86-64's base SSE2 turns the R/B half by 16 bits;
// SSSE3, where the CPU has it, moves the bytes in one shuffle.
void row_to_rgba_sse2(uint32_t* dst, const uint32_t* src, int w) {
    const __m128i ag = _mm_set1_epi32(int32_t(0xFF00FF00u));
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i rb = _mm_andnot_si128(ag, v);
        const __m128i swapped = _mm_or_si128(_mm_slli_epi32(rb, 16), _mm_srli_epi32(rb, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_or_si128(_mm_and_si128(v, ag), swapped));
    }
    for (; x < w; ++x) dst[x] = argb_to_rgba(src[x]);
}

__attribute__((target("ssse3"))) void row_to_rgba_ssse3(uint32_t* dst, const uint32_t* src, int w) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_shuffle_epi8(a, order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 4), _mm_shuffle_epi8(b, order));
    }
    for (; x < w; ++x) dst[x] = argb_to_rgba(src[x]);
}

// rows of w 0xAARRGGBB words as the bytes R, G, B, A, rows out_pitch bytes
// apart in out.
void rows_to_rgba(uint32_t* out, int out_pitch, const uint32_t* pixels, int w, int rows) {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    for (int y = 0; y < rows; ++y) {
        const uint32_t* src = pixels + size_t(y) * size_t(w);
        uint32_t* dst = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + size_t(out_pitch) * size_t(y));
        if (ssse3)
            row_to_rgba_ssse3(dst, src, w);
        else
            row_to_rgba_sse2(dst, src, w);
    }
}
}  // namespace

void present_upload_picture(SDL_Texture* texture, const uint32_t* pixels, const uint32_t* previous, int w, int h) {
    // The texture's rows, converted as they go in, a few at a time through
    // a buffer that stays in the cache: the driver's copy of them then reads
    // the cache rather than memory (a locked texture's buffer is as large as
    // the picture and has left the cache by the time the driver reads it).
    constexpr size_t kPieceBytes = 64 * 1024;
    static thread_local std::vector<uint32_t> piece;
    const int piece_rows = std::max(1, int(kPieceBytes / (size_t(w) * 4)));
    if (piece.size() < size_t(piece_rows) * size_t(w)) piece.resize(size_t(piece_rows) * size_t(w));
    auto upload = [&](int first, int rows) {
        for (int y = first; y < first + rows; y += piece_rows) {
            const int n = std::min(piece_rows, first + rows - y);
            rows_to_rgba(piece.data(), w * 4, pixels + size_t(y) * size_t(w), w, n);
            host_sdl_texture_upload(texture, HostRect{0, y, w, n}, piece.data(), w * 4);
        }
    };
    if (!previous) {
        upload(0, h);
        return;
    }
    const size_t row_bytes = size_t(w) * 4;
    auto same = [&](int y) { return std::memcmp(pixels + size_t(y) * size_t(w), previous + size_t(y) * size_t(w), row_bytes) == 0; };
    for (int y = 0; y < h;) {
        while (y < h && same(y)) ++y;
        const int first = y;
        while (y < h && !same(y)) ++y;
        if (y > first) upload(first, y - first);
    }
}

uint32_t present_average_argb(uint32_t a, uint32_t b) {
    return 0xFF000000u | (((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu));
}

PresentRecord* present_ring_commit(int kind, int width, int height, int out_width) {
    PresentRecord& r = s_pres_ring[s_pres_ring_total++ % 4096];
    const int extra = ws_nw_extra();
    r = PresentRecord{uint32_t(s_frame_count),
                      uint16_t(width),
                      uint16_t(height),
                      uint16_t(out_width),
                      uint16_t(extra > 0 ? extra : 0),
                      uint8_t(kind),
                      0,
                      0,
                      uint8_t(kind == 1),
                      0x7FFFFFFF,
                      0,
                      0,
                      0};
    return &r;
}

uint64_t present_ring_total() { return s_pres_ring_total; }

int present_ring_get(uint64_t seq, PresentRecord* out) {
    if (!out || seq >= s_pres_ring_total || s_pres_ring_total - seq > 4096) return 0;
    *out = s_pres_ring[seq % 4096];
    return 1;
}

void smooth_60_apply(Smooth60State* st, uint32_t* px, int w, int h, bool enabled) {
    const size_t n = size_t(w) * size_t(h);
    if (!enabled || n == 0) {
        st->prev.clear();
        st->hash = 0, st->w = st->h = 0, st->valid = st->repeat_seen = 0;
        return;
    }
    const uint64_t hash = sample_hash(px, n);
    auto store = [&] {
        st->prev.assign(px, px + n);
        st->hash = hash, st->w = w, st->h = h, st->valid = 1;
    };
    if (!st->valid || st->w != w || st->h != h) {
        store();
        return;
    }
    if (hash == st->hash && std::equal(px, px + n, st->prev.begin())) {
        st->repeat_seen = 1;
        return;
    }
    if (!st->repeat_seen) {
        store();
        return;
    }
    // A new frame after a repeat: the guest runs below the display rate.
    const size_t step = std::max<size_t>(1, n / 4096);
    uint64_t total = 0, samples = 0, big = 0;
    for (size_t i = 0; i < n; i += step, ++samples) {
        const uint32_t a = px[i], b = st->prev[i];
        const int d = std::abs(int(a >> 16 & 255) - int(b >> 16 & 255)) + std::abs(int(a >> 8 & 255) - int(b >> 8 & 255)) +
                      std::abs(int(a & 255) - int(b & 255));
        total += uint64_t(d);
        if (d > 320) ++big;
    }
    if (big * 4 > samples * 3 && total > 360 * samples) {
        store();  // scene cut
        return;
    }
    if (!st->logged) {
        st->logged = 1;
        std::printf("kestrune: 60 FPS smoothing active (guest timing preserved)\n");
    }
    for (size_t i = 0; i < n; ++i) {
        const uint32_t raw = px[i];
        px[i] = present_average_argb(st->prev[i], raw);
        st->prev[i] = raw;
    }
    st->hash = hash;
    st->repeat_seen = 0;
}

void smooth_60_present(uint32_t* px, int w, int h, int enabled) {
    smooth_60_apply(&g_smooth_60_state, px, w, h, enabled && g_smooth_60fps.load());
}

void depth24_cutover_tick(int depth24) {
    if (!depth24) {
        s_d24_prev_mdec = 0;
        s_d24_cutover_blank = 0;
        s_d24_saw_gap = 1;
        return;
    }
    const bool r3 = mdec_recently_active(3) != 0, r30 = mdec_recently_active(30) != 0;
    if (!r30) s_d24_saw_gap = 1;
    if (r3 && !s_d24_prev_mdec && (!r30 || s_d24_saw_gap)) {
        s_d24_cutover_blank = 2;
        s_d24_saw_gap = 0;
    }
    s_d24_prev_mdec = r3;
}

int depth24_stage_scanout(const GpuDisplayInfo& info, uint32_t* pixels, int width) {
    const int staged = gpu_depth24_stage_scanout(&info, pixels, width, g_video_depth24_trailing_margin);
    if (staged && s_d24_cutover_blank > 0 && width >= 8) {
        --s_d24_cutover_blank;
        std::fill(pixels, pixels + size_t(width) * size_t(info.frame_height), 0xFF000000u);
    }
    return staged;
}

int software_present_with_telemetry(SDL_Renderer* renderer) {
    latency_ring_mark(2);
    char path[512];
    if (present_shot_take(path, int(sizeof path))) {
        int w = 0, h = 0;
        uint8_t* rgb = nullptr;
        bool ok = host_sdl_read_target_rgb(renderer, &w, &h, &rgb);
        if (ok) ok = png_write_rgb_file(path, rgb, w, h);
        host_sdl_free(rgb);
        present_shot_done(ok ? 1 : 0);
    }
    const int rc = host_sdl_render_present(renderer);
    psx_video_telemetry_present(rc == 0 ? 1 : 0);
    latency_ring_mark(3);
    return rc;
}

PresentDest present_dest_rect(bool keep_43, int out_h, int g, int logical_w) {
    PresentDest d{0, 0, keep_43 ? 640 * g : logical_w, 480 * g};
    d.x = (logical_w - d.w) / 2;
    if (keep_43 && out_h >= 1 && out_h <= 239) {
        d.h = std::max(1, out_h * g * 480 / 240);
        d.y = (480 * g - d.h) / 2;
    }
    return d;
}

void present_blank_frame(const GpuDisplayInfo& info) {
    if (g_smooth_60_state.valid) smooth_60_apply(&g_smooth_60_state, nullptr, 0, 0, false);
    present_ring_commit(0, info.width, info.height, 0);
    if (s_disabled_frame_presented && !s_force_present_after_load) return;
    s_disabled_frame_presented = 1;
    s_force_present_after_load = 0;
    if (g_gl_active) {
        gl_renderer_present_blank();
        return;
    }
    present_worker_join();
    if (!sdl_renderer && ensure_sw_sdl_present() != 0) return;
    host_sdl_clear_black(sdl_renderer);
    software_present_with_telemetry(sdl_renderer);
}

void present_image_frame(const GpuDisplayInfo& info) {
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;
    const bool d24 = info.is_24bit != 0;
    const int out_h = d24 && info.frame_height ? info.frame_height : info.height;
    const bool native43 = d24 || g_ws_engaged || gpu_ws_present_native_43();
    if (g_gl_active) gl_renderer_set_interpolation_suspended(native43 || mdec_recently_active(2));
    const bool wide = !d24 && !native43 && !g_ws_engaged && ws_native_wide_active() && gr_wide_supported();
    const int out_w = wide ? info.width + ws_nw_extra() : info.width;
    // The scale the CPU picture is read at sizes its buffer too.
    const int s = std::clamp(g_video_scale, 1, 4);
    if (!ensure_sdl_pixel_buf_capacity(size_t(out_w) * size_t(std::max(out_h, info.height)) * size_t(s * s))) return;
    bool keep_43 = native43 || (!g_ws_engaged && g_ws_native_wide);
    PresentRecord* rec = present_ring_commit(native43 ? 1 : wide ? 2 : 3, info.width, out_h, out_w);

    if (g_gl_active && !g_gl_fbo_present && !d24) {
        if (wide) {
            if (gl_renderer_present_wide_fbo(info.vram_x, info.vram_y, info.height, g_video_aa)) return;
            gl_renderer_sync_cpu();
        } else {
            // Presenting on this thread under the wall-clock pacer (a swap
            // that waits for the display's vsync is the pace itself): a
            // picture that took longer than its share of the frame makes
            // the next ones go undrawn.
            static PresentDrop drop;
            const bool direct = !gl_renderer_render_thread_active() && !present_vsync_owns_cadence();
            if (direct && present_drop_next(drop, g_frame_period_ms)) return;
            const uint64_t t0 = host_clock_us();
            gl_renderer_present_vram(info.vram_x, info.vram_y, info.width, info.height, g_video_aa, keep_43);
            if (direct) present_drop_note(drop, double(host_clock_us() - t0) / 1000.0, g_frame_period_ms);
            return;
        }
    } else if (g_gl_active && !d24) {
        gl_renderer_sync_cpu();
    }

    // The CPU picture.
    int f = g_gl_active || d24 ? 1 : s;
    bool ready = false, wide_done = false;
    if (wide) {
        const int ws = gr_scale();
        if (sdl_pixel_buf_capacity >= size_t(info.height) * ws * size_t(out_w) * ws &&
            gr_render_wide_display(sdl_pixel_buf, out_w * ws * 4, info.vram_x, info.vram_y, info.height) >= 1) {
            f = ws;
            ready = wide_done = true;
        } else {
            rec->kind = 3;
            rec->fallback = 1;
            rec->out_width = uint16_t(info.width);
        }
    }
    const int width = wide_done ? out_w : info.width;
    if (!ready) {
        if (f < 2) {
            if (d24) {
                depth24_stage_scanout(info, sdl_pixel_buf, width);
            } else {
                gpu_display_rows_argb(&info, sdl_pixel_buf, width, info.height);
            }
        } else {
            gr_render_display_hires(sdl_pixel_buf, width * f * 4, info.vram_x, info.vram_y, width, info.height);
        }
    }
    keep_43 = d24 || native43 || (keep_43 && !wide_done);
    const int W = width * f, H = out_h * f;
    smooth_60_present(sdl_pixel_buf, W, H, !g_gl_active && !native43 && !d24);
    if (!g_gl_active) frame_blend(sdl_pixel_buf, size_t(W) * size_t(H), wide_done, d24, f);
    // Thumbnails only while the debug server, their one reader, listens:
    // a player's frame never pays for the scaling.
    int listening = 0;
    debug_server_get_status(&listening, nullptr, nullptr);
    if (listening && present_image_ring_accepting())
        present_image_ring_push_argb(int(s_frame_count), sdl_pixel_buf, W, H, W);

    if (g_gl_active) {
        gl_renderer_set_fmv_filter(unsigned(g_video_fmv_filter));
        gl_renderer_note_present_depth24(d24);
        gl_renderer_present(sdl_pixel_buf, W, H, g_video_aa, keep_43, 0);
        return;
    }

    // The SDL software present, after the one before it is done.
    present_worker_join();
    sw_present_note_time();
    if ((!sdl_renderer || !sdl_texture) && ensure_sw_sdl_present() != 0) return;
    if (ensure_sdl_present_texture(std::max(W, 1), std::max(H, 1)) != 0) return;
    const int g = g_video_scale < 1 ? 1 : g_video_scale;
    gpu_timeline_note(6, 3, info.vram_y << 16 | info.vram_x);
    SwPresent& p = s_sw_present;
    p.pixels = sdl_pixel_buf;
    p.previous = nullptr;
    p.width = W, p.height = H;
    p.pad = H < 576 * g && H < sdl_texture_height;
    if (p.pad && black_pad.size() < size_t(W)) black_pad.assign(size_t(W), 0xFF000000u);
    const PresentDest d = present_dest_rect(keep_43, out_h, g, g_logical_w);
    p.src = HostRect{0, 0, W, H};
    p.dst = HostRect{d.x, d.y, d.w, d.h};
    p.nearest = (g_video_aa && !d24) ? 0 : 1;
    p.scale = g;
    p.menus = host_osd_sdl_menus_shown();
    p.lines = out_h;
    p.scanlines = g_video_scanlines ? g_video_scanline_strength : 0.0f;
    s_sw_hold_src = p.src, s_sw_hold_dst = p.dst, s_sw_hold_valid = 1, s_sw_hold_lines = out_h, s_sw_hold_scale = g;
    // The menus' images are the emulation thread's to build: with one up
    // the present stays on this thread. Otherwise the picture goes to the
    // presenting thread in its own buffer and this thread returns to the
    // guest; the next frame body joins it.
    uint32_t* const handed = p.menus ? nullptr : present_pixels_hand_off();
    if (handed) {
        p.pixels = handed;
        // The other buffer, now sdl_pixel_buf, stays untouched until the
        // join: when the texture's picture came from it, only the rows that
        // differ from it go up.
        const UploadedPicture& u = s_uploaded;
        if (u.pixels == sdl_pixel_buf && u.width == W && u.height == H && u.texture_serial == sdl_texture_serial)
            p.previous = sdl_pixel_buf;
        present_worker_run(sw_present_picture, &p);
    } else {
        sw_present_picture(&p);
        sw_present_note_time();
    }
}

// What the pause loops show on the SDL path: the last picture again, with
// the on-screen display and the menus over it.
void host_present_hold_last() {
    if (g_gl_active) {
        // The held picture again with the overlays of this moment (the
        // menus a pause loop serves) on top.
        gl_renderer_set_interpolation_suspended(1);
        if (!gl_renderer_present_hold_last()) gl_renderer_present_blank();
        return;
    }
    if (!sdl_renderer) return;
    present_worker_join();
    host_sdl_clear_black(sdl_renderer);
    if (s_sw_hold_valid && sdl_texture) {
        sw_bezel_draw(sdl_renderer, s_sw_hold_dst);
        host_sdl_render_copy(sdl_renderer, sdl_texture, &s_sw_hold_src, &s_sw_hold_dst);
        if (g_video_scanlines)
            sw_scanlines_draw(sdl_renderer, s_sw_hold_dst, s_sw_hold_lines, s_sw_hold_scale, g_video_scanline_strength);
    }
    host_osd_draw_sdl(sdl_renderer);
    software_present_with_telemetry(sdl_renderer);
}

// After a state load: the next frame is presented even while the display
// stays disabled (force), and pacing and smoothing start afresh.
void present_after_state_load(int force) {
    present_session_reset();
    // A 24-bit present hold of the frames before the load is over.
    gpu_depth24_on_savestate_loaded();
    s_force_present_after_load = force ? 1 : 0;
    // The renderer's VRAM copy no longer matches the guest's.
    if (g_gl_active) {
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
    }
}

void present_window_exposed() {
    if (g_gl_active) gl_renderer_present_again();
}

void present_session_reset() {
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;
    s_sw_hold_valid = 0;
    fps_readout_reset();
    s_frame_pacer.due = 0;
    load_accel_reset();
    s_d24_prev_mdec = 0, s_d24_saw_gap = 1, s_d24_cutover_blank = 0;
    gpu_vblank_clear_deferred_present();
    smooth_60_apply(&g_smooth_60_state, nullptr, 0, 0, false);
}
