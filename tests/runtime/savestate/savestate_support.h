// A running guest program for the savestate tests: the machine the headless
// runner starts, the frames guest (it halts once its frame count reaches a
// target), and the state the tests compare.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/scheduler.h"
#include "gpu/gpu_renderer.h"
#include "psx_boot_state.h"
#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_gpu.h"
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "runner.h"
#include "tests/support/exec_state.h"
#include "tests/support/savestate_state.h"
#include "tests/support/temp_dir.h"

namespace sstest {

struct MachineState {
    std::vector<uint8_t> ram, vram;
    uint32_t r[32], hi, lo;
    uint64_t cycles;
};

inline MachineState capture(const CPUState& cpu) {
    MachineState s;
    s.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
    s.vram.resize(1024 * 512 * 2);
    gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(s.vram.data()));
    std::memcpy(s.r, cpu.r, sizeof s.r);
    s.hi = cpu.hi;
    s.lo = cpu.lo;
    s.cycles = psx_cycle_count;
    return s;
}

inline void expect_same(const MachineState& a, const MachineState& b) {
    EXPECT_TRUE(a.ram == b.ram) << "RAM differs";
    EXPECT_TRUE(a.vram == b.vram) << "VRAM differs";
    EXPECT_EQ(0, std::memcmp(a.r, b.r, sizeof a.r)) << "registers differ";
    EXPECT_EQ(a.hi, b.hi);
    EXPECT_EQ(a.lo, b.lo);
    EXPECT_EQ(a.cycles, b.cycles);
}

inline uint32_t guest_word(uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + (addr & 0x1FFFFF), 4);
    return v;
}

inline void set_guest_word(uint32_t addr, uint32_t v) { std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFF), &v, 4); }

struct TempDir : psx_test::TempDir {
    TempDir() : psx_test::TempDir("psx_savestate") {}
};

// The guest halts in halt() once its frame count reaches the target; the
// runner stops there.
struct Guest {
    CPUState cpu{};
    psx_runner::LoadedExe exe;
    uint32_t halt_pc = 0;

    // Fresh machine, program placed, run to its first VBlank.
    void boot(uint32_t target_frame) {
        std::string error;
        psx_scheduler_reset_for_tests();
        ASSERT_TRUE(psx_runner::read_exe(SAVESTATE_FRAMES_EXE, exe, error)) << error;
        psx_runner::boot(cpu);
        boot_state_vram_mirror_reset();
        psx_runner::place_exe(cpu, exe);
        set_guest_word(0x80000104, target_frame);
        halt_pc = find_halt();
        ASSERT_NE(halt_pc, 0u);
    }
    // Each scenario is one run: a run that stopped inside the guest cannot
    // be taken up again where it stood, so tests act from the VBlank hook.
    psx_runner::Result vblanks(uint32_t n) {
        psx_runner::Options o;
        o.vblanks = n;
        return psx_runner::run(cpu, o);
    }
    psx_runner::Result to_halt() {
        psx_runner::Options o;
        o.stop_pc = halt_pc;
        o.vblanks = 400;  // a bound: a stuck run fails instead of hanging
        return psx_runner::run(cpu, o);
    }
    uint32_t frame() const { return guest_word(0x80000200); }

    // halt() is the only C function that branches to itself ("b ."; the
    // start-up's own spin is a "j").
    uint32_t find_halt() const {
        for (size_t off = 0; off + 4 <= exe.code.size(); off += 4) {
            uint32_t w;
            std::memcpy(&w, exe.code.data() + off, 4);
            if (w == 0x1000FFFFu) return exe.load_address + uint32_t(off);
        }
        return 0;
    }
};

}  // namespace sstest
