// A program started where the boot would start the disc's executable uses the
// kernel's services; generated code and the interpreter must agree on all of it.
#include <gtest/gtest.h>

#include "psx_icache.h"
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
    O_SYSCALL_EV, O_RCNT_BAD, O_DONE, O_SW_HANDLE, O_SW_FIRST, O_SW_SECOND, O_SW_CLOSED,
    O_FLUSH_RAM, O_RS_GROW, O_RS_SAME, O_RS_SHRINK, O_RS_AFTER, O_RS_SHRINK8, O_RS_MOVED, O_RS_COPY, O_RS_FULL,
    O_MODE, O_MODE_END = O_MODE + 8, O_TARGETS = O_MODE_END, O_GET_WIDE, O_SET_WIDE, O_SET_WIDE_TARGET,
    O_START3, O_START0, O_IRQ_EVENT, O_DISPATCH_RET, O_DISPATCH_N, O_DISPATCH_ORDER,
    O_DISPATCH_STAT = O_DISPATCH_ORDER + 3, O_INFO_DATE, O_INFO_TEXT, O_INFO_RAM,
    O_MAIN_RESULT, /* 0x8000F100: where the start-up code stores main's result */
    O_INFO_15, O_INFO_NEG,
    O_MEM4_REG, O_MEM4_WORD, O_MEM4_KB, O_MEM3_REG, O_MEM3_WORD, O_MEM2_REG, O_CONF_E, O_CONF_T, O_CONF_S,
    O_CALLOC_BIG, O_ACK_RET, O_CLEAR_OLD, O_UNDELIVER_MARKED, O_UNDELIVER_CALLBACK,
    O_FILL_RET, O_FILL_WORD, O_FILL_KEPT, O_FILL_BYTES,
    O_FILL_CASE, O_FILL_CASE_END = O_FILL_CASE + 3 * 5, O_FILL_WIDE = O_FILL_CASE_END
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
    // exhaustion, a resize that grows into the free block behind it, a
    // zeroed array.
    EXPECT_EQ(out(gen, O_HEAP_P), 8u);
    EXPECT_EQ(out(gen, O_HEAP_Q), 8u + 112u);
    EXPECT_EQ(out(gen, O_HEAP_REUSE), 1u);
    EXPECT_EQ(out(gen, O_HEAP_BIG), 0u);
    EXPECT_EQ(out(gen, O_HEAP_RESIZED), 1u);  // the same pointer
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
    // B(0x20) puts a delivered record back to waiting only in mode 0x2000.
    EXPECT_EQ(out(gen, O_UNDELIVER_MARKED), 0x2000u);
    EXPECT_EQ(out(gen, O_UNDELIVER_CALLBACK), 0x4000u);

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

    EXPECT_EQ(out(gen, O_FLUSH_RAM), 1u);  // the cache flush's stores do not reach RAM

    // Resize in place on a heap that has no room for a copy: growth into
    // the free block behind, the same rounded size, a shrink whose tail
    // joins the free block behind, a shrink by 8 that leaves a bare header,
    // a move (the payload copied) where the block behind is too small, and
    // a growth nothing can hold, which keeps the block.
    for (int i = O_RS_GROW; i <= O_RS_FULL; ++i) EXPECT_EQ(out(gen, i), 1u) << i - O_RS_GROW;
    EXPECT_EQ(out(gen, O_CALLOC_BIG), 1u);  // no block, and low RAM not cleared
    // The kernel's memory fill: 16 aligned bytes of 0xA5, the word after
    // them kept; then two bytes inside the first word.
    EXPECT_EQ(out(gen, O_FILL_RET), 1u);
    EXPECT_EQ(out(gen, O_FILL_WORD), 0xA5A5A5A5u);
    EXPECT_EQ(out(gen, O_FILL_KEPT), 0x12345678u);
    EXPECT_EQ(out(gen, O_FILL_BYTES), 0xA53C3CA5u);
    // Longer runs into an area preset to 0xEE: where each wrote (first
    // byte | one past the last << 16) and whether all of it is the byte.
    // Head and tail bytes take a1's low byte, the word stores the word
    // built from all of a1: 0x1234 gives 0x36363634. Destinations ending
    // in 1 and 3 get exactly their count.
    const struct {
        uint32_t span, same;
    } runs[5] = {{2u | 0x108u << 16, 0}, {0xFFFFFFFFu, 1}, {0x1FFu << 16, 1}, {1u | 0x121u << 16, 1}, {3u | 43u << 16, 1}};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(out(gen, O_FILL_CASE + 3 * c), 1u) << "run " << c << " answers its start";
        EXPECT_EQ(out(gen, O_FILL_CASE + 3 * c + 1), runs[c].span) << "run " << c;
        EXPECT_EQ(out(gen, O_FILL_CASE + 3 * c + 2), runs[c].same) << "run " << c;
    }
    const uint32_t wide[5] = {0x3434EEEEu, 0x36363634u, 0x36363634u, 0x34343434u, 0xEEEEEEEEu};
    for (int w = 0; w < 5; ++w) EXPECT_EQ(out(gen, O_FILL_WIDE + w), wide[w]) << w;

    // Counter modes: reset at the target with repeated interrupts, plus the
    // synchronisation bit for flag 0x10, the other clock for 0x01 and the
    // target interrupt for 0x1000.
    const uint32_t modes[8] = {0x48, 0x49, 0x148, 0x58, 0x149, 0x59, 0x158, 0x159};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out(gen, O_MODE + i), modes[i]) << i;
    EXPECT_EQ(out(gen, O_TARGETS), 1u);
    EXPECT_EQ(out(gen, O_GET_WIDE), 0u);  // the read compares all 32 bits
    EXPECT_EQ(out(gen, O_SET_WIDE), 1u);  // programming takes the low 16
    EXPECT_EQ(out(gen, O_SET_WIDE_TARGET), 0x55u);
    EXPECT_EQ(out(gen, O_START3), 0u);
    EXPECT_EQ(out(gen, O_START0), 1u);

    // A program's event for a hardware line becomes ready; the dispatcher
    // delivers the lines enabled and pending in its order (vertical blank,
    // counter 0, counter 2 under counter 1's class), leaves the masked line
    // alone and acknowledges only the line whose flag is set.
    EXPECT_EQ(out(gen, O_CLEAR_OLD), 1u);     // the counter set-up left the flag set
    EXPECT_EQ(out(gen, O_ACK_RET), 0x650Cu);  // the flags' address
    EXPECT_EQ(out(gen, O_IRQ_EVENT), 1u);
    EXPECT_EQ(out(gen, O_DISPATCH_RET), 0u);
    EXPECT_EQ(out(gen, O_DISPATCH_N), 3u);
    EXPECT_EQ(out(gen, O_DISPATCH_ORDER), 0xF0000001u);
    EXPECT_EQ(out(gen, O_DISPATCH_ORDER + 1), 0xF0000005u);
    EXPECT_EQ(out(gen, O_DISPATCH_ORDER + 2), 0xF0000006u);
    EXPECT_EQ(out(gen, O_DISPATCH_STAT), 0x61u);

    // System values and the RAM size.
    EXPECT_EQ(out(gen, O_INFO_DATE), 0x20260101u);
    EXPECT_EQ(out(gen, O_INFO_TEXT), 1u);
    EXPECT_EQ(out(gen, O_INFO_RAM), 2048u);
    EXPECT_EQ(out(gen, O_INFO_15), 0u);
    EXPECT_EQ(out(gen, O_INFO_NEG), 0u);
    EXPECT_EQ(out(gen, O_MEM4_REG), 0xC88u);  // from the boot's 0xB88
    EXPECT_EQ(out(gen, O_MEM4_WORD), 4u);
    EXPECT_EQ(out(gen, O_MEM4_KB), 4096u);
    EXPECT_EQ(out(gen, O_MEM3_REG), 0xC88u);  // a size it does not know changes nothing
    EXPECT_EQ(out(gen, O_MEM3_WORD), 4u);
    EXPECT_EQ(out(gen, O_MEM2_REG), 0x888u);
    EXPECT_EQ(out(gen, O_CONF_E), 1u);
    EXPECT_EQ(out(gen, O_CONF_T), 2u);
    EXPECT_EQ(out(gen, O_CONF_S), 16u);
}

// The instruction cache flush: after the boot and the program's start most
// tags hold the code that ran; right after the flush only the few lines the
// program ran since are valid again.
TEST(ZazeRAZIKernel, CacheFlushInvalidatesTheTags) {
    for (const PsxBiosBackend* backend : {static_cast<const PsxBiosBackend*>(nullptr),
                                          &zazerazi_test::ZazeRAZI_psx_bios_backend}) {
        SCOPED_TRACE(backend ? "generated" : "interpreter");
        auto o = zazerazi_test::start_program(backend, KERNEL_CALLS_EXE, kernel_calls::tables());
        auto valid_tags = [] {
            int n = 0;
            for (uint32_t t : g_psx_icache_tv) n += (t & 3) == 0;
            return n;
        };
        int valid[2];
        for (int& v : valid) {
            codegen_test::RunSetup to_mark;
            to_mark.stop_pc = zazerazi_test::kStopHere;
            to_mark.max_cycles = 4000000;
            codegen_test::run_and_collect(o, to_mark);
            ASSERT_EQ(o.result.reason, psx_runner::StopReason::Pc);
            v = valid_tags();
            o.cpu.r[2] = 0;
            codegen_test::resume_at(o.cpu, o.cpu.r[31]);
        }
        psx_game_tables_install(nullptr);
        EXPECT_GT(valid[0], 256);
        EXPECT_LT(valid[1], 32);
    }
}
