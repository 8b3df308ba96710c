// CRC-32 throughput on 1 MiB: the slicing-by-8 loop, a byte-at-a-time table
// loop and zlib's crc32, side by side.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "psx_checksum.h"

namespace {

const std::vector<uint8_t>& buffer() {
    static std::vector<uint8_t> buf = [] {
        std::vector<uint8_t> v(1 << 20);
        std::mt19937 rng(1);
        for (auto& b : v) b = uint8_t(rng());
        return v;
    }();
    return buf;
}

uint32_t bytewise_crc(const uint8_t* p, size_t n) {
    static uint32_t table[256] = {};
    if (!table[1])
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    uint32_t crc = 0xFFFFFFFFu;
    while (n--) crc = (crc >> 8) ^ table[(crc ^ *p++) & 0xFF];
    return ~crc;
}

void BM_Crc32SliceBy8(benchmark::State& st) {
    const auto& b = buffer();
    for (auto _ : st) benchmark::DoNotOptimize(crc32_compute(b.data(), b.size()));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(b.size()));
}
void BM_Crc32Bytewise(benchmark::State& st) {
    const auto& b = buffer();
    for (auto _ : st) benchmark::DoNotOptimize(bytewise_crc(b.data(), b.size()));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(b.size()));
}
void BM_Crc32Zlib(benchmark::State& st) {
    const auto& b = buffer();
    for (auto _ : st) benchmark::DoNotOptimize(crc32(0, b.data(), uInt(b.size())));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(b.size()));
}

}  // namespace

BENCHMARK(BM_Crc32SliceBy8);
BENCHMARK(BM_Crc32Bytewise);
BENCHMARK(BM_Crc32Zlib);
BENCHMARK_MAIN();
