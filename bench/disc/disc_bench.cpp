// Sequential sector reads through PS1::ISOReader from a BIN, an ISO and a
// CHD per codec (made with chdman at start-up), random reads within a
// 64-sector window of each CHD, and, as the floor for cdzl, zlib alone
// inflating the same stored hunk streams. items_per_second is sectors per
// second; the drive's fastest instant-mode rate needs 67,700.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "chd/cd_ecc.h"
#include "chd/chd_reader.h"
#include "disc/iso_reader.h"
#include "platform/child_process.h"
#include "tests/support/chd_hunks.h"
#include "tests/support/chd_sector.h"

namespace fs = std::filesystem;

namespace {

// Builds one synthetic disc as BIN, ISO and several CHDs, then times sector reads from each of
// them. images() creates the files on its first call, which register_chds makes before any
// benchmark runs, so file creation stays out of the timings. read_all and read_window go through
// PS1::ISOReader, while inflate_hunks bypasses it to measure zlib alone. main deletes the folder
// once the benchmarks have finished.
constexpr uint32_t kSectors = 4000;

// chds lists only the codecs whose conversion succeeded, so a failed one simply has no benchmarks.
struct Images {
    fs::path dir;
    fs::path bin, iso, cue;
    std::vector<std::pair<std::string, fs::path>> chds;
};

// Packs two decimal digits into one byte, for values 0 to 99: 59 becomes 0x59.
uint8_t bcd(uint32_t v) { return uint8_t(v / 10 * 16 + v % 10); }

// Game-like data: a third incompressible (already packed assets), the rest
// structured (tables, code, image rows) that the codecs can shrink.
Images& images() {
    static Images im = [] {
        Images m;
        // The process id keeps simultaneous runs from overwriting each other's images.
        m.dir = fs::path(PSX_BINARY_DIR) / "bench_tmp" / ("disc_" + std::to_string(::getpid()));
        fs::create_directories(m.dir);
        m.bin = m.dir / "bench.bin";
        m.iso = m.dir / "bench.iso";
        m.cue = m.dir / "bench.cue";
        std::ofstream bin(m.bin, std::ios::binary), iso(m.iso, std::ios::binary);
        std::mt19937 rng(1);
        for (uint32_t lba = 0; lba < kSectors; ++lba) {
            uint8_t s[2352] = {};
            // Disc addresses start two seconds in, at 75 sectors per second. Sector 0 becomes
            // 00:02:00, and sector 3999 gives 4149, which is 00:55:24.
            const uint32_t a = lba + 150;
            s[12] = bcd(a / 4500), s[13] = bcd((a / 75) % 60), s[14] = bcd(a % 75), s[15] = 2;
            // The subheader is stored twice, so both copies of the submode byte must carry the
            // same data flag.
            s[18] = s[22] = 0x08;
            for (int i = 0; i < 2048; ++i)
                s[24 + i] = (lba % 3 == 0) ? uint8_t(rng()) : uint8_t((i * (lba % 17 + 1)) ^ (i >> 5) ^ lba);
            psx_test::finish_sector(s);
            bin.write(reinterpret_cast<char*>(s), 2352);
            // The ISO gets only the 2048 user bytes that follow the 24 bytes of sync, header and
            // subheader.
            iso.write(reinterpret_cast<char*>(s + 24), 2048);
        }
        // Closing flushes both files; chdman reads the BIN below and would otherwise see it cut
        // short.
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
            // SkipWithError does not leave the loop by itself, hence the break.
            st.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(buf);
        // Wraps to the first sector, since the library may ask for more iterations than the image
        // has sectors.
        if (++lba == n) lba = 0;
    }
    st.SetItemsProcessed(int64_t(st.iterations()));
}

// Single-sector reads at random LBAs inside a 64-sector window that moves
// on by 64 sectors every 64 reads (a game reading a file out of order).
void read_window(benchmark::State& st, const fs::path& path, bool raw) {
    PS1::ISOReader r;
    if (!r.Open(path.string())) {
        st.SkipWithError(("cannot open " + path.string() + ": " + r.LastError()).c_str());
        return;
    }
    uint8_t buf[2352];
    const uint32_t n = r.GetSectorCount();
    // The fixed seed gives each codec the same sequence of random offsets.
    std::mt19937 rng(7);
    uint32_t base = 0, reads = 0;
    for (auto _ : st) {
        const uint32_t lba = base + rng() % 64;
        const bool ok = raw ? r.ReadRawSector(lba, buf) : r.ReadSector(lba, buf);
        if (!ok) {
            st.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(buf);
        // Moves on only if the whole next window fits. With n = 4000 the last window starts at
        // 3904, because 3904 + 128 exceeds 4000, and the next one starts at 0.
        if (++reads % 64 == 0) base = base + 128 < n ? base + 64 : 0;
    }
    st.SetItemsProcessed(int64_t(st.iterations()));
}

// zlib on its own over the cdzl CHD's stored hunks: each hunk's sector and
// subcode streams inflated into a buffer, nothing else (items are sectors).
void inflate_hunks(benchmark::State& st, const fs::path& path) {
    chd_file* chd = nullptr;
    if (chd_open(path.string().c_str(), CHD_OPEN_READ, nullptr, &chd) != CHDERR_NONE) {
        st.SkipWithError("cannot open the CHD");
        return;
    }
    // Both values are copied out now because the header belongs to chd, which is closed before
    // they are used.
    const uint32_t hunk_bytes = chd_get_header(chd)->hunkbytes, hunks = chd_get_header(chd)->totalhunks;
    // A frame is 2352 sector bytes plus 96 subcode bytes, so a hunk of 19,584 bytes holds 8.
    const uint32_t frames = hunk_bytes / 2448;
    std::vector<std::vector<uint8_t>> stored;
    for (uint32_t i = 0; i < hunks; ++i) {
        std::vector<uint8_t> b;
        uint32_t codec = 0;
        // Hunks stored with another codec are left out, as their bytes are not in the layout
        // parsed below.
        if (psx_test::chd_hunk_stored_bytes(chd, i, &b, &codec) && codec == CHD_CODEC_CD_ZLIB) stored.push_back(std::move(b));
    }
    chd_close(chd);
    if (stored.empty()) {
        st.SkipWithError("no cdzl hunks");
        return;
    }
    z_stream z{};
    // Negative window bits select raw deflate data without a zlib header. One stream state serves
    // all hunks, which keeps allocation out of the timed loop.
    inflateInit2(&z, -MAX_WBITS);
    std::vector<uint8_t> out(hunk_bytes);
    // A stored hunk opens with one bit per frame, rounded up to bytes, then the length of the
    // sector stream. For 8 frames in 19,584 bytes that is 1 + 2 bytes, so the stream starts at
    // byte 3.
    const uint32_t ecc_bytes = (frames + 7) / 8, len_bytes = hunk_bytes < 65536 ? 2 : 3;
    auto inflate_into = [&](const uint8_t* src, uint32_t len, uint8_t* dst, uint32_t dstlen) {
        // The previous call leaves the state at the end of its stream, so it must be reset before
        // new input.
        inflateReset(&z);
        z.next_in = const_cast<Bytef*>(src);
        z.avail_in = len;
        z.next_out = dst;
        z.avail_out = dstlen;
        inflate(&z, Z_FINISH);
    };
    size_t h = 0;
    int64_t sectors = 0;
    for (auto _ : st) {
        const std::vector<uint8_t>& b = stored[h];
        // The length is big-endian: bytes 0x12 0x34 mean 4660.
        uint32_t base_len = uint32_t(b[ecc_bytes]) << 8 | b[ecc_bytes + 1];
        if (len_bytes > 2) base_len = base_len << 8 | b[ecc_bytes + 2];
        const uint8_t* base = b.data() + ecc_bytes + len_bytes;
        inflate_into(base, base_len, out.data(), frames * 2352);
        // The subcode stream has no length of its own; it takes whatever follows the sector
        // stream, and its output goes behind all the sector data.
        inflate_into(base + base_len, uint32_t(b.size() - ecc_bytes - len_bytes - base_len), out.data() + frames * 2352,
                     frames * 96);
        benchmark::DoNotOptimize(out.data());
        sectors += frames;
        if (++h == stored.size()) h = 0;
    }
    inflateEnd(&z);
    st.SetItemsProcessed(sectors);
}

void BM_Bin(benchmark::State& st) { read_all(st, images().bin, false); }
void BM_Iso(benchmark::State& st) { read_all(st, images().iso, false); }
void BM_BinRaw(benchmark::State& st) { read_all(st, images().bin, true); }

void register_chds() {
    for (const auto& [codec, path] : images().chds) {
        // The lambdas run later and keep their own copy of the path; C++17 does not let them
        // capture a structured binding directly.
        const fs::path p = path;
        benchmark::RegisterBenchmark(("BM_Chd/" + codec).c_str(), [p](benchmark::State& st) { read_all(st, p, false); });
        benchmark::RegisterBenchmark(("BM_ChdRaw/" + codec).c_str(), [p](benchmark::State& st) { read_all(st, p, true); });
        benchmark::RegisterBenchmark(("BM_ChdWindow/" + codec).c_str(),
                                     [p](benchmark::State& st) { read_window(st, p, false); });
        benchmark::RegisterBenchmark(("BM_ChdWindowRaw/" + codec).c_str(),
                                     [p](benchmark::State& st) { read_window(st, p, true); });
        if (codec == std::string("cdzl"))
            benchmark::RegisterBenchmark("BM_ZlibSameStreams/cdzl", [p](benchmark::State& st) { inflate_hunks(st, p); });
    }
}

}  // namespace

BENCHMARK(BM_Bin);
BENCHMARK(BM_BinRaw);
BENCHMARK(BM_Iso);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Must come before RunSpecifiedBenchmarks, or the CHD benchmarks would not be in the list it
    // runs.
    register_chds();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // With an error code passed in, a failed deletion neither throws nor changes the exit status.
    fs::remove_all(images().dir, ec);
    return 0;
}
