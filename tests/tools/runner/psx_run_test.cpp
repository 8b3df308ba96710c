// psx_run as a person uses it: the program started with options, its output,
// exit status and the files it writes.
#define STB_IMAGE_IMPLEMENTATION
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disc_fixtures.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "tests/support/png_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/run_process.h"

namespace {

const std::string kGpuExpected = std::string(PSX_SOURCE_DIR) + "/tests/runtime/gpu/expected/";

// The status starts at -1, which is none of the exit codes psx_run documents.
struct Outcome {
    int status = -1;
    std::string output;  // stdout and stderr
};

// Runs the program to its end in `dir`. Both streams are merged because the summary goes to stdout
// and the errors to stderr, and the tests search a single text for either.
Outcome psx_run(const std::vector<std::string>& args, const std::string& dir) {
    std::vector<std::string> argv{PSX_RUN_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    psx::SpawnOptions so;
    so.capture_stdout = true;
    so.merge_stderr = true;
    so.working_dir = dir;  // the last-run report of a fatal halt lands here
    Outcome r;
    const psx_test::Ran ran = psx_test::run_to_end(argv, so);
    r.output = ran.output;
    r.status = ran.code;
    return r;
}

std::string file_text(const std::filesystem::path& p) {
    std::string s;
    psx::read_file(p.string(), s);
    return s;
}

TEST(PsxRun, DisplayAndVramOfTheGpuFixture) {
    psx_test::TempDir dir("psx_run_gpu");
    const auto display = dir.path / "display.png", vram = dir.path / "vram.png";
    const Outcome r = psx_run({GPU_GUEST_EXE, "--frames", "2", "--display-png", display.string(), "--vram-png",
                           vram.string()},
                          dir.path.string());
    EXPECT_EQ(r.status, 0) << r.output;
    // Only the upper half of the pc is compared: where in 0x80010000 to 0x8001FFFF the guest
    // stands at the stop is not part of the test.
    EXPECT_NE(r.output.find("stopped: vblanks at pc=0x8001"), std::string::npos) << r.output;
    // The leading comma and space pin the whole number, so that 12 vblanks would not match.
    EXPECT_NE(r.output.find(", 2 vblanks"), std::string::npos) << r.output;
    EXPECT_TRUE(psx_test::png_matches(display.string(), kGpuExpected + "gpu_guest_display.png"));
    psx_test::Rgb v;
    ASSERT_TRUE(psx_test::load_png(vram.string(), v));
    EXPECT_EQ(v.w, 1024);
    EXPECT_EQ(v.h, 512);
    EXPECT_TRUE(psx_test::png_matches(vram.string(), kGpuExpected + "triangle_fill_rule.png", 0, 0, false));
}

TEST(PsxRun, DisplayIn24BitMode) {
    psx_test::TempDir dir("psx_run_24");
    const auto display = dir.path / "display.png";
    const Outcome r = psx_run({DISPLAY24_EXE, "--vblanks", "2", "--display-png", display.string()}, dir.path.string());
    // Fatal to the test, as the picture read next exists only after a good run.
    ASSERT_EQ(r.status, 0) << r.output;
    psx_test::Rgb d;
    ASSERT_TRUE(psx_test::load_png(display.string(), d));
    EXPECT_EQ(d.w, 320);
    // The guest's three words are twelve bytes in little-endian order: 0x000000FF gives FF 00 00
    // 00, and 0x563412FF gives FF 12 34 56. Cut into threes they are the first four pixels here;
    // the fifth lies past the upload and is expected to be black.
    const uint8_t expected[5][3] = {{0xFF, 0, 0}, {0, 0xFF, 0}, {0, 0, 0xFF}, {0x12, 0x34, 0x56}, {0, 0, 0}};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(std::memcmp(d.at(x, 0), expected[x], 3), 0)
            << "pixel " << x << " is " << int(d.at(x, 0)[0]) << "," << int(d.at(x, 0)[1]) << "," << int(d.at(x, 0)[2]);
}

TEST(PsxRun, RomBootsFromTheResetVectorAndPrints) {
    psx_test::TempDir dir("psx_run_rom");
    const auto tty = dir.path / "tty.txt", ram = dir.path / "ram.bin";
    const Outcome r = psx_run({"--rom", ROM_HELLO, "--frames", "1", "--tty", tty.string(), "--ram-dump", ram.string()},
                          dir.path.string());
    EXPECT_EQ(r.status, 0) << r.output;
    // With no program named, the pc must still lie in the ROM's region after one frame.
    EXPECT_NE(r.output.find("stopped: vblanks at pc=0xBFC0"), std::string::npos) << r.output;
    EXPECT_EQ(file_text(tty), "hello from the reset vector\n!\n");
    const std::string bytes = file_text(ram);
    // Fatal on a wrong size, because the copy below reads at 0x100 without a check of its own.
    ASSERT_EQ(bytes.size(), 2u * 1024 * 1024);
    uint32_t mark;
    // The dump starts at physical address 0, so a file offset is a RAM address. The guest leaves
    // its mark at 0x100.
    std::memcpy(&mark, bytes.data() + 0x100, 4);
    EXPECT_EQ(mark, 0x600Du);
}

// The halt exits from inside the run, so the summary and both files checked here come from the
// exit handler and not from the end of main.
TEST(PsxRun, FatalHaltEndsWithItsMessageAndStillWritesTheFiles) {
    psx_test::TempDir dir("psx_run_fatal");
    const auto tty = dir.path / "tty.txt", regs = dir.path / "regs.txt";
    // No stop is requested, so the default of 60 VBlanks applies; the halt has to come before it.
    const Outcome r = psx_run({FATAL_EXE, "--tty", tty.string(), "--regs-dump", regs.string()}, dir.path.string());
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("kestrune: FATAL: GTE: unknown command word"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("stopped: fatal halt at pc=0x8001"), std::string::npos) << r.output;
    EXPECT_EQ(file_text(tty), "ok\n");
    // The dump prints a register as its number and eight hexadecimal digits, so this matches the
    // full value of r9.
    EXPECT_NE(file_text(regs).find("r9 40000000"), std::string::npos);  // as the guest left them
}

// The same program runs twice and only the disc differs, so the second failure comes from the
// mount. boot reports it, and main returns 1 before the guest starts.
TEST(PsxRun, DiscIsMountedOrRefused) {
    disc_test::TempDir dir("psx_run_disc");
    const auto iso = dir / "game.iso";
    disc_test::write_file(iso, disc_test::build_iso("MARROWGATE", {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\X;1\r\n")}}));
    Outcome r = psx_run({GPU_GUEST_EXE, "--frames", "1", "--disc", iso.string()}, dir.path.string());
    EXPECT_EQ(r.status, 0) << r.output;
    r = psx_run({GPU_GUEST_EXE, "--frames", "1", "--disc", (dir / "missing.cue").string()}, dir.path.string());
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("cannot mount"), std::string::npos) << r.output;
}

// Each case is refused before the guest runs: by the option loop, by the check for something to
// run, or by reading a file.
TEST(PsxRun, BadInputIsRefusedWithAReason) {
    psx_test::TempDir dir("psx_run_bad");
    const auto small = dir.path / "small.rom";
    // 1000 bytes where a ROM image has 524288: the file can be read, so it is the size that is
    // refused.
    psx::atomic_write_file(small.string(), std::string(1000, '\0'), nullptr);
    // `says` is a part of the message that must appear in the output. It is just "ERROR" for the
    // missing program, whose full wording comes from the executable parser.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "name a PS-X EXE or a ROM image"},
        {{"--rom", small.string()}, "a ROM image is 524288"},
        {{"--rom", (dir.path / "none.rom").string()}, "cannot read the ROM image"},
        {{(dir.path / "none.exe").string()}, "ERROR"},
        {{GPU_GUEST_EXE, "--frames"}, "--frames needs a count"},
        {{GPU_GUEST_EXE, "--vblanks", "-1"}, "--vblanks needs a count"},
        {{GPU_GUEST_EXE, "--bogus"}, "unknown option --bogus"},
        {{GPU_GUEST_EXE, GPU_GUEST_EXE}, "only one program"},
    };
    for (const auto& c : cases) {
        // A status of 1 alone would not tell the cases apart, so the reason is checked as well.
        const Outcome r = psx_run(c.args, dir.path.string());
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

TEST(PsxRun, HelpListsEveryOption) {
    // Needs no temporary directory: --help returns before any file is opened.
    const Outcome r = psx_run({"--help"}, ".");
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--rom", "--disc", "--vblanks", "--frames", "--until-pc", "--max-cycles", "--display-png",
                               "--vram-png", "--tty", "--ram-dump", "--regs-dump", "--help"})
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
}

}  // namespace
