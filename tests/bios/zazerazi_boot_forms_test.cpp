// The disc check against our BIOS: every SYSTEM.CNF form of the table the
// check's own test reads (tests/runtime/disc/boot_forms.cpp) is put through
// the host's boot check and through a real boot of the shipped BIOS
// (generated code, from the reset vector, through the shell's disc probe),
// and both must give the table's verdict: the check passes exactly the
// discs whose program the BIOS enters.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "boot_forms.h"
#include "differential.h"
#include "disc/disc_boot_check.h"
#include "psx_guest_tty.h"
#include "zazerazi_image.h"
#include "tests/support/patience.h"

namespace {

using disc_test::boot_forms;

// The guest's time for the shell's probe, its intro's last seconds and the
// load; a boot that has not entered the program by then starts nothing.
constexpr uint64_t kBootCycles = 33868800ull * 12;

std::string tty_text() {
    std::vector<uint8_t> buf(1 << 16);
    const size_t n = psx_guest_tty_snapshot(buf.data(), buf.size(), nullptr);
    return std::string(buf.begin(), buf.begin() + long(n));
}

// Whether the BIOS, booted with the disc in the drive, enters the boot
// file's program. The boot runs in a child process: on some crafted paths
// the BIOS itself takes an address error, which ends the runtime as it
// would end the game, and that too is a boot that started nothing.
bool bios_enters_the_program(const std::string& disc, bool expected) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        codegen_test::RunOutcome o;
        codegen_test::boot_rom(o.cpu, zazerazi_test::image(), &zazerazi_test::ZazeRAZI_psx_bios_backend, disc);
        codegen_test::RunSetup run;
        run.max_cycles = kBootCycles;
        run.stop_pc = disc_test::kBootFormEntry;
        codegen_test::run_and_collect(o, run);
        const bool entered = o.result.reason == psx_runner::StopReason::Pc;
        if (entered != expected) std::fprintf(stderr, "the guest's terminal:\n%s\n", tty_text().c_str());
        std::fflush(nullptr);
        _exit(entered ? 0 : 3);
    }
    return psx_test::wait_exit(child) == 0;
}

class BootForm : public testing::TestWithParam<size_t> {};

TEST_P(BootForm, TheCheckPassesWhatTheBiosBoots) {
    const disc_test::BootForm& form = boot_forms()[GetParam()];
    SCOPED_TRACE(form.name);
    disc_test::TempDir dir("boot_form");
    disc_test::write_file(dir / "game.iso", disc_test::boot_form_image(form));
    const std::string disc = (dir / "game.iso").string();
    const std::string problem = KestruneV4::disc_boot_problem(disc);
    const bool booted = bios_enters_the_program(disc, form.boots);
    EXPECT_EQ(booted, form.boots) << "the BIOS";
    EXPECT_EQ(problem.empty(), form.boots) << "the check: " << problem;
    std::printf("disc table: %-62s check %-7s BIOS %s\n", form.name.c_str(), problem.empty() ? "passes" : "refuses",
                booted ? "enters the program" : "starts nothing");
}

INSTANTIATE_TEST_SUITE_P(Table, BootForm, testing::Range<size_t>(0, boot_forms().size()),
                         [](const testing::TestParamInfo<size_t>& i) {
                             std::string n;
                             for (char c : boot_forms()[i.param].name)
                                 if (std::isalnum(static_cast<unsigned char>(c))) n += c;
                                 else if (!n.empty() && n.back() != '_') n += '_';
                             while (!n.empty() && n.back() == '_') n.pop_back();
                             return n;
                         });

}  // namespace
