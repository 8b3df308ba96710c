/*
 * Supplies the BIOS backend that the execution tests run on, with a dispatch table whose rows can
 * be replaced at run time. A test calls set_rows first, then boot to activate the backend, and
 * then poke to place guest code in RAM, which the boot would otherwise start afresh.
 */
#include "test_backend.h"

#include <algorithm>
#include <cstring>

#include "psx_bus.h"
#include "psx_cycles.h"
#include "exec/fntrace.h"
#include "runner.h"

namespace exec_test {

namespace {
// Owns the rows that g_table points to, so they outlive the call that set them.
std::vector<PsxBiosDispatchRow> s_rows;
}

PsxBiosDispatchTable g_table = {nullptr, 0, 0x500, 0x4BA0, 0x1FC1E4D4, 0x30000, 0x1FC0A500, 0x13D44};
PsxBiosImage g_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "TESTBIOS", 1, 0};

}  // namespace exec_test

extern "C" {
PSX_DEFINE_BIOS_DISPATCH(Test, exec_test::g_table)
}

namespace exec_test {

// The kernel function keyed 0x548 spans [0x540, 0x560) of low RAM.
const PsxBiosKernelBody kKernelBodies[] = {{0x548, 0x540, 0x560}};
const PsxBiosBackend g_backend = {&g_image, Test_psx_dispatch, Test_psx_dispatch_call, kKernelBodies, 1, 0, nullptr, 0, 0};

void set_rows(std::vector<PsxBiosDispatchRow> rows) {
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.key < b.key; });
    s_rows = std::move(rows);
    // Read after the move, since the assignment changes which buffer s_rows owns.
    g_table.rows = s_rows.data();
    g_table.row_count = uint32_t(s_rows.size());
}

void boot(CPUState& cpu) {
    psx_runner::boot(cpu);
    fntrace_set_game_range(0);
    psx_bios_activate(&g_backend);
    cpu.cop0[PSX_COP0_SR] = 0;
    cpu.r[29] = 0x801FFF00u;
}

void poke(uint32_t addr, std::initializer_list<uint32_t> words) {
    uint8_t* ram = memory_get_ram_ptr();
    // The mask drops the segment bits, so 0x80040000 and 0x00040000 reach the same bytes.
    uint32_t off = addr & g_psx_ram_mask;
    for (uint32_t w : words) {
        std::memcpy(ram + off, &w, 4);
        off += 4;
    }
}

}  // namespace exec_test

extern "C" const PsxBiosBackend* const psx_bios_builtin_registry[] = {&exec_test::g_backend};
extern "C" const uint32_t psx_bios_builtin_registry_count = 1;
