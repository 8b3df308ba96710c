// The GPU's VBlank callback: cadence, the frame body, the render thread's
// one-time start and the netplay tail.
#include <cstdio>

#include "gpu/gpu_renderer.h"
#include "host/dynres_host.h"
#include "host/frame_body.h"
#include "host/frame_state.h"
#include "host/host_session.h"
#include "host/netplay_glue.h"
#include "host/present_cadence.h"
#include "host/video_config.h"
#include "psx_gpu.h"
#include "psx_selfcheck.h"

extern int32_t g_present_thread_slots, g_render_thread_frames;

namespace {
// Set at the first attempt, whether the thread starts or not, so a failed start is reported once
// and not at each VBlank; vblank_session_reset clears it for another attempt.
uint8_t s_render_thread_tried = 0;

void render_thread_tick() {
    if (!s_render_thread_tried) {
        s_render_thread_tried = 1;
        gl_renderer_set_present_thread(g_present_thread, g_present_thread_slots);
        // The start comes last in the condition, so it is asked for only once OpenGL is active and
        // the backend is 1.
        if (g_gl_active && gr_backend() == 1 && gl_renderer_render_thread_start(g_render_thread_frames)) {
            apply_present_cadence();
            log_present_cadence();
            std::printf("kestrune: render thread on (OpenGL, %d frame(s) in flight)\n", g_render_thread_frames);
            if (g_frame_generation) {
                gl_renderer_set_frame_generation_method(g_frame_generation_method);
                gl_renderer_set_frame_generation(1);
                std::printf("kestrune: Smooth motion (frame generation) on (render thread, from surplus only)\n");
            }
        } else {
            std::printf("kestrune: render thread requested but not started (needs the OpenGL backend without "
                        "netplay, frame interpolation or a 24-bit display)\n");
            // (Under the software renderer the start said why already.)
            if (g_frame_generation && g_gl_active)
                std::printf("kestrune: Smooth motion (frame generation) needs the render thread; off\n");
        }
        std::fflush(stdout);
    }
    if (g_frame_generation) {
        // The highest refresh rate counts only with vsync mode 2 and when it is above 0; otherwise
        // the plain refresh rate is used.
        const double host_hz = g_video_vsync == 2 && g_host_refresh_max_hz > 0 ? g_host_refresh_max_hz : g_host_refresh_hz;
        // A period of 20 ms is passed as 50 Hz, and a period of 0 as 0, without the division.
        gl_renderer_frame_gen_configure(host_hz, g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0);
    }
    gl_renderer_render_thread_frame_boundary();
}
}  // namespace

void vblank_session_reset() { s_render_thread_tried = 0; }

// The standard is synced before the frame body, so a change of standard is in force for the frame
// that follows. The netplay barrier comes last, after the present and the self-check load, and
// takes the frame number the body left in result.
void sdl_vblank_present() {
    sync_guest_cadence_to_video_standard();
    FrameBodyResult result{};
    sdl_vblank_present_body(&result);
    if (g_render_thread) render_thread_tick();
    // A self-check reload asked for after the present runs at the next
    // interrupt check.
    psx_selfcheck_flush_load();
    if (g_dynres.enabled && g_gl_active) dynres_vblank_sample();
    if (result.netplay) netplay_barrier_admit(result.barrier_frame);
}
