/*
 * Checks the reader of [[option]] tables and the function that sets one boolean under [controller]
 * in a game's TOML file. The reader gives an empty list for a missing file but throws on a
 * malformed option. The writer edits the file as text, which keeps comments and the order of the
 * other lines, and returns false with the target left as it was when it cannot make the change.
 */
#include <gtest/gtest.h>

#include "config/controller_writeback.h"
#include "config/game_options.h"
#include "config_test_util.h"

using namespace KestruneV4;

namespace {

class GameOptionsTest : public ScratchDir {};

}  // namespace

TEST_F(GameOptionsTest, ReadsRangesAndRefusesBadOptions) {
    EXPECT_TRUE(load_game_options(dir_ / "missing.toml").options.empty());
    EXPECT_TRUE(load_game_options(write("o0.toml", "x = 1\n")).options.empty());
    // The first option has min equal to max, which is still a range. The second has a min but no
    // max, so it has no range and its min reads as 0, not 5. Addresses are hex with or without the
    // 0x prefix.
    const auto o = load_game_options(write("o.toml", R"(
[[option]]
name = "speed"
addr = "0x80012340"
size = 2
init_store_pc = "80010000"
max = 10
min = 10
[[option]]
name = "other"
addr = "80012344"
size = 1
min = 5
)"));
    ASSERT_EQ(o.options.size(), 2u);
    EXPECT_TRUE(o.options[0].has_range);
    EXPECT_EQ(o.options[0].init_store_pc, 0x80010000u);
    EXPECT_FALSE(o.options[1].has_range);
    EXPECT_EQ(o.options[1].min, 0);
    EXPECT_EQ(o.options[1].addr, 0x80012344u);

    // An empty result means the text was accepted, which matches none of the messages expected
    // below.
    auto error_of = [&](const std::string& text) -> std::string {
        try {
            load_game_options(write("bad.toml", text));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(error_of("[[option]]\nname = \"w\"\naddr = \"0\"\nsize = 4\n"), "game_options [[option]] 'w' size must be 1 or 2: 4");
    // max stands before min in the text, so the two can be compared only once both are read.
    EXPECT_EQ(error_of("[[option]]\nname = \"r\"\naddr = \"0\"\nsize = 1\nmax = 10\nmin = 20\n"),
              "game_options 'r' max (10) < min (20)");
    // Finding the text at position 0 checks the start of the message alone; what follows it is
    // left open.
    EXPECT_EQ(error_of("[[option]]\nname = \"h\"\naddr = \"zz\"\nsize = 1\n").rfind(
                  "config field 'game_options [[option]] 'h' addr': expected hex string, got 'zz'", 0),
              0u);
}

class WritebackTest : public ScratchDir {};

TEST_F(WritebackTest, EditsTheControllerTableAsText) {
    struct Case {
        const char* before;
        const char* after;
    };
    // A missing table is added after a blank line, even if the file lacked a final newline. An
    // existing key has its whole line rewritten, indentation and spacing included. A commented-out
    // key does not count, and a new key goes after the table's last filled line, ahead of the
    // blank lines before [audio]. The key multitap must not be taken for multitap_analog, and CRLF
    // endings come back as LF.
    const Case cases[] = {
        {"[game]\nname = \"x\"", "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
        {"[controller]\nmultitap_analog = false\n", "[controller]\nmultitap_analog = true\n"},
        {"[controller]\n  multitap_analog=false\n", "[controller]\nmultitap_analog = true\n"},
        {"[controller] # pads\n# multitap_analog = false\nlock_mode = true\n\n\n[audio]\n",
         "[controller] # pads\n# multitap_analog = false\nlock_mode = true\nmultitap_analog = true\n\n\n[audio]\n"},
        {"[controller]\r\nmultitap = true\r\n", "[controller]\nmultitap = true\nmultitap_analog = true\n"},
        {"[controller]\nmultitap_analog  =\tfalse\n", "[controller]\nmultitap_analog = true\n"},
    };
    for (const auto& c : cases) {
        const auto path = write("game.toml", c.before);
        EXPECT_TRUE(upsert_game_toml_controller_bool(path, "multitap_analog", true)) << c.before;
        EXPECT_EQ(read(path), c.after) << c.before;
    }
    const auto missing = dir_ / "new.toml";
    EXPECT_TRUE(upsert_game_toml_controller_bool(missing, "multitap_analog", false));
    // The separating blank line is written even when nothing comes before it.
    EXPECT_EQ(read(missing), "\n[controller]\nmultitap_analog = false\n");
}

TEST_F(WritebackTest, NeverBreaksOrHalfWritesTheFile) {
    // The dotted key already creates the controller table, so a [controller] header added below it
    // would make the file invalid TOML.
    const auto path = write("game.toml", "controller.multitap_analog = false\n[game]\nname = \"x\"\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, "multitap_analog", true));  // would define it twice
    EXPECT_EQ(read(path), "controller.multitap_analog = false\n[game]\nname = \"x\"\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, "", true));
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, nullptr, true));
    // A folder at the target path can be neither read nor replaced as a file, and it must still be
    // there afterwards.
    const auto folder = dir_ / "folder.toml";
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(upsert_game_toml_controller_bool(folder, "multitap_analog", true));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}
