// Guest accesses outside what the machine maps, through generated code: an
// unmapped address reads 0 as in the interpreter; a jump out of memory, and a
// misaligned access in the generated kernel, end the run in the fatal halt
// with its message, never in a host crash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "differential.h"
#include "exec/scheduler.h"
#include "psx_bus.h"
#include "psx_game_dispatch.h"
#include "runner.h"
#include "zazerazi_image.h"

namespace out_of_range {
const PsxGameTables* tables();
}

namespace {

// The program with its own generated code on a blank machine.
void run_alone(uint32_t which) {
    codegen_test::RunSetup s;
    s.arg = which;
    s.max_cycles = 1000000;
    codegen_test::run_program(OUT_OF_RANGE_EXE, out_of_range::tables(), s);
}

// The program started on the shipped BIOS's kernel as the boot would start
// it, with its own generated code and the generated BIOS.
void run_on_kernel(uint32_t which) {
    const auto rom = zazerazi_test::image();
    codegen_test::RunOutcome o;
    codegen_test::boot_rom(o.cpu, rom, &zazerazi_test::ZazeRAZI_psx_bios_backend);
    codegen_test::RunSetup to_loader;
    to_loader.stop_pc = zazerazi_test::kLoaderPc;
    to_loader.max_cycles = 400000000;
    codegen_test::run_and_collect(o, to_loader);
    psx_runner::LoadedExe exe;
    std::string err;
    ASSERT_TRUE(psx_runner::read_exe(OUT_OF_RANGE_EXE, exe, err)) << err;
    psx_runner::place_exe(o.cpu, exe);
    psx_game_tables_install(out_of_range::tables());
    psx_write_word(0x80000104u, which);
    const uint32_t block0 = o.cpu.read_word(o.cpu.read_word(0x108));
    psx_save_context_to_tcb(&o.cpu, block0, exe.entry);
    codegen_test::RunSetup run;
    run.max_cycles = 1000000;
    codegen_test::run_and_collect(o, run);
}

}  // namespace

TEST(OutOfRange, UnmappedAccessesReadZeroInGeneratedCodeAsInTheInterpreter) {
    codegen_test::RunSetup s;
    s.max_cycles = 1000000;
    const auto gen = codegen_test::expect_same_as_interpreter(OUT_OF_RANGE_EXE, out_of_range::tables(), s);
    EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
    EXPECT_EQ(gen.last_fn_entry, 0x80010000u);  // the program ran as generated code
    uint32_t read;
    std::memcpy(&read, gen.ram.data() + 0x108, 4);
    EXPECT_EQ(read, 0u);
}

TEST(OutOfRangeDeath, JumpOutOfMemoryEndsInTheFatalHaltWithItsMessage) {
    EXPECT_DEATH(run_alone(1), "FATAL: .*unknown dispatch: addr=0x80800000");
}

TEST(OutOfRangeDeath, MisalignedAccessInTheGeneratedKernelEndsInTheFatalHalt) {
    EXPECT_DEATH(run_on_kernel(2), "FATAL: ADEL: addr=0x8002000[2-6] PC=0x0000");
}
