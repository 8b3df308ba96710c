// The regional selection among PAL programs, run as processes: the catalog,
// the probes, the hand-off to another backend and the remembered choice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "disc/cue_sheet.h"
#include "disc/disc_identity.h"
#include "regional_tree.h"

using namespace host_test;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(Regional, ProbesReportTheOwnerWithoutStartingIt) {
    RegionalTree t;
    ASSERT_FALSE(t.serial2.empty());
    RunResult r = t.run({"--regional-probe", "--disc", t.disc2.string()});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("regional profile=" + t.serial2 + " backend=Marrowgate_Recompiled"));
    EXPECT_FALSE(fs::exists(t.dir / "europe-selection.toml"));
    EXPECT_FALSE(fs::exists(t.dir / "eu2" / "args.txt"));

    r = t.run({"--regional-select-only", "--disc", t.disc2.string()});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(read_text(t.dir / "europe-selection.toml"), HasSubstr(t.disc2.string()));

    r = t.run({"--regional-exec-probe", "--disc", t.disc1.string()});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("regional entered=" + t.serial1));

    // No disc given and none remembered: probes end with 1.
    fs::remove(t.dir / "europe-selection.toml");
    EXPECT_EQ(t.run({"--regional-probe"}).code, 1);
}

TEST(Regional, AnotherBackendsDiscIsHandedOver) {
    RegionalTree t;
    const std::string odd = "path with\\ trailing\\ ";
    const RunResult r = t.run({"--disc", t.disc2.string(), "--game", "x.toml", "--headless", odd});
    EXPECT_EQ(r.code, 0) << r.output;
    ASSERT_TRUE(wait_for_file(t.dir / "eu2" / "args.txt"));
    EXPECT_EQ(read_text(t.dir / "eu2" / "args.txt"), "--disc\n" + t.disc2.string() + "\n--headless\n" + odd + "\n");
    EXPECT_THAT(read_text(t.dir / "europe-selection.toml"), HasSubstr(t.serial2));
}

TEST(Regional, LauncherRouteHandsOverThroughThePendingChoice) {
    RegionalTree t;
    const RunResult r = t.run({"--regional-ui-route-probe", "--disc", t.disc2.string()});
    EXPECT_EQ(r.code, 0) << r.output;
    ASSERT_TRUE(wait_for_file(t.dir / "eu2" / "args.txt"));
    EXPECT_EQ(read_text(t.dir / "eu2" / "args.txt"), "--disc\n" + t.disc2.string() + "\n--regional-exec-probe\n");
}

TEST(Regional, OwnDiscGoesOnWithTheBackendsGameToml) {
    RegionalTree t;
    // A game.toml above the program does not count for a regional backend.
    t.file("game.toml", game_toml());
    RunResult r = t.run({"--headless", "--disc", t.disc1.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.output, HasSubstr("Missing regional backend game.toml"));
    EXPECT_THAT(read_text(t.dir / "europe-selection.toml"), HasSubstr(t.disc1.string()));

    // The remembered disc is used when none is given.
    t.bios(BiosKind::Bundled, "eu1/bios/zazerazi.bin");
    t.file("eu1/game.toml", game_toml("", "", t.serial1));
    r = t.run({"--headless"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("execution completed"));
}

TEST(Regional, CatalogRefusals) {
    RegionalTree t;
    const std::string p1 = t.profile(t.serial1, t.disc1, "eu1/Marrowgate_Recompiled");
    const std::pair<std::string, std::string> cases[] = {
        {p1 + t.profile(t.serial2, t.disc2, "eu1/../eu1/Marrowgate_Recompiled"), "Duplicate regional profile"},
        {p1 + t.profile(t.serial2, t.disc2, "../outside/prog"), "Profile backend escapes package"},
        {p1 + t.profile(t.serial2, t.disc2, "/abs/prog"), "Profile backend must be relative"},
        {t.profile(t.serial2, t.disc2, "eu2/Marrowgate_Recompiled"), "Executable not declared in regional catalog"},
        {"[[profile]]\nid = \"\"\nsha256 = \"x\"\nsize = 1\nbackend = \"eu1/Marrowgate_Recompiled\"\n",
         "Invalid regional identity"},
    };
    for (const auto& [catalog, message] : cases) {
        t.catalog(catalog);
        const RunResult r = t.run({"--headless"});
        EXPECT_EQ(r.code, 1) << message;
        EXPECT_THAT(r.output, HasSubstr("regional launcher: " + message));
    }
}

// A catalog that cannot be read, or holds no catalog, ends the program as
// one that refuses it does: "regional launcher: " with the file and why,
// exit code 1, and in a window the box that names the file, why and the way
// back comes first; nothing of the start runs after it, and the file is
// left as it is. Hostile nesting is refused by the shape check before the
// parser recurses into it (100k levels used to overflow the stack), and a
// file larger than a catalog can be is not read.
TEST(Regional, ADamagedCatalogEndsTheProgramAfterItsBox) {
    RegionalTree t;
    t.bios(BiosKind::Bundled, "eu1/bios/zazerazi.bin");
    t.file("eu1/game.toml", game_toml("", "", t.serial1));
    const std::pair<std::string, std::string> cases[] = {
        {"", "key \"profile\" not found in the top-level table"},
        {"[x", "TOML syntax error: "},
        {"x = " + std::string(1000, '[') + std::string(1000, ']') + "\n",
         "TOML syntax error: nesting deeper than 64 levels"},
        {"[[profile]]\nid = 7\n", "bad_cast to string (line 2: id = 7)"},
        {"# " + std::string(70000, 'x') + "\n", "it is larger than 65536 bytes"},
    };
    const std::string catalog = (t.dir / "regional-launch.toml").string();
    for (const auto& [text, why] : cases) {
        SCOPED_TRACE(why);
        t.catalog(text);
        for (const bool headless : {true, false}) {
            SCOPED_TRACE(headless ? "headless" : "in a window");
            const RunResult r =
                t.run(headless ? std::vector<std::string>{"--headless", "--disc", t.disc1.string()}
                               : std::vector<std::string>{"--no-launcher", "--disc", t.disc1.string()});
            EXPECT_EQ(r.code, 1) << r.output;
            const size_t line = r.output.find("regional launcher: " + catalog + ": ");
            ASSERT_NE(line, std::string::npos) << r.output;
            EXPECT_NE(r.output.find(why, line), std::string::npos) << r.output;
            const std::string box = "message box \"Regional Catalog Not Usable\" answered by the dialog stub: "
                                    "regional-launch.toml cannot be used: ";
            if (headless) {
                EXPECT_THAT(r.output, Not(HasSubstr("message box"))) << "no box headless";
            } else {
                const size_t shown = r.output.find(box);
                ASSERT_NE(shown, std::string::npos) << r.output;
                EXPECT_NE(r.output.find("It is in the folder: " + t.dir.string() + "  The program ends. To get it back, "
                                        "put back the regional-launch.toml of the package the program came in. "
                                        "Nothing was deleted.",
                                        shown),
                          std::string::npos)
                    << r.output;
            }
            EXPECT_THAT(r.output, Not(HasSubstr("main() entered"))) << "the start goes no further";
            EXPECT_THAT(r.output, Not(HasSubstr("execution completed")));
            EXPECT_EQ(read_text(t.dir / "regional-launch.toml"), text) << "left as it is";
        }
    }
}

TEST(Regional, UnknownDiscIsRefused) {
    RegionalTree t;
    // Same serial, one byte different: not the catalogued dump.
    std::vector<uint8_t> other = game_iso("SLES_222.22", 0x22);
    other.back() ^= 1;
    write_bytes(t.root.path / "discs" / "changed.iso", other);
    RunResult r = t.run({"--headless", "--disc", (t.root.path / "discs" / "changed.iso").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.output, HasSubstr("Unsupported European disc or missing backend"));

    t.file("europe-selection.toml", "not toml [");
    r = t.run({"--headless"});
    EXPECT_THAT(r.output, HasSubstr("Ignoring unreadable European selection record"));
}
