// A game's dispatch that nothing can take, through the shipped program: the
// kernel calls an event handler the game placed at a misaligned address,
// and the run ends with the whole report, on the terminal and in
// psx_crash.txt in the working folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install_tree.h"

using namespace host_test;
using ::testing::HasSubstr;

TEST(TrapProgram, AMisalignedHandlerEndsTheRunWithTheWholeReport) {
    InstallTree t(HOST_PROGRAM_PAL);
    write_bytes(t.dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
    write_bytes(t.dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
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
