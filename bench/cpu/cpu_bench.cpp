// Guest CPU benchmark: the CPU-bound workload (bench/workload/cpuloop.c) built
// for the guest, run in the interpreter with full cycle accounting (load
// delays, multiply latencies, instruction cache, device service). Prints guest
// instructions per host second and the guest speed relative to the console.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_interp.h"
#include "tests/support/interp_run.h"
#include "psx_irq.h"
#include "tests/support/core_memory.h"

// Copies a guest executable into emulated RAM, interprets it until it stops, and reports its speed
// by wall clock and by thread CPU time. main passes the round count in guest word 0x80000104 and
// takes the guest's result from 0x80000100. It then calls the natively linked run with the same
// count as a reference. The exit status is 0 only if both results agree and the guest stopped at
// pc 0 with nothing unsupported seen.
extern "C" uint32_t run(uint32_t rounds);

namespace {
constexpr double kConsoleHz = 33868800.0;

// Counts only time this thread spends running, so the difference of two calls leaves out periods
// when the host ran something else.
double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// memcpy avoids an unaligned load. The word is taken in host byte order, and the caller must
// ensure that o + 4 lies within b.
uint32_t u32(const std::string& b, size_t o) {
    uint32_t v;
    std::memcpy(&v, b.data() + o, 4);
    return v;
}
}  // namespace

int main(int argc, char** argv) {
    const uint32_t rounds = argc > 1 ? (uint32_t)std::atoi(argv[1]) : 60;
    std::string exe;
    // The header words and the image at offset 2048 are read without further length checks on the
    // header, so shorter files stop here.
    if (!psx::read_file(CPU_GUEST_EXE, exe) || exe.size() < 2048) {
        std::fprintf(stderr, "cannot read %s\n", CPU_GUEST_EXE);
        return 1;
    }
    std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0);
    memory_init_from_buffer(rom.data(), rom.size());
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    psx_cycles_reset_for_boot();
    psx_event_step_conservative_env_init();
    interrupts_init();
    const uint32_t addr = u32(exe, 0x18), size = u32(exe, 0x1C);
    // The mask turns a guest address into a 2 MiB RAM offset: 0x80010000 becomes 0x10000.
    std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFF), exe.data() + 2048, size);
    psx_write_word(0x80000104u, rounds);
    cpu.pc = u32(exe, 0x10);
    cpu.cop0[PSX_COP0_SR] = 0;

    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    const uint64_t insns = interp_free_run(&cpu, ~0ull);
    const double cpu_secs = cpu_seconds() - c0;
    const auto t1 = std::chrono::steady_clock::now();
    const double secs = std::chrono::duration<double>(t1 - t0).count();
    const uint64_t cycles = psx_get_cycle_count();
    const uint32_t guest_result = psx_read_word(0x80000100u);
    // Runs after both clocks are read, so the native pass adds nothing to the figures.
    const uint32_t native_result = run(rounds);

    std::printf("rounds                      %u\n", rounds);
    std::printf("guest instructions          %llu\n", (unsigned long long)insns);
    std::printf("guest cycles                %llu (%.2f s of console time)\n", (unsigned long long)cycles,
                cycles / kConsoleHz);
    std::printf("host seconds                %.3f (%.3f on the CPU)\n", secs, cpu_secs);
    std::printf("guest instructions / s      %.1f M\n", insns / secs / 1e6);
    std::printf("guest cycles / s            %.1f M (%.2fx the console's 33,868,800)\n", cycles / secs / 1e6,
                cycles / secs / kConsoleHz);
    // Divides instructions by the console's cycle rate, so this differs from the guest speed above
    // whenever instructions average more than one cycle.
    std::printf("instructions / s vs console %.2fx\n", insns / secs / kConsoleHz);
    std::printf("per CPU second              %.1f M instructions, %.1f M cycles\n", insns / cpu_secs / 1e6,
                cycles / cpu_secs / 1e6);
    std::printf("result                      %08x (native %08x) %s\n", guest_result, native_result,
                guest_result == native_result ? "match" : "MISMATCH");
    if (cpu.pc != 0 || g_unsupported_seen) {
        std::fprintf(stderr, "guest stopped at 0x%08X%s%s\n", cpu.pc, g_unsupported_seen ? ": " : "",
                     g_unsupported_seen ? g_unsupported_reason : "");
        return 1;
    }
    return guest_result == native_result ? 0 : 1;
}
