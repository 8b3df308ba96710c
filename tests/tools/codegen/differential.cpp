/*
 * Executes the same guest program or ROM twice, first with no generated code installed and then
 * with it, and compares the two final states. A run boots the machine, installs the tables or
 * backend, sets up the guest, runs it and copies the outcome out. RAM, the cycle counter, the
 * installed tables and the last function entered are global, so runs follow one another strictly
 * and an outcome must be collected before the next boot. Helpers that install tables or a backend
 * for a complete run put the default back afterwards.
 */
#include "differential.h"

#include <gtest/gtest.h>

#include <cstring>

#include "exec/scheduler.h"
#include "psx_bus.h"
#include "psx_cycles.h"
#include "psx_codegen.h"
#include "psx_dispatch.h"
#include "psx_exceptions.h"

namespace codegen_test {

// Runs the booted machine to its stop and keeps what the comparison reads.
void resume_at(CPUState& cpu, uint32_t pc) {
    // Once the kernel runs threads, a run resumes the current thread's context.
    const uint32_t threads = cpu.read_word(0x108);
    // Two reads are needed: the word at 0x108 gives the address of a cell, and that cell holds the
    // block the context is saved to.
    if (threads)
        psx_save_context_to_tcb(&cpu, cpu.read_word(threads), pc);
    else
        cpu.pc = pc;
}

void run_and_collect(RunOutcome& o, const RunSetup& setup) {
    psx_runner::Options opt;
    opt.max_cycles = setup.max_cycles;
    opt.stop_pc = setup.stop_pc;
    // This global outlives a run; left alone, an interpreted run would report the function entered
    // by the run before it.
    g_psx_last_fn_entry = 0;
    if (setup.skip_call) {
        psx_runner::Options to_call = opt;
        to_call.stop_pc = setup.skip_call;
        o.result = psx_runner::run(o.cpu, to_call);
        // If the first leg ends for another reason, such as a spent cycle budget, its result
        // stands and no second leg runs.
        if (o.result.reason == psx_runner::StopReason::Pc) {
            o.cpu.r[2] = 0;
            resume_at(o.cpu, o.cpu.r[31]);
            // The second leg gets what is left of the budget: 1000 with 300 used leaves 700. With
            // all 1000 used it gets 1, because 0 would mean no limit.
            if (opt.max_cycles)
                opt.max_cycles = opt.max_cycles > o.result.cycles ? opt.max_cycles - o.result.cycles : 1;
            // Replaces the first leg's result, so the stop reason is that of the last leg.
            o.result = psx_runner::run(o.cpu, opt);
        }
    } else {
        o.result = psx_runner::run(o.cpu, opt);
    }
    collect(o);
}

void collect(RunOutcome& o) {
    o.last_fn_entry = g_psx_last_fn_entry;
    o.cycles = psx_get_cycle_count();
    const uint8_t* ram = memory_get_ram_ptr();
    // A copy, since the next run reuses the same RAM.
    o.ram.assign(ram, ram + g_psx_ram_size);
}

RunOutcome run_program(const std::string& exe, const PsxGameTables* tables, const RunSetup& setup) {
    RunOutcome o;
    psx_runner::boot(o.cpu);
    if (setup.icache_off) g_psx_icache_active = 0;
    psx_game_tables_install(tables);
    std::string err;
    EXPECT_TRUE(psx_runner::load_exe(o.cpu, exe, err)) << err;
    psx_write_word(0x80000104u, setup.arg);
    run_and_collect(o, setup);
    psx_game_tables_install(nullptr);
    return o;
}

void prepare_call(RunOutcome& o, const std::string& exe, const PsxGameTables* tables, const GuestCall& call) {
    psx_runner::boot(o.cpu);
    psx_game_tables_install(tables);
    std::string err;
    EXPECT_TRUE(psx_runner::load_exe(o.cpu, exe, err)) << err;
    uint8_t* ram = memory_get_ram_ptr();
    // The mask drops the segment bits and the modulo folds mirrors, so 0x80030000 and 0xA0030000
    // both write offset 0x30000.
    for (const auto& [addr, bytes] : call.bytes)
        for (size_t i = 0; i < bytes.size(); ++i) ram[((addr & 0x1FFFFFFFu) + i) % g_psx_ram_size] = bytes[i];
    // Cleared before the call's registers are applied, so a call may still supply its own ra.
    // Register 0 and numbers outside 1 to 31 are ignored.
    o.cpu.r[31] = 0;
    for (const auto& [n, v] : call.regs)
        if (n > 0 && n < 32) o.cpu.r[n] = v;
    o.cpu.pc = call.entry;
}

RunOutcome run_call(const std::string& exe, const PsxGameTables* tables, const GuestCall& call, const RunSetup& setup) {
    RunOutcome o;
    prepare_call(o, exe, tables, call);
    run_and_collect(o, setup);
    psx_game_tables_install(nullptr);
    return o;
}

RunOutcome expect_call_same_as_interpreter(const std::string& exe, const PsxGameTables* tables, const GuestCall& call,
                                           const RunSetup& setup) {
    const RunOutcome interp = run_call(exe, nullptr, call, setup);
    RunOutcome gen = run_call(exe, tables, call, setup);
    expect_same(interp, gen);
    return gen;
}

// The last function entered is left out, as it differs by design between the two runs.
void expect_same(const RunOutcome& interp, const RunOutcome& gen, uint64_t cycle_slack) {
    EXPECT_EQ(interp.result.reason, gen.result.reason);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(interp.cpu.r[i], gen.cpu.r[i]) << "r" << i;
    EXPECT_EQ(interp.cpu.pc, gen.cpu.pc);
    EXPECT_EQ(interp.cpu.hi, gen.cpu.hi);
    EXPECT_EQ(interp.cpu.lo, gen.cpu.lo);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(interp.cpu.cop0[i], gen.cpu.cop0[i]) << "cop0 " << i;
    // The counts are unsigned, so the smaller is taken from the larger: 1000 against 1003 gives 3
    // instead of wrapping.
    if (cycle_slack == 0)
        EXPECT_EQ(interp.cycles, gen.cycles);
    else
        EXPECT_LE(interp.cycles > gen.cycles ? interp.cycles - gen.cycles : gen.cycles - interp.cycles, cycle_slack)
            << interp.cycles << " interpreted, " << gen.cycles << " generated";
    if (interp.ram != gen.ram) {
        // One failure names the first differing offset from the start of RAM, rather than one for
        // each byte.
        size_t i = 0;
        while (i < interp.ram.size() && interp.ram[i] == gen.ram[i]) ++i;
        ADD_FAILURE() << "RAM differs first at 0x" << std::hex << i;
    }
}

RunOutcome expect_same_as_interpreter(const std::string& exe, const PsxGameTables* tables, const RunSetup& setup) {
    const RunOutcome interp = run_program(exe, nullptr, setup);
    RunOutcome gen = run_program(exe, tables, setup);
    expect_same(interp, gen);
    return gen;
}

void boot_rom(CPUState& cpu, const std::vector<uint8_t>& rom, const PsxBiosBackend* backend,
              const std::string& disc) {
    const bool mounted = psx_runner::boot(cpu, &rom, disc);
    if (!disc.empty()) {
        EXPECT_TRUE(mounted) << disc;
    }
    psx_game_tables_install(nullptr);
    if (backend)
        EXPECT_EQ(psx_bios_activate(backend), 1);
    else
        psx_runner::activate_interpreter_only();
    cpu.pc = 0xBFC00000u;
    cpu.cop0[PSX_COP0_SR] = 0;  // exceptions go to the RAM vector the ROM installs
}

RunOutcome run_rom(const std::vector<uint8_t>& rom, const PsxBiosBackend* backend, const RunSetup& setup) {
    RunOutcome o;
    boot_rom(o.cpu, rom, backend);
    run_and_collect(o, setup);
    // Backend activation is global, so a later test would otherwise inherit this one.
    psx_bios_activate(psx_bios_bundled());
    return o;
}

RunOutcome expect_rom_same_as_interpreter(const std::vector<uint8_t>& rom, const PsxBiosBackend* backend,
                                          const RunSetup& setup) {
    const RunOutcome interp = run_rom(rom, nullptr, setup);
    RunOutcome gen = run_rom(rom, backend, setup);
    expect_same(interp, gen);
    return gen;
}

}  // namespace codegen_test
