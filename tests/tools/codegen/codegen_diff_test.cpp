// Generated code against the interpreter on guest programs built from C and
// assembly: identical registers, RAM and guest cycle count.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "differential.h"
#include "platform/atomic_file.h"
#include "psx_bus.h"

namespace gen_cpuloop { const PsxGameTables* tables(); }
namespace gen_mix { const PsxGameTables* tables(); }
namespace gen_smc { const PsxGameTables* tables(); }
namespace gen_irq { const PsxGameTables* tables(); }
namespace gen_mix_tail { const PsxGameTables* tables(); }
namespace gen_mix_tail_cut { const PsxGameTables* tables(); }
namespace gen_cpuloop_tail_cut { const PsxGameTables* tables(); }
namespace gen_cpuloop_tail { const PsxGameTables* tables(); }
namespace gen_load_shadow { const PsxGameTables* tables(); }
namespace gen_load_chain { const PsxGameTables* tables(); }
namespace gen_compare_imm { const PsxGameTables* tables(); }
namespace gen_fast_copy { const PsxGameTables* tables(); }
namespace gen_dispatch { const PsxGameTables* tables(); }
namespace gen_dispatch_bounded { const PsxGameTables* tables(); }
namespace gen_jump_table { const PsxGameTables* tables(); }

namespace {

using codegen_test::expect_same_as_interpreter;
using codegen_test::RunSetup;

TEST(CodegenDifferential, CpuLoop) {
    RunSetup s;
    s.arg = 1;
    const auto gen = expect_same_as_interpreter(GUEST_CPULOOP_EXE, gen_cpuloop::tables(), s);
    EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
    EXPECT_NE(gen.last_fn_entry, 0u);  // generated code ran
    EXPECT_EQ(psx_read_word(0x80000100u), 0x79BF3349u);  // what the native build prints for one round
}

// With the cache off no fetch charges anything, in generated code as in the
// interpreter: the same work in fewer cycles, still equal both ways.
TEST(CodegenDifferential, CpuLoopWithTheInstructionCacheOff) {
    RunSetup s;
    s.arg = 1;
    const auto on = codegen_test::run_program(GUEST_CPULOOP_EXE, gen_cpuloop::tables(), s);
    s.icache_off = true;
    const auto gen = expect_same_as_interpreter(GUEST_CPULOOP_EXE, gen_cpuloop::tables(), s);
    EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
    EXPECT_EQ(psx_read_word(0x80000100u), 0x79BF3349u);
    EXPECT_LT(gen.cycles, on.cycles);
}

TEST(CodegenDifferential, PointersJumpTablesRecursion) {
    for (uint32_t arg : {0u, 5u}) {
        RunSetup s;
        s.arg = arg;
        const auto gen = expect_same_as_interpreter(GUEST_MIX_EXE, gen_mix::tables(), s);
        EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
        EXPECT_NE(gen.last_fn_entry, 0u);
    }
}

// The same programs with everything after the start-up code in one tail
// function (an entry after every delay slot, a resume switch on word keys).
TEST(CodegenDifferential, TailUnitRunsWholePrograms) {
    RunSetup s;
    s.arg = 3;
    auto gen = expect_same_as_interpreter(GUEST_MIX_EXE, gen_mix_tail::tables(), s);
    EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
    s.arg = 1;
    gen = expect_same_as_interpreter(GUEST_CPULOOP_EXE, gen_cpuloop_tail::tables(), s);
    EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
    EXPECT_EQ(gen.last_fn_entry, 0x80010050u);  // the tail ran run()
}

// The tail cut into several functions in units of their own: jumps between
// the pieces go through the dispatcher, and the tables stay the uncut tail's.
TEST(CodegenDifferential, TailCutIntoPiecesRunsWholePrograms) {
    struct Case {
        const char* exe;
        const PsxGameTables* cut;
        const PsxGameTables* whole;
        uint32_t arg;
    };
    for (const Case& c : {Case{GUEST_MIX_EXE, gen_mix_tail_cut::tables(), gen_mix_tail::tables(), 3},
                          Case{GUEST_MIX_EXE, gen_mix_tail_cut::tables(), gen_mix_tail::tables(), 0},
                          Case{GUEST_CPULOOP_EXE, gen_cpuloop_tail_cut::tables(), gen_cpuloop_tail::tables(), 1}}) {
        RunSetup s;
        s.arg = c.arg;
        const auto gen = expect_same_as_interpreter(c.exe, c.cut, s);
        EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned) << c.exe;
        ASSERT_EQ(c.cut->row_count, c.whole->row_count);
        for (uint32_t i = 0; i < c.cut->row_count; ++i) {
            EXPECT_EQ(c.cut->rows[i].guest_pc, c.whole->rows[i].guest_pc) << i;
            EXPECT_EQ(c.cut->rows[i].resume_pc, c.whole->rows[i].resume_pc) << i;
        }
    }
}

TEST(CodegenDifferential, SelfModifyingCodeAndSyscalls) {
    const auto gen = expect_same_as_interpreter(GUEST_SMC_EXE, gen_smc::tables(), RunSetup{});
    EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
    uint32_t v[5];
    for (int i = 0; i < 5; ++i) v[i] = psx_read_word(0x80020000u + 4 * i);
    EXPECT_EQ(v[0], 1u);
    EXPECT_EQ(v[1], 2u);  // the rewritten instruction ran
    EXPECT_EQ(v[3], 5050u);
    EXPECT_EQ(v[4], 10100u);
}

// Coprocessor reads that leave a load pending while another register's
// shadow is being absorbed: the counts of registers that do not absorb
// come back into use, so every clear counts.
TEST(CodegenDifferential, CoprocessorReadsKeepEveryLoadShadowCount) {
    const auto gen = expect_same_as_interpreter(GUEST_LOAD_SHADOW_EXE, gen_load_shadow::tables(), RunSetup{});
    EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
    EXPECT_NE(gen.last_fn_entry, 0u);
}

// Loads one after another: each issue takes the state the load before
// left, in every case the interpreter charges differently.
TEST(CodegenDifferential, LoadsOneAfterAnotherChargeAsTheInterpreter) {
    const auto gen = expect_same_as_interpreter(GUEST_LOAD_CHAIN_EXE, gen_load_chain::tables(), RunSetup{});
    EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
    EXPECT_NE(gen.last_fn_entry, 0u);
}

// SLTIU's immediate is sign-extended before the unsigned compare: -1 and
// -32768 stand for 0xFFFFFFFF and 0xFFFF8000. Bits per input: SLTIU -1,
// SLTIU -32768, SLTIU 0x7FFF, SLTI -1, SLTI 0x7FFF.
TEST(CodegenDifferential, SetOnLessThanImmediatesOfBothSigns) {
    const auto gen = expect_same_as_interpreter(GUEST_COMPARE_IMM_EXE, gen_compare_imm::tables(), RunSetup{});
    EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
    EXPECT_NE(gen.last_fn_entry, 0u);
    const struct {
        uint32_t input, bits;
    } rows[] = {
        {0x00007FFEu, 0x17}, {0x00007FFFu, 0x03}, {0x00009000u, 0x03}, {0x00010000u, 0x03},
        {0xFFFF7FFFu, 0x1B}, {0xFFFF8000u, 0x19}, {0xFFFFFFFEu, 0x19}, {0xFFFFFFFFu, 0x10},
    };
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(psx_read_word(0x80020000u + 4 * i), rows[i].bits) << std::hex << "input 0x" << rows[i].input;
}

}  // namespace

namespace {

TEST(CodegenDifferential, InterruptsArriveInsideGeneratedFunctions) {
    RunSetup s;
    s.max_cycles = 40000000;
    const auto gen = codegen_test::expect_same_as_interpreter(GUEST_IRQ_EXE, gen_irq::tables(), s);
    EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
    EXPECT_EQ(psx_read_word(0x80000200u), 2u);   // VBlanks taken
    EXPECT_GT(psx_read_word(0x80000204u), 100u);  // calls of work() meanwhile
}

}  // namespace

namespace {

// One-block loops whose turns leave their fast copies for every reason a
// turn can (loads and stores off the RAM path, a store into a page of
// code, a shadow still counting at the branch back, interrupts): the same
// registers, RAM and cycles as the interpreter.
TEST(CodegenDifferential, LoopFastCopiesLeaveForTheSameStatement) {
    RunSetup s;
    s.max_cycles = 40000000;
    const auto gen = codegen_test::expect_same_as_interpreter(GUEST_FAST_COPY_EXE, gen_fast_copy::tables(), s);
    EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
    EXPECT_NE(gen.last_fn_entry, 0u);
    EXPECT_GE(psx_read_word(0x80000200u), 1u);  // VBlanks taken
}

}  // namespace

namespace {

// A dispatch loop whose turns leave its fast copy for every reason a turn
// can (loads and stores off the RAM path, a store into a page of code,
// multiply and divide results read right after, interrupts): the same
// registers, RAM and cycles as the interpreter, with the cache on and off.
TEST(CodegenDifferential, DispatchLoopCopiesLeaveForTheSameStatement) {
    for (bool icache_off : {false, true}) {
        RunSetup s;
        s.arg = 1;
        s.icache_off = icache_off;
        s.max_cycles = 40000000;
        const auto gen = codegen_test::expect_same_as_interpreter(GUEST_DISPATCH_EXE, gen_dispatch::tables(), s);
        EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
        EXPECT_NE(gen.last_fn_entry, 0u);
        EXPECT_GE(psx_read_word(0x80000200u), 2u);  // VBlanks taken
    }
}

// The same loop with shifts for the multiply and the divide: its copy keeps
// the room tests of two transfers only, against the room less a margin
// (see the generated text), and the VBlanks that arrive mid-loop find the
// same registers, RAM and cycles as in the interpreter.
TEST(CodegenDifferential, DispatchLoopCopyWithItsRoomTestedOncePerTurn) {
    std::string unit;
    ASSERT_TRUE(psx::read_file(GEN_DISPATCH_BOUNDED_SOURCE, unit));
    EXPECT_NE(unit.find("const uint32_t ft_room_m = ft_room - "), std::string::npos);
    EXPECT_NE(unit.find("if (__builtin_expect(false, 0))"), std::string::npos);
    RunSetup s;
    s.arg = 1;
    s.max_cycles = 40000000;
    const auto gen = codegen_test::expect_same_as_interpreter(GUEST_DISPATCH_BOUNDED_EXE, gen_dispatch_bounded::tables(), s);
    EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
    EXPECT_GE(psx_read_word(0x80000200u), 2u);  // VBlanks taken
}

}  // namespace

namespace {

// How often each case comes up: the low three bits of the top byte of each
// state of the program's generator, over its buffer.
std::array<uint32_t, 8> jump_table_case_counts() {
    std::array<uint32_t, 8> n{};
    uint32_t x = 0x01234567u;
    for (int i = 0; i < 384; ++i) {
        x = x * 1103515245u + 12345u;
        ++n[(x >> 24) & 7];
    }
    return n;
}

bool has_entry_row(const PsxGameTables* t, uint32_t pc) {
    for (uint32_t i = 0; i < t->row_count; ++i)
        if (t->rows[i].guest_pc == pc && t->rows[i].resume_pc == 0) return true;
    return false;
}

// Two loops switch through tables of case addresses in writable data, one
// with the base held from its prologue, one forming it at the jump. Between
// runs the program rewrites the tables (entries swapped, one on another
// case, one inside a case, one on a routine outside the loop), enters the
// first loop with its base on a copy whose words differ, and puts the
// image's tables back: every run keeps the interpreter's registers, RAM and
// cycles, with the cache on and off.
TEST(CodegenDifferential, JumpTableRewrittenMidRunKeepsEveryTurnExact) {
    const std::array<uint32_t, 8> n = jump_table_case_counts();
    ASSERT_GT(n[5], 0u);
    ASSERT_GT(n[6], 0u);
    for (bool icache_off : {false, true}) {
        SCOPED_TRACE(icache_off ? "cache off" : "cache on");
        RunSetup s;
        s.icache_off = icache_off;
        const auto gen = expect_same_as_interpreter(GUEST_JUMP_TABLE_EXE, gen_jump_table::tables(), s);
        EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
        EXPECT_NE(gen.last_fn_entry, 0u);
        auto at = [](uint32_t off) { return psx_read_word(0x80020000u + off); };
        // Every case the image's tables name is a way into generated code.
        for (uint32_t i = 0; i < 16; ++i) EXPECT_TRUE(has_entry_row(gen_jump_table::tables(), at(0x400 + 4 * i))) << i;
        // The rewritten tables change both loops' results; the routines
        // outside ran once per byte whose entry names them.
        EXPECT_NE(at(0x108), at(0x100));
        EXPECT_NE(at(0x10C), at(0x104));
        EXPECT_EQ(at(0x110), n[6]);
        EXPECT_EQ(at(0x114), n[5]);
        // On the turned copy entry 5 names the outside routine.
        EXPECT_NE(at(0x118), at(0x100));
        EXPECT_NE(at(0x118), at(0x108));
        EXPECT_EQ(at(0x11C), n[6] + n[5]);
        // The image's tables back: the first results again, no outside runs.
        EXPECT_EQ(at(0x120), at(0x100));
        EXPECT_EQ(at(0x124), at(0x104));
        EXPECT_EQ(at(0x128), at(0x11C));
        EXPECT_EQ(at(0x12C), at(0x114));
    }
}

}  // namespace
