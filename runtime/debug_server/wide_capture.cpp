// The capture mark: saves the wide capture (the displayed frame with its
// widescreen margins, as a PNG) and freezes the diagnostic rings.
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
