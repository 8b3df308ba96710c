// Package archives: our DEFLATE decoder against zlib's inflate on the same
// streams, and the whole install of a 64 MiB package (read, directory
// checks, inflate, CRC, write, manifest, publish).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "mods/deflate.h"
#include "mods/mod_manager.h"
#include "zip_builder.h"

using modtest::Bytes;
namespace fs = std::filesystem;

namespace {

// Game-asset-like content: text, tables of small numbers, repeats and noise.
Bytes asset_data(size_t n, uint32_t seed) {
    // A fixed seed gives the same bytes on every run, so timings stay comparable.
    std::mt19937 rng(seed);
    Bytes b;
    // One round appends at most 207 bytes, so the overshoot past n fits in the spare 4096 and the
    // buffer never reallocates.
    b.reserve(n + 4096);
    while (b.size() < n) {
        const uint32_t pick = rng() % 10;
        if (pick < 3) {
            static const char* words[] = {"texture ", "vertex ", "0x8001", "sprite_", "\n", "= 12, "};
            const char* w = words[rng() % 6];
            b.insert(b.end(), w, w + std::strlen(w));
        } else if (pick < 6) {
            // Values below 16 use only half of each byte's bits, which favours Huffman coding over
            // long matches.
            for (int i = 0; i < 64; ++i) b.push_back(uint8_t(rng() % 16));
        } else if (pick < 8 && b.size() > 4096) {
            // Starts 1 to 4000 bytes back from the end, inside DEFLATE's 32 KiB window. The size
            // test above keeps the subtraction from wrapping; until then these picks fall through
            // to noise.
            const size_t from = b.size() - 1 - rng() % 4000;
            const size_t len = 8 + rng() % 200;
            // The length, 8 to 207, can exceed the distance, and the copy then reads bytes it has
            // just appended. With from at the last byte, that byte is repeated len times, like an
            // overlapping DEFLATE match.
            for (size_t i = 0; i < len; ++i) b.push_back(b[from + i]);
        } else {
            for (int i = 0; i < 32; ++i) b.push_back(uint8_t(rng()));
        }
    }
    // Cuts the last round's overshoot so that the size is exactly n.
    b.resize(n);
    return b;
}

struct Stream {
    Bytes plain, packed;
};

// Built on the first call and shared afterwards, so both decoders get identical input. Callers
// fetch it before their timing loop, which keeps the 16 MiB generation and compression out of the
// figures.
const Stream& stream() {
    static const Stream s = [] {
        Stream st;
        st.plain = asset_data(16 << 20, 7);
        st.packed = modtest::zlib_deflate(st.plain, 6);
        return st;
    }();
    return s;
}

void BM_InflateOurs(benchmark::State& state) {
    const Stream& s = stream();
    Bytes out;
    for (auto _ : state) {
        if (!KestruneV4::inflate_raw(s.packed.data(), s.packed.size(), s.plain.size(), out)) state.SkipWithError("inflate");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts decompressed bytes, as the zlib run does, so the two rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.plain.size()));
}

void BM_InflateZlib(benchmark::State& state) {
    const Stream& s = stream();
    Bytes out(s.plain.size());
    for (auto _ : state) {
        // Zeroed because inflateInit2 reads the allocator fields; null there selects zlib's own
        // allocator.
        z_stream z{};
        // Negative window bits mean a raw stream with no zlib header or checksum; 15 gives a 32
        // KiB window.
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(s.packed.data());
        z.avail_in = uInt(s.packed.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        // The output buffer holds the whole result, so a single Z_FINISH call must reach the end
        // of the stream; any other code is a failure.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.plain.size()));
}

void BM_Install64MiB(benchmark::State& state) {
    // mkdtemp overwrites the X characters in place, so the template must be a writable string.
    std::string tmpl = (fs::temp_directory_path() / "bench_mods_XXXXXX").string();
    const fs::path dir = ::mkdtemp(tmpl.data());
    const Bytes content = asset_data(64 << 20, 3);
    const Bytes zip = modtest::build_zip(
        {{"manifest.toml", modtest::bytes_of(modtest::simple_manifest("bench.pkg", "1.0.0")), true},
         {"data/assets.bin", content, true}});
    modtest::write_bytes(dir / "pkg.zip", zip);
    for (auto _ : state) {
        KestruneV4::ModPackageManager m(dir / "mods");
        std::string err;
        if (!m.install_archive(dir / "pkg.zip", nullptr, nullptr, &err)) state.SkipWithError(err.c_str());
        // Removing the installed tree is not timed, and it lets every iteration install into a
        // missing mods directory.
        state.PauseTiming();
        fs::remove_all(dir / "mods");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(content.size()));
    state.counters["archive_MiB"] = double(zip.size()) / (1 << 20);
    fs::remove_all(dir);
}

// A package with many features, each with an option: the install (read,
// checks, publish) and then what every start does with it (scan the
// installed packages, read the saved switches).
std::string many_features_manifest(int features) {
    std::string t = "format_version = 11\nid = \"bench.many\"\nversion = \"1.0.0\"\nname = \"Many\"\n"
                    "[[target]]\ngame_id = \"*\"\n";
    // All features come first, then the options, which refer back to them by id: for 2 features,
    // f0, f1, then an option for each. Every option has the id "n" and differs only in its
    // feature.
    for (int i = 0; i < features; ++i)
        t += "[[feature]]\nid = \"f" + std::to_string(i) + "\"\nname = \"Feature " + std::to_string(i) + "\"\n";
    for (int i = 0; i < features; ++i)
        t += "[[option]]\nfeature = \"f" + std::to_string(i) + "\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\n"
             "min = 0\nmax = 9\ndefault = 1\n";
    return t;
}

void BM_ManyFeatures(benchmark::State& state, bool start) {
    std::string tmpl = (fs::temp_directory_path() / "bench_mods_XXXXXX").string();
    const fs::path dir = ::mkdtemp(tmpl.data());
    const int features = int(state.range(0));
    modtest::write_bytes(dir / "pkg.zip",
                         modtest::build_zip({{"manifest.toml", modtest::bytes_of(many_features_manifest(features)), true}}));
    std::string err;
    // The start case installs once, untimed. This manager is destroyed at the end of the block, so
    // each timed one begins afresh and has to scan.
    if (start) {
        KestruneV4::ModPackageManager m(dir / "mods");
        if (!m.install_archive(dir / "pkg.zip", nullptr, nullptr, &err)) state.SkipWithError(err.c_str());
    }
    for (auto _ : state) {
        KestruneV4::ModPackageManager m(dir / "mods");
        if (start) {
            // The state is loaded only after a successful scan; a failure in either leaves its
            // message in err.
            if (!m.scan(&err) || !m.load_state(&err)) state.SkipWithError(err.c_str());
        } else {
            if (!m.install_archive(dir / "pkg.zip", nullptr, nullptr, &err)) state.SkipWithError(err.c_str());
            state.PauseTiming();
            fs::remove_all(dir / "mods");
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(m.catalog().size());
    }
    state.counters["features"] = features;
    fs::remove_all(dir);
}

}  // namespace

// The captured name labels the variant in the results, and the bool chooses which path is timed.
BENCHMARK_CAPTURE(BM_ManyFeatures, install, false)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ManyFeatures, start, true)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond);
// A fixed count of 3 keeps the 64 MiB installs from being repeated to fill a minimum time.
BENCHMARK(BM_Install64MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
