// The generate job in the host's own process, as the launcher's prepare
// thread runs it: the boot executable read from a disc in any accepted form,
// checked against the game's reference tables and cut into four units and a
// tail where they say; a wrong executable refused with the previous
// generation left whole; the disc set and the BIOS handed on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "codegen_host/codegen_host.h"
#include "codegen_host/game_module.h"
#include "launcher/launcher_relaunch.h"
#include "project_fixture.h"
#include "psx_checksum.h"
#include "tests/support/run_process.h"

using namespace cghost_test;
using namespace codegen_host;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The host applied to a project as the program's start-up does it, in this
// process; the program's own environment names nothing of the toolchain.
struct InProcess {
    Project p;
    RecompLauncherCGameInfo gi{};
    std::vector<std::string> progress;

    explicit InProcess(const char* exe = BOOT_GUEST_EXE, const char* tables = BOOT_GUEST_TABLES) : p(true, exe, tables) {
        reset_state();
        ::setenv("MARROWGATERECOMP_PROJECT_ROOT", p.root.c_str(), 1);
        ::setenv("TMPDIR", p.tmp.c_str(), 1);
        ::unsetenv("KESTRUNE_TOOLCHAIN_DIR");
        kestrune_codegen_host_apply(&gi, &kCodegenConfig);
        // The program's folder, where the set-up writes its path files, is
        // the project's (not this test program's).
        state().self_dir = p.root.string();
    }
    ~InProcess() {
        ::unsetenv("MARROWGATERECOMP_PROJECT_ROOT");
        ::unsetenv("TMPDIR");
        reset_state();
    }
    static void on_progress(void* user, float f, const char* text) {
        char b[32];
        std::snprintf(b, sizeof b, "%.2f ", double(f));
        static_cast<InProcess*>(user)->progress.push_back(b + std::string(text ? text : ""));
    }
    int generate(const fs::path& disc, std::string& message) {
        char result[512] = {0}, msg[4096 + 512] = {0};
        const int ok = gi.generate_hook(disc.c_str(), result, sizeof result, msg, sizeof msg, on_progress, this);
        message = msg;
        return ok;
    }
    std::string unit(const std::string& name) const {
        return host_test::read_text(p.root / ("generated/SLES_099.17_" + name + ".cpp"));
    }
    // A unit of functions with the further files it is written as.
    std::string unit_with_files(const std::string& name) const {
        std::string text = unit(name);
        for (int k = 2; k <= std::atoi(kGameUnitFiles); ++k) text += unit(name + "_" + std::to_string(k));
        return text;
    }
};

}  // namespace

// The executable laid out like the European release: the host translates it
// into the four units and the tail at the reference tables' boundaries.
TEST(CodegenHostGenerate, TheGamesLayoutComesOutAsFourUnitsAndTheTail) {
    InProcess h(PAL_LAYOUT_EXE, PAL_TABLES);
    ASSERT_TRUE(h.gi.generate_hook);
    std::string message;
    ASSERT_EQ(h.generate(h.p.disc, message), 1) << message;
    EXPECT_THAT(h.progress.back(), "1.00 Step 2 of 3: translating the game's code (100 % done)");
    // Every line the player sees names its step and the share done.
    for (const std::string& line : h.progress)
        EXPECT_THAT(line, ::testing::MatchesRegex(".*Step [1-3] of 3: .* \\([0-9]+ % done\\)")) << line;
    const struct {
        const char* unit;
        const char* first;  // its first function
        const char* not_here;
    } units[] = {{"unit1", "void func_80010774(CPUState* ctx) {", "void func_800134A0(CPUState* ctx) {"},
                 {"unit2", "void func_800134A0(CPUState* ctx) {", "void func_800163EC(CPUState* ctx) {"},
                 {"unit3", "void func_800163EC(CPUState* ctx) {", "void func_80019ACC(CPUState* ctx) {"},
                 {"unit4", "void func_80019ACC(CPUState* ctx) {", "void func_8001B0EC(CPUState* ctx) {"},
                 {"tail", "void func_8001B0EC(CPUState* ctx) {", "void func_80019ACC(CPUState* ctx) {"}};
    for (const auto& u : units) {
        SCOPED_TRACE(u.unit);
        const std::string text = h.unit(u.unit);
        EXPECT_THAT(text, HasSubstr(u.first));
        EXPECT_EQ(text.find(u.not_here), std::string::npos);
        EXPECT_EQ(h.unit_with_files(u.unit).find(u.not_here), std::string::npos) << "in a further file of the unit";
    }
    // Each unit of functions comes out as several files, each holding some
    // of its functions; none beyond those asked for.
    const int unit_files = std::atoi(codegen_host::kGameUnitFiles);
    ASSERT_GT(unit_files, 1);
    for (int u = 1; u <= 4; ++u) {
        const std::string unit = "unit" + std::to_string(u);
        for (int k = 2; k <= unit_files; ++k)
            EXPECT_THAT(h.unit(unit + "_" + std::to_string(k)), ContainsRegex("void func_[0-9A-F]{8}\\(CPUState\\* ctx\\) \\{"))
                << unit << " file " << k;
        EXPECT_FALSE(fs::exists(h.p.root / ("generated/SLES_099.17_" + unit + "_" + std::to_string(unit_files + 1) + ".cpp")));
    }
    // The tail comes out cut into functions, each in a unit of its own, and
    // its own function hands a resume to the piece that holds the block.
    EXPECT_THAT(h.unit("tail"), HasSubstr(" ? k_piece[key] : 0u) {\n"));
    const int tail_units = std::atoi(codegen_host::kGameTailUnits);
    ASSERT_GT(tail_units, 1);
    for (int k = 2; k <= tail_units; ++k) {
        const std::string text = h.unit("tail" + std::to_string(k));
        EXPECT_THAT(text, ContainsRegex("void tail_[0-9A-F]{8}\\(CPUState\\* ctx, uint32_t resume\\) \\{")) << k;
        EXPECT_EQ(text.find("void func_8001B0EC(CPUState* ctx) {"), std::string::npos) << k;
    }
    EXPECT_FALSE(fs::exists(h.p.root / ("generated/SLES_099.17_tail" + std::to_string(tail_units + 1) + ".cpp")));
    // The shared alias bodies sit in the units that hold their functions.
    EXPECT_THAT(h.unit_with_files("unit1"), HasSubstr("void psx_alias_body_800114A4(CPUState* ctx, uint32_t entry) {"));
    EXPECT_THAT(h.unit_with_files("unit2"), HasSubstr("void psx_alias_body_8001472C(CPUState* ctx, uint32_t entry) {"));
    const std::string dispatch = h.unit("dispatch");
    EXPECT_THAT(dispatch, HasSubstr("k_psx_game_layout = {4u, {0x80010774u, 0x800134A0u, 0x800163ECu, 0x80019ACCu}, "
                                    "0x8001B0ECu, 0x80024000u}"));
    EXPECT_THAT(dispatch, HasSubstr("k_psx_game_dispatch, 7004u,"));
    EXPECT_FALSE(fs::exists(h.p.root / "generated/SLES_099.17_functions.cpp")) << "no single unit by size";
}

// The wrong executable: the generator refuses it (exit 3) and the launcher
// shows the Part's message; what an earlier generate wrote stays.
TEST(CodegenHostGenerate, AWrongExecutableIsRefusedAndTheEarlierGenerationStays) {
    InProcess h(BOOT_GUEST_EXE, PAL_TABLES);
    host_test::write_text(h.p.root / "generated/SLES_099.17_dispatch.cpp", "// an earlier generation\n");
    host_test::write_text(h.p.root / "generated/SLES_099.17_unit1.cpp", "// an earlier generation\n");
    std::string message;
    EXPECT_EQ(h.generate(h.p.disc, message), 0);
    EXPECT_EQ(message, "Disc verification failed: the game's code on this disc is not the one Marrowgate is made for. "
                       "Nothing was changed; the details are on the terminal.");
    EXPECT_EQ(h.unit("dispatch"), "// an earlier generation\n");
    EXPECT_EQ(h.unit("unit1"), "// an earlier generation\n");
    for (const auto& e : fs::directory_iterator(h.p.root / "generated"))
        EXPECT_NE(e.path().filename().string().rfind(".generate-", 0), 0u) << "the work folder is removed";
    EXPECT_FALSE(fs::exists(h.p.root / ".kestrune_last_generate")) << "no stamp for a refused generate";

    // The generator's own answer, as the host reads it.
    std::string log;
    EXPECT_EQ(psx_test::run_process({PSX_CODEGEN_PROGRAM, "--exe", BOOT_GUEST_EXE, "--out-dir", h.p.tmp.string(),
                                "--check-tables", PAL_TABLES, "--json-progress"},
                               &log),
              3);
    EXPECT_THAT(log, HasSubstr("{\"event\":\"error\",\"message\":\"the boot executable is not the one"));
}

// Without the game's tables nothing is translated unchecked.
TEST(CodegenHostGenerate, WithoutTheReferenceTablesNothingIsGenerated) {
    InProcess h;
    fs::remove(h.p.root / "tools/tables/SLES_099.17.tables");
    std::string message;
    EXPECT_EQ(h.generate(h.p.disc, message), 0);
    EXPECT_THAT(message, HasSubstr("The game's reference tables are missing"));
    EXPECT_FALSE(fs::exists(h.p.root / "generated/SLES_099.17_dispatch.cpp"));
}

// Every form of disc the disc panel accepts reaches the generator.
TEST(CodegenHostGenerate, EveryAcceptedDiscFormReachesTheGenerator) {
    InProcess h;
    // chdman wants a disc of some length: the image is padded to 150 sectors.
    const disc_test::Bytes iso =
        disc_test::build_iso("MARROWGATE", {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\SLES_123.45;1\r\n")},
                                            {"SLES_123.45", read_bytes(BOOT_GUEST_EXE)}},
                             150);
    const fs::path dir = h.p.root / "discs";
    fs::create_directories(dir);
    disc_test::write_file(dir / "game.img", iso);
    disc_test::write_file(dir / "game.bin", disc_test::to_raw_mode2(iso));
    disc_test::write_text(dir / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    std::vector<fs::path> discs = {dir / "game.img", dir / "game.cue", dir / "game.bin"};
    if (!disc_test::chdman_path().empty()) {
        const std::string err = disc_test::make_chd(dir / "game.cue", dir / "game.chd", "cdzl");
        ASSERT_EQ(err, "");
        discs.push_back(dir / "game.chd");
    }
    for (const fs::path& d : discs) {
        SCOPED_TRACE(d.filename().string());
        fs::remove_all(h.p.root / "generated");
        std::string message;
        EXPECT_EQ(h.generate(d, message), 1) << message;
        EXPECT_THAT(h.unit("tail"), HasSubstr("void func_80010400(CPUState* ctx) {"));
    }
}

// The generator gets the boot file the BIOS starts, found as the BIOS finds
// it (the disc check's own answer), and a disc the BIOS cannot start is
// refused with the check's reason.
TEST(CodegenHostGenerate, TheBootFileIsTheOneTheBiosStarts) {
    InProcess h;
    const struct {
        const char* name;
        std::string cnf;
        std::string reason;  // empty: generated
    } cases[] = {
        {"lines ended by a carriage return alone", "TCB = 4\rBOOT = cdrom:\\SLES_123.45;1\rEVENT = 10\r", ""},
        {"the name in small letters, no version", "BOOT = cdrom:\\sles_123.45\n", ""},
        {"a '?' for a character of the name", "BOOT = cdrom:\\SLES_123.4?;1\n", ""},
        {"a boot path on the memory card", "BOOT = bu00:\\SLES_123.45;1\n",
         "Disc verification failed: SYSTEM.CNF names the boot file bu00:\\SLES_123.45;1 on the memory card (bu), not "
         "on the disc (cdrom:)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_test::write_bytes(h.p.disc, disc_test::build_iso("MARROWGATE", {{"SYSTEM.CNF", disc_test::text(c.cnf)},
                                                                              {"SLES_123.45", read_bytes(BOOT_GUEST_EXE)}}));
        fs::remove_all(h.p.root / "generated");
        std::string message;
        EXPECT_EQ(h.generate(h.p.disc, message), c.reason.empty() ? 1 : 0) << message;
        if (c.reason.empty())
            EXPECT_THAT(h.unit("tail"), HasSubstr("void func_80010400(CPUState* ctx) {"));
        else
            EXPECT_THAT(message, StartsWith(c.reason));
    }
}

// The player's BIOS goes to the generator (recorded in the dispatch unit);
// a file that is no BIOS image stops the generate with the generator's text.
TEST(CodegenHostGenerate, TheChosenBiosGoesToTheGenerator) {
    InProcess h;
    const fs::path bios = h.p.root / "bios/SCPH1001.BIN";
    host_test::write_text(bios, std::string(512 * 1024, '\x5A'));
    h.gi.persist_setup(nullptr, nullptr, bios.c_str());
    std::string message;
    ASSERT_EQ(h.generate(h.p.disc, message), 1) << message;
    char crc[64];
    const std::string image(512 * 1024, '\x5A');
    std::snprintf(crc, sizeof crc, "CRC-32 0x%08X", crc32_compute(image.data(), image.size()));
    EXPECT_THAT(h.unit("dispatch"), HasSubstr(std::string("// Translated for the BIOS image ") + crc));
    // The generator's note naming the checksum is for the log, not the
    // player's status line.
    for (const std::string& line : h.progress) EXPECT_EQ(line.find("CRC-32"), std::string::npos) << line;

    host_test::write_text(bios, "short");
    EXPECT_EQ(h.generate(h.p.disc, message), 0);
    EXPECT_THAT(message, HasSubstr("is not a 512 KiB image"));
}

// The game configuration's widescreen sites reach the generator: a
// sprite-tagging function named there tags its packet in the unit that
// holds it.
TEST(CodegenHostGenerate, TheGameConfigurationsWidescreenSitesAreCompiledIn) {
    InProcess h(PAL_LAYOUT_EXE, PAL_TABLES);
    host_test::write_text(h.p.root / "game.toml",
                          game_toml("[widescreen]\nsprite_tag_funcs = [\"0x80010774\"]\n"
                                    "sprite_anchor_addr = \"0x80030000\"\n"));
    std::string message;
    ASSERT_EQ(h.generate(h.p.disc, message), 1) << message;
    const std::string unit = h.unit_with_files("unit1");
    const size_t fn = unit.find("void func_80010774(CPUState* ctx) {");
    ASSERT_NE(fn, std::string::npos);
    EXPECT_NE(unit.find("psx_ws_sprite_tag(ctx);", fn), std::string::npos);
    EXPECT_THAT(unit, HasSubstr("#include \"psx_codegen_ws.h\""));
}

// A set of two discs chosen in the wizard is recorded in game.toml before
// the generator runs; the rest of the file stays as it was.
TEST(CodegenHostGenerate, TheWizardsDiscSetIsRecordedInTheGameConfiguration) {
    InProcess h;
    host_test::write_text(h.p.root / "game.toml", game_toml("discs = [\n  \"disc/game.iso\", # the first\n]\n"));
    const fs::path second = h.p.root / "disc/second \"one\".iso";
    host_test::write_bytes(second, read_bytes(h.p.disc));
    const char* discs[] = {h.p.disc.c_str(), second.c_str()};
    ASSERT_TRUE(h.gi.persist_setup_discs == nullptr) << "one disc listed: no roster";
    host_persist_setup_discs(nullptr, discs, 2, nullptr);
    std::string message;
    ASSERT_EQ(h.generate(h.p.disc, message), 1) << message;
    const std::string toml = host_test::read_text(h.p.root / "game.toml");
    EXPECT_THAT(toml, HasSubstr("discs = [\"" + h.p.disc.string() + "\", \"" + h.p.root.string() +
                                "/disc/second \\\"one\\\".iso\"]\n"));
    EXPECT_THAT(toml, HasSubstr("[recompiler]\nseeds = \"seeds.txt\"\n"));
    EXPECT_EQ(toml.find("# the first"), std::string::npos);
    EXPECT_THAT(h.progress, ::testing::Contains("0.03 Recording the disc set…"));

    // A configuration the recorder cannot read back is left alone; the
    // generate goes on with the boot disc.
    host_test::write_text(h.p.root / "game.toml", "[game]\ndiscs = [\n");
    h.progress.clear();
    host_persist_setup_discs(nullptr, discs, 2, nullptr);
    EXPECT_EQ(h.generate(h.p.disc, message), 1) << message;
    EXPECT_EQ(host_test::read_text(h.p.root / "game.toml"), "[game]\ndiscs = [\n");
    EXPECT_THAT(h.progress, ::testing::Contains("0.03 Could not record every disc — continuing with the boot disc."));
}

// The host's toolchain values reach its children, never the program's own
// environment (which the launcher's window thread reads meanwhile).
TEST(CodegenHostGenerate, ToolchainValuesGoToChildrenNotToTheProgramsEnvironment) {
    InProcess h;
    const std::string path_before = std::getenv("PATH") ? std::getenv("PATH") : "";
    handle_progress_line("{\"event\":\"result\",\"toolchain_bin\":\"" + h.p.tmp.string() + "\"}", nullptr, nullptr);
    EXPECT_EQ(std::getenv("KESTRUNE_TOOLCHAIN_DIR"), nullptr);
    ASSERT_NE(host_getenv("KESTRUNE_TOOLCHAIN_DIR"), nullptr);
    EXPECT_EQ(std::string(host_getenv("KESTRUNE_TOOLCHAIN_DIR")), h.p.t.path.string());
    activate_toolchain_path();
    EXPECT_EQ(std::string(std::getenv("PATH") ? std::getenv("PATH") : ""), path_before);
    const std::vector<std::string> env = host_child_env();
    EXPECT_THAT(env, ::testing::Contains("KESTRUNE_TOOLCHAIN_DIR=" + h.p.t.path.string()));
    EXPECT_THAT(env, ::testing::Contains(::testing::StartsWith("PATH=" + state().toolchain_bin + ":")));
}
