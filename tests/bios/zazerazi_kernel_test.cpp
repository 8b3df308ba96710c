// A program started where the boot would start the disc's executable uses the
// kernel's services; generated code and the interpreter must agree on all of it.
#include <gtest/gtest.h>

#include <string>

#include "differential.h"
#include "exec/scheduler.h"
#include "psx_cpu_state.h"
#include "psx_game_dispatch.h"
#include "runner.h"
#include "zazerazi_image.h"

namespace kernel_calls {
const PsxGameTables* tables();
}

namespace {

using zazerazi_test::word;

// The start-up code (guest/bios_calls.S, first in the program at 0x80010000)
// calls main at +0x24; main returns to +0x2C.
constexpr uint32_t kMainReturn = 0x8001002Cu;

// Boots to the loader, places the program as the boot would enter it
// (interrupts masked at the CPU, the interrupt line mask bit set), runs it to
// its end.
codegen_test::RunOutcome run_program(const PsxBiosBackend* backend) {
    const auto rom = zazerazi_test::image();
    codegen_test::RunOutcome o;
    codegen_test::boot_rom(o.cpu, rom, backend);
    codegen_test::RunSetup to_loader;
    to_loader.stop_pc = zazerazi_test::kLoaderPc;
    to_loader.max_cycles = 400000000;
    codegen_test::run_and_collect(o, to_loader);
    EXPECT_EQ(o.result.reason, psx_runner::StopReason::Pc);
    psx_runner::LoadedExe exe;
    std::string err;
    EXPECT_TRUE(psx_runner::read_exe(KERNEL_CALLS_EXE, exe, err)) << err;
    psx_runner::place_exe(o.cpu, exe);
    // The program's own generated code runs with the generated BIOS.
    psx_game_tables_install(backend ? kernel_calls::tables() : nullptr);
    o.cpu.cop0[PSX_COP0_SR] = 0x40000400u;
    o.cpu.r[4] = 1;
    o.cpu.r[5] = 0;
    // The run resumes the current thread: block 0 continues at the entry.
    const uint32_t block0 = o.cpu.read_word(o.cpu.read_word(0x108));
    psx_save_context_to_tcb(&o.cpu, block0, exe.entry);
    // Stops where main returns into the start-up code: past that point the
    // program's jump to pc 0 is handled apart by the two ways (see below).
    codegen_test::RunSetup run;
    run.max_cycles = 400000000;
    run.stop_pc = kMainReturn;
    codegen_test::run_and_collect(o, run);
    psx_game_tables_install(nullptr);
    return o;
}

enum {
    O_HEAP_P, O_HEAP_Q, O_HEAP_REUSE, O_HEAP_BIG, O_HEAP_RESIZED, O_HEAP_COPY, O_HEAP_ZERO, O_HEAP_FREEAGAIN,
    O_EV_HANDLE, O_EV_SEEN, O_EV_AGAIN, O_EV_CLOSED, O_EV_COUNT, O_EV_FULL, O_EV_CALLBACK, O_EV_DISABLED,
    O_TH_HANDLE, O_TH_RAN, O_TH_BACK, O_TH_COUNT, O_TH_FULL, O_HOOK_CALLS, O_HOOK_REMOVED, O_HOOK_AFTER,
    O_SYSCALL_EV, O_RCNT_BAD, O_DONE, O_SW_HANDLE, O_SW_FIRST, O_SW_SECOND, O_SW_CLOSED
};

uint32_t out(const codegen_test::RunOutcome& o, int i) { return word(o.ram, 0xF000u + 4u * uint32_t(i)); }

}  // namespace

TEST(ZazeRAZIKernel, ServicesAsAProgramUsesThem) {
    const auto interp = run_program(nullptr);
    const auto gen = run_program(&zazerazi_test::ZazeRAZI_psx_bios_backend);
    codegen_test::expect_same(interp, gen, zazerazi_test::kCycleSlack);
    ASSERT_EQ(gen.result.reason, psx_runner::StopReason::Pc);
    EXPECT_EQ(out(gen, O_DONE), 0x600Du);
    EXPECT_EQ(gen.cpu.r[2], 1u);  // main's result

    // Heap: the first block at the start, reuse of a released block,
    // exhaustion, a resize that keeps the contents, a zeroed array.
    EXPECT_EQ(out(gen, O_HEAP_P), 8u);
    EXPECT_EQ(out(gen, O_HEAP_Q), 8u + 112u);
    EXPECT_EQ(out(gen, O_HEAP_REUSE), 1u);
    EXPECT_EQ(out(gen, O_HEAP_BIG), 0u);
    EXPECT_EQ(out(gen, O_HEAP_RESIZED), 1u);
    EXPECT_EQ(out(gen, O_HEAP_COPY), 1u);
    EXPECT_EQ(out(gen, O_HEAP_ZERO), 1u);

    // Events: the first record's handle, a VBlank delivered through the root
    // counter's interrupt, taken once; a full table refuses the seventeenth.
    EXPECT_EQ(out(gen, O_EV_HANDLE), 0xF1000000u);
    EXPECT_EQ(out(gen, O_EV_SEEN), 1u);
    EXPECT_EQ(out(gen, O_EV_AGAIN), 0u);
    EXPECT_EQ(out(gen, O_EV_CLOSED), 0u);
    EXPECT_EQ(out(gen, O_EV_COUNT), 16u);
    EXPECT_EQ(out(gen, O_EV_FULL), 1u);
    EXPECT_EQ(out(gen, O_EV_CALLBACK), 1u);
    EXPECT_EQ(out(gen, O_EV_DISABLED), 1u);

    // Threads: block 1 for the first, its entry in the block, closed again;
    // blocks 1 to 3 then open, the fourth claim refused.
    EXPECT_EQ(out(gen, O_TH_HANDLE), 0xFF000001u);
    EXPECT_EQ(out(gen, O_TH_RAN), 1u);
    EXPECT_EQ(out(gen, O_TH_BACK), 1u);
    EXPECT_EQ(out(gen, O_TH_COUNT), 3u);
    EXPECT_EQ(out(gen, O_TH_FULL), 1u);
    // A change to a new thread runs it until it changes back; a second
    // change continues it where it left off; then it closes.
    EXPECT_EQ(out(gen, O_SW_HANDLE), 0xFF000001u);
    EXPECT_EQ(out(gen, O_SW_FIRST), 1u);
    EXPECT_EQ(out(gen, O_SW_SECOND), 2u);
    EXPECT_EQ(out(gen, O_SW_CLOSED), 1u);

    // An exception hook runs while listed and not after its removal.
    EXPECT_GE(out(gen, O_HOOK_CALLS), 3u);
    EXPECT_EQ(out(gen, O_HOOK_REMOVED), 1u);
    EXPECT_EQ(out(gen, O_HOOK_AFTER), 0u);

    EXPECT_EQ(out(gen, O_SYSCALL_EV), 1u);  // a system call above 3 raises its event
    EXPECT_EQ(out(gen, O_RCNT_BAD), 0u);    // counter 3 cannot be reset
}
