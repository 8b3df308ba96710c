// Reading large configuration files: one long array of addresses on one
// line (as a generated list is often written), the same one element per
// line, and a long line of numbers. The argument is the element count.
#include <benchmark/benchmark.h>

#include <string>

#include "config/config_values.h"

namespace {

enum Layout { kStringsOneLine, kStringsOnePerLine, kNumbersOneLine };

std::string document(Layout layout, int n) {
    std::string s = "[widescreen.cull]\nfuncs = [";
    for (int i = 0; i < n; ++i) {
        char item[32];
        if (layout == kNumbersOneLine)
            std::snprintf(item, sizeof item, "%d, ", 100000 + i);
        else
            std::snprintf(item, sizeof item, layout == kStringsOneLine ? "\"0x%08X\", " : "\n  \"0x%08X\",",
                          0x80010000u + 4u * unsigned(i));
        s += item;
    }
    return s + "]\n";
}

void BM_ReadToml(benchmark::State& st, Layout layout) {
    const std::string text = document(layout, int(st.range(0)));
    for (auto _ : st) benchmark::DoNotOptimize(KestruneV4::cfg::parse_toml_text(text, "bench.toml"));
    st.SetItemsProcessed(int64_t(st.iterations()) * st.range(0));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
}

BENCHMARK_CAPTURE(BM_ReadToml, strings_one_line, kStringsOneLine)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadToml, strings_one_per_line, kStringsOnePerLine)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadToml, numbers_one_line, kNumbersOneLine)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
