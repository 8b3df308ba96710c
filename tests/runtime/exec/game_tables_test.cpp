#include <gtest/gtest.h>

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

// The window and page constants of the PAL program, with two rows.
const PsxGameDispatchRow kRows[] = {{0x80010774, 0, 0, 1, func_80010774},
                                    {0x8001079C, 0x8001079C, 0, 1, func_80010774}};
const PsxGameCodeRange kRanges[] = {{0x80010774, 0x40}, {0, 0}};
uint16_t s_index[19991];
PsxGameTables tables() {
    s_index[0] = 1;
    s_index[(0x1079C - 0x10774) / 4] = 2;
    return PsxGameTables{kRows, 2, kRanges, s_index, 19991, 0x10774, 0x13859, 0x1FFFC000, 0x10000, 0x14000};
}

class GameTables : public ::testing::Test {
protected:
    CPUState cpu{};
    PsxGameTables t = tables();
    void SetUp() override {
        exec_test::boot(cpu);
        psx_game_tables_install(&t);
        std::vector<uint8_t> image(0x40, 0);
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

TEST_F(GameTables, EmptyTablesAnswerNothing) {
    psx_game_tables_install(nullptr);
    EXPECT_EQ(psx_game_address_in_text(0x80010774), 0);
    EXPECT_EQ(psx_game_is_function_entry(0x80010774), 0);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x80010774), 0);
}

}  // namespace
