// The boot check reads SYSTEM.CNF as the BIOS does and the boot file's
// header as the PS-X EXE reader does: what the BIOS would start passes, what
// it would not is named.
#include <gtest/gtest.h>

#include "disc/disc_boot_check.h"
#include "disc_fixtures.h"

using namespace disc_test;

namespace {

const Bytes& program() {
    static const Bytes exe = psx_exe(Bytes(2048, 0));
    return exe;
}

}  // namespace

TEST(DiscBootCheck, SystemCnfIsReadAsTheBiosReadsIt) {
    TempDir dir("boot_check");
    const struct {
        const char* name;
        std::vector<IsoFile> files;
        std::string problem;  // empty: the BIOS starts the disc
    } cases[] = {
        {"the boot line", {{"SYSTEM.CNF", text("BOOT = cdrom:\\GAME.EXE;1\r\nTCB = 4\r\n")}, {"GAME.EXE", program()}}, ""},
        {"blanks and a line break after '=', no device, no version",
         {{"SYSTEM.CNF", text("TCB = 4\nBOOT\t=\n  GAME.EXE arg\n")}, {"GAME.EXE", program()}}, ""},
        {"lines ended by a carriage return alone",
         {{"SYSTEM.CNF", text("TCB = 4\rBOOT = cdrom:\\GAME.EXE;1\r")}, {"GAME.EXE", program()}}, ""},
        {"a boot line in lower case: the BIOS takes the name in upper case",
         {{"SYSTEM.CNF", text("BOOT = cdrom:\\a\\game.exe;1\n")}, {"A/GAME.EXE", program()}}, ""},
        {"a boot file two folders down",
         {{"SYSTEM.CNF", text("BOOT = cdrom:\\A\\B\\GAME.EXE;1\n")}, {"A/B/GAME.EXE", program()}}, ""},
        {"no SYSTEM.CNF: PSX.EXE", {{"PSX.EXE", program()}}, ""},
        {"an empty SYSTEM.CNF: PSX.EXE", {{"SYSTEM.CNF", {}}, {"PSX.EXE", program()}}, ""},
        {"no SYSTEM.CNF and no PSX.EXE", {{"GAME.EXE", program()}},
         "The disc has neither SYSTEM.CNF nor PSX.EXE, the program the console starts without it."},
        {"an empty SYSTEM.CNF and no PSX.EXE", {{"SYSTEM.CNF", {}}, {"GAME.EXE", program()}},
         "SYSTEM.CNF is empty, and PSX.EXE, the program the console then starts, is not on the disc."},
        {"the key not at the start of a line",
         {{"SYSTEM.CNF", text("REBOOT = cdrom:\\GAME.EXE;1\n")}, {"GAME.EXE", program()}},
         "SYSTEM.CNF has no BOOT line naming the game's program, so the console would start nothing from this disc."},
        {"the first line with the key goes on with another letter",
         {{"SYSTEM.CNF", text("BOOTX = cdrom:\\OTHER.EXE;1\nBOOT = cdrom:\\GAME.EXE;1\n")}, {"GAME.EXE", program()}},
         "SYSTEM.CNF has no BOOT line naming the game's program, so the console would start nothing from this disc."},
        {"a BOOT line that names nothing", {{"SYSTEM.CNF", text("BOOT =\n")}, {"PSX.EXE", program()}},
         "SYSTEM.CNF has no BOOT line naming the game's program, so the console would start nothing from this disc."},
        {"text after a NUL is not read",
         {{"SYSTEM.CNF", text(std::string("TCB = 4\n\0BOOT = cdrom:\\GAME.EXE;1\n", 34))}, {"GAME.EXE", program()}},
         "SYSTEM.CNF has no BOOT line naming the game's program, so the console would start nothing from this disc."},
        {"a folder of the boot file's name",
         {{"SYSTEM.CNF", text("BOOT = cdrom:\\GAME.EXE;1\n")}, {"GAME.EXE/README.TXT", text("hi")}},
         "SYSTEM.CNF names the boot file GAME.EXE, which is not on the disc."},
        {"a boot file shorter than a header and one instruction",
         {{"SYSTEM.CNF", text("BOOT = cdrom:\\GAME.EXE;1\n")}, {"GAME.EXE", Bytes(program().begin(), program().begin() + 2051)}},
         "The boot file GAME.EXE is not a PlayStation program: File too small: 2051 bytes (minimum 2052 bytes)."},
        {"a header that loads outside main RAM",
         {{"SYSTEM.CNF", text("BOOT = cdrom:\\GAME.EXE;1\n")}, {"GAME.EXE", psx_exe(Bytes(2048, 0), 0x1F000000)}},
         "The boot file GAME.EXE is not a PlayStation program: Invalid load address 0x1F000000."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "g.iso", build_iso("BOOTCHECK", c.files, 40));
        const std::string problem = KestruneV4::disc_boot_problem((dir / "g.iso").string());
        if (c.problem.empty())
            EXPECT_EQ(problem, "");
        else
            EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << problem;
    }
}
