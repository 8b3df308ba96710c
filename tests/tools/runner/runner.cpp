#include "runner.h"

#include <cstdio>
#include <cstring>

#include "config/ps1_exe.h"
#include "exec/dirty_ram_exec.h"
#include "exec/fntrace.h"
#include "exec/scheduler.h"
#include "machine/machine_start.h"
#include "platform/atomic_file.h"
#include "psx_bus.h"
#include "psx_checksum.h"
#include "psx_code_integrity.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_exceptions.h"
#include "psx_guest_tty.h"
#include "psx_irq.h"
#include "tests/support/core_memory.h"
#include "tests/support/core_tty.h"

namespace psx_runner {

void (*g_runner_vblank_work)() = nullptr;

namespace {

// The header word added to the stack base for the initial sp.
constexpr uint32_t kStackOffsetField = 0x34;

Options s_opts;
uint64_t s_cycle0 = 0, s_vblank0 = 0;
bool s_stopped = false;
StopReason s_reason = StopReason::GuestReturned;
uint32_t s_stop_pc = 0;
const PsxBiosDispatchTable kNoRows = {nullptr, 0, 0, 0, 0, 0, 0, 0};
uint32_t s_last_pc = 0;  // the last pc the run loop reached

// A watch the caller had installed still sees every pc.
void (*s_prev_watch)(CPUState*, uint32_t) = nullptr;

void watch(CPUState* cpu, uint32_t pc) {
    if (s_prev_watch) s_prev_watch(cpu, pc);
    s_last_pc = pc;
    if (s_stopped) return;
    if (s_opts.stop_pc && ((pc ^ s_opts.stop_pc) & 0x1FFFFFFFu) == 0)
        s_reason = StopReason::Pc;
    else if (s_opts.vblanks && g_vblank_raise_count - s_vblank0 >= s_opts.vblanks)
        s_reason = StopReason::VBlanks;
    else if (s_opts.max_cycles && psx_get_cycle_count() - s_cycle0 >= s_opts.max_cycles)
        s_reason = StopReason::Cycles;
    else
        return;
    s_stopped = true;
    s_stop_pc = pc;
    psx_request_return_to_lobby();
}

// Generated code that loops for ever (a halt) never comes back to the run
// loop, so the watch above never sees it: at every VBlank a run that is a
// whole frame past its VBlank or cycle limit is stopped from the device side.
void (*s_prev_trace_note)(int, int) = nullptr;

void vblank_stop(int line, int source) {
    if (s_prev_trace_note) s_prev_trace_note(line, source);
    if (line != PSX_IRQ_VBLANK) return;
    if (g_runner_vblank_work) g_runner_vblank_work();
    if (s_stopped) return;
    const uint64_t vblanks = g_vblank_raise_count + 1 - s_vblank0;  // counting this one
    if (s_opts.vblanks && vblanks > s_opts.vblanks)
        s_reason = StopReason::VBlanks;
    else if (s_opts.max_cycles && psx_get_cycle_count() - s_cycle0 >= s_opts.max_cycles + g_psx_vblank_cycles)
        s_reason = StopReason::Cycles;
    else
        return;
    s_stopped = true;
    s_stop_pc = s_last_pc;
    psx_request_return_to_lobby();
}

PSX_DEFINE_BIOS_DISPATCH(RunnerInterp, kNoRows)

const PsxBiosImage kInterpreterImage = {0, 0, 0, 0, 0, 0x80000, 0, 0, "", "INTERPRETER", 0, 0};
const PsxBiosBackend kInterpreterBackend = {
    &kInterpreterImage, RunnerInterp_psx_dispatch, RunnerInterp_psx_dispatch_call, nullptr, 0, 0, nullptr, 0, 0,
};

}  // namespace

void activate_interpreter_only() { psx_bios_activate(&kInterpreterBackend); }

bool boot(CPUState& cpu, const std::vector<uint8_t>* rom, const std::string& disc, std::string* error) {
    std::vector<uint8_t> blank(PSX_BIOS_SIZE, 0);
    const std::vector<uint8_t>& image = rom ? *rom : blank;
    memory_init_from_buffer(image.data(), image.size());
    psx_cycles_reset_for_boot();
    psx_guest_tty_reset();
    PsxMachineStart machine;
    machine.disc = disc.c_str();
    // The interrupt reset writes the cause register: this CPU's, not a gone one's.
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    const bool mounted = psx_machine_start(machine) == PsxMachineStartResult::Ok;
    psx_cpu_state_init(&cpu);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    // Generated BIOS code stands for the bundled images only (the NTSC one
    // and the PAL one on the same code): any other ROM a test or a person
    // names runs in the interpreter.
    const PsxBiosBackend* bundled = rom ? nullptr : psx_bios_bundled();
    if (rom) {
        const uint32_t crc = crc32_compute(rom->data(), rom->size());
        for (uint32_t i = 0; const PsxBiosBackend* b = psx_bios_registry_get(i); ++i)
            if (b->image && b->image->bundled && b->image->size == rom->size() && b->image->crc32 == crc) {
                bundled = b;
                break;
            }
    }
    if (bundled)
        psx_bios_activate(bundled);
    else
        activate_interpreter_only();
    if (!mounted && error) *error = "the CD-ROM drive cannot mount " + disc;
    return mounted;
}

bool read_rom(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    std::string bytes;
    if (!psx::read_file(path, bytes)) {
        error = "cannot read the ROM image " + path;
        return false;
    }
    if (bytes.size() != PSX_BIOS_SIZE) {
        error = path + " is " + std::to_string(bytes.size()) + " bytes; a ROM image is 524288 (512 KiB)";
        return false;
    }
    out.assign(bytes.begin(), bytes.end());
    return true;
}

bool read_exe(const std::string& path, LoadedExe& out, std::string& error) {
    auto exe = Kestrune::PS1ExeParser::parse_file(path, error);
    if (!exe) return false;
    out.entry = exe->header.entry_pc();
    out.gp = exe->header.gp();
    out.load_address = exe->header.load_address();
    const uint32_t base = exe->header.stack_base();
    out.sp = base ? base + exe->header.word(kStackOffsetField) : 0x801FFFF0u;
    out.code = std::move(exe->code);
    return true;
}

void place_exe(CPUState& cpu, const LoadedExe& exe) {
    // Placed as the image compiled code was built from: straight into RAM,
    // so its pages stay clean.
    uint8_t* ram = memory_get_ram_ptr();
    const uint32_t phys = exe.load_address & g_psx_ram_mask;
    const size_t n = std::min<size_t>(exe.code.size(), g_psx_ram_size - phys);
    std::memcpy(ram + phys, exe.code.data(), n);
    dirty_ram_register_text_image(exe.load_address, exe.code.data(), uint32_t(n));
    fntrace_set_game_range(exe.entry);
    cpu.pc = exe.entry;
    cpu.r[28] = exe.gp;
    cpu.r[29] = exe.sp;
    cpu.r[30] = exe.sp;
    cpu.cop0[PSX_COP0_SR] = 0;  // as after the BIOS: exceptions go to the RAM vector
}

bool load_exe(CPUState& cpu, const std::string& path, std::string& error) {
    LoadedExe exe;
    if (!read_exe(path, exe, error)) return false;
    place_exe(cpu, exe);
    return true;
}

Result run(CPUState& cpu, const Options& options) {
    s_opts = options;
    s_cycle0 = psx_get_cycle_count();
    s_vblank0 = g_vblank_raise_count;
    s_stopped = false;
    s_reason = StopReason::GuestReturned;
    s_stop_pc = 0;
    s_last_pc = cpu.pc;
    void (*prev)(CPUState*, uint32_t) = g_psx_exec_watch;
    s_prev_watch = prev;
    g_psx_exec_watch = watch;
    s_prev_trace_note = g_psx_device_trace_note;
    g_psx_device_trace_note = vblank_stop;
    psx_clear_return_to_lobby();
    psx_scheduler_run(&cpu);
    psx_clear_return_to_lobby();
    g_psx_device_trace_note = s_prev_trace_note;
    g_psx_exec_watch = prev;
    s_prev_watch = nullptr;
    psx_cyc_batch_flush();
    return progress(cpu, s_reason);
}

Result progress(const CPUState& cpu, StopReason reason) {
    Result r;
    r.reason = reason;
    r.cycles = psx_get_cycle_count() - s_cycle0;
    r.vblanks = g_vblank_raise_count - s_vblank0;
    // A fatal halt ends the process inside the run, where cpu.pc is not
    // kept up to date: the last pc the run loop reached stands for it.
    r.pc = s_stopped ? s_stop_pc : reason == StopReason::FatalHalt ? s_last_pc : cpu.pc;
    return r;
}

std::string format_summary(const Result& r) {
    static const char* const kReason[] = {"guest returned", "vblanks", "pc", "cycles", "fatal halt"};
    char line[160];
    std::snprintf(line, sizeof line, "stopped: %s at pc=0x%08X after %llu cycles, %llu vblanks", kReason[int(r.reason)],
                  r.pc, static_cast<unsigned long long>(r.cycles), static_cast<unsigned long long>(r.vblanks));
    return line;
}

bool write_ram_dump(const std::string& path, std::string& error) {
    const uint8_t* ram = memory_get_ram_ptr();
    return psx::atomic_write_file(path, std::string_view(reinterpret_cast<const char*>(ram), g_psx_ram_size), &error);
}

std::string format_registers(const CPUState& cpu) {
    std::string s;
    char line[64];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(line, sizeof line, "r%d %08X\n", i, cpu.r[i]);
        s += line;
    }
    const struct {
        const char* name;
        uint32_t v;
    } extra[] = {{"pc", cpu.pc},
                 {"hi", cpu.hi},
                 {"lo", cpu.lo},
                 {"sr", cpu.cop0[PSX_COP0_SR]},
                 {"cause", cpu.cop0[PSX_COP0_CAUSE]},
                 {"epc", cpu.cop0[PSX_COP0_EPC]}};
    for (const auto& e : extra) {
        std::snprintf(line, sizeof line, "%s %08X\n", e.name, e.v);
        s += line;
    }
    std::snprintf(line, sizeof line, "cycles %llu\n", static_cast<unsigned long long>(psx_get_cycle_count()));
    s += line;
    return s;
}

bool write_register_dump(const CPUState& cpu, const std::string& path, std::string& error) {
    return psx::atomic_write_file(path, format_registers(cpu), &error);
}

}  // namespace psx_runner
