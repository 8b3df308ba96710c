// What a boot of the shipped image prints on the debug port: the runner's
// --tty file as a person gets it, and the same text through generated code
// and through the interpreter alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "differential.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "psx_guest_tty.h"
#include "tests/support/temp_dir.h"
#include "zazerazi_image.h"

namespace {

// The start-up text, the kernel set-up reports (the boot sets the kernel up
// twice), the boot path, then the fatal stop the loader's failure ends in
// with the register report and the halt.
const char kBootText[] =
    "ZazeRAZI BIOS, Marrowgate Recompiled\n"
    "ZazeRAZI BIOS for Marrowgate (ZAZERAZI)\n"
    "Kernel set-up\n"
    "Events: 16\n"
    "Threads: 4\n"
    "Expansion done\n"
    "Kernel set-up\n"
    "Events: 16\n"
    "Threads: 4\n"
    "Loading cdrom:PSX.EXE;1\n"
    "Kernel stop: 42 906 (ra 00000000)\n"
    "pc 00000000 sr 00000000 cause 00000000 bad 00000000\n"
    "r0  00000000 at 00000000 v0 00000000 v1 00000000\n"
    "a0  00000000 a1 00000000 a2 00000000 a3 00000000\n"
    "t0  00000000 t1 00000000 t2 00000000 t3 00000000\n"
    "t4  00000000 t5 00000000 t6 00000000 t7 00000000\n"
    "s0  00000000 s1 00000000 s2 00000000 s3 00000000\n"
    "s4  00000000 s5 00000000 s6 00000000 s7 00000000\n"
    "t8  00000000 t9 00000000 k0 00000000 k1 00000000\n"
    "gp  00000000 sp 00000000 fp 00000000 ra 00000000\n"
    "pc 00000000 hi 00000000\n"
    "System halted.\n";

std::string tty_of_boot(const PsxBiosBackend* backend) {
    const auto rom = zazerazi_test::image();
    codegen_test::RunSetup s;
    s.max_cycles = 40000000;  // well past the halt
    const auto o = codegen_test::run_rom(rom, backend, s);
    EXPECT_EQ(o.result.reason, psx_runner::StopReason::Cycles);
    std::vector<uint8_t> buf(65536);
    const size_t n = psx_guest_tty_snapshot(buf.data(), buf.size(), nullptr);
    return std::string(buf.begin(), buf.begin() + long(n));
}

}  // namespace

TEST(ZazeRAZITty, BootPrintsTheSameThroughGeneratedCodeAndTheInterpreter) {
    EXPECT_EQ(tty_of_boot(nullptr), kBootText);
    EXPECT_EQ(tty_of_boot(&zazerazi_test::ZazeRAZI_psx_bios_backend), kBootText);
}

TEST(ZazeRAZITty, RunnerWritesTheBootTextAndStopsInTheHalt) {
    psx_test::TempDir dir("zazerazi_tty");
    const std::string tty = (dir.path / "tty.txt").string();
    psx::SpawnOptions so;
    so.capture_stdout = true;
    so.merge_stderr = true;
    so.working_dir = dir.path.string();
    psx::ChildProcess child;
    std::string err;
    ASSERT_TRUE(psx::spawn_process({PSX_RUN_EXE, "--rom", ZAZERAZI_ROM, "--tty", tty, "--frames", "60"}, so, child, &err))
        << err;
    const std::string output = psx::read_all_and_close(child.stdout_fd);
    int status = -1;
    psx::wait_process(child, -1, &status);
    // The halt loops in generated code for ever; the run still ends at its VBlank limit.
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("stopped: vblanks"), std::string::npos) << output;
    std::string text;
    ASSERT_TRUE(psx::read_file(tty, text));
    EXPECT_EQ(text, kBootText);
}
