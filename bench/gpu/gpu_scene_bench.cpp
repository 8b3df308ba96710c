// A 320x240 scene of 3000 textured, shaded and semi-transparent primitives
// fed word by word through GP0 and drawn by the software back end at
// internal scales 1, 2 and 4. Reports frames per second of one core (CPU
// time, so that other load on the machine does not distort it).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/gpu/gpu_scene.h"
#include "gpu/gpu_renderer.h"

namespace {

using namespace bench_scene;

void BM_SoftwareScene(benchmark::State& state) {
    const int scale = int(state.range(0));
    gr_set_backend(0);
    gpu_init();
    gr_set_scale(scale);
    upload_textures();
    const std::vector<uint32_t> scene = build_scene(3000);
    for (auto _ : state) send(scene);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["words"] = double(scene.size());
    gr_set_scale(1);
}

}  // namespace

BENCHMARK(BM_SoftwareScene)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
