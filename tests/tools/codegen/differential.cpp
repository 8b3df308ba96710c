#include "differential.h"

#include <gtest/gtest.h>

#include <cstring>

#include "psx_bus.h"
#include "psx_cycles.h"
#include "psx_codegen.h"
#include "psx_dispatch.h"

namespace codegen_test {

RunOutcome run_program(const std::string& exe, const PsxGameTables* tables, const RunSetup& setup) {
    RunOutcome o;
    psx_runner::boot(o.cpu);
    psx_game_tables_install(tables);
    std::string err;
    EXPECT_TRUE(psx_runner::load_exe(o.cpu, exe, err)) << err;
    psx_write_word(0x80000104u, setup.arg);
    psx_runner::Options opt;
    opt.max_cycles = setup.max_cycles;
    g_psx_last_fn_entry = 0;
    o.result = psx_runner::run(o.cpu, opt);
    o.last_fn_entry = g_psx_last_fn_entry;
    o.cycles = psx_get_cycle_count();
    const uint8_t* ram = memory_get_ram_ptr();
    o.ram.assign(ram, ram + g_psx_ram_size);
    psx_game_tables_install(nullptr);
    return o;
}

RunOutcome expect_same_as_interpreter(const std::string& exe, const PsxGameTables* tables, const RunSetup& setup) {
    const RunOutcome interp = run_program(exe, nullptr, setup);
    RunOutcome gen = run_program(exe, tables, setup);
    EXPECT_EQ(interp.result.reason, gen.result.reason);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(interp.cpu.r[i], gen.cpu.r[i]) << "r" << i;
    EXPECT_EQ(interp.cpu.pc, gen.cpu.pc);
    EXPECT_EQ(interp.cpu.hi, gen.cpu.hi);
    EXPECT_EQ(interp.cpu.lo, gen.cpu.lo);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(interp.cpu.cop0[i], gen.cpu.cop0[i]) << "cop0 " << i;
    EXPECT_EQ(interp.cycles, gen.cycles);
    if (interp.ram != gen.ram) {
        size_t i = 0;
        while (i < interp.ram.size() && interp.ram[i] == gen.ram[i]) ++i;
        ADD_FAILURE() << "RAM differs first at 0x" << std::hex << i;
    }
    return gen;
}

}  // namespace codegen_test
