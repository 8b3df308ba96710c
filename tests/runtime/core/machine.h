// A console with nothing but the core: zero ROM, empty device rows, the
// interpreter, and helpers to place guest code and read results.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "psx_bus.h"
#include "psx_code_integrity.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_icache.h"
#include "psx_interp.h"
#include "tests/support/interp_run.h"
#include "tests/support/mips_words.h"
#include "psx_irq.h"
#include "psx_mmio.h"
#include "psx_mod_arena.h"
#include "tests/support/core_memory.h"

// The cpu belongs to the object, but RAM, device rows, cycle count and interrupt state are globals
// that the constructor resets. The last Machine built therefore owns the console, and it must stay
// at its address while guest code runs.
struct Machine {
    CPUState cpu{};

    explicit Machine(const std::vector<uint8_t>& rom = std::vector<uint8_t>(PSX_BIOS_SIZE, 0)) {
        psx_ram_reset_size_request();
        memory_init_from_buffer(rom.data(), rom.size());
        psx_mod_memory_reset();
        for (int i = 0; i < PSX_DEV_COUNT; ++i) psx_mmio_set_device(PsxDeviceId(i), nullptr);
        psx_cpu_state_init(&cpu);
        // The bus and the interrupt code keep these pointers into this object's cpu, so copying a
        // Machine would leave them aimed at the first one.
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        psx_cycles_reset_for_boot();
        psx_guest_cycle_scale_set(1);
        psx_video_timing_set_pal(0);
        interrupts_init();
        dirty_ram_ld_delay_discard();
        g_psx_load_delay = 1;
        g_psx_handler_run = nullptr;
    }

    // Loads a PS-X EXE into RAM; pc = its entry, SR = 0 (BEV clear).
    bool load_exe(const char* path) {
        std::string exe;
        // The length test comes before the header reads, so the offsets up to 0x1F are in range
        // for u32.
        if (!psx::read_file(path, exe) || exe.size() < 2048 || exe.compare(0, 8, "PS-X EXE") != 0) return false;
        const uint32_t entry = u32(exe, 0x10), addr = u32(exe, 0x18), size = u32(exe, 0x1C);
        if (exe.size() < 2048u + size) return false;
        // The mask drops the segment bits and keeps the offset within 2 MB: 0x80010000 becomes
        // 0x10000. The program's bytes start after the 2048-byte header.
        std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFF), exe.data() + 2048, size);
        cpu.pc = entry;
        cpu.cop0[PSX_COP0_SR] = 0;
        cpu.r[29] = 0x801FFF00u;
        return true;
    }

    void put(uint32_t addr, std::initializer_list<uint32_t> words) {
        uint8_t* ram = memory_get_ram_ptr();
        for (uint32_t w : words) {
            std::memcpy(ram + (addr & 0x1FFFFF), &w, 4);
            addr += 4;
        }
    }

    // The peek's return value is ignored; v starts at zero, so a peek that writes nothing reads as
    // 0.
    uint32_t word(uint32_t addr) const {
        uint32_t v = 0;
        psx_peek_word(addr, &v);
        return v;
    }
    uint32_t result(int n) const { return word(0x80001000u + 4u * n); }

    uint64_t run(uint64_t max = 20000000) { return interp_free_run(&cpu, max); }

    // Little-endian read. Each char goes through uint8_t first, since a signed char of 0x80 or
    // more would otherwise fill the upper bits with ones.
    static uint32_t u32(const std::string& b, size_t o) {
        return uint32_t(uint8_t(b[o])) | uint32_t(uint8_t(b[o + 1])) << 8 | uint32_t(uint8_t(b[o + 2])) << 16 |
               uint32_t(uint8_t(b[o + 3])) << 24;
    }
};

// A few encodings for hand-counted programs.
namespace enc {
using mips::addiu;
using mips::addu;
using mips::andi;
using mips::beq;
using mips::divs;
using mips::jr;
using mips::lui;
using mips::lw;
using mips::mflo;
using mips::mult;
using mips::nop;
using mips::ori;
using mips::sw;
}  // namespace enc
