// SPU mix cost per second of guest audio (24 voices and reverb) and MDEC
// macroblock throughput, each also printed as a multiple of real time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "psx_cycles.h"
#include "psx_mdec.h"
#include "psx_spu.h"

namespace {

// Times two emulated units, the sound mixer and the movie decoder. The mixer half programs its
// voices once, then each iteration advances the shared guest clock psx_cycle_count and lets the
// mixer catch up, so voice state carries over between iterations. The decoder half loads its
// tables once, then each iteration sends a decode command with the same prebuilt frame and drains
// the output. Fixed random seeds keep the input equal from run to run.
constexpr uint32_t R = 0x1F801C00;

void setup_spu() {
    psx_cycle_count = 0;
    spu_init();
    spu_catch_up();
    std::mt19937 rng(7);
    uint8_t* ram = spu_get_ram_ptr();
    // 24 looping samples of 64 blocks each with mixed filters.
    for (uint32_t v = 0; v < 24; ++v) {
        uint32_t base = 0x1000 + v * 64 * 16;
        for (uint32_t b = 0; b < 64; ++b) {
            uint8_t* blk = ram + base + b * 16;
            // High nibble is the ADPCM filter (0 to 4), low nibble the shift (2 to 9): block 63
            // gets 0x39.
            blk[0] = (uint8_t)(((b % 5) << 4) | (2 + b % 8));
            // 4 marks the loop start, 3 the end with repeat, so voices keep playing however many
            // iterations run.
            blk[1] = b == 0 ? 0x04 : (b == 63 ? 0x03 : 0x00);
            for (int i = 2; i < 16; ++i) blk[i] = (uint8_t)rng();
        }
        spu_write(R + v * 16 + 0, 0x1800);
        spu_write(R + v * 16 + 2, 0x1800);
        // 0x1000 plays at 44,100 Hz; voices range from half that rate to 0x14F0, about 1.3 times.
        spu_write(R + v * 16 + 4, (uint16_t)(0x0800 + v * 0x90));
        spu_write(R + v * 16 + 6, (uint16_t)(base / 8));
        spu_write(R + v * 16 + 8, 0x00FF);
        spu_write(R + v * 16 + 10, 0x1FC0);  // sustain holds
    }
    const uint16_t preset[32] = {0x007D, 0x005B, 0x6D80, 0x54B8, 0xBED0, 0x0000, 0x0000, 0xBA80, 0x5800, 0x5300, 0x04D6,
                                 0x0333, 0x03F0, 0x0227, 0x0374, 0x01EF, 0x0334, 0x01B5, 0x0000, 0x0000, 0x0000, 0x0000,
                                 0x0000, 0x0000, 0x0000, 0x0000, 0x01B4, 0x0136, 0x00B8, 0x005C, 0x8000, 0x8000};
    for (int i = 0; i < 32; ++i) spu_write(R + 0x1C0 + i * 2, preset[i]);
    // The reverb area starts at 0xD940 in 8-byte units, byte 0x6CA00, clear of the samples, which
    // end at 0x7000.
    spu_write(R + 0x1A2, 0x10000 - 0x26C0);
    spu_write(R + 0x184, 0x3000);
    spu_write(R + 0x186, 0x3000);
    spu_write(R + 0x180, 0x3FFF);
    spu_write(R + 0x182, 0x3FFF);
    spu_write(R + 0x198, 0xFFFF);
    spu_write(R + 0x19A, 0x00FF);
    spu_write(R + 0x1AA, 0xC080);
    // Key-on comes last because it starts the voices from the addresses, pitches and envelopes set
    // above.
    spu_write(R + 0x188, 0xFFFF);
    spu_write(R + 0x18A, 0x00FF);
}

void BM_SpuMixOneGuestSecond(benchmark::State& state) {
    setup_spu();
    for (auto _ : state) {
        // 768 CPU cycles pass per output sample, so this adds 33,868,800 cycles.
        psx_cycle_count += 44100ull * 768;
        spu_catch_up();
        spu_output_flush();
    }
    // One iteration is one second of guest audio.
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpuMixOneGuestSecond)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

std::vector<uint32_t> movie_frame(int macroblocks) {
    std::mt19937 rng(3);
    std::vector<uint16_t> h;
    for (int m = 0; m < macroblocks; ++m)
        for (int b = 0; b < 6; ++b) {
            h.push_back((uint16_t)((8 << 10) | (rng() & 0x3FF)));
            int k = 0;
            while (true) {  // typical movie blocks: a handful of low-frequency AC terms
                int run = (int)(rng() % 4);
                // k is the last coefficient index used: at k = 18 a run of 2 would reach 21, so
                // the block ends.
                if (k + run + 1 > 20) break;
                k += run + 1;
                h.push_back((uint16_t)((run << 10) | (((int)(rng() % 64) - 32) & 0x3FF)));
            }
            h.push_back(0xFE00);
        }
    // Codes travel in pairs per 32-bit word, so an odd count gets one more end mark.
    if (h.size() & 1) h.push_back(0xFE00);
    std::vector<uint32_t> w(h.size() / 2);
    for (size_t i = 0; i < w.size(); ++i) w[i] = h[i * 2] | (uint32_t)h[i * 2 + 1] << 16;
    return w;
}

void mdec_tables() {
    std::vector<uint32_t> q(33, 0x08060402u);
    // Bit 0 announces both luma and chroma tables: 128 bytes, the 32 words after the command.
    q[0] = 0x40000001u;
    mdec_dma_write_words(q.data(), (uint32_t)q.size());
    std::vector<uint32_t> s(33);
    s[0] = 0x60000000u;
    for (int i = 1; i < 33; ++i) s[i] = 0x5A825A82u ^ (uint32_t)(i * 0x01010101);
    mdec_dma_write_words(s.data(), (uint32_t)s.size());
}

void BM_MdecMacroblocks(benchmark::State& state) {
    psx_cycle_count = 0;
    mdec_init();
    mdec_tables();
    const int mbs = 300;  // one 320 x 240 frame
    std::vector<uint32_t> frame = movie_frame(mbs);
    const uint32_t depth = (uint32_t)state.range(0);
    // 192 words hold a 16 x 16 macroblock at 24 bits; 15-bit output needs 128, so there the ready
    // check ends the read loop.
    std::vector<uint32_t> out(mbs * 192);
    for (auto _ : state) {
        // Depth 2 selects 24-bit and 3 selects 15-bit output. The low 16 bits carry the word
        // count, at most 19,800 here.
        uint32_t cmd = 0x20000000u | depth << 27 | (uint32_t)frame.size();
        mdec_dma_write_word(cmd);
        mdec_dma_write_words(frame.data(), (uint32_t)frame.size());
        uint32_t n = 0;
        while (n < out.size() && mdec_dma_read_ready()) out[n++] = mdec_dma_read_word();
        benchmark::DoNotOptimize(n);
    }
    // A 320 x 240 movie at 30 frames per second needs 9,000 macroblocks per second.
    state.counters["macroblocks_per_s"] = benchmark::Counter((double)state.iterations() * mbs, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations() * mbs / 9000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MdecMacroblocks)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
