// Runs a test guest program (a PS-X EXE built by the tests) in the
// interpreter until it stores its result at 0x80000100.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/atomic_file.h"
#include "psx_cpu_state.h"
#include "psx_interp.h"
#include "tests/support/interp_run.h"
#include "tests/runtime/dma/device_env.h"

struct GuestRun {
    CPUState cpu;
};

inline uint32_t exe_word(const std::string& b, size_t o) {
    uint32_t v;
    std::memcpy(&v, b.data() + o, 4);
    return v;
}

// A reset CPU whose status and cause registers the bus and the interrupt
// controller read (they keep pointers to them: a CPU that goes out of scope
// must not stay behind them).
inline void guest_cpu_init(CPUState& cpu) {
    psx_cpu_state_init(&cpu);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
}

// Loads the EXE into RAM and points the CPU at its entry.
inline void guest_load(CPUState& cpu, const char* path) {
    std::string exe;
    ASSERT_TRUE(psx::read_file(path, exe)) << path;
    ASSERT_EQ(exe.substr(0, 8), "PS-X EXE");
    const uint32_t pc = exe_word(exe, 0x10), gp = exe_word(exe, 0x14);
    const uint32_t addr = exe_word(exe, 0x18), size = exe_word(exe, 0x1C);
    ASSERT_LE(size_t(size) + 0x800, exe.size());
    std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFF), exe.data() + 0x800, size);
    guest_cpu_init(cpu);
    cpu.pc = pc;
    cpu.r[28] = gp;
}

inline uint32_t guest_word(uint32_t addr) { return ram_word(addr); }

// Runs until the done word is set or the instruction budget runs out.
inline uint32_t guest_run(CPUState& cpu, uint64_t budget, uint32_t stop_addr = 0x80000100) {
    uint64_t ran = 0;
    while (ran < budget && guest_word(stop_addr) == 0) {
        const uint64_t n = interp_free_run(&cpu, 20000);
        if (n == 0) break;
        ran += n;
    }
    return guest_word(stop_addr);
}
