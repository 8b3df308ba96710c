// Function discovery on code that reveals one function a pass: small
// functions that each end with a return and that nothing calls, so each is
// found only from the end of the one before. The argument is the word
// count; the time per word stays flat when discovery is linear.
#include <benchmark/benchmark.h>

#include "discover.h"

namespace {

psx_codegen::GuestImage chain(int words) {
    psx_codegen::GuestImage img;
    img.base = img.entry = 0x80010000u;
    // addiu t0,t0,1; beqz t0,+2; nop; addiu t0,t0,1; jr ra; nop
    const uint32_t fn[6] = {0x25080001u, 0x11000002u, 0, 0x25080001u, 0x03E00008u, 0};
    for (int i = 0; i < words; ++i) img.words.push_back(fn[i % 6]);
    img.text_end = img.base + 4 * uint32_t(img.words.size());
    return img;
}

void BM_DiscoverChain(benchmark::State& st) {
    const psx_codegen::GuestImage img = chain(int(st.range(0)));
    for (auto _ : st) benchmark::DoNotOptimize(psx_codegen::discover(img, {}));
    st.SetItemsProcessed(int64_t(st.iterations()) * st.range(0));
    st.SetComplexityN(st.range(0));
}

BENCHMARK(BM_DiscoverChain)->Arg(6000)->Arg(24000)->Arg(96000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
BENCHMARK_MAIN();
