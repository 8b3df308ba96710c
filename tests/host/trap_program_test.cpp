// A game's dispatch that nothing can take, through the shipped program: the
// kernel calls an event handler the game placed at a misaligned address,
// and the run ends with the whole report, on the terminal and in
// psx_crash.txt in the working folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "install_tree.h"

using namespace host_test;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(TrapProgram, AMisalignedHandlerEndsTheRunWithTheWholeReport) {
    InstallTree t(HOST_PROGRAM_PAL);
    t.our_bios();
    install_disc_game(t, read_bytes(WILD_CALLBACK_GUEST_EXE));
    const RunResult r = t.run({"--headless"});
    EXPECT_NE(r.code, 0) << r.output;
    const std::string report = read_text(t.work / "psx_crash.txt");
    // Every register line, the handler's address as the kernel passed it
    // (a3), the dispatch tail and where in RAM the target is kept (the
    // kernel's event block and the game's table).
    for (const char* line : {"DISPATCH FATAL: misaligned target 0x80030002\n", "  aligned form: 0x80030000\n",
                             "  physical:     0x", "  cpu->pc:      0x", "  $ra:          0x", "  $t9:          0x",
                             "  $v0:          0x", "  $a0:          0xF0000009\n", "  $a1:          0x00000020\n",
                             "  $a2:          0x00001000\n", "  $a3:          0x80030002\n", "  COP0_EPC:     0x",
                             "  COP0_SR:      0x", "  COP0_Cause:   0x", "\n  dispatch_tail (last 0 of 0):\n",
                             "\n  RAM scan for 0x80030002:\n", "    RAM[0x80100010] = 0x80030002\n",
                             "\n  RAM scan for 0x80030000:\n    (not found in live PSX RAM)\n"}) {
        EXPECT_THAT(report, HasSubstr(line)) << r.output;
        EXPECT_THAT(r.output, HasSubstr(line));
    }
}

// A game whose event handler lies in the interrupt or MDEC registers (an
// instruction fetch there is a bus error on the console, which the game's
// own exception handler would take; here the run stops), another device's
// registers or the expansion region, through the shipped program: the
// kernel's call of it ends the run with the hint for that range, and none
// guesses that a jump went wrong (a program may put code there on purpose).
TEST(TrapProgram, AJumpOutOfRamAndTheBiosIsNamedByWhereItLands) {
    const struct Case {
        uint32_t target;
        const char* hint;
    } cases[] = {
        {0x1F801070u, "the address is in the interrupt registers; on the console an instruction fetch from the "
                      "interrupt registers is a bus error, which the program's own exception handler takes, but the "
                      "runtime raises no bus error and stops here instead"},
        {0x9F801820u, "the address is in the MDEC's registers; on the console an instruction fetch from the MDEC's "
                      "registers is a bus error, which the program's own exception handler takes, but the runtime "
                      "raises no bus error and stops here instead"},
        {0x1F801C00u, "the address is in the hardware registers, which hold the devices' state, not a program"},
        {0x1F000100u, "the address is in the expansion region, where the console runs the ROM of an expansion "
                      "cartridge, but the code generator translates only RAM and the BIOS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        InstallTree t(HOST_PROGRAM_PAL);
        t.our_bios();
        std::vector<uint8_t> exe = read_bytes(JUMP_GUEST_EXE);
        const uint8_t marker[4] = {0x12, 0x7E, 0xA7, 0x5C};
        const auto at = std::search(exe.begin(), exe.end(), marker, marker + 4);
        ASSERT_NE(at, exe.end());
        for (int i = 0; i < 4; ++i) at[i] = uint8_t(c.target >> (8 * i));
        install_disc_game(t, exe);
        const RunResult r = t.run({"--headless"});
        EXPECT_NE(r.code, 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr("FAIL-FAST unknown dispatch: addr=0x"));
        EXPECT_THAT(r.output, HasSubstr(c.hint));
        EXPECT_THAT(r.output, Not(HasSubstr("went wrong")));
    }
}
