// Mods taking effect in a windowed OpenGL session (under Xvfb): what a
// plugin asks of the presentation reaches the OpenGL renderer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "debug_request.h"
#include "mods_tree.h"
#include "tests/support/display.h"
#include "tests/support/patience.h"

using namespace host_test;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string report_value(const std::string& report, const std::string& key) {
    const size_t at = report.find("\n" + key + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 2;
    return report.substr(from, report.find('\n', from) - from);
}

}  // namespace

// A plugin that asks for presentation blending following the guest's frame
// flips gets a flip-aware blender; one that leaves the source alone gets
// the every-VBlank one. Blending is drawn by OpenGL: a player who chose the
// software renderer, on the command line too, gets OpenGL and is told why.
TEST(ModsWindow, ThePluginsFrameInterpolationSourceReachesTheBlender) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    struct Case {
        const char* source;
        const char* blended_source;
        bool flip_line;
        const char* renderer;
    };
    const Case cases[] = {{"1", "1", true, "opengl"}, {"0", "0", false, "software"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        InstallTree t(HOST_MODS_PROGRAM);
        install_test_plugin(t, "\"disc/game.iso\"");
        const fs::path report = t.root.path / "report.txt";
        const RunResult r =
            t.run({"--renderer", c.renderer},
                  {"MODS_TEST_REPORT=" + report.string(), "MODS_TEST_FRAMES=60",
                   std::string("MODS_TEST_INTERP_SOURCE=") + c.source, "SDL_AUDIODRIVER=dummy"},
                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        const std::string rep = "\n" + read_text(report);
        EXPECT_EQ(report_value(rep, "interp"), "1") << rep << r.output;
        EXPECT_EQ(report_value(rep, "interp_source"), c.blended_source) << rep << r.output;
        const auto flip = HasSubstr("GL temporal blending follows guest frame flips (flip-aware source)");
        if (c.flip_line)
            EXPECT_THAT(r.output, flip);
        else
            EXPECT_THAT(r.output, Not(flip));
        EXPECT_THAT(r.output, HasSubstr("renderer backend requested: opengl"));
        const auto why = HasSubstr("the software renderer was chosen, but a selected mod needs OpenGL; using OpenGL");
        if (std::string(c.renderer) == "software")
            EXPECT_THAT(r.output, why);
        else
            EXPECT_THAT(r.output, Not(why));
    }
}

// A plugin that presents render passes at the rate its option gives: the
// blender holds pass pictures, follows guest frame flips and presents at
// that rate; "display", or a text that is no whole number, at the
// display's own rate (digits followed by letters are no rate of 12). The
// plugin asks while its mods are applied, before the renderer exists: the
// flip mode it gives is the one the renderer's pass pictures follow.
TEST(ModsWindow, ThePluginsRenderPassRateReachesTheBlender) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    std::map<std::string, std::string> target;
    const std::pair<const char*, const char*> cases[] = {{"display", "1"}, {"120", "0"}, {"12x", "1"}};
    for (const auto& [rate, flip] : cases) {
        SCOPED_TRACE(rate);
        InstallTree t(HOST_MODS_PROGRAM);
        install_test_plugin(t, "\"disc/game.iso\"");
        t.file("mods/installed/test-mod/1.0.0/manifest.toml",
               "format_version = 11\nid = \"test-mod\"\nversion = \"1.0.0\"\nname = \"Test\"\n"
               "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
               "[[option]]\nfeature = \"f\"\nid = \"rate\"\nlabel = \"Rate\"\ntype = \"choice\"\n"
               "default = \"display\"\nchoice = [{ value = \"display\", label = \"Display\" }, "
               "{ value = \"120\", label = \"120\" }, { value = \"12x\", label = \"12x\" }]\n"
               "[[plugin]]\nfeature = \"f\"\nid = \"test.plugin\"\n");
        t.file("mods/state.toml", std::string("format_version = 2\n[[package]]\nid = \"test-mod\"\n[[feature]]\n"
                                              "package_id = \"test-mod\"\nid = \"f\"\nenabled = true\n"
                                              "[feature.values]\nrate = \"") + rate + "\"\n");
        const fs::path report = t.root.path / "report.txt";
        const RunResult r = t.run({"--renderer", "opengl"},
                                  {"MODS_TEST_REPORT=" + report.string(), "MODS_TEST_FRAMES=30",
                                   std::string("MODS_TEST_PASS_RATE=") + flip, "SDL_AUDIODRIVER=dummy"},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        const std::string rep = "\n" + read_text(report);
        EXPECT_EQ(report_value(rep, "pass_rate"), "1") << rep << r.output;
        EXPECT_EQ(report_value(rep, "interp"), "1") << rep << r.output;
        EXPECT_EQ(report_value(rep, "interp_hold"), "1") << rep;
        EXPECT_EQ(report_value(rep, "interp_source"), "1") << rep;
        EXPECT_EQ(report_value(rep, "pass_flip"), flip) << rep;
        target[rate] = report_value(rep, "interp_target");
    }
    EXPECT_EQ(target["120"], "120");
    EXPECT_NE(target["display"], "120");
    EXPECT_EQ(target["12x"], target["display"]);
}

// A plugin's analog controller source forced to digital while the game
// runs: the game reads a digital pad from then on.
TEST(ModsWindow, AForcedPadModeTakesEffectWhileTheGameRuns) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    struct Case {
        const char* mode;
        const char* id;
    } cases[] = {{"0", "73"}, {"2", "41"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        InstallTree t(HOST_MODS_PROGRAM);
        install_test_plugin(t, "\"disc/game.iso\"");
        const fs::path report = t.root.path / "report.txt";
        const RunResult r = t.run({"--renderer", "software"},
                                  {"MODS_TEST_REPORT=" + report.string(), "MODS_TEST_FRAMES=40",
                                   std::string("MODS_TEST_PAD_MODE=") + c.mode, "MODS_TEST_PAD_MODE_LATE=1",
                                   "SDL_AUDIODRIVER=dummy"},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        const std::string rep = "\n" + read_text(report);
        EXPECT_EQ(report_value(rep, "pad_id"), c.id) << rep << r.output;
    }
}

// A plugin's rumble request drives the player's gamepad (a virtual one the
// plugin plugs in) for a few frames, then lapses; one for a player the
// host does not have is refused and the motors stay still.
TEST(ModsWindow, ThePluginsRumbleRequestReachesTheGamepad) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    struct Case {
        const char* player;
        const char* accepted;
        const char* peak;
        const char* late;
    } cases[] = {{"0", "1", "51400,65535", "0,0"}, {"1", "0", "-1,-1", "-1,-1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("player ") + c.player);
        InstallTree t(HOST_MODS_PROGRAM);
        install_test_plugin(t, "\"disc/game.iso\"");
        t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n", "[controller]\np1_device = \"gamepad\"\n"));
        const fs::path report = t.root.path / "report.txt";
        const RunResult r = t.run({"--renderer", "software"},
                                  {"MODS_TEST_REPORT=" + report.string(), "MODS_TEST_FRAMES=60", "MODS_TEST_RUMBLE=200",
                                   std::string("MODS_TEST_RUMBLE_PLAYER=") + c.player, "SDL_AUDIODRIVER=dummy"},
                                  true);
        ASSERT_EQ(r.code, 0) << r.output;
        const std::string rep = "\n" + read_text(report);
        EXPECT_THAT(r.output, HasSubstr("opened controller for slot 1"));
        EXPECT_EQ(report_value(rep, "rumble_accepted"), c.accepted) << rep;
        EXPECT_EQ(report_value(rep, "rumble_peak"), c.peak) << rep << r.output;
        EXPECT_EQ(report_value(rep, "rumble_late"), c.late) << rep << r.output;
    }
}

// Triggers injected with set_input reach the pad: a title plugin that
// presents them as a NeGcon's I and II hands them to the guest, which reads
// them in its pad poll.
TEST(ModsWindow, InjectedTriggerValuesReachThePad) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(HOST_MODS_PROGRAM);
    install_test_plugin(t, "\"disc/game.iso\"");
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n", "[controller]\np1_device = \"keyboard\"\n"));
    const fs::path log = t.root.path / "log.txt";
    psx::ChildProcess child;
    std::string error;
    ASSERT_TRUE(start_with_debug_server(t, {"--renderer", "software"}, {"MODS_TEST_NEGCON=1"}, log, child, &error))
        << error;
    const fs::path state = debug_state(t);
    auto word = [&](const char* addr) {
        const std::string r = ask_debug_server(state, std::string(R"("cmd":"mem_words","id":1,"addr":")") + addr +
                                                          R"(","count":1)");
        const size_t at = r.find("\"words\":[\"0x");
        return at == std::string::npos ? -1L : std::strtol(r.c_str() + at + 12, nullptr, 16);
    };
    // The guest's pad ID and its NeGcon bytes (steering, I, II, L) before
    // anything is injected, then after set_input.
    long id = -1, before = -1, after = -1;
    const psx_test::Progress program(child.pid);
    psx_test::wait_until(program, [&] { return (id = word("80000200")) == 0x23; }, std::chrono::milliseconds(50));
    before = word("80000210");
    const std::string set = ask_debug_server(state, R"("cmd":"set_input","id":2,"buttons":"FFFF","lt":77,"rt":200)");
    psx_test::wait_until(program, [&] { return (after = word("80000210")) == 0x00C84D80; }, std::chrono::milliseconds(50));
    stop_program(child);
    EXPECT_EQ(id, 0x23) << "presented as a NeGcon\n" << read_text(log);
    EXPECT_NE(set.find("\"ok\":true"), std::string::npos) << set;
    EXPECT_EQ(before, 0x00000080) << "steering centred; the keyboard has no triggers: I and II released";
    EXPECT_EQ(after, 0x00C84D80) << "I = 77, II = 200\n" << read_text(log);
}
