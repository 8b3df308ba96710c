// The wide capture (the displayed frame with its widescreen margins, as a
// PNG) and the capture mark that saves one and freezes the diagnostic rings.
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

#include "diag/png_writer.h"
#include "gpu/gpu_renderer.h"
#include "gpu/gpu_ws.h"
#include "gpu_gl/gl_renderer.h"
#include "psx_debug_hooks.h"
#include "psx_debug_server.h"
#include "psx_frame_count.h"
#include "psx_gpu.h"
#include "psx_gpu_timeline.h"
#include "psx_present_image_ring.h"
#include "psx_report_file.h"

uint8_t s_capture_frozen = 0;
uint64_t s_capture_mark_frame = 0, s_capture_mark_count = 0;
char s_capture_wide_path[512] = {};
int s_capture_wide_ok = 0;

extern "C" const char* write_wide_png(const char* path, unsigned* out_width, unsigned* out_height) {
    gl_renderer_sync_cpu();
    if (!gr_wide_supported()) return "active backend has no wide compositor";
    const int extra = ws_nw_extra();
    if (extra < 1) return "native-wide not engaged (extra=0; need a wide game frame)";
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.blanked || d.width <= 0 || d.height <= 0) return "display disabled";
    int scale = gr_scale();
    if (scale < 1) scale = 1;
    int src_x = d.vram_x, out_w = scale * (d.width + extra);
    if (gpu_ws_netplay_local_viewport_width() > 0) {
        src_x = gpu_ws_netplay_local_viewport_base_x();
        out_w = scale * gpu_ws_netplay_local_viewport_width();
    }
    const int out_h = scale * d.height;
    const size_t pixels = size_t(out_w) * size_t(out_h);
    uint32_t* argb = new (std::nothrow) uint32_t[pixels]();
    if (!argb) return "alloc failed";
    if (gr_render_wide_display(argb, out_w * 4, src_x, d.vram_y, d.height) < 1) {
        delete[] argb;
        return "no wide surface for displayed buffer";
    }
    uint8_t* rgb = new (std::nothrow) uint8_t[pixels * 3];
    if (!rgb) {
        delete[] argb;
        return "alloc failed";
    }
    for (size_t i = 0; i < pixels; ++i) {
        rgb[3 * i] = uint8_t(argb[i] >> 16);
        rgb[3 * i + 1] = uint8_t(argb[i] >> 8);
        rgb[3 * i + 2] = uint8_t(argb[i]);
    }
    delete[] argb;
    // Only below the state folder, never through a link.
    const int fd = psx_report_create_below(path);
    std::FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0) ::close(fd);
        delete[] rgb;
        return "cannot open file";
    }
    const int ok = png_write_rgb(f, rgb, unsigned(out_w), unsigned(out_h));
    const bool closed = std::fclose(f) == 0;
    delete[] rgb;
    if (!ok || !closed) return "png encode failed";
    if (out_width) *out_width = unsigned(out_w);
    if (out_height) *out_height = unsigned(out_h);
    return nullptr;
}

extern "C" void debug_server_capture_mark(void) {
    if (s_capture_frozen) return;
    s_capture_mark_frame = s_frame_count;
    ++s_capture_mark_count;
    std::snprintf(s_capture_wide_path, sizeof s_capture_wide_path, "capture_mark_%llu_wide.png",
                  static_cast<unsigned long long>(s_frame_count));
    s_capture_wide_ok = write_wide_png(s_capture_wide_path, nullptr, nullptr) == nullptr;
    s_capture_frozen = 1;
    // This system keeps no GP0 command ring to freeze.
    gl_renderer_render_thread_sync("capture_mark");
    present_image_ring_set_frozen(1);
    gpu_timeline_set_frozen(1);
}
