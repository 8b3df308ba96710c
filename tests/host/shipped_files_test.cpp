// What the build lays out beside the game programs: the game configuration
// each program ships with, the packages of the built-in enhancements and the
// launcher's pictures; and the programs starting with them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/game_config.h"
#include "install_tree.h"
#include "launcher/launcher_platform.h"

using namespace host_test;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct Shipped {
    const char* program;
    const char* config;
    const char* serial;
    const char* boot_file;
    const char* foreign_boot_file;
};

const Shipped kPrograms[] = {
    {HOST_PROGRAM_PAL, "game.toml", "SLES-09917", "SLES_099.17", "SLUS_019.93"},
    {HOST_PROGRAM_USA, "game_usa.toml", "SLUS-01993", "SLUS_019.93", "SLES_099.17"},
};

// The shipped program with the files the build put beside it, in a tree of
// its own.
struct ShippedTree : InstallTree {
    explicit ShippedTree(const Shipped& p) : InstallTree(p.program, fs::path(p.program).filename().string()) {
        const fs::path built = fs::path(p.program).parent_path();
        for (const char* name : {"game.toml", "game_usa.toml", "game_options.toml"})
            fs::copy_file(built / name, dir / name);
        fs::create_directories(dir / "mods");
        fs::copy(built / "mods" / "bundled", dir / "mods" / "bundled", fs::copy_options::recursive);
    }
};

}  // namespace

// Both programs find their own configuration beside them: the game's name,
// serial and region; the disc check verifies only a disc with the game's
// serial.
TEST(ShippedFiles, EachProgramJudgesDiscsByItsOwnGameConfiguration) {
    for (const Shipped& p : kPrograms) {
        SCOPED_TRACE(p.config);
        ShippedTree t(p);
        const fs::path own = t.work / "own.iso", foreign = t.work / "foreign.iso", bare = t.work / "bare.iso";
        write_bytes(own, game_iso(p.boot_file));
        write_bytes(foreign, game_iso(p.foreign_boot_file));
        // No SYSTEM.CNF: no serial to read and no boot file of the game.
        write_bytes(bare, disc_test::build_iso("OTHER", {{"README.TXT", disc_test::text("hello\n")}}, 40));

        RunResult r = t.run({"--launcher-disc-check", "--disc", own.string()});
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr(std::string("launcher-disc-check expected=") + p.serial + " serial=" + p.serial +
                                        " verdict=1 iso=1 handoff=0"));
        EXPECT_THAT(r.output, HasSubstr("config=" + (t.dir / p.config).string()));
        EXPECT_THAT(r.output, HasSubstr(std::string("kestrune: loaded game config ") + (t.dir / p.config).string() +
                                        " (Marrowgate, " + p.serial + ")"));
        for (const fs::path& other : {foreign, bare}) {
            r = t.run({"--launcher-disc-check", "--disc", other.string()});
            EXPECT_EQ(r.code, 1) << r.output;
            EXPECT_THAT(r.output, HasSubstr("verdict=3")) << other;
        }
    }
}

// The shipped configuration holds what is known of the game and leaves the
// rest to the reader: the executable's header (when it lies beside the
// configuration) or the reader's defaults.
TEST(ShippedFiles, GameConfigurationsReadWithTheirDefaults) {
    struct Case {
        const char* file;
        const char* id;
        const char* region;
        const char* exe;
        uint32_t text_size;
    };
    const Case cases[] = {{"game.toml", "SLES-09917", "PAL", "SLES_099.17", 0x14000},
                          {"game_usa.toml", "SLUS-01993", "NTSC-U", "SLUS_019.93", 0x13800}};
    const fs::path built = fs::path(HOST_PROGRAM_PAL).parent_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const KestruneV4::GameConfig g = KestruneV4::load_game_config(built / c.file);
        EXPECT_EQ(g.name, "Marrowgate");
        EXPECT_EQ(g.id, c.id);
        EXPECT_EQ(g.region, c.region);
        EXPECT_EQ(g.exe_path.filename(), c.exe);
        EXPECT_EQ(g.load_address, 0x80010000u);
        EXPECT_EQ(g.text_size, c.text_size);
        EXPECT_EQ(g.entry_pc, g.load_address) << "no executable beside it: the load address";
        EXPECT_EQ(g.stack_base, 0x801FFFF0u);
        EXPECT_TRUE(g.disc_paths.empty());
        EXPECT_TRUE(g.runtime.languages.empty());
        EXPECT_TRUE(g.widescreen_cull_bias_sites.empty());
    }
}

// Every picture the launcher loads lies beside the programs and decodes
// through the launcher's own loader, with transparency around the shapes.
TEST(ShippedFiles, TheLaunchersPicturesShipWithThePrograms) {
    struct Picture {
        const char* name;
        int width, height;
    };
    const Picture pictures[] = {{"pad.tga", 240, 156},         {"pad_analog.tga", 240, 156},
                                {"pad_digital.tga", 240, 156}, {"brand_psx.tga", 64, 64},
                                {"memcard.tga", 148, 164},     {"verdict_ok.tga", 64, 64},
                                {"verdict_warn.tga", 64, 64},  {"verdict_bad.tga", 64, 64},
                                {"verdict_none.tga", 64, 64}};
    for (const char* program : {HOST_PROGRAM_PAL, HOST_PROGRAM_USA})
        for (const Picture& p : pictures) {
            SCOPED_TRACE(std::string(program) + " " + p.name);
            const fs::path file = fs::path(program).parent_path() / "assets" / "img" / p.name;
            int w = 0, h = 0;
            unsigned char* px = launcher_image_load_rgba(file.string().c_str(), &w, &h);
            ASSERT_NE(px, nullptr);
            EXPECT_EQ(w, p.width);
            EXPECT_EQ(h, p.height);
            size_t clear = 0, solid = 0;
            for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
                clear += px[i * 4 + 3] == 0;
                solid += px[i * 4 + 3] == 255;
            }
            EXPECT_GT(clear, 0u) << "the corners are transparent";
            EXPECT_GT(solid, 0u) << "the picture has a body";
            launcher_image_free(px);
        }
}

// The packages beside the programs declare every plugin built into them, so
// that a player can switch each one on.
TEST(ShippedFiles, BundledPackagesDeclareEveryBuiltInPlugin) {
    for (const Shipped& p : kPrograms) {
        SCOPED_TRACE(p.program);
        ShippedTree t(p);
        const RunResult r = t.run({"--audit-mod-plugins", (t.dir / "mods" / "bundled").string()});
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr("mod plugin audit: 11 manifest(s), 11 declared id(s), 11 registered id(s)"));
        EXPECT_THAT(r.output, HasSubstr("mod plugin audit: PASS"));
    }
}

// The overlay toolchain the build puts beside the programs serves the
// overlay cache only: with it there, a BIOS image of the player's own is
// still refused (this build runs its own BIOS alone), saying what it
// accepts, and the session goes on with the program's own BIOS.
TEST(ShippedFiles, TheOverlayToolchainMakesNoOtherBiosUsable) {
    for (const Shipped& p : kPrograms) {
        SCOPED_TRACE(p.program);
        ShippedTree t(p);
        const fs::path built = fs::path(p.program).parent_path();
        ASSERT_TRUE(fs::is_regular_file(built / "overlay_toolchain" / "psx_codegen"));
        fs::copy(built / "overlay_toolchain", t.dir / "overlay_toolchain", fs::copy_options::recursive);
        fs::copy(built / "bios", t.dir / "bios", fs::copy_options::recursive);
        const fs::path disc = t.work / "own.iso", own_bios = t.work / "SCPH1001.BIN";
        write_bytes(disc, game_iso(p.boot_file));
        write_bytes(own_bios, std::vector<uint8_t>(512 * 1024, 0x5A));
        // (The disc's executable is no program: the session ends at its
        // first instruction.)
        const RunResult r = t.run({"--headless", "--disc", disc.string(), "--bios", own_bios.string()});
        EXPECT_THAT(r.output, HasSubstr("BIOS Mismatch: That BIOS (524288 bytes, CRC32 8877A832) is not an image this "
                                        "build was compiled from.\n\nThis build accepts: (this build ships its own BIOS)"))
            << r.output;
        EXPECT_THAT(r.output, HasSubstr("kestrune runtime: loading BIOS from " +
                                        (t.dir / "bios" / (p.serial[2] == 'E' ? "zazerazi_pal.bin" : "zazerazi.bin")).string()))
            << r.output;
        EXPECT_THAT(r.output, Not(HasSubstr("psx_bios_module"))) << "no build of the player's BIOS is tried";
    }
}
