// Screenshots as PNG files below the diagnostics folder: the display read
// from emulated VRAM at native or internal resolution, a fixed VRAM band,
// the renderer's wide surface, and the frames the display ring holds.
#include <algorithm>
#include <vector>

#include "debug_server/capture_file.h"
#include "gpu/gpu_renderer.h"
#include "gpu/gpu_ws.h"
#include "gpu_gl/gl_renderer.h"
#include "psx_debug_server.h"
#include "psx_frame_count.h"
#include "psx_frame_history.h"
#include "psx_gpu.h"

namespace {

struct PathArg {
    char raw[512];
    char esc[1100];
};

bool read_path(const char* line, PathArg& p, const char* fallback) {
    const bool given = json_get_str(line, "path", p.raw, sizeof p.raw) != nullptr;
    if (!given) std::snprintf(p.raw, sizeof p.raw, "%s", fallback ? fallback : "");
    json_escape(p.raw, p.esc, sizeof p.esc);
    return given;
}

void to_rgb(const uint32_t* px, size_t n, std::vector<uint8_t>& rgb) {
    rgb.resize(n * 3);
    for (size_t i = 0; i < n; ++i) {
        rgb[3 * i] = uint8_t(px[i] >> 16);
        rgb[3 * i + 1] = uint8_t(px[i] >> 8);
        rgb[3 * i + 2] = uint8_t(px[i]);
    }
}

// Writes and answers the error of a failed write; true when written.
bool write_png(int id, const char* path, const std::vector<uint8_t>& rgb, unsigned w, unsigned h) {
    const int r = debug_capture_png(path, rgb.data(), w, h);
    if (r == 0)
        send_error(id, "cannot open file");
    else if (r < 0)
        send_error(id, "png encode failed");
    return r > 0;
}

void cmd_screenshot_file(int id, const char* line) {
    PathArg p;
    read_path(line, p, "psx_screenshot.png");
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.blanked || d.width <= 0 || d.height <= 0) return send_error(id, "display disabled");
    if (!d.is_24bit) gl_renderer_sync_cpu();
    const int w = std::min(d.width, 640), h = std::min(d.height, 512);
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* o = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            gpu_display_pixel_rgb(&d, x, y, &o[0], &o[1], &o[2]);
        }
    if (!write_png(id, p.raw, rgb, unsigned(w), unsigned(h))) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, p.esc, unsigned(w),
                          unsigned(h));
}

void cmd_wide_shot(int id, const char* line) {
    PathArg p;
    read_path(line, p, "psx_wide.png");
    unsigned w = 0, h = 0;
    if (const char* error = write_wide_png(p.raw, &w, &h)) return send_error(id, error);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, p.esc, int(w),
                          int(h));
}

void cmd_screenshot(int id, const char* line) {
    if (gr_wide_supported() && ws_nw_extra() > 0) return cmd_wide_shot(id, line);
    cmd_screenshot_file(id, line);
}

void cmd_screenshot_hires(int id, const char* line) {
    PathArg p;
    read_path(line, p, "psx_screenshot_hires.png");
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.blanked || d.width <= 0 || d.height <= 0) return send_error(id, "display disabled");
    if (d.is_24bit) return send_error(id, "24bpp scanout (unsupported)");
    const int w = std::min(d.width, 640), h = std::min(d.height, 512);
    int scale = gr_scale() < 2 ? 1 : gr_scale();
    std::vector<uint32_t> px;
    try {
        px.assign(size_t(scale) * size_t(w) * size_t(scale) * size_t(h), 0);
    } catch (...) {
        return send_error(id, "alloc failed");
    }
    const int count = int(px.size());
    int out_w = 0, out_h = 0;
    bool got = gr_backend() == 1 && scale >= 2 &&
               gl_read_display_argb(d.vram_x, d.vram_y, w, h, px.data(), scale * w * 4, count, &out_w, &out_h) >= 1 &&
               out_w == scale * w && out_h == scale * h;
    if (!got) got = gr_render_display_hires(px.data(), scale * w * 4, d.vram_x, d.vram_y, w, h) >= count;
    if (!got) {
        scale = 1;
        got = gr_render_display(px.data(), w * 4, d.vram_x, d.vram_y, w, h) >= w * h;
        if (!got) return send_error(id, "no display surface");
    }
    const unsigned iw = unsigned(scale * w), ih = unsigned(scale * h);
    std::vector<uint8_t> rgb;
    to_rgb(px.data(), size_t(iw) * ih, rgb);
    if (!write_png(id, p.raw, rgb, iw, ih)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"scale\":%d}", id, p.esc,
                          iw, ih, scale);
}

// The held entry of the requested frame, or null after answering the error.
const DisplayRingEntry* display_ring_keys(int id, const char* line, PathArg& p) {
    gl_renderer_render_thread_sync("display_ring");
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) return send_error(id, "missing frame"), nullptr;
    if (!read_path(line, p, nullptr)) return send_error(id, "missing path"), nullptr;
    if (!display_ring_allocated()) return send_error(id, "display ring not started"), nullptr;
    const DisplayRingEntry* e = display_ring_get(uint64_t(frame));
    if (!e) send_error(id, "frame not in display ring");
    return e;
}

void cmd_display_ring_get(int id, const char* line) {
    PathArg p;
    const DisplayRingEntry* e = display_ring_keys(id, line, p);
    if (!e) return;
    const unsigned w = unsigned(std::clamp(e->info.width, 0, 640)), h = unsigned(std::clamp(e->info.height, 0, 512));
    std::vector<uint8_t> rgb;
    try {
        rgb.resize(size_t(w) * h * 3);
    } catch (...) {
        return send_error(id, "alloc failed");
    }
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            uint8_t* o = &rgb[(size_t(y) * w + x) * 3];
            gpu_display_pixel_rgb_in(e->vram, &e->info, int(x), int(y), &o[0], &o[1], &o[2]);
        }
    if (!write_png(id, p.raw, rgb, w, h)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"depth24\":%d}",
                          id, int(e->frame), p.esc, w, h, e->info.is_24bit ? 1 : 0);
}

void cmd_display_ring_aux(int id, const char* line) {
    PathArg p;
    const DisplayRingEntry* e = display_ring_keys(id, line, p);
    if (!e) return;
    std::FILE* f = debug_capture_open(p.raw);
    if (!f) return send_error(id, "cannot open file");
    // Little-endian words whatever the host order.
    std::vector<uint8_t> bytes(size_t(DISPLAY_RING_PIXELS) * 2);
    for (size_t i = 0; i < size_t(DISPLAY_RING_PIXELS); ++i)
        bytes[2 * i] = uint8_t(e->vram[i]), bytes[2 * i + 1] = uint8_t(e->vram[i] >> 8);
    const size_t words = std::fwrite(bytes.data(), 2, DISPLAY_RING_PIXELS, f);
    std::fclose(f);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}", id,
                          int(e->frame), p.esc, unsigned(words));
}

void cmd_display_ring_stats(int id, const char*) {
    gl_renderer_render_thread_sync("display_ring");
    uint32_t oldest = 0, newest = 0;
    const int valid = display_ring_span(&oldest, &newest);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"capacity\":%d,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%u}", id,
        DISPLAY_RING, valid, oldest, newest);
}

void cmd_dump_buffer(int id, const char* line) {
    PathArg p;
    read_path(line, p, "psx_buffer.png");
    const int y0 = json_get_int(line, "y", 0);
    if (y0 < 0 || y0 > 511) return send_error(id, "y out of range (0..511)");
    gl_renderer_sync_cpu();
    GpuDisplayInfo d{};
    d.vram_x = 0;
    d.vram_y = y0;
    d.width = 512;
    d.height = 240;
    d.frame_height = 240;
    std::vector<uint8_t> rgb(512u * 240u * 3u);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 512; ++x) {
            uint8_t* o = &rgb[(size_t(y) * 512 + size_t(x)) * 3];
            gpu_display_pixel_rgb(&d, x, y, &o[0], &o[1], &o[2]);
        }
    if (!write_png(id, p.raw, rgb, 512, 240)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, p.esc, y0);
}

void cmd_wide_full(int id, const char* line) {
    PathArg p;
    read_path(line, p, "psx_wide_full.png");
    const int base_x = json_get_int(line, "base_x", 0), alpha = json_get_int(line, "alpha", 0);
    gl_renderer_sync_cpu();
    std::vector<uint32_t> px;
    try {
        px.resize(4194304);
    } catch (...) {
        return send_error(id, "alloc failed");
    }
    int w = 0, h = 0;
    if (gr_wide_dump_full(px.data(), 4194304, &w, &h, base_x) <= 0)
        return send_error(id, "no wide surface (SW backend? native-wide engaged?)");
    std::vector<uint8_t> rgb;
    to_rgb(px.data(), size_t(w) * size_t(h), rgb);
    if (alpha)
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
            rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = uint8_t(px[i] >> 24);
    if (!write_png(id, p.raw, rgb, unsigned(w), unsigned(h))) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, p.esc, w, h);
}

void cmd_screenshot_wide_hires(int id, const char* line) {
    PathArg p;
    read_path(line, p, "psx_screenshot_wide_hires.png");
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.blanked || d.height <= 0) return send_error(id, "display disabled");
    const int base_x = json_get_int(line, "base_x", d.vram_x);
    const int scale = std::max(1, gr_scale());
    const uint64_t want = uint64_t(scale) * uint64_t(scale) * uint64_t(std::max(0, ws_nw_present_width())) *
                          uint64_t(std::max(0, d.vram_y + d.height));
    const uint64_t capacity = (want > 67108864ull && want < 268435456ull) ? want : 67108864ull;
    std::vector<uint32_t> px;
    try {
        px.resize(size_t(capacity));
    } catch (...) {
        return send_error(id, "alloc failed");
    }
    int w = 0, h = 0;
    if (gr_wide_dump_full(px.data(), int(capacity), &w, &h, base_x) < 1)
        return send_error(id, "no wide surface (native-wide not engaged?)");
    const int top = d.vram_y > 0 ? scale * d.vram_y : 0;
    int rows = scale * d.height;
    if (top + rows > h) rows = h - top;
    if (rows < 1) return send_error(id, "display band outside the surface");
    std::vector<uint8_t> rgb;
    to_rgb(px.data() + size_t(top) * size_t(w), size_t(w) * size_t(rows), rgb);
    if (!write_png(id, p.raw, rgb, unsigned(w), unsigned(rows))) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"scale\":%d}", id, p.esc,
                          w, rows, scale);
}

}  // namespace

extern const DebugCommand kDebugCommandsScreenshot[] = {
    {"screenshot", cmd_screenshot},
    {"screenshot_file", cmd_screenshot_file},
    {"screenshot_hires", cmd_screenshot_hires},
    {"display_ring_get", cmd_display_ring_get},
    {"display_ring_aux", cmd_display_ring_aux},
    {"display_ring_stats", cmd_display_ring_stats},
    {"dump_buffer", cmd_dump_buffer},
    {"wide_full", cmd_wide_full},
    {"screenshot_wide_hires", cmd_screenshot_wide_hires},
    {"wide_shot", cmd_wide_shot},
    {nullptr, nullptr},
};
