/*
 * Creates diagnostic files and writes images into them as PNG. debug_capture_open turns a
 * descriptor into a stdio stream, debug_capture_png encodes into that stream, and write_wide_png
 * renders the wide display into memory before passing it on. Because the file is opened last, a
 * refused or failed render creates none. write_wide_png returns null on success and otherwise the
 * reason as text.
 */
#include "debug_server/capture_file.h"

#include <unistd.h>
#include <vector>

#include "diag/png_writer.h"
#include "gpu/gpu_renderer.h"
#include "gpu/gpu_ws.h"
#include "gpu_gl/gl_renderer.h"
#include "psx_gpu.h"
#include "psx_report_file.h"

std::FILE* debug_capture_open(const char* name) {
    const int fd = psx_report_create_below(name);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "wb");
    // When fdopen fails the descriptor is still ours to close; after success fclose releases it.
    if (!f) close(fd);
    return f;
}

int debug_capture_png(const char* name, const uint8_t* rgb, unsigned width, unsigned height) {
    std::FILE* f = debug_capture_open(name);
    if (!f) return 0;
    const int ok = png_write_rgb(f, rgb, width, height);
    // The stream is closed even after a failed encode, and a failing close also gives -1, since
    // buffered bytes may be lost there.
    return std::fclose(f) == 0 && ok ? 1 : -1;
}

const char* write_wide_png(const char* path, unsigned* out_width, unsigned* out_height) {
    gl_renderer_sync_cpu();
    if (!gr_wide_supported()) return "active backend has no wide compositor";
    const int extra = ws_nw_extra();
    if (extra < 1) return "native-wide not engaged (extra=0; need a wide game frame)";
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.blanked || d.width <= 0 || d.height <= 0) return "display disabled";
    const int scale = gr_scale() > 1 ? gr_scale() : 1;
    // At scale 2, a 320-pixel display with 106 extra gives 2 * 426 = 852 columns. A local netplay
    // viewport replaces both the start column and the width.
    int src_x = d.vram_x, width = scale * (d.width + extra);
    if (gpu_ws_netplay_local_viewport_width() > 0) {
        src_x = gpu_ws_netplay_local_viewport_base_x();
        width = scale * gpu_ws_netplay_local_viewport_width();
    }
    const int height = scale * d.height;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> rgb;
    try {
        pixels.resize(size_t(width) * size_t(height));
        rgb.resize(pixels.size() * 3);
    } catch (...) {
        return "alloc failed";
    }
    if (gr_render_wide_display(pixels.data(), width * 4, src_x, d.vram_y, d.height) < 1)
        return "no wide surface for displayed buffer";
    // Red sits in bits 16 to 23, so 0x00112233 becomes bytes 11, 22, 33; the top byte is dropped.
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgb[3 * i] = uint8_t(pixels[i] >> 16);
        rgb[3 * i + 1] = uint8_t(pixels[i] >> 8);
        rgb[3 * i + 2] = uint8_t(pixels[i]);
    }
    const int written = debug_capture_png(path, rgb.data(), unsigned(width), unsigned(height));
    if (written == 0) return "cannot open file";
    if (written < 0) return "png encode failed";
    if (out_width) *out_width = unsigned(width);
    if (out_height) *out_height = unsigned(height);
    return nullptr;
}
