// Typing into the launcher's fields as a player does, through its automation
// script under Xvfb: every kind of mod option field edited, cleared, pasted,
// confirmed and cancelled; the launcher stays up and keeps what was typed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "guest_rom.h"
#include "install_tree.h"
#include "tests/support/display.h"

namespace fs = std::filesystem;
using namespace host_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The mods page at 1100 x 880: the search box, the first feature of the
// list, and the option rows of the detail pane (a field's text at x 700, its
// "+" button at x 842; a row every 42 pixels from y 460).
const char* kModsSearch = "click:470,190";
const char* kFirstFeature = "click:200,306";
const char* kPlay = "click:971,819";
std::string field(int row) { return "click:700," + std::to_string(460 + 42 * row); }
std::string plus(int row) { return "click:842," + std::to_string(460 + 42 * row); }
// A place beside the fields: clicking it leaves the field being edited.
const char* kAside = "click:450,700";

std::string join(std::initializer_list<std::string> steps) {
    std::string s;
    for (const std::string& step : steps) s += step + ";wait:2;";
    return s;
}

// The feature whose name is searched for, alone in the list, shown.
std::string show_feature(const std::string& name) {
    return join({"view:mods", kModsSearch, "key:ctrl+a", "key:backspace", "text:" + name, kFirstFeature});
}

void copy_bundled_mods(const fs::path& to) {
    const fs::path built = fs::path(SHIPPED_PROGRAM_PAL).parent_path();
    fs::create_directories(to / "mods");
    fs::copy(built / "mods" / "bundled", to / "mods" / "bundled", fs::copy_options::recursive);
}

// A package of one's own: a switch, a choice, a number that may be negative
// and one that moves in steps of five.
const char* kOwnPackage =
    "format_version = 5\nid = \"typing\"\nversion = \"1.0.0\"\nname = \"Typing Pack\"\nauthor = \"Me\"\n"
    "[[target]]\ngame_id = \"*\"\n"
    "[[feature]]\nid = \"tuning\"\nname = \"Fine Tuning\"\ndescription = \"Numbers to type.\"\n"
    "[[option]]\nfeature = \"tuning\"\nid = \"flag\"\nlabel = \"Flag\"\ntype = \"boolean\"\ndefault = \"false\"\n"
    "[[option]]\nfeature = \"tuning\"\nid = \"look\"\nlabel = \"Look\"\ntype = \"choice\"\ndefault = \"a\"\n"
    "choice = [{ value = \"a\", label = \"Plain\" }, { value = \"b\", label = \"Bold\" }]\n"
    "[[option]]\nfeature = \"tuning\"\nid = \"offset\"\nlabel = \"Offset\"\ntype = \"integer\"\nmin = -50\nmax = 50\n"
    "default = 0\n"
    "[[option]]\nfeature = \"tuning\"\nid = \"strength\"\nlabel = \"Strength\"\ntype = \"integer\"\nmin = 5\nmax = 100\n"
    "step = 5\ndefault = 50\n";

}  // namespace

// Every kind of mod option field takes what a player types: a number
// replaced (Ctrl+A, digits), cleared to nothing (End, BackSpace), pasted from
// the clipboard, confirmed with Enter, left by a click elsewhere, cancelled
// with Escape, stepped with "+"; a switch clicked, a choice picked with the
// keyboard. The launcher stays up, and PLAY commits each field's last value
// (clamped into its range and onto its step) into the mod state file.
TEST(LauncherTyping, EveryModOptionFieldKeepsWhatWasTyped) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
    t.disc();
    copy_bundled_mods(t.dir);
    t.file("mods/installed/typing/1.0.0/manifest.toml", kOwnPackage);
    write_bytes(t.dir / "bios" / "my_bios.bin", rom_from_exe(WINDOW_GUEST_EXE));
    t.file("settings.toml", "[bios]\npath = \"bios/my_bios.bin\"\n");

    const std::string cd_speed =
        show_feature("CD Speed") +
        // Sectors per frame (1..256): replaced and confirmed; cleared and
        // retyped; a cancelled edit; too large; pasted and left with a click.
        join({field(1), "key:ctrl+a", "text:7", "key:return"}) +
        join({field(1), "key:end", "key:backspace", "key:backspace", "text:200", "key:return"}) +
        join({field(1), "key:ctrl+a", "text:99", "key:escape"}) +
        join({field(1), "key:ctrl+a", "text:999", "key:return"}) +
        join({field(1), "key:ctrl+a", "clip:48", "key:ctrl+v", kAside}) +
        // Drive speed (1..16): cleared and retyped, then too large.
        join({field(2), "key:end", "key:backspace", "text:9", "key:return"}) +
        join({field(2), "key:ctrl+a", "text:40", "key:return"});
    const std::string own =
        show_feature("Fine Tuning") + join({"click:411,460"}) +  // the switch
        join({field(1), "key:down", "key:space"}) +              // the choice's second entry
        join({field(2), "key:ctrl+a", "clip:-12", "key:ctrl+v", "key:return"}) +
        join({field(2), "key:end", "key:backspace", "key:backspace", "key:backspace", "key:escape"}) +
        join({field(3), "key:end", "key:backspace", "text:3", "key:return"}) +  // 53 goes onto the step: 50
        join({plus(3)});
    const std::string script = "wait:3;size:1100x880;wait:3;" + cd_speed + own + kPlay + ";wait:5";
    const RunResult r = t.run({"--launcher"}, {"ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1", "WINDOW_TEST_QUIT_FRAME=20",
                                               "SDL_AUDIODRIVER=dummy"},
                              true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("Assertion")));
    EXPECT_THAT(r.output, HasSubstr("kestrune: launcher play"));
    const std::string state = read_text(t.dir / "mods" / "state.toml");
    for (const char* line : {"\"instant_budget\" = \"48\"", "\"multiplier\" = \"16\"", "\"flag\" = \"true\"",
                             "\"look\" = \"b\"", "\"offset\" = \"-12\"", "\"strength\" = \"55\""})
        EXPECT_THAT(state, HasSubstr(line)) << state;
}

// The fast-forward speed field of the controller view (at 1100 x 1700):
// replaced and confirmed, cleared and cancelled, pasted; PLAY keeps the
// last value in the settings.
TEST(LauncherTyping, TheFastForwardSpeedFieldKeepsWhatWasTyped) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(LAUNCHER_WINDOW_PROGRAM);
    t.file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
    t.disc();
    write_bytes(t.dir / "bios" / "my_bios.bin", rom_from_exe(WINDOW_GUEST_EXE));
    t.file("settings.toml", "[bios]\npath = \"bios/my_bios.bin\"\n");
    const std::string speed = "click:311,834";
    const std::string script = "wait:3;size:1100x1700;wait:3;" +
                               join({"view:controller", speed, "key:ctrl+a", "text:2.5", "key:return"}) +
                               join({speed, "key:end", "key:backspace", "key:backspace", "key:backspace", "key:escape"}) +
                               join({speed, "key:ctrl+a", "clip:3.5", "key:ctrl+v", "key:return"}) +
                               "click:971,1639;wait:5";
    const RunResult r = t.run({"--launcher"}, {"ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1", "WINDOW_TEST_QUIT_FRAME=20",
                                               "SDL_AUDIODRIVER=dummy"},
                              true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("Assertion")));
    EXPECT_THAT(r.output, HasSubstr("kestrune: launcher play"));
    EXPECT_THAT(read_text(t.dir / "settings.toml"), HasSubstr("fast_forward_speed = 3.5\n"));
}
