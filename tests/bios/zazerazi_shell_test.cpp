// The shell of the shipped image: its intro on screen, and its fixed-point
// routines called in the guest, through generated code and through the
// interpreter alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "differential.h"
#include "disc_fixtures.h"
#include "psx_game_dispatch.h"
#include "runner.h"
#include "tests/support/golden_png.h"
#include "tests/support/gpu_dump.h"
#include "psx_bus.h"
#include "psx_gpu.h"
#include "psx_checksum.h"
#include "psx_spu.h"
#include "zazerazi_image.h"
#include "zazerazi_shell_calls.h"

using zazerazi_test::word;
using zazerazi_test::ZazeRAZI_psx_bios_backend;

namespace {

constexpr uint32_t kFrameWait = 0x800315A8u;
constexpr uint32_t kOrient = 0x80031724u, kHull = 0x800319ACu, kVertexOut = 0x80031BDCu, kBlend = 0x80031DC8u,
                   kCos = 0x80031E54u, kDivide = 0x80032620u;
constexpr uint32_t kStack = zazerazi_test::kCallStack, kPoints = 0x80100000u;


using zazerazi_test::boot_to_shell;
uint32_t call(codegen_test::RunOutcome& o, uint32_t fn, std::vector<uint32_t> args,
              std::vector<uint32_t> stack = {}) {
    return zazerazi_test::call_shell(o, fn, std::move(args), std::move(stack));
}

struct Case {
    uint32_t fn;
    std::vector<uint32_t> args, stack;
    uint32_t want;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> c = {
        // 8.24 division: truncated magnitudes, the sign applied after, 32 bits kept.
        {kDivide, {0x01000000u, 0x02000000u}, {}, 0x00800000u},
        {kDivide, {0x0C000000u, 0x0D000000u}, {}, 0x00EC4EC4u},
        {kDivide, {0xFD000000u, 0x02000000u}, {}, 0xFE800000u},
        {kDivide, {0x0C000000u, 0xFF000000u}, {}, 0xF4000000u},
        {kDivide, {0xFFFFFFFFu, 3u}, {}, 0xFFAAAAABu},
        {kDivide, {0u, 0x00123456u}, {}, 0u},
        {kDivide, {1u, 0x01000000u}, {}, 1u},
        {kDivide, {0x7FFFFFFFu, 1u}, {}, 0xFF000000u},
        {kDivide, {0x0C000000u, 1u}, {}, 0u},
        {kDivide, {0x80000000u, 0x80000000u}, {}, 0xFF000000u},
        // Cosine of 2048ths of a turn from the quarter-wave table.
        {kCos, {0u}, {}, 0x01000000u},
        {kCos, {512u}, {}, 0u},
        {kCos, {1024u}, {}, 0xFF000000u},
        {kCos, {1536u}, {}, 0u},
        {kCos, {2047u}, {}, 0x01000000u},
        {kCos, {2048u}, {}, 0x01000000u},
        {kCos, {1u}, {}, 0x00FFFFB1u},
        {kCos, {513u}, {}, 0xFFFF4D48u},
        {kCos, {1025u}, {}, 0xFF00004Fu},
        // Orientation of three points, coordinates taken in units of 0x20000.
        {kOrient, {0u, 0u, 0x20000u, 0u}, {0x20000u, 0x20000u}, 0xFFFFFFFFu},
        {kOrient, {0u, 0u, 0x20000u, 0x20000u}, {0x20000u, 0u}, 1u},
        {kOrient, {0u, 0u, 0x20000u, 0x20000u}, {0x40000u, 0x40000u}, 0u},
        {kOrient, {0u, 0u, 0x1FFFFu, 0u}, {0x1FFFFu, 0x1FFFFu}, 0u},
        // One GPU vertex word: 128 pixels per 1.0 around (320, 240).
        {kVertexOut, {kPoints}, {}, 0x00F00140u},
        // Colour blend 0 -> 255 at weight 128.
        {kBlend, {kPoints, 0u, 0u, 0u}, {255u, 255u, 255u, 128u}, kPoints},
    };
    return c;
}

void write_points(const std::vector<std::pair<int, int>>& pts) {
    for (size_t i = 0; i < pts.size(); ++i) {
        psx_write_word(kPoints + 8u * uint32_t(i), uint32_t(pts[i].first * 0x20000));
        psx_write_word(kPoints + 8u * uint32_t(i) + 4u, uint32_t(pts[i].second * 0x20000));
    }
}

struct HullCase {
    std::vector<std::pair<int, int>> in, hull;
};

const std::vector<HullCase>& hulls() {
    static const std::vector<HullCase> c = {
        {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}}},
        // Points on the edges are not vertices; the lowest, then leftmost, starts.
        {{{0, 4}, {2, 0}, {4, 0}, {4, 2}, {4, 4}, {2, 4}, {0, 0}, {0, 2}}, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}},
        {{{3, 3}, {1, 1}, {5, 2}, {2, 6}, {0, 3}, {4, 5}, {3, 0}, {2, 2}}, {{3, 0}, {5, 2}, {4, 5}, {2, 6}, {0, 3}, {1, 1}}},
        // Every point on one line through the lowest: two are left.
        {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{0, 0}, {3, 3}}},
    };
    return c;
}

// Every case through one backend; the machine as the last call left it.
// `cycles` gets the guest cycles of each call.
codegen_test::RunOutcome run_cases(const PsxBiosBackend* backend, std::vector<uint32_t>& results,
                                   std::vector<uint64_t>& cycles) {
    codegen_test::RunOutcome o = boot_to_shell(backend);
    for (const Case& c : cases()) {
        psx_write_word(kPoints, 0);
        psx_write_word(kPoints + 4, 0);
        results.push_back(call(o, c.fn, c.args, c.stack));
        cycles.push_back(o.result.cycles);
        if (c.fn == kBlend) results.push_back(psx_read_word(kPoints) & 0xFFFFFFu);
    }
    for (const HullCase& h : hulls()) {
        write_points(h.in);
        results.push_back(call(o, kHull, {kPoints, uint32_t(h.in.size())}));
        cycles.push_back(o.result.cycles);
        for (size_t i = 0; i < h.hull.size() && h.hull.size() >= 3; ++i) {
            results.push_back(psx_read_word(kPoints + 64u + 8u * uint32_t(i)));
            results.push_back(psx_read_word(kPoints + 68u + 8u * uint32_t(i)));
        }
    }
    return o;
}

std::vector<uint32_t> load_argb(const std::string& path, int& w, int& h) {
    int n = 0;
    uint8_t* px = stbi_load(path.c_str(), &w, &h, &n, 4);
    EXPECT_NE(px, nullptr) << path;
    if (!px) return {};
    std::vector<uint32_t> argb(size_t(w) * size_t(h));
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = uint32_t(px[4 * i + 3]) << 24 | uint32_t(px[4 * i]) << 16 | uint32_t(px[4 * i + 1]) << 8 |
                  px[4 * i + 2];
    stbi_image_free(px);
    return argb;
}

}  // namespace

TEST(ZazeRAZIShell, FixedPointRoutinesGiveTheirValuesInBothRuns) {
    std::vector<uint32_t> interp_results, gen_results;
    std::vector<uint64_t> interp_cycles, gen_cycles;
    const auto interp = run_cases(nullptr, interp_results, interp_cycles);
    const auto gen = run_cases(&ZazeRAZI_psx_bios_backend, gen_results, gen_cycles);
    psx_bios_activate(psx_bios_bundled());
    // Registers, RAM and cycles agree, call by call.
    codegen_test::expect_same(interp, gen, zazerazi_test::kCycleSlack);
    EXPECT_EQ(interp_results, gen_results);
    ASSERT_EQ(interp_cycles.size(), gen_cycles.size());
    for (size_t i = 0; i < gen_cycles.size(); ++i)
        EXPECT_LE(interp_cycles[i] > gen_cycles[i] ? interp_cycles[i] - gen_cycles[i] : gen_cycles[i] - interp_cycles[i],
                  zazerazi_test::kCycleSlack)
            << "call " << i;

    size_t k = 0;
    for (const Case& c : cases()) {
        EXPECT_EQ(gen_results[k++], c.want) << std::hex << "routine 0x" << c.fn << " arg 0x" << c.args[0];
        if (c.fn == kBlend) EXPECT_EQ(gen_results[k++], 0x7F7F7Fu);
    }
    for (const HullCase& h : hulls()) {
        EXPECT_EQ(gen_results[k++], h.hull.size());
        for (size_t i = 0; i < h.hull.size() && h.hull.size() >= 3; ++i) {
            EXPECT_EQ(gen_results[k++], uint32_t(h.hull[i].first * 0x20000)) << "hull point " << i;
            EXPECT_EQ(gen_results[k++], uint32_t(h.hull[i].second * 0x20000)) << "hull point " << i;
        }
    }
}

TEST(ZazeRAZIShell, CosineTableFollowsItsRecurrence) {
    const auto o = boot_to_shell(&ZazeRAZI_psx_bios_backend);
    const uint32_t table = 0x80044598u;
    const std::pair<uint32_t, uint32_t> want[] = {{0, 0x01000000u},   {1, 0x00FFFFB1u},   {2, 0x00FFFEC4u},
                                                  {3, 0x00FFFD39u},   {4, 0x00FFFB10u},   {128, 0x00EC7474u},
                                                  {130, 0x00EBD8E8u}, {256, 0x00B4C541u}, {384, 0x00616DD5u},
                                                  {509, 0x00017C76u}, {510, 0x0000B2B8u}, {511, 0u}};
    for (const auto& [i, v] : want) EXPECT_EQ(word(o.ram, table + 4 * i), v) << "entry " << i;
    for (uint32_t i = 0; i < 511; ++i)
        ASSERT_GT(int32_t(word(o.ram, table + 4 * i)), int32_t(word(o.ram, table + 4 * i + 4))) << "entry " << i;
    // The expansion-2 delay word raised to at least 0x80000.
    EXPECT_GE(psx_read_word(0x1F80101Cu), 0x80000u);
}

TEST(ZazeRAZIShell, IntroRunsTheSameBothWaysAndShowsTheCube) {
    const auto rom = zazerazi_test::image();
    // About 100 fields (past the first second, the cube spinning). The runs
    // stop only where both see the same pc: the frame wait's entry and the
    // first idle call inside it. (A stop on a cycle count lands at a block
    // head in the interpreter but only where generated code returns to the
    // run loop, and the resumed context would differ.)
    auto run = [&](const PsxBiosBackend* backend) {
        codegen_test::RunOutcome o;
        codegen_test::boot_rom(o.cpu, rom, backend);
        codegen_test::RunSetup s;
        s.max_cycles = 400000000;
        for (int i = 0; i < 1000 && psx_read_word(0x80044DE0u) < 100u; ++i) {
            s.stop_pc = kFrameWait;
            codegen_test::run_and_collect(o, s);
            if (o.result.reason != psx_runner::StopReason::Pc) break;
            codegen_test::resume_at(o.cpu, kFrameWait);
            s.stop_pc = zazerazi_test::kShellIdle;
            codegen_test::run_and_collect(o, s);
            if (o.result.reason != psx_runner::StopReason::Pc) break;
            codegen_test::resume_at(o.cpu, zazerazi_test::kShellIdle);
        }
        s.stop_pc = kFrameWait;
        codegen_test::run_and_collect(o, s);
        return o;
    };
    const auto interp = run(nullptr);
    const std::string interp_png = ::testing::TempDir() + "zazerazi_intro_interp.png";
    ASSERT_EQ(gpu_dump_display_png(interp_png.c_str()), 1);
    const auto gen = run(&ZazeRAZI_psx_bios_backend);
    psx_bios_activate(psx_bios_bundled());
    codegen_test::expect_same(interp, gen, zazerazi_test::kCycleSlack);
    ASSERT_EQ(gen.result.reason, psx_runner::StopReason::Pc);
    // The shell is looping in its intro: the one-second flag is up, the
    // frame counter past the rate (60 fields a second without a region letter).
    EXPECT_EQ(word(gen.ram, 0x80044DD8u), 60u);
    EXPECT_EQ(word(gen.ram, 0x80044DDCu), 1u);
    EXPECT_GT(word(gen.ram, 0x80044DE0u), 60u);

    // The displayed picture: the same both ways, and exactly as our own
    // golden rendering of it (no tolerance: the software renderer is exact).
    const std::string png = ::testing::TempDir() + "zazerazi_intro.png";
    ASSERT_EQ(gpu_dump_display_png(png.c_str()), 1);
    int w = 0, h = 0;
    const std::vector<uint32_t> argb = load_argb(png, w, h);
    int iw = 0, ih = 0;
    EXPECT_EQ(load_argb(interp_png, iw, ih), argb);
    std::remove(png.c_str());
    std::remove(interp_png.c_str());
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 478);  // the vertical display range: lines 16 to 255, interlaced
    expect_golden(std::string(SHELL_GOLDEN_DIR) + "/intro.png", argb.data(), w, h);
}

TEST(ZazeRAZIShell, MusicIsHeardAtTheModulesTempo) {
    codegen_test::RunOutcome o = boot_to_shell(&ZazeRAZI_psx_bios_backend);
    // Tempo 125 without a region letter on an NTSC display: 39336 lines / 125.
    EXPECT_EQ(word(o.ram, 0x80043D44u), 314u);
    EXPECT_EQ(word(o.ram, 0x80043D88u), 4u);  // four channels
    spu_output_flush();
    // Two seconds of guest time in steps of a twentieth, the output taken after each.
    std::vector<int> level;  // mean absolute left sample per 10 ms
    std::vector<uint32_t> frames(1 << 16);
    int64_t sum = 0;
    int in_window = 0;
    for (int step = 0; step < 40; ++step) {
        codegen_test::resume_at(o.cpu, o.result.pc);
        codegen_test::RunSetup s;
        s.max_cycles = 33868800 / 20;
        codegen_test::run_and_collect(o, s);
        ASSERT_EQ(o.result.reason, psx_runner::StopReason::Cycles);
        for (uint32_t n; (n = spu_output_pop(frames.data(), uint32_t(frames.size()))) != 0;)
            for (uint32_t i = 0; i < n; ++i) {
                sum += std::abs(int(int16_t(frames[i] & 0xFFFF)));
                if (++in_window == 441) {
                    level.push_back(int(sum / 441));
                    sum = 0;
                    in_window = 0;
                }
            }
    }
    psx_bios_activate(psx_bios_bundled());
    ASSERT_GT(level.size(), 150u);
    // Not silent: every quarter second holds sound.
    for (size_t q = 0; q + 25 <= level.size(); q += 25) {
        int peak = 0;
        for (size_t i = q; i < q + 25; ++i) peak = std::max(peak, level[i]);
        EXPECT_GT(peak, 300) << "quarter second " << q / 25;
    }
    // Notes start on rows: a row is 6 ticks of 1/50.1 s, 11.98 windows of 10 ms.
    // Onsets (a sharp rise of the level) fall on whole rows apart.
    std::vector<size_t> onsets;
    for (size_t i = 1; i < level.size(); ++i)
        if (level[i] > 2 * level[i - 1] + 200 && (onsets.empty() || i - onsets.back() > 3)) onsets.push_back(i);
    ASSERT_GE(onsets.size(), 6u);
    for (size_t k = 1; k < onsets.size(); ++k) {
        const double rows = double(onsets[k] - onsets[0]) / 11.98;
        EXPECT_LT(std::abs(rows - std::round(rows)), 0.2) << "onset " << k << " at window " << onsets[k];
    }
    // And the player counted its rows at that pace: 8.35 a second.
    const uint32_t rows = word(o.ram, 0x80043D80u) * 32u + word(o.ram, 0x80043D78u);
    EXPECT_GE(rows, 15u);
    EXPECT_LE(rows, 19u);
}

namespace {

// Boots the shipped image with `disc` in the drive until the shell's disc
// probe asks the BIOS (A0 function 0x18) to compare a directory record's name
// with its boot file's: the drive initialised, the volume descriptor checked,
// the root directory read into the probe's buffer.
codegen_test::RunOutcome boot_to_name_compare(const PsxBiosBackend* backend, const std::string& disc) {
    codegen_test::RunOutcome o;
    const auto rom = zazerazi_test::image();
    EXPECT_TRUE(psx_runner::boot(o.cpu, &rom, disc));
    psx_game_tables_install(nullptr);
    if (backend)
        EXPECT_EQ(psx_bios_activate(backend), 1);
    else
        psx_runner::activate_interpreter_only();
    o.cpu.pc = 0xBFC00000u;
    o.cpu.cop0[PSX_COP0_SR] = 0;
    for (int calls = 0; calls < 32; ++calls) {  // the A0 table is called by the console installation and at the shell's start too
        codegen_test::RunSetup s;
        s.stop_pc = 0xA0u;
        s.max_cycles = 600000000;
        codegen_test::run_and_collect(o, s);
        if (o.result.reason != psx_runner::StopReason::Pc || o.cpu.r[9] == 0x18u) break;
        // Another A0 function: on to its return, then on to the next call.
        codegen_test::resume_at(o.cpu, o.result.pc);
        s.stop_pc = o.cpu.r[31];
        codegen_test::run_and_collect(o, s);
        if (o.result.reason != psx_runner::StopReason::Pc) break;
        codegen_test::resume_at(o.cpu, o.result.pc);
    }
    return o;
}

}  // namespace

TEST(ZazeRAZIShell, DiscProbeReadsTheRootDirectoryOfATestDisc) {
    disc_test::TempDir dir("zazerazi_probe");
    const disc_test::Bytes iso = disc_test::build_iso(
        "PROBE", {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\PSX.EXE;1\n")}, {"PSX.EXE", disc_test::Bytes(4096, 0)}});
    disc_test::write_file(dir / "probe.iso", iso);
    const std::string disc = (dir / "probe.iso").string();
    const auto interp = boot_to_name_compare(nullptr, disc);
    const auto gen = boot_to_name_compare(&ZazeRAZI_psx_bios_backend, disc);
    psx_bios_activate(psx_bios_bundled());
    codegen_test::expect_same(interp, gen, zazerazi_test::kCycleSlack);
    ASSERT_EQ(gen.result.reason, psx_runner::StopReason::Pc);
    ASSERT_EQ(gen.cpu.r[9], 0x18u);
    EXPECT_EQ(word(gen.ram, 0x80043D8Cu), 13u);  // the directory sector in the buffer
    EXPECT_EQ(word(gen.ram, 0x80044594u), 0u);   // no retry pending
    // The compare names one of the disc's files against the boot file names.
    const std::string name(reinterpret_cast<const char*>(gen.ram.data() + (gen.cpu.r[4] & 0x1FFFFFu)), gen.cpu.r[6]);
    if (gen.cpu.r[6] == 9u) {
        EXPECT_EQ(name, "PSX.EXE;1");
        EXPECT_EQ(gen.cpu.r[5], 0x800434E8u);
    } else {
        EXPECT_EQ(gen.cpu.r[6], 12u);
        EXPECT_EQ(name, "SYSTEM.CNF;1");
        EXPECT_EQ(gen.cpu.r[5], 0x800434F4u);
    }
    // The volume descriptor's sector came first: "CD001" was read into the
    // same buffer before the directory replaced it, so the drive was asked
    // for the root directory's position (sector 18: 00:02:18).
    EXPECT_EQ(gen.ram[0x43D90u], 0x22u);  // the root directory's own record, 34 bytes long
}

TEST(ZazeRAZIShell, WithoutADiscTheProbeKeepsRetryingAndTheIntroGoesOn) {
    codegen_test::RunOutcome o = boot_to_shell(&ZazeRAZI_psx_bios_backend);
    codegen_test::resume_at(o.cpu, o.result.pc);
    codegen_test::RunSetup s;
    s.max_cycles = 33868800 * 3;
    codegen_test::run_and_collect(o, s);
    psx_bios_activate(psx_bios_bundled());
    ASSERT_EQ(o.result.reason, psx_runner::StopReason::Cycles);
    const uint32_t state = word(o.ram, 0x80043D8Cu);
    EXPECT_GE(state, 1u);
    EXPECT_LE(state, 4u);                        // no further than the identification
    EXPECT_GE(word(o.ram, 0x80044590u), 1u);     // the drive's errors counted
    EXPECT_EQ(word(o.ram, 0x80044DB0u), 0u);     // no timeline: the shell stays in its intro
}

// The PAL image (region letter E) runs on the same generated code: the intro
// counts 50 fields a second, the same both ways.
TEST(ZazeRAZIShell, ThePalImageRunsTheIntroAtFiftyFields) {
    const auto rom = zazerazi_test::image(ZAZERAZI_PAL_ROM);
    ASSERT_EQ(rom.size(), 524288u);
    EXPECT_EQ(rom[0x7FF52], 'E');
    const auto ntsc = zazerazi_test::image();
    for (size_t i = 0; i < rom.size(); ++i)
        if (i != 0x7FF52) ASSERT_EQ(rom[i], ntsc[i]) << "the images differ at " << i;
    EXPECT_EQ(zazerazi_test::ZazeRAZI_pal_backend.image->crc32, crc32_compute(rom.data(), rom.size()));
    EXPECT_EQ(zazerazi_test::ZazeRAZI_pal_backend.dispatch, ZazeRAZI_psx_bios_backend.dispatch);
    auto run = [&](const PsxBiosBackend* backend) {
        codegen_test::RunOutcome o;
        codegen_test::boot_rom(o.cpu, rom, backend);
        codegen_test::RunSetup s;
        s.stop_pc = kFrameWait;
        s.max_cycles = 400000000;
        codegen_test::run_and_collect(o, s);
        return o;
    };
    const auto interp = run(nullptr);
    const auto gen = run(&zazerazi_test::ZazeRAZI_pal_backend);
    psx_bios_activate(psx_bios_bundled());
    codegen_test::expect_same(interp, gen, zazerazi_test::kCycleSlack);
    ASSERT_EQ(gen.result.reason, psx_runner::StopReason::Pc);
    EXPECT_EQ(word(gen.ram, 0x80044DD8u), 50u);
}
