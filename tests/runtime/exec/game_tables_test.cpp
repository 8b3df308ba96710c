#include <gtest/gtest.h>

#include <vector>

#include "exec/dirty_ram_exec.h"
#include "psx_codegen.h"
#include "psx_game_dispatch.h"
#include "test_backend.h"

namespace {

int s_runs;
uint32_t s_pc_seen;
extern "C" void func_80010774(CPUState* ctx) {
    ++s_runs;
    s_pc_seen = ctx->pc;
    ctx->pc = 0;
}

int s_defer_in_next = -1;
uint32_t s_batch_in_next = 0;
uint64_t s_clock_in_next = 0;

// The function after it: records the nesting it was called in.
extern "C" void func_800107B4(CPUState* ctx) {
    PSX_GEN_ENTER();
    psx_gen_take_resume(ctx);
    s_defer_in_next = g_psx_cyc_bb_defer;
    s_batch_in_next = g_psx_cyc_batch;
    s_clock_in_next = psx_get_cycle_count();
    psx_cyc_step(ctx, 1);
    ctx->pc = ctx->r[31];
    psx_gen_exit();
}

// A function whose last instruction falls through into the next one.
extern "C" void func_800107A8(CPUState* ctx) {
    PSX_GEN_ENTER();
    psx_gen_take_resume(ctx);
    for (int i = 0; i < 3; ++i) psx_cyc_step(ctx, 1);
    PSX_GEN_GAME_FALLTHROUGH(ctx, 0x800107B4, func_800107B4);
    psx_gen_exit();
}

// The window and page constants of the PAL program, with four rows.
const PsxGameDispatchRow kRows[] = {{0x80010774, 0, 0, 1, func_80010774},
                                    {0x8001079C, 0x8001079C, 0, 1, func_80010774},
                                    {0x800107A8, 0, 1, 1, func_800107A8},
                                    {0x800107B4, 0, 2, 1, func_800107B4}};
const PsxGameCodeRange kRanges[] = {{0x80010774, 0x34}, {0x800107A8, 0xC}, {0x800107B4, 0xC}, {0, 0}};
uint16_t s_index[19991];
PsxGameTables tables() {
    s_index[0] = 1;
    s_index[(0x1079C - 0x10774) / 4] = 2;
    s_index[(0x107A8 - 0x10774) / 4] = 3;
    s_index[(0x107B4 - 0x10774) / 4] = 4;
    return PsxGameTables{kRows, 4, kRanges, s_index, 19991, 0x10774, 0x13859, 0x1FFFC000, 0x10000, 0x14000};
}

class GameTables : public ::testing::Test {
protected:
    CPUState cpu{};
    PsxGameTables t = tables();
    void SetUp() override {
        exec_test::boot(cpu);
        psx_game_tables_install(&t);
        std::vector<uint8_t> image(0x4C, 0);
        dirty_ram_register_text_image(0x80010774, image.data(), uint32_t(image.size()));
        s_runs = 0;
    }
    void TearDown() override { psx_game_tables_install(nullptr); }
};

TEST_F(GameTables, EntryAndResumeRows) {
    EXPECT_EQ(psx_game_is_function_entry(0x80010774), 1);
    ASSERT_EQ(psx_dispatch_game_compiled(&cpu, 0x80010774), 1);
    EXPECT_EQ(s_pc_seen, 0u);
    ASSERT_EQ(psx_dispatch_game_compiled(&cpu, 0x8001079C), 1);
    EXPECT_EQ(s_pc_seen, 0x8001079Cu);
    EXPECT_EQ(s_runs, 2);
}

TEST_F(GameTables, NextRowPcFindsTheFirstRowInTheRange) {
    // Rows at 0x10774, 0x1079C, 0x107A8 and 0x107B4 (index words 0, 10, 13, 16).
    const struct {
        uint32_t from, limit, want;
    } cases[] = {
        {0x80010774, 0x80010800, 0x80010774},  // a row at from itself
        {0x80010778, 0x80010800, 0x8001079C},  // past a run of words without rows
        {0x80010779, 0x80010800, 0x8001079C},  // unaligned from rounds up
        {0x800107A0, 0x80010800, 0x800107A8},  // a row inside the first four words
        {0x800107A0, 0x800107A8, 0x800107A8},  // limit just before a row answers limit
        {0x800107A0, 0x800107A9, 0x800107A8},
        {0x800107B8, 0x80010800, 0x80010800},  // no row left
        {0x00010778, 0x00010800, 0x0001079C},  // another segment keeps its own
        {0x80010700, 0x80010778, 0x80010774},  // from below the window
        {0x80010800, 0x80010700, 0x80010700},  // empty range
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_game_next_row_pc(c.from, c.limit), c.want) << std::hex << c.from << ".." << c.limit;
}

TEST_F(GameTables, OtherAliasesAndOddAddressesHaveNoRow) {
    for (uint32_t pc : {0x00010774u, 0xA0010774u, 0x80010776u, 0x80023FD0u, 0x80010778u}) {
        EXPECT_EQ(psx_game_is_function_entry(pc), 0) << std::hex << pc;
        EXPECT_EQ(psx_game_text_native_ok(pc), 0) << std::hex << pc;
        EXPECT_EQ(psx_dispatch_game_compiled(&cpu, pc), 0) << std::hex << pc;
    }
    EXPECT_EQ(s_runs, 0);
}

TEST_F(GameTables, CoarseTextTest) {
    EXPECT_EQ(psx_game_address_in_text(0x80024000), 0);
    EXPECT_EQ(psx_game_address_in_text(0x8000FFFC), 0);
    EXPECT_EQ(psx_game_address_in_text(0x80023FFF), 1);
    EXPECT_EQ(psx_game_address_in_text(0x80010000), 1);
}

TEST_F(GameTables, OverwrittenCodeStopsEveryRowOfItsFunction) {
    EXPECT_EQ(psx_game_text_native_ok(0x80010774), 1);
    EXPECT_EQ(psx_game_text_native_ok(0x8001079C), 1);
    psx_write_word(0x80010780, 0x24020001);
    EXPECT_EQ(psx_game_text_native_ok(0x80010774), 0);
    EXPECT_EQ(psx_game_text_native_ok(0x8001079C), 0);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x80010774), 0);
}

// The run loop checks a row's code once and then calls it: a row that ran,
// then had its words rewritten by the guest, must run the new words in the
// interpreter on its next dispatch, not the compiled function.
TEST_F(GameTables, RewrittenRowRunsItsNewWordsAfterItRanCompiled) {
    const struct {
        uint32_t pc, word, reg, value;
    } cases[] = {
        {0x80010774, 0x24020007, 2, 7},  // a function entry: addiu v0, zero, 7
        {0x8001079C, 0x24030009, 3, 9},  // a resume row of the same function: addiu v1, zero, 9
    };
    const std::vector<uint8_t> image(0x4C, 0);
    for (const auto& c : cases) {
        psx_write_word(c.pc - 4, 0);  // the words as the image has them
        psx_write_word(c.pc, 0);
        dirty_ram_register_text_image(0x80010774, image.data(), uint32_t(image.size()));
        s_runs = 0;
        cpu.pc = 0;
        ASSERT_EQ(dirty_ram_dispatch(&cpu, c.pc, c.pc + 4), 1) << std::hex << c.pc;
        ASSERT_EQ(s_runs, 1) << std::hex << c.pc << ": the row ran compiled while its words matched";
        psx_write_word(c.pc, c.word);
        cpu.r[c.reg] = 0;
        cpu.pc = 0;
        ASSERT_EQ(dirty_ram_dispatch(&cpu, c.pc, c.pc + 4), 1) << std::hex << c.pc;
        EXPECT_EQ(cpu.r[c.reg], c.value) << std::hex << c.pc << ": the new word ran";
        EXPECT_EQ(cpu.pc, c.pc + 4) << std::hex << c.pc;
        EXPECT_EQ(s_runs, 1) << std::hex << c.pc << ": the compiled function ran for rewritten code";
    }
}

// Data beside the code in the image (its tail past the last range) may
// change freely: the page stays unmarked, so stores there keep the fast
// path and entries skip the comparison.
TEST_F(GameTables, DataBesideTheCodeLeavesItsPageUnmarked) {
    std::vector<uint8_t> image(0x80, 0);
    dirty_ram_register_text_image(0x80010774, image.data(), uint32_t(image.size()));
    const uint32_t page_bit = 1u << (0x10774u >> 12);
    psx_write_word(0x800107C0, 0x12345678);
    psx_write_byte(0x800107F0, 0x5A);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0) & page_bit, 0u);
    EXPECT_EQ(psx_game_text_native_ok(0x80010774), 1);
    psx_write_half(0x800107B8, 0x1234);  // inside the last function
    EXPECT_NE(dirty_ram_text_modified_bitmap_word(0) & page_bit, 0u);
    EXPECT_EQ(psx_game_text_native_ok(0x800107B4), 0);
    EXPECT_EQ(psx_game_text_native_ok(0x80010774), 1);
}

TEST_F(GameTables, FallThroughCallsTheNextFunctionDirectlyAndFlushesOnce) {
    cpu.r[31] = 0x80001000;
    const uint64_t c0 = psx_get_cycle_count();
    ASSERT_EQ(psx_dispatch_game_compiled(&cpu, 0x800107A8), 1);
    EXPECT_EQ(s_defer_in_next, 2);       // nested inside the first function
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_get_cycle_count(), c0 + 4);  // all charged by the outer exit
    EXPECT_EQ(cpu.pc, 0x80001000u);
    // Once the next function's code changed, the fall-through hands over.
    s_defer_in_next = -1;
    psx_write_word(0x800107B4, 0x24020001);
    ASSERT_EQ(psx_dispatch_game_compiled(&cpu, 0x800107A8), 1);
    EXPECT_EQ(s_defer_in_next, -1);
    EXPECT_EQ(cpu.pc, 0x800107B4u);
}

TEST_F(GameTables, EmptyTablesAnswerNothing) {
    psx_game_tables_install(nullptr);
    EXPECT_EQ(psx_game_address_in_text(0x80010774), 0);
    EXPECT_EQ(psx_game_is_function_entry(0x80010774), 0);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x80010774), 0);
}

}  // namespace
