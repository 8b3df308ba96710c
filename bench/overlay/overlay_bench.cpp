// The CPU workload (bench/workload/cpuloop.c) loaded as an overlay: its
// code is written into RAM by the host after boot, as a game's overlay
// loader would, so no compiled game code covers it. One round in the
// interpreter captures its entries; the capture is compiled into a shard
// (code generator and system compiler, as the autocompile does); then the
// workload runs through the shard and in the interpreter alone.
//
// The ratio is taken from the CPU time of the running thread: on a machine
// shared with other work the wall time of either way varies with the load
// (both are shown).
//
//   bench_overlay [rounds [work dir [shard]]]   (default 20 rounds, a temporary dir)
//
// A work dir given is kept, and a shard already in it is used as it is (to
// read its code or time it again without compiling). "shard" runs only the
// shard way (for an instruction profile of it alone).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <string>
#include <unistd.h>

#include "codegen_host/overlay_compile.h"
#include "psx_bus.h"
#include "psx_code_integrity.h"
#include "psx_interp.h"
#include "exec/fntrace.h"
#include "psx_overlay.h"
#include "psx_overlay_direct.h"
#include "runner.h"

namespace {

double thread_cpu_secs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Outcome {
    double secs = -1, cpu_secs = -1;
    uint32_t result = 0;
    uint64_t cycles = 0;
    uint64_t interpreted = 0;  // guest instructions the interpreter ran
};

Outcome run_overlay(uint32_t rounds) {
    Outcome o;
    CPUState cpu{};
    psx_runner::boot(cpu);
    // No boot executable: everything above the kernel's RAM is loaded code.
    g_overlay_region_floor = 0x10000u;
    psx_runner::LoadedExe exe;
    std::string err;
    if (!psx_runner::read_exe(CPU_GUEST_EXE, exe, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return o;
    }
    // Written through the bus like any code the game loads.
    for (size_t i = 0; i + 4 <= exe.code.size(); i += 4)
        psx_host_write_word(exe.load_address + uint32_t(i), uint32_t(exe.code[i]) | uint32_t(exe.code[i + 1]) << 8 |
                                                                uint32_t(exe.code[i + 2]) << 16 |
                                                                uint32_t(exe.code[i + 3]) << 24);
    // The capture counts what a transfer delivered once the game runs.
    fntrace_restore_game_started(1);
    overlay_capture_on_dma(exe.load_address & 0x1FFFFFFFu, uint32_t(exe.code.size()), exe.code.data());
    cpu.pc = exe.entry;
    cpu.r[28] = exe.gp;
    cpu.r[29] = cpu.r[30] = exe.sp;
    cpu.cop0[12] = 0;
    psx_write_word(0x80000104u, rounds);
    const uint64_t insns0 = g_dirty_ram_insns_run;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = thread_cpu_secs();
    const psx_runner::Result r = psx_runner::run(cpu, psx_runner::Options{});
    o.cpu_secs = thread_cpu_secs() - c0;
    o.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    o.cycles = r.cycles;
    o.interpreted = g_dirty_ram_insns_run - insns0;
    o.result = psx_read_word(0x80000100u);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t rounds = argc > 1 ? uint32_t(std::atoi(argv[1])) : 20;
    namespace fs = std::filesystem;
    const bool keep = argc > 2;
    const fs::path dir = keep ? fs::path(argv[2]) : fs::temp_directory_path() / ("bench_overlay_" + std::to_string(::getpid()));
    fs::create_directories(dir / "captures");
    const std::string cache = (dir / "cache").string();

    overlay_loader_init(cache.c_str(), "BENCH", 0);
    run_overlay(1);
    const uint32_t captured = overlay_capture_entry_count();
    const std::string cap = (dir / "captures" / "overlay_captures.json").string();
    overlay_capture_set_path(cap.c_str());
    const int written = overlay_capture_write_json() != 0;
    char tag[1024];
    overlay_loader_tag_dir("gcc", tag, sizeof tag);
    codegen_host::OverlayCompileTools t;
    t.generator = CODEGEN_EXE;
    t.compiler = CXX_COMPILER;
    t.include_dirs = {std::string(PSX_SOURCE_DIR) + "/runtime/include", std::string(PSX_SOURCE_DIR) + "/runtime"};
    std::string err;
    const auto c0 = std::chrono::steady_clock::now();
    int shards = 0;  // compiled now or found in a kept work dir
    if (written > 0) {
        const auto n = codegen_host::overlay_compile_captures(t, cap, tag, nullptr, [&](const std::string& e) { err = e; });
        shards = int(n.ok + n.skipped);
    }
    const double compile_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
    overlay_loader_shutdown();
    if (shards < 1) {
        std::fprintf(stderr, "no shard built (%d captures): %s\n", written, err.c_str());
        return 1;
    }

    overlay_loader_init(cache.c_str(), "BENCH", 0);
    const Outcome native = run_overlay(rounds);
    const uint64_t direct = g_overlay_direct_calls;
    uint64_t calls = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &calls, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    overlay_loader_shutdown();
    const bool shard_only = argc > 3 && std::string(argv[3]) == "shard";
    const Outcome interp = shard_only ? native : run_overlay(rounds);
    if (!keep) fs::remove_all(dir);

    std::printf("cpuloop as an overlay, %u rounds (%u entries captured, %d shard(s) compiled in %.1f s)\n", rounds,
                captured, shards, compile_secs);
    std::printf("%-12s %10s %10s %14s %14s  %s\n", "way", "cpu s", "wall s", "guest cycles", "interpreted", "result");
    std::printf("%-12s %10.4f %10.4f %14llu %14llu  %08x (%llu dispatched native calls, %llu direct calls)\n", "shard",
                native.cpu_secs, native.secs, static_cast<unsigned long long>(native.cycles),
                static_cast<unsigned long long>(native.interpreted), native.result, static_cast<unsigned long long>(calls),
                static_cast<unsigned long long>(direct));
    if (shard_only) return 0;
    std::printf("%-12s %10.4f %10.4f %14llu %14llu  %08x\n", "interpreter", interp.cpu_secs, interp.secs,
                static_cast<unsigned long long>(interp.cycles), static_cast<unsigned long long>(interp.interpreted),
                interp.result);
    const bool same = native.result == interp.result && native.cycles == interp.cycles;
    std::printf("shard vs interpreter: %.1fx faster (cpu time; wall %.1fx)%s\n", interp.cpu_secs / native.cpu_secs,
                interp.secs / native.secs, same ? "" : " MISMATCH");
    return same ? 0 : 1;
}
