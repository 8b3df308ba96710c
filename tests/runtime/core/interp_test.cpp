/*
 * Runs guest code through the interpreter and checks the registers, coprocessor 0 state and RAM it
 * leaves behind. Some tests load a prebuilt program, which stores its findings in result slots or
 * fixed low-RAM words; the others place a few encoded instructions at 0x80010000 and set the pc
 * themselves. A jump to address 0 ends a run, so a final pc of 0 means the guest got to its end.
 * The hook pointers and their switches are globals outside the Machine, so a test that turns the
 * switches on must turn them off again.
 */
#include <gtest/gtest.h>

#include "machine.h"

namespace {

struct Expect {
    int slot;
    uint32_t value;
};

}  // namespace

// An unsupported instruction or an unfinished run stops the test before the table, since the slots
// would then say little. Slots 27 and 28 are left out of the table because they hold link
// addresses, which depend on where the code lies; they are compared with each other instead.
TEST(Interpreter, EveryInstructionClass) {
    Machine m;
    ASSERT_TRUE(m.load_exe(ISA_EXE));
    m.run();
    ASSERT_EQ(g_unsupported_seen, 0) << g_unsupported_reason << " at " << std::hex << g_unsupported_pc;
    ASSERT_EQ(m.cpu.pc, 0u);
    const Expect table[] = {
        {0, 0x80000000u},  {1, 0xFFFFFFFFu},  {2, 0x80000000u},  {3, 0xF000F000u},  {4, 0xFFF0FFF0u},
        {5, 0x0FF00FF0u},  {6, 0x000F000Fu},  {7, 1},            {8, 0},            {9, 1},
        {10, 1},           {11, 0xF0F0u},     {12, 0x8000u},     {13, 0xFFFF0000u}, {14, 0x12340000u},
        {15, 0x10u},       {16, 0x08000000u}, {17, 0xF8000000u}, {18, 0x10u},       {19, 0x08000000u},
        {20, 0xF8000000u}, {21, 0xFFFFFFFEu}, {22, 0xFFFFFFFEu}, {23, 0},           {24, 1},
        {25, 11},          {26, 7},           {29, 0x55},        {30, 0x66},        {31, 0x55},
        {32, 0x33},        {33, 0xFFFFFFEFu}, {34, 0xEFu},       {35, 0xFFFFCDEFu}, {36, 0xCDEFu},
        {37, 0xFFFF89ABu}, {38, 0x89ABCDEFu}, {39, 0x12345AEFu}, {40, 0x44332211u}, {41, 0xBBCCDD00u},
        {42, 0x776655AAu}, {43, 0x12345AEFu}, {44, 0xFFFFFFFFu}, {45, 0xFFFFFFF1u}, {46, 1},
        {47, 0xFFFFFFFEu}, {48, uint32_t(-3)}, {49, uint32_t(-1)}, {50, 3},         {51, 1},
        {52, 1},           {53, uint32_t(-7)}, {54, 0xFFFFFFFFu}, {55, 0xFFFFFFFFu}, {56, 7},
        {57, 0x80000000u}, {58, 0},           {59, 0x123},       {60, 0x456},       {61, 0x3C},
        {62, 0x3F},        {63, 0x300},       {64, 0x12345678u}, {65, 0xFFFFFFFFu}, {66, 0},
        {67, 0xFFFFFFFFu}, {68, 0},
    };
    for (const Expect& e : table) EXPECT_EQ(m.result(e.slot), e.value) << "slot " << e.slot;
    EXPECT_EQ(m.result(27), m.result(28)) << "bltzal links pc + 8 even when not taken";
}

// The last value shows the merge: lwr replaces just the low byte, 0xDD, and the upper bytes
// 0x443322 must come from the load still in flight, not from the register's older content.
TEST(Interpreter, LoadDelaySlotInLowRam) {
    Machine m;
    ASSERT_TRUE(m.load_exe(LOWMEM_EXE));
    m.run();
    ASSERT_EQ(g_unsupported_seen, 0);
    EXPECT_EQ(m.result(0), 1u) << "the delay slot sees the old value";
    EXPECT_EQ(m.result(1), 0x77u);
    EXPECT_EQ(m.result(2), 0x77u) << "an ALU write in the delay slot is overwritten by the load";
    EXPECT_EQ(m.result(3), 0x77u);
    EXPECT_EQ(m.result(4), 0x443322DDu) << "lwr in the delay slot merges into the loaded word";
}

// The guest handler counts exceptions at 0x80001180 and writes a 16-byte record for each from
// 0x80001100: cause, EPC, BadVaddr, SR. The program keeps the expected EPCs in RAM from
// 0x80001200, so the test holds no code addresses of its own.
TEST(Interpreter, ExceptionsSetEpcCauseBadVaddrAndSr) {
    Machine m;
    ASSERT_TRUE(m.load_exe(EXC_EXE));
    m.run();
    ASSERT_EQ(g_unsupported_seen, 0) << g_unsupported_reason;
    ASSERT_EQ(m.word(0x80001180u), 6u) << "six exceptions taken";
    struct Row {
        uint32_t code, epc_slot, badvaddr;
    };
    // Codes are the CPU's: 4 is an address error on a load or fetch, 5 on a store, 8 a syscall. A
    // badvaddr of 0 means the loop doesn't check it; the last row's is checked after the loop.
    const Row rows[] = {
        {4, 0x1200, 0x80001001u}, {4, 0x1204, 0x80001002u}, {5, 0x1208, 0x80001001u},
        {5, 0x120C, 0x80001003u}, {8, 0x1210, 0},           {4, 0x1214, 0},
    };
    for (int i = 0; i < 6; ++i) {
        const uint32_t base = 0x80001100u + 16u * i;
        const uint32_t cause = m.word(base), epc = m.word(base + 4), bad = m.word(base + 8), sr = m.word(base + 12);
        EXPECT_EQ((cause >> 2) & 0x1F, rows[i].code) << "entry " << i;
        EXPECT_EQ(cause & 0x80000000u, 0u) << "not in a delay slot";
        EXPECT_EQ(epc, m.word(0x80000000u + rows[i].epc_slot)) << "entry " << i;
        if (rows[i].badvaddr) {
            EXPECT_EQ(bad, rows[i].badvaddr) << "entry " << i;
        }
        // Entry shifts the three mode and interrupt-enable pairs up by one and clears the lowest.
        EXPECT_EQ(sr & 0x3F, 0u) << "kernel mode, interrupts off after the push";
    }
    // The misaligned jr: BadVaddr is the target, the slot did not run before
    // the handler, and the handler resumed there.
    EXPECT_EQ(m.word(0x80001100u + 16 * 5 + 8), m.word(0x80001214u) + 2);
    EXPECT_EQ(m.result(16), 5u);
    EXPECT_EQ(m.result(17), 1u) << "enter critical section returns the old IEc";
    EXPECT_EQ(m.result(18), 0x400u);
    EXPECT_EQ(m.result(19), 0u);
    EXPECT_EQ(m.result(20), 0x401u);
}

TEST(Interpreter, ExceptionInDelaySlotNamesTheBranch) {
    // With SR at 0 the general vector is 0x80000080, so this stub is the handler, and its jump to
    // 0 ends the run with EPC and CAUSE as the exception left them.
    Machine m;
    // 80010000: beq zero,zero,+2 ; lw t0,1(zero) (misaligned) ; ...
    m.put(0x80000080u, {enc::jr(0), enc::nop});
    m.put(0x80010000u, {0x10000002u, enc::lw(8, 1, 0), enc::nop, enc::nop});
    m.cpu.pc = 0x80010000u;
    m.cpu.cop0[PSX_COP0_SR] = 0;
    m.run();
    // EPC is the branch and not the load at 0x80010004, with CAUSE bit 31 set to say so: resuming
    // at the slot alone would lose the branch.
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x80010000u);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_CAUSE] >> 31, 1u);
    EXPECT_EQ((m.cpu.cop0[PSX_COP0_CAUSE] >> 2) & 0x1F, 4u);
}

TEST(Interpreter, VBlankReachesTheGuestHandler) {
    Machine m;
    ASSERT_TRUE(m.load_exe(VBLANK_EXE));
    // Starts 5000 cycles short of a VBlank so that the first comes early; the second then takes a
    // whole period more.
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 5000);
    m.run(5000000);
    ASSERT_EQ(g_unsupported_seen, 0) << g_unsupported_reason;
    ASSERT_EQ(m.cpu.pc, 0u) << "the program finished";
    EXPECT_EQ(m.word(0x80001180u), 2u) << "two VBlanks taken";
    EXPECT_EQ(m.word(0x80001188u) & 1u, 1u) << "the handler saw I_STAT bit 0";
    EXPECT_EQ(i_stat & 1u, 0u) << "the handler acknowledged it";
    EXPECT_EQ(m.word(0x8000118Cu), m.word(0x80001194u)) << "EPC is the loop head after the branch";
    // IEc, bit 0, moves up two places on entry: 1 << 2 is 4.
    EXPECT_EQ(m.word(0x80001190u) & 0x3F, 0x4u) << "IEc pushed to IEp";
    EXPECT_EQ(in_exception, 0);
    EXPECT_GT(m.word(0x80001184u), 1000u) << "the loop ran between the interrupts";
}

TEST(Interpreter, UnknownSpecialFunctionDoesNothing) {
    Machine m;
    // The odd word names r8 as its destination, so r8 still holding 7 shows that nothing was
    // written.
    m.put(0x80010000u, {enc::addiu(8, 0, 7), 0x01094001u /* SPECIAL fn 1 */, enc::jr(0), enc::nop});
    m.cpu.pc = 0x80010000u;
    m.run();
    EXPECT_EQ(g_unsupported_seen, 0);
    EXPECT_EQ(m.cpu.r[8], 7u);
    EXPECT_EQ(m.cpu.pc, 0u);
}

TEST(Interpreter, StraightRunEndsAtTheEndOfItsRamMirror) {
    // Past the last word of 2 MiB RAM lies its mirror, low RAM again: a run
    // stops there so that its driver sees the low-RAM pc.
    for (const uint32_t seg : {0x00000000u, 0x80000000u, 0xA0000000u}) {
        SCOPED_TRACE(seg);
        Machine m;
        m.put(0x801FFFF8u, {enc::addiu(8, 8, 1), enc::addiu(8, 8, 1)});
        PsxStraightRun run{};
        // Two words remain from 0x1FFFF8 to the end at 0x200000, so a count of 2, far below the
        // 100 passed in, shows that the RAM's end stopped the run. The next pc keeps its segment
        // and isn't wrapped to low RAM.
        psx_interp_run_straight(&m.cpu, seg + 0x1FFFF8u, 0xFFFFFFFCu, 100, &run);
        EXPECT_EQ(run.count, 2u);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.next, seg + 0x200000u);
        EXPECT_EQ(m.cpu.r[8], 2u);
    }
}

TEST(Interpreter, ControlTransferInDelaySlotIsRefused) {
    Machine m;
    m.put(0x80010000u, {0x10000003u /* beq +3 */, 0x0C004000u /* jal */, enc::nop});
    m.cpu.pc = 0x80010000u;
    m.run();
    EXPECT_EQ(g_unsupported_seen, 1);
    EXPECT_STREQ(g_unsupported_reason, "control-transfer in delay slot");
    // The target counts from the slot: 0x80010004 + 3 * 4 = 0x80010010.
    EXPECT_EQ(m.cpu.pc, 0x80010010u) << "the branch still went to its destination";
    EXPECT_EQ(m.cpu.r[31], 0u) << "the jal did not run";
}

TEST(Interpreter, SoftwareInterruptFromMtc0IsCheckedAtOnce) {
    Machine m;
    m.put(0x80000080u, {enc::addiu(9, 0, 0x42), enc::jr(0), enc::nop});
    // SR = 0x101 (IEc, IM0); then CAUSE bit 8.
    m.put(0x80010000u, {enc::ori(8, 0, 0x101), 0x40886000u /* mtc0 t0,SR */, enc::ori(8, 0, 0x100),
                        0x40886800u /* mtc0 t0,CAUSE */, enc::jr(0), enc::nop});
    m.cpu.pc = 0x80010000u;
    m.run();
    EXPECT_EQ(m.cpu.r[9], 0x42u);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], 0x80010010u) << "resume pc is the instruction after mtc0";
}

TEST(Interpreter, ModHooksSeeInstructionsAddressesAndPatchImmediates) {
    Machine m;
    static int seen = 0;
    // The hooks are plain function pointers, so the lambdas can't capture and the counter has to
    // be static; it is cleared here because a static keeps its value if the test is repeated.
    seen = 0;
    g_psx_mod_instruction_fn = [](CPUState*, uint32_t, uint32_t) { ++seen; };
    // Loads from 0x80000100 are redirected to 0x80000200.
    g_psx_mod_memory_address_fn = [](CPUState*, uint32_t, uint32_t, uint32_t a) -> uint32_t {
        return a == 0x80000100u ? 0x80000200u : a;
    };
    // addiu t2, zero, 1 becomes addiu t2, zero, 9.
    g_psx_mod_immediate_patch_fn = [](uint32_t, uint32_t w) -> uint32_t {
        return w == enc::addiu(10, 0, 1) ? enc::addiu(10, 0, 9) : w;
    };
    g_psx_mod_instruction_hooks = 1;
    g_psx_mod_immediate_live = 1;
    // Different values at the two addresses tell which one the load really read.
    psx_write_word(0x80000100u, 0x1111u);
    psx_write_word(0x80000200u, 0x2222u);
    m.put(0x80010000u, {enc::lui(9, 0x8000), enc::lw(8, 0x100, 9), enc::addiu(10, 0, 1), enc::jr(0), enc::nop});
    m.cpu.pc = 0x80010000u;
    m.run();
    g_psx_mod_instruction_hooks = 0;
    g_psx_mod_immediate_live = 0;
    EXPECT_EQ(m.cpu.r[8], 0x2222u);
    EXPECT_EQ(m.cpu.r[10], 9u);
    // lui, lw, addiu, jr and the nop in its delay slot: the slot counts too.
    EXPECT_EQ(seen, 5);
}
