// The kernel's file layer as our BIOS's boot leaves it, and at its limits: the
// table words and devices of the kernel table set-up, handle numbers taken
// from the records, the console restart, the kernel abort, and a path whose
// device part overruns the parser's buffer. Generated code and the
// interpreter agree.
#include <gtest/gtest.h>

#include "zazerazi_program.h"

namespace file_layer {
const PsxGameTables* tables();
}

namespace {

using zazerazi_test::word;

enum {
    O_DEVICES, O_DEV_BU, O_OPEN_FD, O_OPEN_POS, O_CLOSE_FD, O_WORD_BOOT, O_WORD_SET, O_WORD_GET, O_RESTART,
    O_RESTART_ARG, O_RESTART_FREED, O_RESTART_STD, O_ABORT, O_LONG_FD, O_LONG_ERR, O_PARSE, O_PARSE_SLOT,
    O_PARSE_UNIT, O_PARSE_REST, O_PARSE_LONG, O_PARSE_LONG_SLOT, O_PARSE_LONG_UNIT, O_SPACES_FD, O_BARE_FD,
    O_DONE
};

uint32_t out(const codegen_test::RunOutcome& o, int i) { return word(o.ram, 0xF000u + 4u * uint32_t(i)); }

codegen_test::RunOutcome run_program(const PsxBiosBackend* backend) {
    return zazerazi_test::run_program(backend, FILE_LAYER_EXE, file_layer::tables(), zazerazi_test::kMainReturn);
}

}  // namespace

TEST(ZazeRAZIFileLayer, TablesDevicesAndLimits) {
    const auto interp = run_program(nullptr);
    const auto gen = run_program(&zazerazi_test::ZazeRAZI_psx_bios_backend);
    codegen_test::expect_same(interp, gen, zazerazi_test::kCycleSlack);
    ASSERT_EQ(gen.result.reason, psx_runner::StopReason::Pc);
    ASSERT_EQ(out(gen, O_DONE), 0x600Du);

    // The table words, the console mode, and every record numbered.
    EXPECT_EQ(word(gen.ram, 0x140), 0x6238u);
    EXPECT_EQ(word(gen.ram, 0x144), 0x2C0u);
    EXPECT_EQ(word(gen.ram, 0x150), 0x5F18u);
    EXPECT_EQ(word(gen.ram, 0x154), 0x6238u);
    EXPECT_EQ(word(gen.ram, 0x4C6C), 0u);
    for (uint32_t n = 0; n < 16; ++n) EXPECT_EQ(word(gen.ram, 0x6238 + 44 * n + 40), n) << n;

    // The boot installed the console, then the CD-ROM and memory-card
    // devices, with no call from the program.
    EXPECT_EQ(out(gen, O_DEVICES), 0x746362u);  // 't', 'c', 'b'
    EXPECT_EQ(out(gen, O_DEV_BU), 0x80u);

    // Open gives the record's handle number and starts at position 0.
    EXPECT_EQ(out(gen, O_OPEN_FD), 0x1234u);
    EXPECT_EQ(out(gen, O_OPEN_POS), 0u);
    EXPECT_EQ(out(gen, O_CLOSE_FD), 2u);

    EXPECT_EQ(out(gen, O_WORD_BOOT), 0u);
    EXPECT_EQ(out(gen, O_WORD_SET), 0u);
    EXPECT_EQ(out(gen, O_WORD_GET), 0x12345678u);

    // The restart closes every handle, reopens the console's two (read,
    // write) and hands its argument to A-function 0x3A, whose result it gives.
    EXPECT_EQ(out(gen, O_RESTART), 0x155u);
    EXPECT_EQ(out(gen, O_RESTART_ARG), 0x55u);
    EXPECT_EQ(out(gen, O_RESTART_FREED), 1u);
    EXPECT_EQ(out(gen, O_RESTART_STD), 0x102u);

    EXPECT_EQ(out(gen, O_ABORT), 7u);

    // A device part longer than the parser's buffer: no such device (19),
    // both result words 0, and the program's frames intact.
    EXPECT_EQ(out(gen, O_LONG_FD), 0xFFFFFFFFu);
    EXPECT_EQ(out(gen, O_LONG_ERR), 19u);
    EXPECT_EQ(out(gen, O_PARSE_LONG), 0xFFFFFFFFu);
    EXPECT_EQ(out(gen, O_PARSE_LONG_SLOT), 0u);
    EXPECT_EQ(out(gen, O_PARSE_LONG_UNIT), 0u);
    // A short one: two letters, unit digits "10" read as hexadecimal.
    EXPECT_EQ(out(gen, O_PARSE), 1u);
    EXPECT_EQ(out(gen, O_PARSE_SLOT), 0x5F18u + 2 * 80);
    EXPECT_EQ(out(gen, O_PARSE_UNIT), 0x10u);
    EXPECT_EQ(out(gen, O_PARSE_REST), uint32_t('S'));
    EXPECT_EQ(out(gen, O_SPACES_FD), 2u);
    EXPECT_EQ(out(gen, O_BARE_FD), 2u);
}
