// Sequential sector reads through PS1::ISOReader from a BIN, an ISO and a
// CHD per codec (made with chdman at start-up). items_per_second is sectors
// per second; the drive's fastest instant-mode rate needs 67,700.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "chd/cd_ecc.h"
#include "disc/iso_reader.h"
#include "platform/child_process.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSectors = 4000;

struct Images {
    fs::path dir;
    fs::path bin, iso, cue;
    std::vector<std::pair<std::string, fs::path>> chds;
};

uint8_t bcd(uint32_t v) { return uint8_t(v / 10 * 16 + v % 10); }

// Game-like data: a third incompressible (already packed assets), the rest
// structured (tables, code, image rows) that the codecs can shrink.
Images& images() {
    static Images im = [] {
        Images m;
        m.dir = fs::path(PSX_BINARY_DIR) / "bench_tmp" / ("disc_" + std::to_string(::getpid()));
        fs::create_directories(m.dir);
        m.bin = m.dir / "bench.bin";
        m.iso = m.dir / "bench.iso";
        m.cue = m.dir / "bench.cue";
        std::ofstream bin(m.bin, std::ios::binary), iso(m.iso, std::ios::binary);
        std::mt19937 rng(1);
        for (uint32_t lba = 0; lba < kSectors; ++lba) {
            uint8_t s[2352] = {};
            const uint32_t a = lba + 150;
            s[12] = bcd(a / 4500), s[13] = bcd((a / 75) % 60), s[14] = bcd(a % 75), s[15] = 2;
            s[18] = s[22] = 0x08;
            for (int i = 0; i < 2048; ++i)
                s[24 + i] = (lba % 3 == 0) ? uint8_t(rng()) : uint8_t((i * (lba % 17 + 1)) ^ (i >> 5) ^ lba);
            psx::cd::finish_sector(s);
            bin.write(reinterpret_cast<char*>(s), 2352);
            iso.write(reinterpret_cast<char*>(s + 24), 2048);
        }
        bin.close();
        iso.close();
        std::ofstream(m.cue) << "FILE \"bench.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
        for (const char* codec : {"none", "cdzl", "cdlz", "cdfl"}) {
            fs::path out = m.dir / (std::string("bench_") + codec + ".chd");
            std::string log;
            if (psx::run_process({"chdman", "createcd", "-f", "-i", m.cue.string(), "-o", out.string(), "-c", codec},
                                 &log) == 0)
                m.chds.emplace_back(codec, out);
            else
                std::fprintf(stderr, "chdman %s failed; skipping that CHD\n%s\n", codec, log.c_str());
        }
        return m;
    }();
    return im;
}

void read_all(benchmark::State& st, const fs::path& path, bool raw) {
    PS1::ISOReader r;
    if (!r.Open(path.string())) {
        st.SkipWithError(("cannot open " + path.string() + ": " + r.LastError()).c_str());
        return;
    }
    uint8_t buf[2352];
    uint32_t lba = 0;
    const uint32_t n = r.GetSectorCount();
    for (auto _ : st) {
        const bool ok = raw ? r.ReadRawSector(lba, buf) : r.ReadSector(lba, buf);
        if (!ok) {
            st.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(buf);
        if (++lba == n) lba = 0;
    }
    st.SetItemsProcessed(int64_t(st.iterations()));
}

void BM_Bin(benchmark::State& st) { read_all(st, images().bin, false); }
void BM_Iso(benchmark::State& st) { read_all(st, images().iso, false); }
void BM_BinRaw(benchmark::State& st) { read_all(st, images().bin, true); }

void register_chds() {
    for (const auto& [codec, path] : images().chds) {
        const fs::path p = path;
        benchmark::RegisterBenchmark(("BM_Chd/" + codec).c_str(), [p](benchmark::State& st) { read_all(st, p, false); });
        benchmark::RegisterBenchmark(("BM_ChdRaw/" + codec).c_str(), [p](benchmark::State& st) { read_all(st, p, true); });
    }
}

}  // namespace

BENCHMARK(BM_Bin);
BENCHMARK(BM_BinRaw);
BENCHMARK(BM_Iso);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    register_chds();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(images().dir, ec);
    return 0;
}
