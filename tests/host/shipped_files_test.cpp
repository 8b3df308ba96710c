// What the build lays out beside the game programs: the game configuration
// each program ships with, the packages of the built-in enhancements and the
// launcher's pictures; and the programs starting with them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "config/game_config.h"
#include "install_tree.h"
#include "regional_tree.h"
#include "launcher/launcher_platform.h"
#include "psx_build_commit.h"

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

namespace {

// The options a text lists: every "--word" (and "-h") that begins a line
// of --help, or stands in backticks in the first column of the docs' table.
std::set<std::string> options_in(const std::string& text, bool table) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::string head;
        if (table) {
            if (line.rfind("| `-", 0) != 0) continue;
            head = line.substr(2, line.find(" |", 2) - 2);
        } else {
            const size_t at = line.find_first_not_of(' ');
            if (at != 2 || line[2] != '-') continue;
            head = line.substr(2, line.find("  ", 2) - 2);
        }
        std::istringstream words(head);
        for (std::string w; words >> w;) {
            w.erase(std::remove_if(w.begin(), w.end(), [](char c) { return c == '`' || c == ','; }), w.end());
            if (w.rfind("-", 0) == 0) out.insert(w);
        }
    }
    return out;
}

}  // namespace

// --help of each program and the docs' table list the same options (the
// USA program has no code generation host, so no --setup-selfcheck), and
// --help names the BIOS file the program's own disc boots with.
TEST(ShippedFiles, HelpAndTheDocsListTheSameOptions) {
    const std::string docs = read_text(fs::path(PSX_SOURCE_DIR) / "docs" / "environment.md");
    std::set<std::string> documented = options_in(docs, true);
    ASSERT_TRUE(documented.count("--disc") && documented.count("--version") && documented.count("-h"));
    const struct {
        const Shipped& shipped;
        const char* bios;
        bool selfcheck;
        const char* cards;  // where the program keeps its own files
        const char* settings;
    } cases[] = {{kPrograms[0], "the bundled bios/zazerazi_pal.bin otherwise", true, "game options (beside the program",
                  "from settings.toml beside"},
                 {kPrograms[1], "the bundled bios/zazerazi.bin otherwise", false, "game options (usa/ beside the program",
                  "from settings_usa.toml beside"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shipped.program);
        ShippedTree t(c.shipped);
        const RunResult r = t.run({"--help"});
        ASSERT_EQ(r.code, 0) << r.output;
        std::set<std::string> expected = documented;
        if (!c.selfcheck) expected.erase("--setup-selfcheck");
        EXPECT_EQ(options_in(r.output, false), expected) << r.output;
        EXPECT_THAT(r.output, HasSubstr(c.bios));
        EXPECT_THAT(r.output, HasSubstr(std::string("(") + c.shipped.config + " beside the program otherwise)"));
        EXPECT_THAT(r.output, HasSubstr(c.cards)) << r.output;
        EXPECT_THAT(r.output, HasSubstr(std::string("Settings are read ") + c.settings)) << r.output;
    }
}

namespace {

// The options --help lists, each with the value its line names (PATH,
// NAME, ...: nothing for an optional [FILE]).
std::vector<std::pair<std::string, std::string>> options_with_values(const std::string& help) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  -", 0) != 0) continue;
        std::istringstream words(line.substr(2, line.find("  ", 2) - 2));
        std::string option, value;
        words >> option >> value;
        if (!option.empty() && option.back() == ',') option.pop_back();
        if (value.rfind("-", 0) == 0) {  // "--help, -h": two options, no value
            out.push_back({value, ""});
            value.clear();
        }
        out.push_back({option, value.rfind("[", 0) == 0 ? "" : value});
    }
    return out;
}

// Whether a run's standard output holds an answer: anything but the log's
// own lines (each of which begins with "kestrune").
bool answers(const std::string& out) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.rfind("kestrune", 0) != 0) return true;
    return false;
}

}  // namespace

// Every answer the programs give on their standard output and end with
// (their help, version and lists, the disc check's verdict, the plugin
// audit, the set-up state, the regional probes) is an error when it cannot
// be written (here into a full disk, /dev/full): the program says so and
// ends with 1. The answers are found from the programs themselves: each
// option of --help (and the hand-over's probe, which no player types), run
// on its own with a disc in an install and in one with a regional catalog,
// that puts anything but the log's lines on its standard output gives one.
TEST(ShippedFiles, AnAnswerThatCannotBeWrittenIsAnError) {
    const std::string full = "kestrune: the output could not be written (No space left on device)\n";
    for (const Shipped& p : kPrograms) {
        SCOPED_TRACE(p.program);
        ShippedTree plain(p);
        write_bytes(plain.work / "own.iso", game_iso(p.boot_file));
        RegionalTree regional(p.program);
        const struct {
            const InstallTree& tree;
            fs::path disc;
        } trees[] = {{plain, plain.work / "own.iso"}, {regional, regional.disc1}};
        std::set<std::string> answered;
        for (const auto& tree : trees) {
            const RunResult help = tree.tree.run({"--help"});
            ASSERT_EQ(help.code, 0) << help.output;
            auto options = options_with_values(help.output);
            options.push_back({"--regional-exec-probe", ""});
            for (const auto& [option, placeholder] : options) {
                SCOPED_TRACE(option);
                std::vector<std::string> args = {tree.tree.program.string(), option};
                if (option == "--disc") args.push_back(tree.disc.string());
                else if (option == "--audit-mod-plugins") args.push_back((tree.tree.dir / "mods" / "bundled").string());
                else if (placeholder == "NAME") args.push_back("software");
                else if (placeholder == "PORT") args.push_back("0");
                else if (!placeholder.empty()) args.push_back((tree.tree.work / "x").string());
                if (option != "--disc") args.insert(args.end(), {"--disc", tree.disc.string()});
                // The standard output alone, then the error stream alone
                // with the standard output into a full disk.
                auto shell = [&](const char* redirect) {
                    std::vector<std::string> sh = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + redirect};
                    sh.insert(sh.end(), args.begin(), args.end());
                    return run_program(sh, tree.tree.work);
                };
                const RunResult out = shell("2>/dev/null");
                if (!answers(out.output)) continue;
                answered.insert(option);
                const RunResult lost = shell(">/dev/full");
                EXPECT_EQ(lost.code, 1) << lost.output;
                EXPECT_THAT(lost.output, HasSubstr(full));
            }
        }
        // The discovery finds what is known to answer.
        std::set<std::string> known = {"--help", "-h", "--version", "--list-menus", "--list-notices",
                                       "--audit-mod-plugins", "--launcher-disc-check", "--regional-probe",
                                       "--regional-select-only", "--regional-exec-probe"};
        if (std::string(p.config) == "game.toml") known.insert("--setup-selfcheck");
        for (const std::string& k : known) EXPECT_TRUE(answered.count(k)) << k << " gave no answer";
    }
}

// --version names the program, its release and the commit of the build.
TEST(ShippedFiles, VersionNamesTheReleaseAndTheCommit) {
    const struct {
        const Shipped& shipped;
        const char* title;
        const char* release;
    } cases[] = {{kPrograms[0], "Marrowgate Recompiled ", ", PAL release, commit "},
                 {kPrograms[1], "Marrowgate Recompiled (USA) ", ", USA release, commit "}};
    const std::string commit = PSX_BUILD_COMMIT;
    ASSERT_FALSE(commit.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shipped.program);
        ShippedTree t(c.shipped);
        const RunResult r = t.run({"--version"});
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(r.output.rfind(c.title, 0), 0u) << r.output;
        EXPECT_THAT(r.output, HasSubstr(std::string(c.release) + commit + "\n")) << r.output;
    }
}

// The other release's disc given to a program: the start-up's warning names
// the program that plays it.
TEST(ShippedFiles, TheOtherReleasesDiscIsPointedToItsProgramAtStartUp) {
    const char* other_program[] = {"Marrowgate_Recompiled_USA", "Marrowgate_Recompiled"};
    const char* other_serial[] = {"SLUS-01993", "SLES-09917"};
    for (int i = 0; i < 2; ++i) {
        const Shipped& p = kPrograms[i];
        SCOPED_TRACE(p.program);
        ShippedTree t(p);
        const fs::path foreign = t.work / "foreign.iso";
        write_bytes(foreign, game_iso(p.foreign_boot_file));
        const RunResult r = t.run({"--headless", "--disc", foreign.string()});
        EXPECT_THAT(r.output, HasSubstr(std::string("This disc is ") + other_serial[i] +
                                        ", the game's other release: start " + other_program[i] + " to play it."))
            << r.output;
    }
}

// What the "BIOS Mismatch" box names as accepted with the program's own
// disc: the bundled image that disc boots first.
std::string accepted_by(const Shipped& p) {
    return p.serial[2] == 'E' ? "its own ZazeRAZI only (bios/zazerazi_pal.bin, the one for this PAL disc, or "
                                "bios/zazerazi.bin; a copy of either)"
                              : "its own ZazeRAZI only (bios/zazerazi.bin, or bios/zazerazi_pal.bin for a PAL disc; a "
                                "copy of either)";
}

// What the "BIOS Mismatch" box names is exactly what each program takes: a
// copy of either bundled image named by --bios is loaded, an image one byte
// away from either is refused with that text and the game plays on the
// bundled image its disc boots.
TEST(ShippedFiles, TheBiosMismatchBoxNamesExactlyWhatTheProgramTakes) {
    for (const Shipped& p : kPrograms) {
        SCOPED_TRACE(p.program);
        ShippedTree t(p);
        const fs::path built = fs::path(p.program).parent_path();
        fs::copy(built / "bios", t.dir / "bios", fs::copy_options::recursive);
        const fs::path disc = t.work / "own.iso";
        write_bytes(disc, game_iso(p.boot_file));
        const std::string own = p.serial[2] == 'E' ? "zazerazi_pal.bin" : "zazerazi.bin";
        for (const char* image : {"zazerazi.bin", "zazerazi_pal.bin"}) {
            SCOPED_TRACE(image);
            const std::vector<uint8_t> bytes = read_bytes(built / "bios" / image);
            const fs::path copy = t.work / "copies" / image, near = t.work / "near" / image;
            write_bytes(copy, bytes);
            std::vector<uint8_t> changed = bytes;
            changed[changed.size() / 2] ^= 0x01;
            write_bytes(near, changed);
            RunResult r = t.run({"--headless", "--disc", disc.string(), "--bios", copy.string()});
            EXPECT_THAT(r.output, HasSubstr("kestrune runtime: loading BIOS from " + copy.string())) << r.output;
            EXPECT_THAT(r.output, Not(HasSubstr("BIOS Mismatch"))) << r.output;
            r = t.run({"--headless", "--disc", disc.string(), "--bios", near.string()});
            EXPECT_THAT(r.output, HasSubstr("\n\nThis build accepts: " + accepted_by(p) + "\n\n")) << r.output;
            EXPECT_THAT(r.output, HasSubstr("kestrune runtime: loading BIOS from " + (t.dir / "bios" / own).string()))
                << r.output;
        }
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
                                        "build was compiled from.\n\nThis build accepts: " + accepted_by(p) +
                                        "\n\nIt is not used: the game plays on the bundled ZazeRAZI."))
            << r.output;
        EXPECT_THAT(r.output, Not(HasSubstr("crash")));
        EXPECT_THAT(r.output, HasSubstr("kestrune runtime: loading BIOS from " +
                                        (t.dir / "bios" / (p.serial[2] == 'E' ? "zazerazi_pal.bin" : "zazerazi.bin")).string()))
            << r.output;
        EXPECT_THAT(r.output, Not(HasSubstr("psx_bios_module"))) << "no build of the player's BIOS is tried";
    }
}

// One answer for a disc's region: the start-up line, the video standard the
// game is paced at and the bundled BIOS image all follow it, and the
// launcher's disc check reads the same. A disc that names no region (no
// serial, no licence text) says so and plays as NTSC; the licence text in
// its system area tells a disc without a serial.
TEST(ShippedFiles, OneRegionAnswerSetsTheLineThePacingAndTheBios) {
    auto disc_with_licence = [](const std::string& licensee) {
        std::vector<uint8_t> iso = disc_test::build_iso(
            "MARROWGATE", {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\GAME.EXE;1\r\nTCB = 4\r\n")},
                           {"GAME.EXE", disc_test::psx_exe(no_game_code())}},
            40);
        if (!licensee.empty()) {
            const std::string text = "          Licensed  by          Sony Computer Entertainment " + licensee;
            std::copy(text.begin(), text.end(), iso.begin() + 4 * 2048);
        }
        return iso;
    };
    struct Case {
        const char* name;
        std::string licensee;
        const char* line;
        const char* pacing;
        const char* bios;
        const char* check;
    };
    const Case cases[] = {
        {"no serial, no licence", "", "kestrune: disc region none (no serial and no licence text on the disc); it "
                                      "plays as NTSC",
         "NTSC: pacing 59.94 Hz", "zazerazi.bin", "\nlauncher-disc-check region=\n"},
        {"licensed in Europe", "Euro pe   ", "kestrune: disc region PAL (licence text)", "PAL: pacing 50.00 Hz",
         "zazerazi_pal.bin", "\nlauncher-disc-check region=PAL\n"},
        {"licensed in America", "Amer  ica ", "kestrune: disc region NTSC-U (licence text)", "NTSC: pacing 59.94 Hz",
         "zazerazi.bin", "\nlauncher-disc-check region=NTSC-U\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShippedTree t(kPrograms[0]);
        fs::copy(fs::path(kPrograms[0].program).parent_path() / "bios", t.dir / "bios", fs::copy_options::recursive);
        const fs::path disc = t.work / "disc.iso";
        write_bytes(disc, disc_with_licence(c.licensee));
        RunResult r = t.run({"--headless", "--disc", disc.string()});
        EXPECT_THAT(r.output, HasSubstr(c.line)) << r.output;
        EXPECT_THAT(r.output, HasSubstr(std::string("kestrune: guest video standard ") + c.pacing)) << r.output;
        EXPECT_THAT(r.output, HasSubstr("kestrune runtime: loading BIOS from " + (t.dir / "bios" / c.bios).string()));
        EXPECT_EQ(r.output.find("Bundled BIOS Missing"), std::string::npos) << r.output;
        r = t.run({"--launcher-disc-check", "--disc", disc.string()});
        EXPECT_THAT(r.output, HasSubstr(c.check)) << r.output;
        // The verdict's own line keeps its fixed fields; the region follows on its own.
        EXPECT_THAT(r.output, ::testing::ContainsRegex("launcher-disc-check expected=[^ ]* serial=[^ ]* verdict=[0-9] "
                                                       "iso=[0-9] handoff=[0-9] crc_required=[0-9] config=[^ ]*\n"))
            << r.output;
    }
}

// A PAL disc in an install that lacks the PAL image plays on the other one,
// and says so: the image gone, by its path, and what the program does.
TEST(ShippedFiles, APalDiscWithoutThePalImageSaysSoAndPlaysOnTheOther) {
    ShippedTree t(kPrograms[0]);
    fs::copy(fs::path(kPrograms[0].program).parent_path() / "bios", t.dir / "bios", fs::copy_options::recursive);
    fs::remove(t.dir / "bios" / "zazerazi_pal.bin");
    std::vector<uint8_t> iso = disc_test::build_iso(
        "MARROWGATE", {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\GAME.EXE;1\r\nTCB = 4\r\n")},
                       {"GAME.EXE", disc_test::psx_exe(no_game_code())}},
        40);
    const std::string text = "          Licensed  by          Sony Computer Entertainment Euro pe   ";
    std::copy(text.begin(), text.end(), iso.begin() + 4 * 2048);
    const fs::path disc = t.work / "disc.iso";
    write_bytes(disc, iso);
    const RunResult r = t.run({"--headless", "--disc", disc.string()});
    EXPECT_THAT(r.output, HasSubstr("kestrune runtime: loading BIOS from " + (t.dir / "bios" / "zazerazi.bin").string()));
    EXPECT_THAT(r.output, HasSubstr("Bundled BIOS Missing: This build's PAL BIOS image is missing, so the program "
                                    "plays on bios/zazerazi.bin, whose intro runs at 60 Hz.\n\nExpected next to the "
                                    "executable:\n" + (t.dir / "bios" / "zazerazi_pal.bin").string()))
        << r.output;
}
