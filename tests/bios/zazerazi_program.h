// Runs a guest program on the shipped ZazeRAZI BIOS as the boot would start a
// disc's executable; shared by the tests of the kernel's services.
#ifndef PSX_TEST_ZAZERAZI_PROGRAM_H
#define PSX_TEST_ZAZERAZI_PROGRAM_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "differential.h"
#include "exec/scheduler.h"
#include "psx_cpu_state.h"
#include "psx_game_dispatch.h"
#include "runner.h"
#include "zazerazi_image.h"

namespace zazerazi_test {

// The start-up code (guest/bios_calls.S, first in a program at 0x80010000)
// calls main at +0x24; main returns to +0x2C, with its result in v0.
constexpr uint32_t kMainReturn = 0x8001002Cu;
// stop_here, right after the start-up code: a call some tests stop at.
constexpr uint32_t kStopHere = 0x8001003Cu;

// Boots to the loader and places the program as the boot would enter it
// (interrupts masked at the CPU, the interrupt line mask bit set), ready to
// run from its entry; `tables` are the program's own generated code, used
// with the generated BIOS and installed until the caller takes them out
// (psx_game_tables_install(nullptr)). `after_reset` runs once the machine is
// reset (devices the test plugs in, such as memory cards).
inline codegen_test::RunOutcome start_program(const PsxBiosBackend* backend, const char* exe_path,
                                              const PsxGameTables* tables,
                                              const std::function<void()>& after_reset = {}) {
    const auto rom = image();
    codegen_test::RunOutcome o;
    codegen_test::boot_rom(o.cpu, rom, backend);
    if (after_reset) after_reset();
    codegen_test::RunSetup to_loader;
    to_loader.stop_pc = kLoaderPc;
    to_loader.skip_call = kShellEntry;
    to_loader.max_cycles = 400000000;
    codegen_test::run_and_collect(o, to_loader);
    EXPECT_EQ(o.result.reason, psx_runner::StopReason::Pc);
    psx_runner::LoadedExe exe;
    std::string err;
    EXPECT_TRUE(psx_runner::read_exe(exe_path, exe, err)) << err;
    psx_runner::place_exe(o.cpu, exe);
    psx_game_tables_install(backend ? tables : nullptr);
    o.cpu.cop0[PSX_COP0_SR] = 0x40000400u;
    o.cpu.r[4] = 1;
    o.cpu.r[5] = 0;
    // The run resumes the current thread: block 0 continues at the entry.
    const uint32_t block0 = o.cpu.read_word(o.cpu.read_word(0x108));
    psx_save_context_to_tcb(&o.cpu, block0, exe.entry);
    return o;
}

// Starts the program as above and runs it until it reaches stop_pc.
inline codegen_test::RunOutcome run_program(const PsxBiosBackend* backend, const char* exe_path,
                                            const PsxGameTables* tables, uint32_t stop_pc,
                                            const std::function<void()>& after_reset = {}) {
    codegen_test::RunOutcome o = start_program(backend, exe_path, tables, after_reset);
    codegen_test::RunSetup run;
    run.max_cycles = 400000000;
    run.stop_pc = stop_pc;
    codegen_test::run_and_collect(o, run);
    psx_game_tables_install(nullptr);
    return o;
}

}  // namespace zazerazi_test

#endif
