// Headless runner for the project's own tests and psx_run: starts the whole
// machine as a game session does, loads a PS-X EXE into guest RAM (or boots a
// ROM image from the reset vector) and runs it through the real run loop and
// dispatcher until a stop condition, then dumps RAM and registers.
#ifndef PSX_TEST_RUNNER_H
#define PSX_TEST_RUNNER_H

#include <cstdint>
#include <string>
#include <vector>

#include "psx_cpu_state.h"
#include "psx_overlay_startup.h"

namespace psx_runner {

enum class StopReason { GuestReturned, VBlanks, Pc, Cycles, FatalHalt };

struct Options {
    uint32_t vblanks = 0;     // stop after this many VBlanks (0: no limit)
    uint32_t stop_pc = 0;     // stop when execution reaches this pc (0: none)
    uint64_t max_cycles = 0;  // stop after this many guest cycles (0: no limit)
};

struct Result {
    StopReason reason = StopReason::GuestReturned;
    uint64_t cycles = 0;   // guest cycles run
    uint64_t vblanks = 0;  // VBlanks raised
    uint32_t pc = 0;       // where execution stopped (0 when the guest returned)
};

struct LoadedExe {
    uint32_t entry = 0, gp = 0, sp = 0;
    uint32_t load_address = 0;
    std::vector<uint8_t> code;
};

// Fresh machine: memory (with an optional 512 KiB ROM image, else a blank
// one), the clock, every device the game session starts (software renderer,
// a digital pad in port 1, no memory cards, the CD-ROM drive with the disc
// image when one is named), the console capture, the CPU record at the reset
// vector, and the backend the program links (activated). False with a
// message when the disc cannot be mounted.
bool boot(CPUState& cpu, const std::vector<uint8_t>* rom = nullptr, const std::string& disc = {},
          std::string* error = nullptr);
// Reads a ROM image; false with a message unless it is exactly 512 KiB.
bool read_rom(const std::string& path, std::vector<uint8_t>& out, std::string& error);
// The overlay loader as a game session starts it (the start-up task, run to
// its end); every run then does the session's per-VBlank overlay work.
// False with the task's error.
bool start_overlays(const OverlayStartupInputs& in, std::string* error);
// The per-VBlank work of the run (set by start_overlays).
extern void (*g_runner_vblank_work)();
// Makes the interpreter run every pc (a backend without rows), for the
// reference side of differential runs.
void activate_interpreter_only();
// Reads a PS-X EXE; false with a message on bad input.
bool read_exe(const std::string& path, LoadedExe& out, std::string& error);
// Places it in RAM (bss cleared) and sets pc, gp and sp as its header says.
// The code is registered as the reference text image of compiled code.
void place_exe(CPUState& cpu, const LoadedExe& exe);
bool load_exe(CPUState& cpu, const std::string& path, std::string& error);
// Runs the guest through psx_scheduler_run until a stop condition.
Result run(CPUState& cpu, const Options& options);
// Where the run under way stands (for a report while the process ends).
Result progress(const CPUState& cpu, StopReason reason);
// "stopped: <reason> at pc=0x... after N cycles, M vblanks".
std::string format_summary(const Result& r);

bool write_ram_dump(const std::string& path, std::string& error);
std::string format_registers(const CPUState& cpu);
bool write_register_dump(const CPUState& cpu, const std::string& path, std::string& error);

}  // namespace psx_runner

#endif
