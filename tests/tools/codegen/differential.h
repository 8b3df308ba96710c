// Differential runs: one guest program once through generated code and once
// in the interpreter; registers, RAM and the guest cycle count must agree.
#ifndef PSX_TEST_CODEGEN_DIFFERENTIAL_H
#define PSX_TEST_CODEGEN_DIFFERENTIAL_H

#include <cstdint>
#include <string>
#include <vector>

#include "psx_cpu_state.h"
#include "psx_dispatch.h"
#include "psx_game_dispatch.h"
#include "runner.h"

namespace codegen_test {

struct RunOutcome {
    CPUState cpu{};
    std::vector<uint8_t> ram;
    uint64_t cycles = 0;
    psx_runner::Result result;
    uint32_t last_fn_entry = 0;  // last generated function entered (0: none ran)
};

struct RunSetup {
    uint32_t arg = 0;          // left at 0x80000104 for the program's run()
    uint64_t max_cycles = 0;   // 0: until the guest returns to pc 0
    uint32_t stop_pc = 0;      // stop when execution reaches this pc (0: none)
    // The first time execution reaches this pc, the call there returns at
    // once to r31 with v0 = 0, as a routine that did nothing (0: none). The
    // run goes on in the current thread's context (resume_at), which the
    // kernel's register report then shows.
    uint32_t skip_call = 0;
    bool icache_off = false;   // the instruction cache switched off after boot
};

// One guest function called on its own: the program is loaded, the
// registers and RAM bytes set, and execution starts at `entry` with ra 0,
// so that the function's return ends the run.
struct GuestCall {
    uint32_t entry = 0;
    std::vector<std::pair<int, uint32_t>> regs;                    // register number, value
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> bytes;  // guest address, bytes
};

// Reports every difference of registers, RAM and cycles through GoogleTest;
// `cycle_slack` tolerates that many guest cycles either way (0: none).
void expect_same(const RunOutcome& interp, const RunOutcome& gen, uint64_t cycle_slack = 0);

// Runs `exe` with `tables` installed (null: the interpreter alone).
RunOutcome run_program(const std::string& exe, const PsxGameTables* tables, const RunSetup& setup);

// Runs both ways and reports every difference through GoogleTest; returns
// the generated run.
RunOutcome expect_same_as_interpreter(const std::string& exe, const PsxGameTables* tables, const RunSetup& setup);

// The machine booted with `tables` installed (null: none), `exe` loaded and
// the call's registers, RAM bytes and pc set, for a run the caller makes.
void prepare_call(RunOutcome& o, const std::string& exe, const PsxGameTables* tables, const GuestCall& call);

// Runs one call with `tables` installed (null: the interpreter alone), and
// both ways with every difference reported.
RunOutcome run_call(const std::string& exe, const PsxGameTables* tables, const GuestCall& call, const RunSetup& setup);
RunOutcome expect_call_same_as_interpreter(const std::string& exe, const PsxGameTables* tables, const GuestCall& call,
                                           const RunSetup& setup);

// A BIOS: the machine boots `rom` (with `disc` in the drive when one is
// named) and starts at 0xBFC00000 with `backend` active (null: the
// interpreter alone); the bundled backend is active again afterwards.
// run_rom leaves the machine as the run left it; boot_rom only boots it.
void boot_rom(CPUState& cpu, const std::vector<uint8_t>& rom, const PsxBiosBackend* backend,
              const std::string& disc = {});
// Goes on at `pc` on the next run: in the current thread once the kernel has
// set threads up, else straight from the CPU state.
void resume_at(CPUState& cpu, uint32_t pc);
// Runs the booted machine to the setup's stop and collects the outcome.
void run_and_collect(RunOutcome& o, const RunSetup& setup);
// Collects the outcome of a run made another way (the last function
// entered, the cycles, the RAM).
void collect(RunOutcome& o);
RunOutcome run_rom(const std::vector<uint8_t>& rom, const PsxBiosBackend* backend, const RunSetup& setup);
RunOutcome expect_rom_same_as_interpreter(const std::vector<uint8_t>& rom, const PsxBiosBackend* backend,
                                          const RunSetup& setup);

}  // namespace codegen_test

#endif
