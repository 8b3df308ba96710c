// CRC-32 throughput at several lengths (a 16-byte key up to 1 MiB): the
// project's crc32_compute, a slicing-by-8 loop, a byte-at-a-time table loop
// and zlib's crc32_z, side by side.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "psx_checksum.h"

namespace {

// Times four CRC-32 routines over prefixes of one pseudo-random 1 MiB buffer, whose fixed seed
// gives the same bytes in every run. run takes the length from the benchmark argument and hands
// the same data to whichever routine it is given. The two table-driven loops share one set of
// tables, built on first use.
const std::vector<uint8_t>& buffer() {
    static std::vector<uint8_t> buf = [] {
        std::vector<uint8_t> v(1 << 20);
        std::mt19937 rng(1);
        for (auto& b : v) b = uint8_t(rng());
        return v;
    }();
    return buf;
}

struct Tables {
    uint32_t t[8][256];
    // Row 0 holds the CRC step for one byte: 0x80 shifts down to 1 in seven steps, and the eighth
    // gives 0xEDB88320. Row k extends row k - 1 by one zero byte, so rows must be filled in order.
    Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};
const Tables& tables() {
    static const Tables t;
    return t;
}

uint32_t bytewise_crc(const uint8_t* p, size_t n) {
    const auto& t = tables().t;
    uint32_t crc = 0xFFFFFFFFu;
    while (n--) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}

uint32_t slice8_crc(const uint8_t* p, size_t n) {
    const auto& t = tables().t;
    uint32_t crc = 0xFFFFFFFFu;
    while (n >= 8) {
        // p[0] has seven bytes after it in the block and so uses row 7, while p[7] uses row 0. The
        // old CRC overlaps only the first four bytes.
        crc = t[7][(p[0] ^ crc) & 0xFF] ^ t[6][(p[1] ^ (crc >> 8)) & 0xFF] ^ t[5][(p[2] ^ (crc >> 16)) & 0xFF] ^
              t[4][p[3] ^ (crc >> 24)] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n--) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}

template <typename F>
void run(benchmark::State& st, F&& crc) {
    const auto& b = buffer();
    const size_t n = size_t(st.range(0));
    for (auto _ : st) benchmark::DoNotOptimize(crc(b.data(), n));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(n));
}

void BM_Crc32Project(benchmark::State& st) { run(st, [](const uint8_t* p, size_t n) { return crc32_compute(p, n); }); }
void BM_Crc32SliceBy8(benchmark::State& st) { run(st, slice8_crc); }
void BM_Crc32Bytewise(benchmark::State& st) { run(st, bytewise_crc); }
void BM_Crc32Zlib(benchmark::State& st) {
    // Starts from 0 because zlib applies the initial and final inversion itself.
    run(st, [](const uint8_t* p, size_t n) { return uint32_t(crc32_z(0, p, z_size_t(n))); });
}

void sizes(benchmark::internal::Benchmark* b) {
    // The largest length equals the buffer size; a longer one would read past its end.
    for (int n : {16, 64, 256, 512, 1024, 2352, 1 << 20}) b->Arg(n);
}

}  // namespace

BENCHMARK(BM_Crc32Project)->Apply(sizes);
BENCHMARK(BM_Crc32SliceBy8)->Apply(sizes);
BENCHMARK(BM_Crc32Bytewise)->Arg(1 << 20);
BENCHMARK(BM_Crc32Zlib)->Apply(sizes);
BENCHMARK_MAIN();
