// Hostile guest programs: every case ends in the documented guest-visible
// result or a clear fatal halt, never a host fault.
#include <gtest/gtest.h>

#include "machine.h"
#include "psx_fatal.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace enc;

TEST(BadInput, UnmappedAccessesReadZeroAndDropWrites) {
    Machine m;
    // lui t0,0x1F90 ; lw t1,0(t0) ; sw t0,0(t0) ; lui t2,0xC000 ; lw t3,0(t2) ;
    // lb t4, -1(zero) ; jr zero ; nop
    m.put(0x80010000u, {lui(8, 0x1F90), lw(9, 0, 8), sw(8, 0, 8), lui(10, 0xC000), lw(11, 0, 10),
                        0x800CFFFFu /* lb t4,-1(zero) */, jr(0), nop});
    // Both load targets start non-zero, so a load that left its register alone would show 0x1234
    // instead of passing as a zero read.
    m.cpu.r[9] = 0x1234;
    m.cpu.r[11] = 0x1234;
    m.cpu.pc = 0x80010000u;
    m.run();
    EXPECT_EQ(g_unsupported_seen, 0);
    EXPECT_EQ(m.cpu.pc, 0u);
    EXPECT_EQ(m.cpu.r[9], 0u);
    EXPECT_EQ(m.cpu.r[11], 0u);
    EXPECT_EQ(m.cpu.r[12], 0u);
    // r8 held 0x1F900000 when it was stored here, so a zero read proves that the store was
    // dropped.
    EXPECT_EQ(psx_read_word(0x1F900000u), 0u);
}

TEST(BadInput, MisalignedAccessesAtTheEndOfRamStayInside) {
    Machine m;
    psx_ram_reset_size_request();
    // The word starts two bytes before the end of 2 MiB RAM, so its last two bytes would fall
    // outside if the address were used as it stands.
    psx_write_word(0x801FFFFEu, 0xFFFFFFFFu);
    EXPECT_EQ(psx_read_word(0x801FFFFEu), 0xFFFFFFFFu);
    // 0x7FFFFF folds to 0x1FFFFF in the 2 MiB mirrors: the read comes back to the top of RAM,
    // where the all-ones word just landed.
    EXPECT_EQ(psx_read_half(0x807FFFFFu), 0xFFFFu);
    psx_write_word(0x1F8003FFu, 1);
    EXPECT_EQ(psx_read_word(0x1F8003FFu), 1u);
    EXPECT_EQ(psx_read_word(0xBFC7FFFFu), 0u);
    uint32_t v = 0;
    // The peek reports refusal by returning 0: first for a misaligned RAM address, then for the
    // start of the mod arena, where nothing has been allocated.
    EXPECT_EQ(psx_peek_word(0x801FFFFEu, &v), 0);
    EXPECT_EQ(psx_peek_word(0x9F000000u, &v), 0);
}

TEST(BadInput, UnknownOpcodesAreRefusedNotGuessed) {
    const struct {
        uint32_t word;
        const char* reason;
    } cases[] = {
        {0xFC000000u, "primary opcode"},  // 0x3F
        {0x44000000u, "primary opcode"},  // COP1
        {0x04120000u, "REGIMM rt"},       // rt = 0x12
        {0x42000001u, "COP0 op"},         // TLBR
        {0x48200000u, "COP2 op"},         // rs = 1
    };
    for (const auto& c : cases) {
        Machine m;
        // The tested word sits between two writes of r8. Ending with 7 shows that the run reached
        // the word and did not go on to the instruction that loads 9.
        m.put(0x80010000u, {addiu(8, 0, 7), c.word, addiu(8, 0, 9), jr(0), nop});
        m.cpu.pc = 0x80010000u;
        m.run();
        EXPECT_EQ(g_unsupported_seen, 1) << std::hex << c.word;
        EXPECT_STREQ(g_unsupported_reason, c.reason);
        EXPECT_EQ(g_unsupported_pc, 0x80010004u);
        EXPECT_EQ(g_unsupported_insn, c.word);
        EXPECT_EQ(m.cpu.pc, 0x80010004u) << "the run stops at the refused instruction";
        EXPECT_EQ(m.cpu.r[8], 7u) << "no register changed";
    }
}

TEST(BadInputDeath, FetchBeyondRamHalts) {
    // 0x80800000 is the first address after the four 2 MiB mirrors of RAM. The statement runs in a
    // child process, and the text is matched against what that child prints to stderr.
    EXPECT_DEATH(
        {
            Machine m;
            m.cpu.pc = 0x80800000u;
            m.run();
        },
        "instruction fetch outside guest RAM and ROM at pc=0x80800000");
}

// The halt comes from the fetch, not from the jump, so the reported pc is the target 0x1F900000
// and not the address of the jr.
TEST(BadInputDeath, JumpIntoUnmappedSpaceHalts) {
    EXPECT_DEATH(
        {
            Machine m;
            m.put(0x80010000u, {lui(8, 0x1F90), jr(8), nop});
            m.cpu.pc = 0x80010000u;
            m.run();
        },
        "instruction fetch outside guest RAM and ROM at pc=0x1F900000");
}

// The break code is the 20-bit field above the low six bits: 0x0001234D >> 6 = 0x48D, printed with
// five digits.
TEST(BadInputDeath, BreakStopsWithItsMessage) {
    EXPECT_DEATH(
        {
            Machine m;
            m.put(0x80010000u, {0x0001234Du /* break 0x48d */, nop});
            m.cpu.pc = 0x80010000u;
            m.run();
        },
        "BREAK @ PC=0x80010000, code=0x0048D");
}

// The 4 in the message is the call number from r4, and the pc is that of the syscall itself, one
// instruction after the start. No code is placed at the vector 0x80000080, so there is no handler
// to enter.
TEST(BadInputDeath, SyscallWithoutHandlerStops) {
    EXPECT_DEATH(
        {
            Machine m;
            m.put(0x80010000u, {addiu(4, 0, 4), 0x0000000Cu, nop});
            m.cpu.pc = 0x80010000u;
            m.cpu.cop0[PSX_COP0_SR] = 0x00400000u;  // BEV set: the vector word test still comes first
            m.run();
        },
        "SYSCALL 4 with no handler @ PC=0x80010004");
}

// The message shows only the low 25 bits of the instruction: 0x4A180000 & 0x01FFFFFF = 0x00180000.
TEST(BadInputDeath, UnknownGteCommandHaltsNamingTheWord) {
    EXPECT_DEATH(
        {
            Machine m;
            m.put(0x80010000u, {0x4A180000u /* COP2 opcode 0x00 */, nop});
            m.cpu.pc = 0x80010000u;
            m.run();
        },
        "GTE: unknown command word 0x00180000");
}

// A handler run as a nested host call leaves through the RFE escape (a
// longjmp across interpreter frames), and the interrupted registers return.
TEST(ExceptionEscape, NestedHandlerLeavesThroughRfe) {
    Machine m;
    g_psx_handler_run = [](CPUState* cpu, uint32_t vector) {
        cpu->pc = vector;
        // The handler advances in steps of 1 with an escape check after each, and that check does
        // not return once the RFE has run. The bound turns a handler that never gets there into a
        // fatal halt instead of a hang.
        for (int i = 0; i < 1000; ++i) {
            interp_free_run(cpu, 1);
            psx_rfe_escape_check(cpu);
        }
        psx_fatal_halt("handler never returned");
    };
    // Vector: lui k0,0x8002 ; addiu k0,k0,0 (handler address 0x80020000).
    m.put(0x80000080u, {lui(26, 0x8002), addiu(26, 26, 0)});
    // Handler: clobbers t0, acknowledges I_STAT, returns with jr k0 / rfe.
    m.put(0x80020000u, {addiu(8, 0, 0x77), lui(27, 0x1F80), addiu(9, 0, -2), sw(9, 0x1070, 27),
                        0x401A7000u /* mfc0 k0, EPC */, nop, jr(26), 0x42000010u /* rfe */});
    // 0x401 is the current interrupt enable (bit 0) plus the mask bit for IP2 (bit 10). Entry
    // shifts the low six bits left by two, 0x01 to 0x04, and RFE shifts them back, hence the 0x1
    // expected below.
    m.cpu.cop0[PSX_COP0_SR] = 0x401;
    m.cpu.r[8] = 0x1234;
    i_mask = 1;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    psx_check_interrupts_at(&m.cpu, 0x80010000u);
    EXPECT_EQ(m.cpu.r[8], 0x1234u) << "interrupted registers restored";
    EXPECT_EQ(m.cpu.pc, 0x80010000u);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x80010000u);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR] & 0x3F, 0x1u) << "RFE popped the stack";
    // The handler stored -2, 0xFFFFFFFE, to I_STAT, where a zero bit acknowledges, so just the
    // VBlank bit was cleared.
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(in_exception, 0);
    EXPECT_EQ(exception_nest_depth, 0);
    // The hook is a global that outlives this Machine, so it must be cleared before other tests
    // run.
    g_psx_handler_run = nullptr;
}

TEST(UnknownDispatch, BiosCallThunkIsEmulated) {
    Machine m;
    // addiu t2, zero, 0xB0 ; jr t2 ; addiu t1, zero, 0x3F
    m.put(0x80030000u, {addiu(10, 0, 0xB0), jr(10), addiu(9, 0, 0x3F)});
    m.cpu.r[10] = 0x1111;
    psx_unknown_dispatch(&m.cpu, 0x80030000u, 0x30000u);
    EXPECT_EQ(m.cpu.pc, 0xB0u);
    EXPECT_EQ(m.cpu.r[9], 0x3Fu);
    EXPECT_EQ(m.cpu.r[10], 0x1111u) << "rt of the thunk is not written";
}

TEST(UnknownDispatch, MisalignedTargetHalts) {
    EXPECT_DEATH(
        {
            Machine m;
            psx_unknown_dispatch(&m.cpu, 0x80030002u, 0x30002u);
        },
        "DISPATCH FATAL: misaligned target 0x80030002");
}

namespace {
// Writes a file of 0x11 bytes, replacing one of the same name, so callers that need different
// sizes use different names. Any aligned word of it reads as 0x11111111.
std::string write_temp(const char* name, size_t size) {
    std::string path = std::string(PSX_BINARY_DIR) + "/" + name;
    std::vector<uint8_t> data(size, 0x11);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return path;
}
}  // namespace

TEST(BiosFile, LongerImageUsesTheFirst512KiB) {
    const std::string path = write_temp("core_bios_long.bin", 600000);
    memory_init(path.c_str());
    EXPECT_EQ(psx_read_word(0xBFC7FFFCu), 0x11111111u);
    // The checksum is the 32-bit sum of the image's words: 524288 / 4 = 131072 of them, wrapping
    // to 0x22220000. The words past 512 KiB must not be added.
    EXPECT_EQ(memory_get_bios_checksum(), 0x11111111u * 131072u);
}

TEST(BiosFile, ShortImageEndsTheProcess) {
    const std::string path = write_temp("core_bios_short.bin", 300000);
    EXPECT_EXIT(memory_init(path.c_str()), ::testing::ExitedWithCode(1), "is 300000 bytes \\(expected 524288\\)");
}

TEST(BiosFile, MissingImageEndsTheProcess) {
    EXPECT_EXIT(memory_init("/nonexistent/bios.bin"), ::testing::ExitedWithCode(1),
                "FATAL: cannot open BIOS file: /nonexistent/bios.bin");
}

TEST(Traps, OverflowAndMisalignedBiosAccessStopWithReports) {
    EXPECT_DEATH(
        {
            Machine m;
            m.cpu.pc = 0x80012345u;
            psx_arith_overflow(&m.cpu);
        },
        "OVERFLOW @ PC=0x80012345");
    EXPECT_DEATH(
        {
            Machine m;
            m.cpu.r[31] = 0x80001000u;
            psx_unaligned_access(&m.cpu, 0x80020002u, 0xBFC01234u);
        },
        "ADEL: addr=0x80020002 PC=0xBFC01234 ra=0x80001000 .*\\(hit #1\\)");
}

// Random loads and stores of every width at addresses across the whole map
// (RAM mirrors, arenas, expansion, scratchpad, I/O, ROM, KSEG2, unmapped),
// run from ROM so that stray stores cannot change the program. Misaligned
// accesses take the address-error path through a handler in ROM.
TEST(BadInput, RandomAccessesAcrossTheMapStayInBounds) {
    std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0);
    const uint32_t handler[] = {0x401A7000u /* mfc0 k0, EPC */, nop, addiu(26, 26, 4), jr(26),
                                0x42000010u /* rfe */};
    // With BEV set in SR, exceptions enter at 0xBFC00180, which is offset 0x180 of the image. The
    // handler returns to EPC + 4, so the faulting access is skipped, not retried.
    std::memcpy(rom.data() + 0x180, handler, sizeof handler);
    const uint32_t bases[] = {0x80000000u, 0xA01FFFF0u, 0x007FFFF0u, 0x00800000u, 0x9F000000u, 0x1F000000u,
                              0x1F7FFFF0u, 0x1F800000u, 0x1F8003F0u, 0x1F801000u, 0x1F801070u, 0x1F801800u,
                              0x1F801C00u, 0x1F802000u, 0x1F803FF0u, 0xBFC7FFF0u, 0xC0000000u, 0xFFFE0130u,
                              0xFFFFFFF0u, 0x1FFFFFF0u};
    const uint32_t ops[] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x28, 0x29, 0x2A, 0x2B, 0x2E};
    // The fixed seed makes every run of the test identical, while the sequence carries on from
    // round to round, so the programs differ.
    uint32_t seed = 12345;
    auto rnd = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> image = rom;
        uint32_t at = 0;
        for (int i = 0; i < 48; ++i) {
            // Bases come from r1-r8 and targets from r9-r16, so no load can change a base address,
            // and the handler's r26 stays free.
            const uint32_t op = ops[rnd() % 12], rs = 1 + rnd() % 8, rt = 9 + rnd() % 8;
            // The offset spans -32 to 31 as a 16-bit field: 5 - 32 wraps to 0xFFFFFFE5 and is cut
            // to 0xFFE5, which is -27.
            const uint32_t w = op << 26 | rs << 21 | rt << 16 | (((rnd() % 64) - 32) & 0xFFFF);
            std::memcpy(image.data() + at, &w, 4);
            at += 4;
        }
        const uint32_t tail[] = {jr(0), nop};
        // 48 instructions and this tail take 200 bytes, which ends below the handler at 0x180. A
        // longer program would overwrite it.
        std::memcpy(image.data() + at, tail, sizeof tail);
        Machine m(image);
        // Adding 0 to 15 makes many bases misaligned, and with the offset it carries accesses over
        // region edges: 0x007FFFF0 + 15 + 31 = 0x0080001E.
        for (int r = 1; r <= 8; ++r) m.cpu.r[r] = bases[rnd() % 20] + rnd() % 16;
        m.cpu.pc = 0xBFC00000u;
        m.cpu.cop0[PSX_COP0_SR] = 0x00400000u;
        m.run(100000);
        ASSERT_EQ(g_unsupported_seen, 0) << "round " << round;
        ASSERT_EQ(m.cpu.pc, 0u) << "round " << round;
    }
}
