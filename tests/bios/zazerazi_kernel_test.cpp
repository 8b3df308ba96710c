// A program started where the boot would start the disc's executable uses the
// kernel's services; generated code and the interpreter must agree on all of it.
#include <gtest/gtest.h>

#include "zazerazi_program.h"

namespace kernel_calls {
const PsxGameTables* tables();
}

namespace {

using zazerazi_test::word;

// Runs the program until main returns into the start-up code: past that point
// the program's jump to pc 0 is handled apart by the two ways.
codegen_test::RunOutcome run_program(const PsxBiosBackend* backend) {
    return zazerazi_test::run_program(backend, KERNEL_CALLS_EXE, kernel_calls::tables(), zazerazi_test::kMainReturn);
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

    // Events: the first record after the CD-ROM driver's five, a VBlank
    // delivered through the root counter's interrupt, taken once; a full
    // table of sixteen refuses the next one.
    EXPECT_EQ(out(gen, O_EV_HANDLE), 0xF1000005u);
    EXPECT_EQ(out(gen, O_EV_SEEN), 1u);
    EXPECT_EQ(out(gen, O_EV_AGAIN), 0u);
    EXPECT_EQ(out(gen, O_EV_CLOSED), 0u);
    EXPECT_EQ(out(gen, O_EV_COUNT), 16u - 5u);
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
