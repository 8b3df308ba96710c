// Our BIOS boots a disc the tests make: SYSTEM.CNF names the program, the
// loader starts it, and the program reads files through the BIOS's CD-ROM
// file system. Generated BIOS code and the interpreter must agree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "differential.h"
#include "disc_fixtures.h"
#include "exec/dirty_ram_exec.h"
#include "platform/atomic_file.h"
#include "psx_cdrom.h"
#include "psx_cycles.h"
#include "psx_guest_tty.h"
#include "zazerazi_image.h"

namespace {

using disc_test::Bytes;
using zazerazi_test::word;

enum {
    O_FD, O_R0, O_SEEK, O_R1, O_R2, O_R3, O_SUM, O_MISSING, O_MISSING_ERR, O_BADDIR, O_BADDIR_ERR, O_NODEV,
    O_NODEV_ERR, O_UNALIGNED, O_UNALIGNED_ERR, O_OPENED, O_LIMIT_ERR, O_LOWER, O_INNER, O_CLOSE, O_CLOSED_AGAIN,
    O_LISTED, O_STD_WRITE, O_ISATTY_CON, O_ISATTY_FILE, O_IOCTL, O_IOCTL_MODE, O_IOCTL_DEV, O_SEEK_HERE, O_SEEK_BAD,
    O_SEEK_BAD_ERR, O_CD_WRITE, O_CD_WRITE_ERR, O_FORMAT, O_FORMAT_ERR, O_REMOVED, O_NO_TTY, O_NO_TTY_ERR, O_READDED,
    O_BLK_ADDED, O_BLK_READ, O_BLK_COUNT, O_BLK_BUF, O_BLK_POS, O_BLK_OFF, O_BLK_WRITE, O_BLK_OP, O_TRACKS,
    O_TN_FIRST, O_TN_LAST, O_TD, O_SWAP_READ, O_SWAP_ERR, O_SWAP_REREAD, O_SWAP_REREAD_ERR, O_SWAP_AGAIN,
    O_SWAP_AGAIN_ERR, O_SECOND, O_DONE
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

// The second disc of the swap: another volume with its own file.
Bytes second_iso() {
    return disc_test::build_iso("MARROWGATE_TWO", {
                                                      {"SYSTEM.CNF", disc_test::text(kConfig)},
                                                      {"SECOND.TXT", disc_test::text("disc two")},
                                                      {"PAD/FILLER.BIN", Bytes(30000, 0x5A)},
                                                  },
                                200);
}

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
    EXPECT_EQ(out(gen.o, O_OPENED), 13u);  // sixteen records: the console's two and one more open
    EXPECT_EQ(out(gen.o, O_LIMIT_ERR), 24u);
    EXPECT_NE(gen.tty.find("All records in use\n"), std::string::npos) << gen.tty;
    EXPECT_EQ(out(gen.o, O_CLOSE), out(gen.o, O_FD));
    EXPECT_EQ(out(gen.o, O_CLOSED_AGAIN), 0xFFFFFFFFu);

    // The console's standard handles, flags, control calls and devices.
    EXPECT_EQ(out(gen.o, O_STD_WRITE), 13u);
    EXPECT_NE(gen.tty.find("console line\n"), std::string::npos) << gen.tty;
    EXPECT_EQ(out(gen.o, O_ISATTY_CON), 1u);
    EXPECT_EQ(out(gen.o, O_ISATTY_FILE), 0u);
    EXPECT_EQ(out(gen.o, O_IOCTL), 1u);
    EXPECT_EQ(out(gen.o, O_IOCTL_MODE), 5u);  // read mode with the non-blocking bit
    EXPECT_EQ(out(gen.o, O_IOCTL_DEV), 1u);
    EXPECT_EQ(out(gen.o, O_SEEK_HERE), 3u);
    EXPECT_EQ(out(gen.o, O_SEEK_BAD), 0xFFFFFFFFu);
    EXPECT_EQ(out(gen.o, O_SEEK_BAD_ERR), 22u);
    EXPECT_NE(gen.tty.find("Bad seek origin\n"), std::string::npos) << gen.tty;
    EXPECT_EQ(out(gen.o, O_CD_WRITE), 0xFFFFFFFFu);
    EXPECT_EQ(out(gen.o, O_CD_WRITE_ERR), 30u);  // the disc is read-only
    EXPECT_EQ(out(gen.o, O_FORMAT), 0u);
    EXPECT_EQ(out(gen.o, O_FORMAT_ERR), 30u);
    // The boot's devices: the console first, then the disc and the cards.
    EXPECT_NE(gen.tty.find("\ttty:\tconsole\n\tcdrom:\tCD-ROM\n\tbu:\tmemory card\n"), std::string::npos) << gen.tty;
    EXPECT_EQ(out(gen.o, O_REMOVED), 1u);
    EXPECT_EQ(out(gen.o, O_NO_TTY), 0xFFFFFFFFu);
    EXPECT_EQ(out(gen.o, O_NO_TTY_ERR), 19u);
    EXPECT_NE(gen.tty.find("tty: no such device\nKnown devices:\n\tcdrom:\tCD-ROM\n\tbu:\tmemory card\n"),
              std::string::npos)
        << gen.tty;
    EXPECT_EQ(out(gen.o, O_READDED), 6u);
    EXPECT_NE(gen.tty.find("again\n"), std::string::npos) << gen.tty;

    // A block device: whole blocks, the position in bytes.
    EXPECT_EQ(out(gen.o, O_BLK_ADDED), 1u);
    EXPECT_EQ(out(gen.o, O_BLK_READ), 4096u);
    EXPECT_EQ(out(gen.o, O_BLK_COUNT), 2u);  // 5000 bytes are two whole blocks
    EXPECT_EQ(out(gen.o, O_BLK_BUF), 1u);
    EXPECT_EQ(out(gen.o, O_BLK_POS), 4096u);
    EXPECT_EQ(out(gen.o, O_BLK_OFF), 0xFFFFFFFFu);
    EXPECT_NE(gen.tty.find("Not on a block boundary\n"), std::string::npos) << gen.tty;
    EXPECT_EQ(out(gen.o, O_BLK_WRITE), 4096u);
    EXPECT_EQ(out(gen.o, O_BLK_OP), 2u);

    // Track count and the first track's position (00:02) through the driver.
    EXPECT_EQ(out(gen.o, O_TRACKS), 0xFFFFu);
    EXPECT_EQ(out(gen.o, O_TN_FIRST), 1u);
    EXPECT_EQ(out(gen.o, O_TN_LAST), 1u);
    EXPECT_EQ(out(gen.o, O_TD), 0x0002u);

    // Without a swap the open file reads on.
    EXPECT_EQ(out(gen.o, O_SWAP_READ), 4096u);
}

// The same disc boots the same way in every form the reader takes: a cooked
// ISO, its data track in Mode 1 sectors (a cue sheet and a bare .bin), and
// CHDs made from the Mode 2 and the Mode 1 track and from the cooked ISO.
TEST(ZazeRAZICd, TheDiscBootsTheSameAsIsoAndChd) {
    disc_test::TempDir dir("zazerazi_cd_formats");
    const Bytes iso = test_iso(kConfig);
    write_cue_bin(dir, iso, "game");
    disc_test::write_file(dir / "game.iso", iso);
    disc_test::write_file(dir / "mode1.bin", disc_test::to_raw_mode1(iso));
    disc_test::write_text(dir / "mode1.cue", "FILE \"mode1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    std::filesystem::create_directories(dir / "bare");
    disc_test::write_file(dir / "bare" / "mode1.bin", disc_test::to_raw_mode1(iso));
    disc_test::write_text(dir / "cooked.cue", "FILE \"game.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    ASSERT_FALSE(disc_test::chdman_path().empty()) << "chdman (mame-tools) is needed";
    ASSERT_EQ(disc_test::make_chd(dir / "game.cue", dir / "game.chd", "cdzl"), "");
    ASSERT_EQ(disc_test::make_chd(dir / "mode1.cue", dir / "mode1.chd", "cdzl"), "");
    ASSERT_EQ(disc_test::make_chd(dir / "cooked.cue", dir / "cooked.chd", "cdzl"), "");
    const Booted bin = boot_disc((dir / "game.cue").string(), &zazerazi_test::ZazeRAZI_psx_bios_backend);
    ASSERT_EQ(bin.o.result.reason, psx_runner::StopReason::GuestReturned) << bin.tty;
    for (const char* name : {"game.iso", "game.chd", "mode1.cue", "bare/mode1.bin", "mode1.chd", "cooked.chd"}) {
        const Booted other = boot_disc((dir / name).string(), &zazerazi_test::ZazeRAZI_psx_bios_backend);
        ASSERT_EQ(other.o.result.reason, psx_runner::StopReason::GuestReturned) << name << "\n" << other.tty;
        EXPECT_EQ(other.tty, bin.tty) << name;
        for (int i = O_FD; i <= O_DONE; ++i) EXPECT_EQ(out(other.o, i), out(bin.o, i)) << name << " result " << i;
    }
}

namespace {

// Boots a disc whose program ends in the fatal stop: the stop's text and the
// halt, the same both ways.
void expect_fatal_boot(const std::string& disc, const char* what) {
    const Booted interp = boot_disc(disc, nullptr, 0, 60000000);
    const Booted gen = boot_disc(disc, &zazerazi_test::ZazeRAZI_psx_bios_backend, 0, 60000000);
    // Generated code spins in the halt until a VBlank stops it, the
    // interpreter at the cycle limit: the text is what must agree.
    EXPECT_EQ(interp.tty, gen.tty) << what;
    EXPECT_EQ(gen.o.result.reason, psx_runner::StopReason::Cycles) << what;
    EXPECT_NE(gen.tty.find("Kernel stop: 42 906 "), std::string::npos) << what << "\n" << gen.tty;
    ASSERT_GE(gen.tty.size(), 15u) << what;
    EXPECT_EQ(gen.tty.substr(gen.tty.size() - 15), "System halted.\n") << what;
}

}  // namespace

// A SYSTEM.CNF without a boot line, and a disc whose volume descriptor is
// not one, both end in the loader's fatal stop, never in a host crash.
TEST(ZazeRAZICd, AMalformedConfigurationOrVolumeEndsInTheFatalStop) {
    disc_test::TempDir dir("zazerazi_cd_fatal");
    write_cue_bin(dir, test_iso("TCB = 4\r\nBOOTX cdrom:\\BOOT.EXE;1\r\n\x01\xff=\r\n"), "nocnf");
    expect_fatal_boot((dir / "nocnf.cue").string(), "malformed SYSTEM.CNF");

    Bytes iso = test_iso(kConfig);
    std::memcpy(&iso[16 * 2048 + 1], "CD002", 5);
    write_cue_bin(dir, iso, "novol");
    expect_fatal_boot((dir / "novol.cue").string(), "corrupt volume descriptor");
}

// A key SYSTEM.CNF lacks keeps its ROM default (16 events here): with no
// events the kernel could not deliver the drive's and the boot would wait
// for ever. The boot starts the executable with the file's other words.
TEST(ZazeRAZICd, ASystemCnfWithoutEventKeepsTheDefaultEventCount) {
    disc_test::TempDir dir("zazerazi_cd_noevent");
    write_cue_bin(dir, test_iso("BOOT = cdrom:\\BOOT.EXE;1\r\nTCB = 6\r\nSTACK = 801FFE00\r\n"), "game");
    const std::string cue = (dir / "game.cue").string();
    const Booted interp = boot_disc(cue, nullptr, 0x80010000u);
    const Booted gen = boot_disc(cue, &zazerazi_test::ZazeRAZI_psx_bios_backend, 0x80010000u);
    codegen_test::expect_same(interp.o, gen.o, zazerazi_test::kCycleSlack);
    ASSERT_EQ(gen.o.result.reason, psx_runner::StopReason::Pc) << gen.tty;
    EXPECT_EQ(word(gen.o.ram, 0xAE88), 6u);
    EXPECT_EQ(word(gen.o.ram, 0xAE8C), 16u);
    EXPECT_EQ(word(gen.o.ram, 0xAE90), 0x801FFE00u);
}

namespace {

// The swap: once the program has called its mark, the disc changes as the
// third read start of the kernel driver after it (volume descriptor, path
// table, then the file's data) is entered.
// The interpreter may report one arrival twice (dispatch and control
// transfer): arrivals count once per guest cycle. Between two of its
// instructions it may still hold charged cycles in the batch, where
// generated code has added them to the clock on its way out; the drive
// times the lid from the clock alone, so the clock is made current first,
// or the lid of one run closes a few cycles before the other's.
int g_swap_stage = 0;
uint64_t g_swap_seen_at = 0;
void swap_watch(CPUState*, uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (g_swap_stage == 0 && phys == 0x0000E000u) g_swap_stage = 1;
    if (g_swap_stage < 1 || g_swap_stage >= 4 || phys != 0x13F4u || psx_get_cycle_count() == g_swap_seen_at) return;
    g_swap_seen_at = psx_get_cycle_count();
    if (++g_swap_stage == 4) {
        psx_cyc_batch_flush();
        cdrom_disc_select(2);
    }
}

Booted boot_and_swap(const std::string& first, const std::string& second, const PsxBiosBackend* backend) {
    g_swap_stage = 0;
    g_swap_seen_at = 0;
    g_psx_exec_watch = swap_watch;
    Booted b;
    codegen_test::boot_rom(b.o.cpu, zazerazi_test::image(), backend, first);
    const char* roster[] = {first.c_str(), second.c_str()};
    cdrom_disc_roster_set(roster, 2, 1);
    codegen_test::RunSetup run;
    run.max_cycles = 400000000;
    run.skip_call = zazerazi_test::kShellEntry;
    codegen_test::run_and_collect(b.o, run);
    g_psx_exec_watch = nullptr;
    b.tty = tty_text();
    psx_bios_activate(psx_bios_bundled());
    return b;
}

}  // namespace

// The disc changes while the program reads an open file: that read and every
// later read of the file fail with 16, and the new disc's files open.
TEST(ZazeRAZICd, ADiscSwappedMidReadFailsTheFileWith16) {
    disc_test::TempDir dir("zazerazi_cd_swap");
    write_cue_bin(dir, test_iso(kConfig), "one");
    write_cue_bin(dir, second_iso(), "two");
    const std::string one = (dir / "one.cue").string(), two = (dir / "two.cue").string();
    const Booted interp = boot_and_swap(one, two, nullptr);
    const Booted gen = boot_and_swap(one, two, &zazerazi_test::ZazeRAZI_psx_bios_backend);
    codegen_test::expect_same(interp.o, gen.o, zazerazi_test::kCycleSlack);
    EXPECT_EQ(interp.tty, gen.tty);
    ASSERT_EQ(gen.o.result.reason, psx_runner::StopReason::GuestReturned) << gen.tty;
    EXPECT_EQ(out(gen.o, O_DONE), 0x600Du) << gen.tty;
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(out(gen.o, O_SWAP_READ), 0xFFFFFFFFu);
    EXPECT_EQ(out(gen.o, O_SWAP_ERR), 16u);
    EXPECT_EQ(out(gen.o, O_SWAP_REREAD), 0xFFFFFFFFu);
    EXPECT_EQ(out(gen.o, O_SWAP_REREAD_ERR), 16u);
    EXPECT_EQ(out(gen.o, O_SWAP_AGAIN), 0xFFFFFFFFu);
    EXPECT_EQ(out(gen.o, O_SWAP_AGAIN_ERR), 16u);
    EXPECT_EQ(out(gen.o, O_SECOND), 8u);
    EXPECT_NE(gen.tty.find("second disc two\n"), std::string::npos) << gen.tty;
}

namespace {

// A disc whose program loads CHILD.EXE by name; with `long_name` the disc
// also holds LONG.TXT, and the program names the child with a name too long
// for the call. Both ways run; the last wait is stopped apart (as the fatal
// stop's), so the text is what must agree.
Booted run_loadexec(bool long_name) {
    std::string parent, child;
    EXPECT_TRUE(psx::read_file(CD_LOADEXEC_EXE, parent));
    EXPECT_TRUE(psx::read_file(CD_CHILD_EXE, child));
    disc_test::TempDir dir("zazerazi_cd_loadexec");
    std::vector<disc_test::IsoFile> files = {
        {"SYSTEM.CNF", disc_test::text(kConfig)},
        {"BOOT.EXE", Bytes(parent.begin(), parent.end())},
        {"CHILD.EXE", Bytes(child.begin(), child.end())},
    };
    if (long_name) files.push_back({"LONG.TXT", disc_test::text("long")});
    write_cue_bin(dir, disc_test::build_iso("MARROWGATE_LOAD", files, 200), "load");
    const std::string cue = (dir / "load.cue").string();
    const Booted interp = boot_disc(cue, nullptr, 0, 120000000);
    Booted gen = boot_disc(cue, &zazerazi_test::ZazeRAZI_psx_bios_backend, 0, 120000000);
    EXPECT_EQ(interp.tty, gen.tty);
    EXPECT_EQ(gen.o.result.reason, psx_runner::StopReason::Cycles) << gen.tty;
    EXPECT_EQ(gen.tty.find("back in the parent"), std::string::npos) << gen.tty;
    return gen;
}

}  // namespace

// Load and run by name: the parent hands over to CHILD.EXE (its name taken
// in upper case with ";1" added) on the stack it names; when the child
// returns, the loader reports it, finds nothing more to run and waits for
// ever. The parent never comes back.
TEST(ZazeRAZICd, LoadAndRunByNameStartsTheOtherProgramForGood) {
    const Booted gen = run_loadexec(false);
    const size_t p = gen.tty.find("parent\n");
    const size_t c = gen.tty.find("child 1 0 sp 801ffe00\n");
    const size_t r = gen.tty.find("Program returned\n");
    const size_t n = gen.tty.find("Nothing to run\n");
    ASSERT_NE(p, std::string::npos) << gen.tty;
    ASSERT_NE(c, std::string::npos) << gen.tty;
    ASSERT_NE(r, std::string::npos) << gen.tty;
    ASSERT_NE(n, std::string::npos) << gen.tty;
    EXPECT_TRUE(p < c && c < r && r < n) << gen.tty;
}

// A name longer than the call's buffer is not loaded: the load fails as for
// a missing file, and the caller's frame above the buffer keeps its words.
TEST(ZazeRAZICd, LoadAndRunRefusesANameTooLongForItsBuffer) {
    const Booted gen = run_loadexec(true);
    const size_t f = gen.tty.find("Load failed\n");
    const size_t r = gen.tty.find("Program returned\n");
    const size_t n = gen.tty.find("Nothing to run\n");
    ASSERT_NE(f, std::string::npos) << gen.tty;
    ASSERT_NE(r, std::string::npos) << gen.tty;
    ASSERT_NE(n, std::string::npos) << gen.tty;
    EXPECT_TRUE(f < r && r < n) << gen.tty;
    EXPECT_EQ(gen.tty.find("child "), std::string::npos) << gen.tty;
    const uint32_t canary = word(gen.o.ram, 0xF000) & 0x1FFFFFu;
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(word(gen.o.ram, canary + 4 * i), 0xC0DE0000u + i) << i;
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
    EXPECT_LT(gen.tty.find("Threads: 4\nZazeRAZI shell\n"), shell) << "the shell's first line, after the kernel's";
    ASSERT_NE(boot, std::string::npos) << gen.tty;
    ASSERT_NE(program, std::string::npos) << gen.tty;
    EXPECT_LT(shell, boot);
    EXPECT_LT(boot, program);
    EXPECT_EQ(out(gen.o, O_DONE), 0x600Du) << gen.tty;
    // The intro ran its four seconds after the find: more than 4 s of guest time.
    EXPECT_GT(gen.o.result.cycles, 33868800ull * 4);
}

namespace {

// The kernel's wait for the drive (every wait of the BIOS's CD-ROM start
// goes through it), called on its own once the boot has reached the loader.
constexpr uint32_t kDriveWait = 0x2278u;
// Where the call returns to: nothing runs there.
constexpr uint32_t kWaitReturn = 0x80000F00u;

struct Waited {
    uint32_t v0 = 0;
    uint64_t cycles = 0;  // guest time from the call to its return
};

// Counter 0's mode and target as a program may leave them; the word the
// wait watches (0: none), its value, and the guest cycle scale of the run.
struct WaitCase {
    const char* what;
    uint32_t scale;
    uint32_t mode = 0, target = 0;
    uint32_t word = 0, value = 0;
};

Waited drive_wait(const PsxBiosBackend* backend, const WaitCase& c, uint32_t ticks) {
    codegen_test::RunOutcome o;
    codegen_test::boot_rom(o.cpu, zazerazi_test::image(), backend);
    codegen_test::RunSetup to_loader;
    to_loader.stop_pc = zazerazi_test::kLoaderPc;
    to_loader.skip_call = zazerazi_test::kShellEntry;
    to_loader.max_cycles = 400000000;
    codegen_test::run_and_collect(o, to_loader);
    EXPECT_EQ(o.result.reason, psx_runner::StopReason::Pc);
    o.cpu.write_word(0xBF801108u, c.target);
    o.cpu.write_word(0xBF801104u, c.mode);
    if (c.word) o.cpu.write_word(c.word, c.value);
    o.cpu.r[4] = ticks;
    o.cpu.r[5] = c.word;
    o.cpu.r[31] = kWaitReturn;
    codegen_test::resume_at(o.cpu, kDriveWait);
    psx_guest_cycle_scale_set(c.scale);
    const uint64_t from = psx_get_cycle_count();
    codegen_test::RunSetup run;
    run.stop_pc = kWaitReturn;
    run.max_cycles = 400000000;
    codegen_test::run_and_collect(o, run);
    psx_guest_cycle_scale_set(1);
    psx_bios_activate(psx_bios_bundled());
    EXPECT_EQ(o.result.reason, psx_runner::StopReason::Pc) << c.what;
    return {o.cpu.r[2], psx_get_cycle_count() - from};
}

}  // namespace

// The BIOS's waits for the drive (the start-up Init's answer, the settling
// delay after it) last the console's time, whatever pace the guest CPU runs
// at and however a program left root counter 0: a guest cycle scale of 64
// makes 64 times the passes of the wait, and the wait still ends when its
// ticks of the system clock have passed, or at once when the drive's word is
// set (its value back). A counter reset at a target of 1 (it never shows
// more than 1) neither stops it, nor does a counter on the dot clock stretch
// it.
TEST(ZazeRAZICd, TheDrivesWaitsLastTheConsolesTimeAtEveryCycleScale) {
    constexpr uint32_t kTicks = 420000;
    const WaitCase cases[] = {
        {"scale 1", 1},
        {"scale 4", 4},
        {"scale 64", 64},
        {"scale 64, counter 0 reset at a target of 1000", 64, 0x0008, 1000},
        {"scale 1, counter 0 reset at a target of 1000", 1, 0x0008, 1000},
        {"scale 1, counter 0 reset at a target of 1", 1, 0x0008, 1},
        {"scale 64, counter 0 reset at a target of 1", 64, 0x0008, 1},
        {"scale 1, counter 0 reset at its target of 0", 1, 0x0008, 0},
        {"scale 1, counter 0 on the dot clock", 1, 0x0100},
        {"scale 64, counter 0 on the dot clock, reset at a target of 1", 64, 0x0108, 1},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const PsxBiosBackend* backend : {static_cast<const PsxBiosBackend*>(nullptr),
                                              &zazerazi_test::ZazeRAZI_psx_bios_backend}) {
            const Waited w = drive_wait(backend, c, kTicks);
            EXPECT_EQ(w.v0, 0u);
            // The ticks, and no more than the last pass and the call.
            EXPECT_GE(w.cycles, kTicks);
            EXPECT_LE(w.cycles, kTicks + kTicks / 50);
        }
    }
    // The drive's word set: back at once with its value.
    const Waited answered =
        drive_wait(&zazerazi_test::ZazeRAZI_psx_bios_backend, {"answered", 64, 0, 0, 0x5EE4, 2}, kTicks);
    EXPECT_EQ(answered.v0, 2u);
    EXPECT_LT(answered.cycles, 200u);
}
