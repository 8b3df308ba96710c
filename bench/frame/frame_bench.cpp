// The game window's frame: the whole VBlank callback (frame body and the
// software present through SDL) uncapped, with vsync off and no pacing, on
// a 3000-primitive guest scene at internal scales 1, 2 and 4 (the same
// picture each frame, or one that moves so that every row changes); and the
// wall-clock pacer's frame-start error over 600 paced frames. Needs a
// display: run it under xvfb-run -a.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/host_audio.h"
#include "bench/gpu/gpu_scene.h"
#include "dma/dma.h"
#include "gpu/gpu_renderer.h"
#include "host/frame_body.h"
#include "host/frame_state.h"
#include "host/host_session.h"
#include "host/present_cadence.h"
#include "host/present_resources.h"
#include "host/video_config.h"
#include "platform/host_paths.h"
#include "present/frame_pacer.h"
#include "psx_cdrom.h"
#include "psx_gpu.h"
#include "psx_exceptions.h"
#include "psx_irq.h"
#include "psx_mdec.h"
#include "psx_spu.h"
#include "sio/sio.h"
#include "timers/timers.h"

namespace {

using namespace bench_scene;

bool open_window() {
    if (sdl_window) return true;
    if (!host_sdl_init_video(nullptr)) return false;
    HostWindowSpec spec{"bench_frame", 640, 480, false, false, false};
    sdl_window = host_sdl_create_window(spec);
    sdl_renderer = sdl_window ? psx_sdl_create_renderer(sdl_window, 1) : nullptr;
    return sdl_renderer != nullptr;
}

// The devices the frame body reaches, brought up as a session does.
void bring_up(int scale) {
    g_headless = false;
    gr_set_backend(0);
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    spu_init();
    cdrom_init(nullptr);
    g_video_vsync = 0;
    g_video_aa = 0;
    g_video_scale = scale;
    gr_set_scale(scale);
    // Drawing threads as a session sets them.
    if (const char* v = std::getenv("PSX_SW_THREADS")) gr_set_draw_threads(std::atoi(v));
    present_set_logical_size(scale);
    ensure_sdl_present_texture(640 * scale, 576 * scale);
    ensure_sdl_pixel_buf_capacity(size_t(scale * scale) * 368640u);
    gpu_set_vblank_callback(sdl_vblank_present);
    // 320x240 NTSC, display on.
    for (uint32_t w : {0x00000000u, 0x08000001u, 0x06C60260u, 0x07040010u, 0x05000000u, 0x03000000u}) gpu_write_gp1(w);
    upload_textures();
    // Settle the guest cadence once, then run uncapped.
    sync_guest_cadence_to_video_standard();
    g_guest_frame_period_ms = g_frame_period_ms = 0;
    apply_present_cadence();
}

// draw: send the scene each frame; moving: every other frame one pixel to
// the right (the drawing offset), so that every row of the picture changes.
void run_frames(benchmark::State& state, bool draw, bool moving = false) {
    const int scale = int(state.range(0));
    if (!open_window()) {
        state.SkipWithError("no display: run under xvfb-run -a");
        return;
    }
    bring_up(scale);
    const std::vector<uint32_t> scene = build_scene(3000);
    std::vector<uint32_t> shifted = scene;
    shifted[2] = 0xE5000001;  // drawing offset (1, 0)
    send(scene);
    uint64_t frame = 0;
    for (auto _ : state) {
        if (draw) send(moving && (frame++ & 1) ? shifted : scene);
        sdl_vblank_present();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameWithScene(benchmark::State& state) { run_frames(state, true); }
void BM_FrameWithMovingScene(benchmark::State& state) { run_frames(state, true, true); }
void BM_FrameBodyAndPresent(benchmark::State& state) { run_frames(state, false); }

void BM_PacerStartError(benchmark::State& state) {
    const double period = 1000.0 / 59.94;
    std::vector<double> err_us;
    for (auto _ : state) {
        FramePacer p{};
        frame_pacer_wait(&p, period);
        err_us.clear();
        for (int i = 0; i < 600; ++i) {
            const uint64_t due = p.due;
            frame_pacer_wait(&p, period);
            err_us.push_back(double(frame_pacer_now() - due) / 1000.0);
        }
    }
    std::sort(err_us.begin(), err_us.end());
    state.counters["median_us"] = err_us[err_us.size() / 2];
    state.counters["p99_us"] = err_us[err_us.size() * 99 / 100];
    state.counters["max_us"] = err_us.back();
}

}  // namespace

BENCHMARK(BM_FrameWithScene)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FrameWithMovingScene)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FrameBodyAndPresent)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PacerStartError)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
