// HD texture packs: what recording a burst of small VRAM uploads costs
// (it must grow linearly with the burst), and how fast the preload decodes
// a pack on the worker threads.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <webp/encode.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hd_textures/duck_texture_pack_internal.h"
#include "hd_textures/gpu_hd_textures_api.h"
#include "hd_textures/hd_texture_pack_internal.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path path;
    Scratch() {
        char tmpl[] = "/tmp/hdtex_bench_XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A hash-list pack with one replacement, so that tracking is live.
HdTexturePack* small_pack(const Scratch& s) {
    std::vector<uint8_t> px(4 * 4 * 4, 255);
    FILE* f = std::fopen((s.path / "00000001-00000000.png").c_str(), "wb");
    duck_png_write_channels(f, px.data(), 4, 4, 4);
    std::fclose(f);
    HdTexturePack* p = nullptr;
    hd_texture_pack_create(s.path.c_str(), &p, nullptr, 0);
    return p;
}

// Burst of n distinct 4 x 4 uploads across VRAM, recorded by the pack.
// With rebuild set, every upload also rebuilds the whole index, as
// recording did before: the cost then grows with the square of the burst.
void upload_burst(benchmark::State& st, bool rebuild) {
    Scratch s;
    HdTexturePack* p = small_pack(s);
    const int n = int(st.range(0));
    std::vector<uint16_t> words(16);
    for (auto _ : st) {
        hd_texture_pack_reset_tracking(p);
        for (int i = 0; i < n; ++i) {
            words[0] = uint16_t(i);
            hd_texture_pack_track_upload(p, (i % 256) * 4, (i / 256) * 4, 4, 4, words.data(), words.size(), nullptr);
            if (rebuild) hd_upload_index_rebuild(*p);
        }
    }
    st.SetComplexityN(n);
    st.SetItemsProcessed(int64_t(st.iterations()) * n);
    hd_texture_pack_destroy(p);
}

void BM_HashListUploadBurst(benchmark::State& st) { upload_burst(st, false); }
BENCHMARK(BM_HashListUploadBurst)->RangeMultiplier(2)->Range(1250, 10000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_HashListUploadBurstRebuildEachTime(benchmark::State& st) { upload_burst(st, true); }
BENCHMARK(BM_HashListUploadBurstRebuildEachTime)->RangeMultiplier(2)->Range(1250, 10000)->Complexity(benchmark::oNSquared)->Unit(benchmark::kMillisecond);

// The burst through the session: both pack kinds record every upload.
void BM_SessionUploadBurst(benchmark::State& st) {
    Scratch s;
    {
        std::vector<uint8_t> px(4 * 4 * 4, 255);
        FILE* f = std::fopen((s.path / "00000001-00000000.png").c_str(), "wb");
        duck_png_write_channels(f, px.data(), 4, 4, 4);
        std::fclose(f);
    }
    std::vector<uint16_t> vram(524288, 1);
    gpu_hd_textures_set_vram(vram.data());
    char err[256];
    if (!gpu_hd_textures_configure(s.path.c_str(), 1, 0, err, sizeof err)) {
        st.SkipWithError(err);
        return;
    }
    const int n = int(st.range(0));
    for (auto _ : st) {
        gpu_hd_textures_reset_tracking();
        for (int i = 0; i < n; ++i) {
            const int x = (i % 256) * 4, y = (i / 256) * 4;
            vram[size_t(y) * 1024 + x] = uint16_t(i);
            gpu_hd_textures_begin_upload(x, y, 4, 4);
            gpu_hd_textures_track_upload(x, y, 4, 4);
        }
    }
    st.SetComplexityN(n);
    st.SetItemsProcessed(int64_t(st.iterations()) * n);
    gpu_hd_textures_shutdown();
    gpu_hd_textures_set_vram(nullptr);
}
BENCHMARK(BM_SessionUploadBurst)->RangeMultiplier(2)->Range(1250, 10000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// Preload of a DuckStation-layout pack of 64 replacement images of
// 256 x 256 pixels (PNG or lossless WebP), on 1 or 4 threads.
void BM_DuckPreload(benchmark::State& st) {
    Scratch s;
    const bool webp = st.range(1) != 0;
    std::vector<uint8_t> px(256 * 256 * 4);
    for (int i = 0; i < 64; ++i) {
        for (size_t k = 0; k < px.size(); ++k) px[k] = uint8_t((k * 7 + size_t(i) * 13) ^ (k >> 9));
        char name[96];
        std::snprintf(name, sizeof name, "texupload-C16-%016X-64x64-0-0-64x64.%s", i + 1, webp ? "webp" : "png");
        fs::create_directories(s.path / "replacements");
        FILE* f = std::fopen((s.path / "replacements" / name).c_str(), "wb");
        if (webp) {
            uint8_t* out = nullptr;
            const size_t n = WebPEncodeLosslessRGBA(px.data(), 256, 256, 1024, &out);
            std::fwrite(out, 1, n, f);
            WebPFree(out);
        } else {
            duck_png_write_channels(f, px.data(), 256, 256, 4);
        }
        std::fclose(f);
    }
    uint64_t bytes = 0;
    for (auto _ : st) {
        DuckTexturePack* p = nullptr;
        duck_texture_pack_create(s.path.c_str(), &p, nullptr, 0);
        HdTexturePreloadStats stats;
        duck_texture_pack_preload(p, uint64_t(512) << 20, uint32_t(st.range(0)), &stats);
        bytes += stats.bytes;
        if (stats.preloaded != 64) st.SkipWithError("not every image was preloaded");
        duck_texture_pack_destroy(p);
    }
    st.SetBytesProcessed(int64_t(bytes));
    st.SetItemsProcessed(int64_t(st.iterations()) * 64);
}
BENCHMARK(BM_DuckPreload)->ArgsProduct({{1, 4}, {0, 1}})->ArgNames({"threads", "webp"})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
