// Our BIOS boots a disc the tests make: SYSTEM.CNF names the program, the
// loader starts it, and the program reads files through the BIOS's CD-ROM
// file system. Generated BIOS code and the interpreter must agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "differential.h"
#include "disc_fixtures.h"
#include "platform/atomic_file.h"
#include "psx_guest_tty.h"
#include "zazerazi_image.h"

namespace {

using disc_test::Bytes;
using zazerazi_test::word;

enum {
    O_FD, O_R0, O_SEEK, O_R1, O_R2, O_R3, O_SUM, O_MISSING, O_MISSING_ERR, O_BADDIR, O_BADDIR_ERR, O_NODEV,
    O_NODEV_ERR, O_UNALIGNED, O_UNALIGNED_ERR, O_OPENED, O_LIMIT_ERR, O_LOWER, O_INNER, O_CLOSE, O_CLOSED_AGAIN,
    O_LISTED, O_DONE
};

uint32_t out(const codegen_test::RunOutcome& o, int i) { return word(o.ram, 0xF000u + 4u * uint32_t(i)); }

Bytes file_bin() {
    Bytes b(10000);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + i / 251);
    return b;
}

uint32_t mix(uint32_t sum, const Bytes& b, size_t from, size_t n) {
    for (size_t i = 0; i < n; ++i) sum = sum * 31u + b[from + i];
    return sum;
}

std::string exe_bytes() {
    std::string s;
    EXPECT_TRUE(psx::read_file(CD_FILES_EXE, s));
    return s;
}

// 200 sectors: chdman cannot read back a CHD of a much shorter disc.
Bytes test_iso(const std::string& config) {
    const std::string exe = exe_bytes();
    return disc_test::build_iso("MARROWGATE_TEST", {
                                                       {"SYSTEM.CNF", disc_test::text(config)},
                                                       {"BOOT.EXE", Bytes(exe.begin(), exe.end())},
                                                       {"DATA/FILE.BIN", file_bin()},
                                                       {"DATA/OTHER.DAT", disc_test::text("other")},
                                                       {"DATA/SUB/DEEP/INNER.TXT", disc_test::text("deep down")},
                                                   },
                                200);
}

const char* kConfig = "BOOT = cdrom:\\BOOT.EXE;1 arg\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";

// A cue sheet with one Mode 2 data track over the raw image.
void write_cue_bin(const disc_test::TempDir& dir, const Bytes& iso, const std::string& stem) {
    disc_test::write_file(dir / (stem + ".bin"), disc_test::to_raw_mode2(iso));
    disc_test::write_text(dir / (stem + ".cue"),
                          "FILE \"" + stem + ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
}

std::string tty_text() {
    std::vector<uint8_t> buf(1 << 16);
    const size_t n = psx_guest_tty_snapshot(buf.data(), buf.size(), nullptr);
    return std::string(buf.begin(), buf.begin() + long(n));
}

struct Booted {
    codegen_test::RunOutcome o;
    std::string tty;
};

// `through_shell`: the shell's intro runs, finds the disc and hands over;
// otherwise the boot returns from the shell at once.
Booted boot_disc(const std::string& disc, const PsxBiosBackend* backend, uint32_t stop_pc = 0,
                 uint64_t max_cycles = 200000000, bool through_shell = false) {
    Booted b;
    codegen_test::boot_rom(b.o.cpu, zazerazi_test::image(), backend, disc);
    codegen_test::RunSetup run;
    run.max_cycles = max_cycles;
    run.stop_pc = stop_pc;
    if (!through_shell) run.skip_call = zazerazi_test::kShellEntry;
    codegen_test::run_and_collect(b.o, run);
    b.tty = tty_text();
    psx_bios_activate(psx_bios_bundled());
    return b;
}

std::string expected_checksum_line() {
    const Bytes f = file_bin();
    uint32_t sum = mix(0, f, 0, 2048);
    sum = mix(sum, f, 4096, 4096);
    sum = mix(sum, f, 4096, 2048);
    sum = mix(sum, f, 8192, f.size() - 8192);
    char line[32];
    std::snprintf(line, sizeof line, "checksum %08x\n", sum);
    return line;
}

}  // namespace

TEST(ZazeRAZICd, BootsTheDiscAndTheProgramReadsItsFiles) {
    disc_test::TempDir dir("zazerazi_cd");
    write_cue_bin(dir, test_iso(kConfig), "game");
    const std::string cue = (dir / "game.cue").string();
    const Booted interp = boot_disc(cue, nullptr);
    const Booted gen = boot_disc(cue, &zazerazi_test::ZazeRAZI_psx_bios_backend);
    codegen_test::expect_same(interp.o, gen.o, zazerazi_test::kCycleSlack);
    EXPECT_EQ(interp.tty, gen.tty);
    ASSERT_EQ(gen.o.result.reason, psx_runner::StopReason::GuestReturned) << gen.tty;
    EXPECT_EQ(out(gen.o, O_DONE), 0x600Du) << gen.tty;

    // SYSTEM.CNF: the boot line with its argument, the three words.
    EXPECT_NE(gen.tty.find("BOOT = cdrom:\\BOOT.EXE;1\n"), std::string::npos) << gen.tty;
    EXPECT_NE(gen.tty.find("STACK = 801fff00"), std::string::npos) << gen.tty;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gen.o.ram.data() + 0x180)), "arg");
    EXPECT_EQ(word(gen.o.ram, 0xAE88), 4u);
    EXPECT_EQ(word(gen.o.ram, 0xAE8C), 0x10u);

    // Pieces with seeks: whole sectors, the last one cut at the file's end.
    EXPECT_EQ(out(gen.o, O_R0), 2048u);
    EXPECT_EQ(out(gen.o, O_SEEK), 4096u);
    EXPECT_EQ(out(gen.o, O_R1), 4096u);
    EXPECT_EQ(out(gen.o, O_R2), 2048u);
    EXPECT_EQ(out(gen.o, O_R3), 10000u - 8192u);
    EXPECT_NE(gen.tty.find(expected_checksum_line()), std::string::npos) << gen.tty;
    EXPECT_NE(gen.tty.find("inner deep down\n"), std::string::npos) << gen.tty;
    EXPECT_EQ(out(gen.o, O_INNER), 9u);

    // The folder's entries: the parent's record (identifier 0x01), the
    // subfolder and the two files; the folder's own record is never listed.
    EXPECT_EQ(out(gen.o, O_LISTED), 4u);
    for (const char* line : {"entry \x01 2048\n", "entry SUB 2048\n", "entry FILE.BIN;1 10000\n", "entry OTHER.DAT;1 5\n"})
        EXPECT_NE(gen.tty.find(line), std::string::npos) << line << "\n" << gen.tty;

    // Errors as the guest sees them.
    EXPECT_EQ(out(gen.o, O_UNALIGNED), 0xFFFFFFFFu);
    EXPECT_EQ(out(gen.o, O_UNALIGNED_ERR), 22u);
    EXPECT_EQ(out(gen.o, O_MISSING), 0xFFFFFFFFu);
    EXPECT_EQ(out(gen.o, O_MISSING_ERR), 2u);
    EXPECT_EQ(out(gen.o, O_BADDIR), 0xFFFFFFFFu);
    EXPECT_EQ(out(gen.o, O_BADDIR_ERR), 2u);
    EXPECT_EQ(out(gen.o, O_NODEV), 0xFFFFFFFFu);
    EXPECT_EQ(out(gen.o, O_NODEV_ERR), 19u);
    EXPECT_EQ(out(gen.o, O_OPENED), 15u);  // sixteen records, one already open
    EXPECT_EQ(out(gen.o, O_LIMIT_ERR), 24u);
    EXPECT_EQ(out(gen.o, O_CLOSE), out(gen.o, O_FD));
    EXPECT_EQ(out(gen.o, O_CLOSED_AGAIN), 0xFFFFFFFFu);
}

// The same disc as a cooked ISO and as a CHD boots the same way.
TEST(ZazeRAZICd, TheDiscBootsTheSameAsIsoAndChd) {
    disc_test::TempDir dir("zazerazi_cd_formats");
    const Bytes iso = test_iso(kConfig);
    write_cue_bin(dir, iso, "game");
    disc_test::write_file(dir / "game.iso", iso);
    ASSERT_FALSE(disc_test::chdman_path().empty()) << "chdman (mame-tools) is needed";
    ASSERT_EQ(disc_test::make_chd(dir / "game.cue", dir / "game.chd", "cdzl"), "");
    const Booted bin = boot_disc((dir / "game.cue").string(), &zazerazi_test::ZazeRAZI_psx_bios_backend);
    ASSERT_EQ(bin.o.result.reason, psx_runner::StopReason::GuestReturned) << bin.tty;
    for (const char* name : {"game.iso", "game.chd"}) {
        const Booted other = boot_disc((dir / name).string(), &zazerazi_test::ZazeRAZI_psx_bios_backend);
        ASSERT_EQ(other.o.result.reason, psx_runner::StopReason::GuestReturned) << name << "\n" << other.tty;
        EXPECT_EQ(other.tty, bin.tty) << name;
        for (int i = O_FD; i <= O_DONE; ++i) EXPECT_EQ(out(other.o, i), out(bin.o, i)) << name << " result " << i;
    }
}

// From power-on with the disc in the drive: the shell's probe finds the boot
// file, its intro plays out its last four seconds and returns, the boot reads
// SYSTEM.CNF and starts the program, which runs to its end.
TEST(ZazeRAZICd, TheShellFindsTheDiscAndHandsOverToTheLoader) {
    disc_test::TempDir dir("zazerazi_cd_shell");
    write_cue_bin(dir, test_iso(kConfig), "game");
    const std::string cue = (dir / "game.cue").string();
    const uint64_t limit = 33868800ull * 12;
    const Booted interp = boot_disc(cue, nullptr, 0, limit, true);
    const Booted gen = boot_disc(cue, &zazerazi_test::ZazeRAZI_psx_bios_backend, 0, limit, true);
    codegen_test::expect_same(interp.o, gen.o, zazerazi_test::kCycleSlack);
    EXPECT_EQ(interp.tty, gen.tty);
    ASSERT_EQ(gen.o.result.reason, psx_runner::StopReason::GuestReturned) << gen.tty;
    // The shell's own lines, then the boot's, then the program's.
    const size_t shell = gen.tty.find("disc found\n"), boot = gen.tty.find("BOOT = cdrom:\\BOOT.EXE;1\n"),
                 program = gen.tty.find(expected_checksum_line());
    ASSERT_NE(shell, std::string::npos) << gen.tty;
    ASSERT_NE(boot, std::string::npos) << gen.tty;
    ASSERT_NE(program, std::string::npos) << gen.tty;
    EXPECT_LT(shell, boot);
    EXPECT_LT(boot, program);
    EXPECT_EQ(out(gen.o, O_DONE), 0x600Du) << gen.tty;
    // The intro ran its four seconds after the find: more than 4 s of guest time.
    EXPECT_GT(gen.o.result.cycles, 33868800ull * 4);
}
