// The boot check reads SYSTEM.CNF and opens the boot file as our BIOS does
// (the table of forms is the one the BIOS itself is booted with, in
// tests/bios), and checks the boot file's header as the PS-X EXE reader
// does: what the BIOS would start passes, what it would not is named.
#include <gtest/gtest.h>

#include <cstring>

#include "boot_forms.h"
#include "disc/disc_boot_check.h"
#include "disc_fixtures.h"

using namespace disc_test;

namespace {

void expect_verdict(const std::string& name, const std::vector<IsoFile>& files, const std::string& reason,
                    const TempDir& dir) {
    SCOPED_TRACE(name);
    write_file(dir / "g.iso", build_iso("BOOTCHECK", files, 40));
    const std::string problem = KestruneV4::disc_boot_problem((dir / "g.iso").string());
    if (reason.empty())
        EXPECT_EQ(problem, "");
    else
        EXPECT_EQ(problem.substr(0, reason.size()), reason) << problem;
    // Whatever the disc holds, the player reads printable text.
    for (char c : problem) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << problem;
}

}  // namespace

TEST(DiscBootCheck, SystemCnfIsReadAsTheBiosReadsIt) {
    TempDir dir("boot_check");
    for (const BootForm& f : boot_forms()) {
        EXPECT_EQ(f.boots, f.reason.empty()) << f.name;
        expect_verdict(f.name, f.files, f.reason, dir);
    }
}

// The BIOS would enter these, but what it entered is no program: the
// check asks the PS-X EXE reader too.
TEST(DiscBootCheck, TheBootFileIsCheckedAsAPsxExe) {
    TempDir dir("boot_check_exe");
    const Bytes& program = boot_form_program();
    const IsoFile line = {"SYSTEM.CNF", text("BOOT = cdrom:\\GAME.EXE;1\n")};
    Bytes garbage(4096, 0x11);
    std::memcpy(garbage.data(), "\x1b]0;owned\x07", 10);
    const struct {
        const char* name;
        std::vector<IsoFile> files;
        std::string reason;
    } cases[] = {
        {"a folder of the boot file's name", {line, {"GAME.EXE/README.TXT", text("hi")}},
         "SYSTEM.CNF names the boot file GAME.EXE, which is not on the disc."},
        {"an empty boot file", {line, {"GAME.EXE", {}}}, "The boot file GAME.EXE is empty."},
        {"a boot file shorter than a header and one instruction",
         {line, {"GAME.EXE", Bytes(program.begin(), program.begin() + 2051)}},
         "The boot file GAME.EXE is not a PlayStation program: File too small: 2051 bytes (minimum 2052 bytes)."},
        {"a header that loads outside main RAM", {line, {"GAME.EXE", psx_exe(Bytes(2048, 0), 0x1F000000)}},
         "The boot file GAME.EXE is not a PlayStation program: Invalid load address 0x1F000000."},
        {"a boot file of no text: its first bytes as hex, never as they are", {line, {"GAME.EXE", garbage}},
         "The boot file GAME.EXE is not a PlayStation program: Invalid magic identifier. Expected 'PS-X EXE', got the "
         "bytes 1B 5D 30 3B 6F 77 6E 65."},
        {"a boot path of control bytes and bytes of no text",
         {{"SYSTEM.CNF", text("BOOT = cdrom:\\\x1b[31m\xc3\xa9\x07.EXE;1\n")}, {"GAME.EXE", program}},
         "SYSTEM.CNF names the boot file ?[31m???.EXE, which is not on the disc."},
        {"a device of control bytes", {{"SYSTEM.CNF", text("BOOT = \x1b[2J:\\GAME.EXE;1\n")}, {"GAME.EXE", program}},
         "SYSTEM.CNF names the boot file ?[2J:\\GAME.EXE;1 on the device \"?[\" (as the console reads \"?[2J\": a unit number from the first digit "
         "on), which the console does not have"},
    };
    for (const auto& c : cases) expect_verdict(c.name, c.files, c.reason, dir);
}
