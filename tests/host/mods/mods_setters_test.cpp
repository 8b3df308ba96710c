// The host setters of the plugin interface, asked for by the test plugin
// through the interface's own headers in a headless session of the real
// program: each one's effect is looked for where a player meets it (the
// picture, the refusal on screen, the guest's pad and movie state).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "guest_rom.h"
#include "install_tree.h"
#include "mods_tree.h"

using namespace host_test;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

struct SetterRun {
    RunResult result;
    std::map<std::string, std::string> report;
};

// The test plugin selected, the game's
// configuration keys added, the run ended by the plugin after 60 frames.
SetterRun run_setters(std::vector<std::string> env, const std::string& config = "",
                      const std::string& rewind_interval = "") {
    InstallTree t(HOST_MODS_PROGRAM);
    install_test_plugin(t, "\"disc/game.iso\"");
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n", config));
    if (!rewind_interval.empty()) {
        fs::copy(SHIPPED_BUNDLED_MODS, t.dir / "mods" / "bundled", fs::copy_options::recursive);
        t.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"test-mod\"\n[[package]]\n"
                                  "id = \"psx.feature.rewind\"\n[[feature]]\npackage_id = \"psx.feature.rewind\"\n"
                                  "id = \"rewind\"\nenabled = true\n[feature.values]\ninterval = \"" +
                                      rewind_interval + "\"\n");
    }
    const fs::path report = t.root.path / "report.txt";
    env.push_back("MODS_TEST_REPORT=" + report.string());
    env.push_back("MODS_TEST_FRAMES=60");
    SetterRun out;
    out.result = t.run({"--headless"}, env);
    std::istringstream in(read_text(report));
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            out.report[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
}

}  // namespace

// Nearest sampling keeps the stretched checker's two colours; a filtered
// one blends them. The plugin's choice wins over the player's either way.
TEST(ModSetterRuns, ThePluginsTextureFilterIsThePictures) {
    struct Case {
        const char* player;  // PSX_TEXTURE_FILTER, empty for the default
        const char* plugin;  // MODS_TEST_TEXFILTER, empty for none
        bool filtered;
    } cases[] = {{"", "", false}, {"", "1", true}, {"1", "", true}, {"1", "0", false}, {"", "3", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("player ") + c.player + ", plugin " + c.plugin);
        const SetterRun r = run_setters({std::string("PSX_TEXTURE_FILTER=") + c.player,
                                         std::string("MODS_TEST_TEXFILTER=") + c.plugin});
        ASSERT_EQ(r.result.code, 0) << r.result.output;
        ASSERT_TRUE(r.report.count("checker_colours")) << r.result.output;
        const int colours = std::stoi(r.report.at("checker_colours"));
        if (c.filtered)
            EXPECT_GT(colours, 2) << r.result.output;
        else
            EXPECT_EQ(colours, 2) << r.result.output;
    }
}

// A title that blocks rewind and save states: the rewind browser and a
// save are refused with the messages the player reads; unblocked, both go.
// Each setter answers the flag it left, 0 or 1.
TEST(ModSetterRuns, BlockedRewindAndSaveStatesAreRefusedOnScreen) {
    struct Case {
        const char* block;
        const char* toggle;
        const char* rewind_text;
        const char* save;
        const char* save_text;
        const char* answers;
    } cases[] = {{"1", "0", "Rewind is off in this mode", "0", "Save states are unavailable in this game mode", "1,1"},
                 {"2", "0", "Rewind is off in this mode", "0", "Save states are unavailable in this game mode", "1,1"},
                 {"0", "1", "", "1", "", "0,0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("block ") + c.block);
        const SetterRun r = run_setters({std::string("MODS_TEST_BLOCK=") + c.block}, "", "4");
        ASSERT_EQ(r.result.code, 0) << r.result.output;
        ASSERT_TRUE(r.report.count("rewind_toggle")) << r.result.output;
        EXPECT_EQ(r.report.at("rewind_toggle"), c.toggle) << r.result.output;
        EXPECT_EQ(r.report.at("save_request"), c.save) << r.result.output;
        EXPECT_EQ(r.report.at("block_answers"), c.answers);
        if (c.rewind_text[0]) {
            EXPECT_THAT(r.report.at("rewind_text"), HasSubstr(c.rewind_text));
            EXPECT_THAT(r.report.at("save_text"), HasSubstr(c.save_text));
        } else {
            EXPECT_THAT(r.report.at("save_text"), ::testing::Not(HasSubstr("unavailable")));
        }
    }
}

// Automatic movie skipping switched on by the plugin: while the guest's
// movie decodes, the configured skip writes the movie's end total into the
// guest's table (or presses Start when the game names no table). Off, or
// refused, the movie plays on.
TEST(ModSetterRuns, ThePluginsMovieSkipEndsTheGuestsMovie) {
    const std::string table =
        "[video]\nfmv_skip_no_xa = true\nfmv_skip_total_table = 784\nfmv_skip_movie_id = 768\nfmv_skip_end_total = 7\n";
    const std::string no_table = "[video]\nfmv_skip_no_xa = true\n";
    struct Case {
        const char* on;
        const std::string& config;
        const char* total;
        bool start;
        const char* log;
    } cases[] = {{"1", table, "7", false, "kestrune: mod enabled automatic FMV skipping"},
                 {"0", table, "100", false, "kestrune: mod disabled automatic FMV skipping"},
                 {"2", table, "100", false, "kestrune: mod rejected invalid auto-skip-FMV value 2"},
                 {"1", no_table, "100", true, "kestrune: mod enabled automatic FMV skipping"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("skip ") + c.on + (c.start ? ", no table" : ""));
        const SetterRun r = run_setters({std::string("MODS_TEST_AUTO_SKIP_FMV=") + c.on}, c.config);
        ASSERT_EQ(r.result.code, 0) << r.result.output;
        ASSERT_TRUE(r.report.count("movie_total")) << r.result.output;
        EXPECT_THAT(r.result.output, HasSubstr(c.log));
        EXPECT_EQ(r.report.at("movie_total"), c.total) << r.result.output;
        if (c.start)
            EXPECT_GT(std::stoi(r.report.at("start_frames")), 0) << r.result.output;
        else
            EXPECT_EQ(r.report.at("start_frames"), "0") << r.result.output;
    }
}

// The plugin's analog controller source is presented to the guest as
// analog, unless the plugin forces digital; a refused mode changes nothing.
// (A mode forced while the game runs: ModsWindow, where the pads are read.)
TEST(ModSetterRuns, TheForcedPadModeIsWhatTheGuestReads) {
    struct Case {
        const char* mode;
        const char* id;
    } cases[] = {{"0", "73"}, {"2", "41"}, {"1", "73"}, {"3", "73"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode);
        const SetterRun r = run_setters({std::string("MODS_TEST_PAD_MODE=") + c.mode});
        ASSERT_EQ(r.result.code, 0) << r.result.output;
        ASSERT_TRUE(r.report.count("pad_id")) << r.result.output;
        EXPECT_EQ(r.report.at("pad_id"), c.id) << r.result.output;
        if (std::string(c.mode) == "3") {
            EXPECT_THAT(r.result.output, HasSubstr("kestrune: mod rejected controller-mode override (player 0, mode 3)"));
        }
    }
}
