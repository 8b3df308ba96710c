// Savestate costs on a 2 MiB machine that has run a guest program for a
// while: saving a slot (what the emulation thread pays: compressed snapshot,
// thumbnail, queued; and the time until the writer thread has the file
// durable: atomic write with fsync),
// loading it (header check, inflate, validation, backup, apply), a rewind
// capture (uncompressed snapshot with incremental VRAM, shrunk, into the
// ring) and what rewind costs per frame at its default interval, and the
// ring's memory at depth 200.
//
//   build/bench/savestate/bench_savestate [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "psx_boot_state.h"
#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "runner.h"
#include "savestate/savestate_internal.h"
#include "tests/support/savestate_state.h"

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    CPUState cpu;
    std::string error;
    psx_runner::boot(cpu);
    if (!psx_runner::load_exe(cpu, SAVESTATE_GUEST_EXE, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    psx_runner::Options o;
    o.vblanks = 30;
    psx_runner::run(cpu, o);
    cpu.pc = 0x80010188u;  // a resumable pc for the snapshots' own check
    const uint32_t bios = memory_get_bios_checksum(), entry = 0x80010000u;

    char dir[] = "/tmp/bench_savestate_XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    savestate_configure(dir, bios, entry, "zazerazi", 0);
    std::freopen("/dev/null", "w", stderr);  // the loader's timing lines

    std::vector<double> save_ms, durable_ms, load_ms, raw_ms;
    uint64_t slot_bytes = 0, raw_bytes = 0;
    for (int i = 0; i < reps; ++i) {
        uint8_t* snap = nullptr;
        uint64_t len = 0;
        double t0 = now_ms();
        boot_state_save_buffer(&cpu, bios, entry, &snap, &len);
        std::vector<uint8_t> copy(snap, snap + len);
        savestate_queue_save(0, cpu.pc, snap, size_t(len));  // the writer owns snap now
        const double t1 = now_ms();
        savestate_flush_writes();
        save_ms.push_back(t1 - t0);
        durable_ms.push_back(now_ms() - t0);
        slot_bytes = len;
        t0 = now_ms();
        boot_state_load_buffer_atomic(copy.data(), len, bios, entry, &cpu);
        load_ms.push_back(now_ms() - t0);
    }
    // Rewind's default depth: the first 50 captures fill the ring, later ones
    // reuse the oldest snapshot's memory (the steady state while playing).
    RewindSnapRing* ring = rbe_snap_ring_create(50);
    std::vector<double> fill_ms;
    for (int i = 0; i < 50 + reps; ++i) {
        memory_get_ram_ptr()[0x100000 + i] ^= 1;
        const double t0 = now_ms();
        rbe_snap_ring_capture(ring, uint32_t(i + 1), &cpu, bios, entry);
        (i < 50 ? fill_ms : raw_ms).push_back(now_ms() - t0);
    }
    uint64_t held = 0;
    raw_bytes = uint64_t(rbe_snap_ring_peek(ring, rbe_snap_ring_newest_tick(ring), &held) ? held : 0);
    const uint64_t ring_bytes = rbe_snap_ring_bytes(ring);
    rbe_snap_ring_destroy(ring);

    const double frame_ms = 1000.0 / 59.94, interval = 15;
    const double capture = median(raw_ms);
    std::printf("machine: %u KiB RAM, snapshot %llu bytes raw, %llu bytes compressed (slot file)\n",
                memory_get_ram_bytes() / 1024, (unsigned long long)raw_bytes, (unsigned long long)slot_bytes);
    std::printf("save slot on the emulation thread (snapshot + zlib level 1 + thumbnail, queued): median %.2f ms\n",
                median(save_ms));
    std::printf("save slot until durable (plus the writer thread's atomic write with fsync): median %.2f ms\n",
                median(durable_ms));
    std::printf("load slot (check, inflate, validate, backup, apply): median %.2f ms\n", median(load_ms));
    std::printf("rewind capture (raw snapshot into the ring): median %.2f ms while the ring fills, %.2f ms once full\n",
                median(fill_ms), capture);
    std::printf("rewind per frame at interval %.0f: %.3f ms = %.2f %% of a %.2f ms frame\n", interval,
                capture / interval, 100.0 * capture / interval / frame_ms, frame_ms);
    std::printf("ring memory: %.1f MiB at depth 50; at depth 200 %.1f MiB (12 MiB capacities unshrunk: %.1f MiB)\n",
                double(ring_bytes) / 1048576.0, 200.0 * double(raw_bytes) / 1048576.0, 200.0 * 12.0);
    std::string cmd = std::string("rm -rf ") + dir;
    return std::system(cmd.c_str()) == 0 ? 0 : 0;
}
