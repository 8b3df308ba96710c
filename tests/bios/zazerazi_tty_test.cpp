// What a boot of the shipped image prints on the debug port: the runner's
// --tty file as a person gets it, and the same text through generated code
// and through the interpreter alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "differential.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "psx_guest_tty.h"
#include "tests/support/temp_dir.h"
#include "zazerazi_image.h"
#include "tests/support/run_process.h"

namespace {

// The start-up text, the kernel set-up reports (the boot sets the kernel up
// twice), the boot path, then the fatal stop the loader's failure ends in
// with the register report and the halt.
// No disc: the CD-ROM drive's seeks fail (system error D, code C) at the
// start-up, for the configuration file and for the executable; the report's
// registers are those of the last exception the kernel saved.
const char kBootText[] =
    "ZazeRAZI BIOS, Marrowgate Recompiled\n"
    "ZazeRAZI BIOS for Marrowgate (ZAZERAZI)\n"
    "Kernel set-up\n"
    "Events: 16\n"
    "Threads: 4\n"
    "System error D c\n"
    "Expansion done\n"
    "System error D c\n"
    "Kernel set-up\n"
    "Events: 16\n"
    "Threads: 4\n"
    "Loading cdrom:PSX.EXE;1\n"
    "System error D c\n"
    "Kernel stop: 42 906 (ra 00000000)\n"
    "pc BFC0574C sr 40000404 cause 00000400 bad 00000000\n"
    "r0  00000000 at 1F800000 v0 000000B0 v1 00008E24\n"
    "a0  F1000004 a1 00000200 a2 00008598 a3 00000000\n"
    "t0  000000B0 t1 0000000B t2 BFC0574C t3 00004000\n"
    "t4  00000006 t5 00000000 t6 801FFD35 t7 00000000\n"
    "s0  00000001 s1 0001869E s2 000000B0 s3 00000000\n"
    "s4  00000000 s5 00000000 s6 00000000 s7 0000000A\n"
    "t8  00000000 t9 000000B0 k0 00000000 k1 00000000\n"
    "gp  00000000 sp 801FFCA0 fp 801FFF00 ra BFC03B94\n"
    "pc BFC0574C hi 00000006\n"
    "System halted.\n";

std::string tty_of_boot(const PsxBiosBackend* backend) {
    const auto rom = zazerazi_test::image();
    codegen_test::RunSetup s;
    s.max_cycles = 40000000;  // well past the halt
    s.skip_call = zazerazi_test::kShellEntry;
    const auto o = codegen_test::run_rom(rom, backend, s);
    EXPECT_EQ(o.result.reason, psx_runner::StopReason::Cycles);
    std::vector<uint8_t> buf(65536);
    const size_t n = psx_guest_tty_snapshot(buf.data(), buf.size(), nullptr);
    return std::string(buf.begin(), buf.begin() + long(n));
}

}  // namespace

// The boot past the shell (returned from at once) prints the same both ways:
// the boot text, then the register report of the thread the run went on in.
TEST(ZazeRAZITty, BootPrintsTheSameThroughGeneratedCodeAndTheInterpreter) {
    const std::string interp = tty_of_boot(nullptr);
    EXPECT_EQ(tty_of_boot(&zazerazi_test::ZazeRAZI_psx_bios_backend), interp);
    const std::string head(kBootText, std::strstr(kBootText, "Kernel stop: "));
    EXPECT_EQ(interp.substr(0, head.size()), head);
    EXPECT_NE(interp.find("\nr0  "), std::string::npos) << interp;
    EXPECT_EQ(interp.substr(interp.size() - 15), "System halted.\n");
}

// Without a disc the shell's intro runs for ever: the runner's text ends with
// the first kernel set-up and the shell's first line, and the run ends at its
// VBlank limit.
TEST(ZazeRAZITty, RunnerWritesTheBootTextUpToTheShell) {
    psx_test::TempDir dir("zazerazi_tty");
    const std::string tty = (dir.path / "tty.txt").string();
    psx::SpawnOptions so;
    so.capture_stdout = true;
    so.merge_stderr = true;
    so.working_dir = dir.path.string();
    const psx_test::Ran ran = psx_test::run_to_end({PSX_RUN_EXE, "--rom", ZAZERAZI_ROM, "--tty", tty, "--frames", "60"}, so);
    const std::string& output = ran.output;
    EXPECT_EQ(ran.code, 0) << output;
    EXPECT_NE(output.find("stopped: vblanks"), std::string::npos) << output;
    std::string text;
    ASSERT_TRUE(psx::read_file(tty, text));
    EXPECT_EQ(text, std::string(kBootText, std::strstr(kBootText, "System error")) + "ZazeRAZI shell\n");
}
