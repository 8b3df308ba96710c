// A 320x240 scene of 3000 textured, shaded and semi-transparent primitives
// fed word by word through GP0 and drawn by the software back end at
// internal scales 1, 2, 4 and 8 with 1, 2, 4 and 8 drawing threads, and by
// the OpenGL back end at the same scales (needs a display: run under
// xvfb-run for Mesa's llvmpipe). Each software frame ends when every
// primitive is in VRAM, each OpenGL frame when the GPU has drawn it. Reports wall-clock frames per second
// (fps), wall time per frame (wall_ms) and the CPU time of all the process's
// threads per frame (cpu_ms): on a loaded machine the wall figures suffer.
// BM_OpenGLFrame runs whole frames with and without the render thread.
// BM_OpenGLRenderPass draws the scene once as the frame and once more inside
// a render-pass transaction on a booted machine (checkpoint, surface backups,
// the eye picture kept, restore), and reports the pass's cost relative to the
// frame's own rendering (pass_ratio; the target is at most 1.2) and what the
// transaction adds to the drawing (overhead_ratio, a pass that draws nothing).
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "bench/gpu/gpu_scene.h"
#include "gpu/gpu_renderer.h"
#include "gpu_gl/gl_platform.h"
#include "gpu_gl/gl_renderer.h"
#include "gpu_sw/sw_renderer.h"
#include "render_thread/rt_ring.h"

#include <SDL.h>
#include "psx_bus.h"
#include "psx_gpu.h"
#include "psx_render_pass.h"
#include "psx_ws.h"
#include "runner.h"
#include "tests/support/gl_state.h"
#include "tests/support/sw_threads.h"

namespace {

using namespace bench_scene;

double process_cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double wall_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Frames per second, wall and CPU milliseconds per frame since (c0, w0).
void report(benchmark::State& state, double c0, double w0) {
    const double cpu = process_cpu_seconds() - c0, wall = wall_seconds() - w0;
    const double frames = double(state.iterations());
    state.counters["fps"] = frames / wall;
    state.counters["wall_ms"] = wall / frames * 1e3;
    state.counters["cpu_ms"] = cpu / frames * 1e3;
}

// Uploads the textures and draws the 3000-primitive scene once per
// iteration with the software back end as it is set up.
void software_frames(benchmark::State& state) {
    upload_textures();
    const std::vector<uint32_t> scene = build_scene(3000);
    const double c0 = process_cpu_seconds(), w0 = wall_seconds();
    for (auto _ : state) {
        send(scene);
        gr_finish();
    }
    report(state, c0, w0);
}

void BM_SoftwareScene(benchmark::State& state) {
    const int scale = int(state.range(0));
    sw_renderer_set_threads(int(state.range(1)));
    gr_set_backend(0);
    gpu_init();
    gr_set_scale(scale);
    software_frames(state);
    state.counters["threads"] = sw_renderer_threads();
    gr_set_scale(1);
}

// The same scene on a 320x240 display at 4:3 (mode 0) and at 16:9, squeezed
// (mode 1) and native-wide (mode 2), by the software back end on one
// thread: the cost of the widescreen steps on every primitive, and for
// native-wide of the wide surface drawn beside VRAM.
void BM_WidescreenScene(benchmark::State& state) {
    const int mode = int(state.range(0)), scale = int(state.range(1));
    sw_renderer_set_threads(1);
    gr_set_backend(0);
    gpu_init();
    gr_set_scale(scale);
    for (uint32_t w : {0x08000001u, 0x06C60260u, 0x07040010u, 0x05000000u, 0x03000000u}) gpu_write_gp1(w);
    gpu_ws_set_full_2d(1);
    if (mode == 0)
        gpu_ws_configure(4, 3, 0, 0, 0);
    else
        gpu_ws_configure(16, 9, 0, 0, mode);
    software_frames(state);
    state.counters["margin"] = psx_ws_x_margin();
    gpu_ws_configure(4, 3, 0, 0, 0);
    gr_set_scale(1);
}

// A hidden window with the OpenGL back end at the scale; false without one.
bool gl_up(int scale) {
    static SDL_Window* window = nullptr;
    if (!window) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
        gl_platform_request_core_context();
        window = SDL_CreateWindow("bench", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return false;
    }
    if (gl_surfaces_up() && gl_scale_in_force() == scale) return true;
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(scale);
    return gl_renderer_init_context(window) != 0 && gl_scale_in_force() == scale;
}

void BM_OpenGLScene(benchmark::State& state) {
    const int scale = int(state.range(0));
    if (!gl_up(scale)) {
        state.SkipWithError("no OpenGL context at this scale (run under xvfb-run)");
        return;
    }
    gr_set_backend(1);
    gpu_init();
    upload_textures();
    const std::vector<uint32_t> scene = build_scene(3000);
    const double c0 = process_cpu_seconds(), w0 = wall_seconds();
    for (auto _ : state) {
        send(scene);
        gl_finish_gpu();
    }
    report(state, c0, w0);
    gr_set_backend(0);
}

double thread_cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Whole frames as the game runs them: the scene, a present of the display
// area and the frame boundary, with the OpenGL work on the emulation thread
// (threaded:0) or on the render thread (threaded:1, two frames ahead).
// emu_cpu_ms is the emulation thread's own CPU time per frame; emu_busy_ms
// its wall time less the time it waited for the render thread.
void BM_OpenGLFrame(benchmark::State& state) {
    const int scale = int(state.range(0));
    const bool threaded = state.range(1) != 0;
    if (!gl_up(scale)) {
        state.SkipWithError("no OpenGL context at this scale (run under xvfb-run)");
        return;
    }
    gl_renderer_set_swap_interval(0);
    gr_set_backend(1);
    gpu_init();
    upload_textures();
    const std::vector<uint32_t> scene = build_scene(3000);
    if (threaded && !gl_renderer_render_thread_start(2)) {
        state.SkipWithError("the render thread did not start");
        return;
    }
    auto frame = [&] {
        send(scene);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        gl_renderer_render_thread_frame_boundary();
    };
    frame();  // warm up; the first frame's uploads borrow
    RtStats r0{}, r1{};
    rt_get_stats(&r0);
    const double c0 = process_cpu_seconds(), w0 = wall_seconds(), t0 = thread_cpu_seconds();
    for (auto _ : state) frame();
    const double t1 = thread_cpu_seconds(), w1 = wall_seconds();
    rt_get_stats(&r1);
    report(state, c0, w0);
    const double frames = double(state.iterations());
    const double waited = threaded ? double((r1.frames_ahead_wait_ns - r0.frames_ahead_wait_ns) +
                                            (r1.ring_space_wait_ns - r0.ring_space_wait_ns) +
                                            (r1.borrow_wait_ns - r0.borrow_wait_ns)) * 1e-9
                                   : 0.0;
    state.counters["emu_cpu_ms"] = (t1 - t0) / frames * 1e3;
    state.counters["emu_busy_ms"] = (w1 - w0 - waited) / frames * 1e3;
    gl_renderer_render_thread_stop();
    gr_set_backend(0);
}

// The scene through the memory bus, as guest drawing code sends it.
void bus_send(const std::vector<uint32_t>& words) {
    for (uint32_t w : words) psx_write_word(0x1F801810, w);
}

const std::vector<uint32_t>* s_pass_scene = nullptr;

int pass_draw(CPUState*, void*, uint32_t) {
    bus_send(*s_pass_scene);
    return 1;
}

void BM_OpenGLRenderPass(benchmark::State& state) {
    const int scale = int(state.range(0));
    if (!gl_up(scale)) {
        state.SkipWithError("no OpenGL context at this scale (run under xvfb-run)");
        return;
    }
    static CPUState cpu{};
    if (!psx_runner::boot(cpu)) {
        state.SkipWithError("machine did not boot");
        return;
    }
    gr_set_backend(1);
    gpu_init();
    render_pass_reset_session();
    upload_textures();
    const std::vector<uint32_t> scene = build_scene(3000);
    s_pass_scene = &scene;
    const PSXModRenderPassRequest req{16, 0, 0, 0, 320, 240};
    // One warm-up frame and pass: programs, copies and the checkpoint buffers.
    bus_send(scene);
    render_transaction(&cpu, &req, pass_draw, nullptr, 0);
    gl_finish_gpu();
    double frame_s = 0, pass_s = 0, frame_cpu = 0, pass_cpu = 0, empty_s = 0;
    uint64_t failed = 0;
    for (auto _ : state) {
        double t = wall_seconds(), c = process_cpu_seconds();
        bus_send(scene);
        gl_finish_gpu();
        frame_s += wall_seconds() - t, frame_cpu += process_cpu_seconds() - c;
        t = wall_seconds(), c = process_cpu_seconds();
        failed += render_transaction(&cpu, &req, pass_draw, nullptr, 0) ? 0 : 1;
        gl_finish_gpu();
        pass_s += wall_seconds() - t, pass_cpu += process_cpu_seconds() - c;
        t = wall_seconds();
        failed += render_transaction(&cpu, &req, [](CPUState*, void*, uint32_t) { return 1; }, nullptr, 0) ? 0 : 1;
        gl_finish_gpu();
        empty_s += wall_seconds() - t;
    }
    // Wall figures suffer on a loaded machine; the CPU time of all threads
    // (llvmpipe draws on the process's own threads) is the steadier measure.
    const double n = double(state.iterations());
    state.counters["frame_ms"] = frame_s / n * 1e3;
    state.counters["pass_ms"] = pass_s / n * 1e3;
    state.counters["pass_ratio"] = frame_s > 0 ? pass_s / frame_s : 0;
    state.counters["pass_cpu_ratio"] = frame_cpu > 0 ? pass_cpu / frame_cpu : 0;
    // The transaction alone (a pass that draws nothing): what a pass adds to
    // drawing the scene again.
    state.counters["overhead_ms"] = empty_s / n * 1e3;
    state.counters["overhead_ratio"] = frame_s > 0 ? empty_s / frame_s : 0;
    if (failed) state.SkipWithError("a render pass was refused");
    gr_set_backend(0);
}

}  // namespace

BENCHMARK(BM_OpenGLRenderPass)->ArgNames({"scale"})->Arg(1)->Arg(4)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenGLFrame)
    ->ArgNames({"scale", "threaded"})
    ->ArgsProduct({{1, 4}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenGLScene)->ArgNames({"scale"})->DenseRange(1, 1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_SoftwareScene)
    ->ArgNames({"scale", "threads"})
    ->ArgsProduct({{1, 2, 4, 8}, {1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidescreenScene)
    ->ArgNames({"mode", "scale"})
    ->ArgsProduct({{0, 1, 2}, {1, 2}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
