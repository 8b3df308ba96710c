// Boot time of our BIOS on a test disc: guest cycles and host seconds from
// the reset vector to the boot executable's first instruction, with the
// CD-ROM drive at console speed (load acceleration off) and instant (on),
// through the generated BIOS code.
//
//   build/bench/boot/bench_boot [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disc_fixtures.h"
#include "platform/atomic_file.h"
#include "psx_cdrom.h"
#include "psx_cpu_state.h"
#include "runner.h"

namespace {

// Builds a small disc image around the guest executable, boots it repeatedly at each drive speed
// and prints the fastest run of each. The executable's own header supplies the address at which a
// run stops, so the image and the stop address always agree. A single run that misses that address
// ends the program with an error, since its time would mean nothing.
constexpr double kConsoleHz = 33868800.0;

// A default Sample counts as a failed run: reached stays false unless the stop address was hit.
struct Sample {
    uint64_t cycles = 0;
    double seconds = 0;
    bool reached = false;
};

// Boots a fresh CPU state, sets the drive speed before any guest code is run here, then runs to
// entry. Only the run is timed, not the boot setup.
Sample boot_once(const std::vector<uint8_t>& rom, const std::string& cue, uint32_t entry, bool accelerated) {
    CPUState cpu;
    std::string err;
    Sample s;
    if (!psx_runner::boot(cpu, &rom, cue, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return s;
    }
    cdrom_set_game_speed(accelerated ? 0 : 1);  // as the load-speed choice, from the start
    cdrom_notify_game_started();
    psx_runner::Options opt;
    opt.stop_pc = entry;
    // Bounds a boot that never arrives: about 118 seconds of console time.
    opt.max_cycles = 4000000000ull;
    const auto t0 = std::chrono::steady_clock::now();
    const psx_runner::Result r = psx_runner::run(cpu, opt);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    s.cycles = r.cycles;
    s.reached = r.reason == psx_runner::StopReason::Pc;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    // Zero, negative or non-numeric arguments become one run, so best is always filled.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::string rom_bytes, exe;
    if (!psx::read_file(ZAZERAZI_ROM, rom_bytes) || !psx::read_file(BOOT_GUEST_EXE, exe) || exe.size() < 2048) {
        std::fprintf(stderr, "cannot read %s or %s\n", ZAZERAZI_ROM, BOOT_GUEST_EXE);
        return 1;
    }
    const std::vector<uint8_t> rom(rom_bytes.begin(), rom_bytes.end());
    uint32_t entry;
    // Offset 0x10 of a PS-X EXE header holds the initial program counter; the size check above
    // covers this read.
    std::memcpy(&entry, exe.data() + 0x10, 4);

    disc_test::TempDir dir("bench_boot");
    const disc_test::Bytes iso = disc_test::build_iso(
        "BENCH_BOOT", {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\BOOT.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\n"
                                                      "STACK = 801FFF00\r\n")},
                       {"BOOT.EXE", disc_test::Bytes(exe.begin(), exe.end())}});
    // Raw 2352-byte sectors, as the cue sheet's MODE2/2352 track declares.
    disc_test::write_file(dir / "boot.bin", disc_test::to_raw_mode2(iso));
    disc_test::write_text(dir / "boot.cue", "FILE \"boot.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const std::string cue = (dir / "boot.cue").string();

    std::printf("boot to the executable's first instruction (pc %08x), best of %d runs\n", entry, runs);
    for (bool accelerated : {false, true}) {
        Sample best;
        for (int i = 0; i < runs; ++i) {
            const Sample s = boot_once(rom, cue, entry, accelerated);
            if (!s.reached) {
                std::fprintf(stderr, "the boot did not reach the executable\n");
                return 1;
            }
            // The first run must be taken outright, as best.seconds starts at 0 and no time is
            // below that.
            if (i == 0 || s.seconds < best.seconds) best = s;
        }
        // The last figure is console time over host time: 338,688,000 cycles are 10 s, so 0.5 s on
        // the host prints 20.0x.
        std::printf("load acceleration %-3s: guest %llu cycles = %.3f s console time, host %.3f s (%.1fx)\n",
                    accelerated ? "on" : "off", (unsigned long long)best.cycles, best.cycles / kConsoleHz,
                    best.seconds, best.cycles / kConsoleHz / best.seconds);
    }
    return 0;
}
