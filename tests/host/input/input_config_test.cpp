// input.ini: the default file, source lists, sections and bad lines.
#include <gtest/gtest.h>

#include <fstream>

#include "host/input/input_config.h"
#include "platform/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace {

using Src = PsxInputSource;

// Writes the text as input.ini in tmp, loads it and returns what the loader printed to stderr. The
// mappings themselves land in the globals controller_map, controller_maps_by_guid and
// controller_deadzone, which the tests read after this call.
std::string load(const psx_test::TempDir& tmp, const std::string& text) {
    const auto path = tmp.path / "input.ini";
    std::ofstream(path, std::ios::binary) << text;
    testing::internal::CaptureStderr();
    load_input_config_file(path.string());
    return testing::internal::GetCapturedStderr();
}

TEST(InputConfig, WritesTheDefaultFileWhenMissingAndLoadsItBack) {
    psx_test::TempDir tmp("psx_input_ini");
    const auto path = tmp.path / "input.ini";
    // The folder is still empty, so this first load has to create the file that is read back next.
    load_input_config_file(path.string());
    std::string text;
    ASSERT_TRUE(psx::read_file(path, text));
    EXPECT_EQ(text, input_ini_default_text());
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check.
    EXPECT_EQ(text.rfind("; Kestrune input mapping.", 0), 0u);
    EXPECT_NE(text.find("Axis capture may append +/\xE2\x88\x92; both"), std::string::npos);
    EXPECT_NE(text.find("\n[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n[mapping]\nup = dpup\n"),
              std::string::npos);
    // The expected text is 20 characters long, so this pins the last line together with its
    // closing line feed.
    EXPECT_EQ(text.substr(text.size() - 20), "\nrs_right = rightx+\n");
    // Loading the written file gives the built-in mapping and no complaint.
    testing::internal::CaptureStderr();
    load_input_config_file(path.string());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Entry 4 is cross and entry 16 is ls_up, as the section test below shows by setting them by
    // name. The numbers in the sources are SDL's: button 0 is A, and axis 1 is the left stick's
    // vertical axis, negative when pushed up.
    EXPECT_EQ(controller_map[4].sources, (std::vector<Src>{{PSX_SRC_BUTTON, 0}}));
    EXPECT_EQ(controller_map[16].sources, (std::vector<Src>{{PSX_SRC_AXIS_NEG, 1}}));
    EXPECT_EQ(controller_deadzone, 3277);
}

// The programs' names carry no extension (as this test program's): both
// files are found or written beside the program, not inside a folder named
// after it.
TEST(InputConfig, FilesLiveBesideAProgramWithoutExtension) {
    // The link resolves to the path of the running test program. load_input_config takes that
    // program path, not the path of an ini file, and works out the folder from it.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    load_input_config(self.string().c_str());
    EXPECT_TRUE(std::filesystem::is_regular_file(self.parent_path() / "input.ini"));
    EXPECT_TRUE(std::filesystem::is_regular_file(self.parent_path() / "keybinds.ini"));
}

TEST(InputConfig, SourceLists) {
    // Each row gives a list, the sources it must produce in order, and how many names are reported
    // as unknown. A stick axis needs a sign, so "lefty" yields nothing and counts as unknown,
    // while a trigger, which moves only one way from rest, is taken as positive without one. Empty
    // items, "none" and "disabled" add no source and are no error.
    struct Case {
        const char* text;
        std::vector<Src> want;
        size_t unknown;
    } cases[] = {
        {"a, rightshoulder", {{PSX_SRC_BUTTON, 0}, {PSX_SRC_BUTTON, 10}}, 0},
        {"lefty", {}, 1},
        {"lefty-", {{PSX_SRC_AXIS_NEG, 1}}, 0},
        {"lefttrigger", {{PSX_SRC_AXIS_POS, 4}}, 0},
        {"LeftTrigger+", {{PSX_SRC_AXIS_POS, 4}}, 0},
        {"lt-", {{PSX_SRC_AXIS_NEG, 4}}, 0},
        {"none, disabled, ,", {}, 0},
        {"VIEW,menu,guide", {{PSX_SRC_BUTTON, 4}, {PSX_SRC_BUTTON, 6}, {PSX_SRC_BUTTON, 5}}, 0},
        {"rsup, lsright", {{PSX_SRC_AXIS_NEG, 3}, {PSX_SRC_AXIS_POS, 0}}, 0},
        {"misc1, paddle1", {{PSX_SRC_BUTTON, 15}, {PSX_SRC_BUTTON, 16}}, 0},  // SDL's own names
        {"bogus, a", {{PSX_SRC_BUTTON, 0}}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> unknown;
        EXPECT_EQ(parse_source_list(c.text, &unknown), c.want) << c.text;
        EXPECT_EQ(unknown.size(), c.unknown) << c.text;
    }
}

TEST(InputConfig, SectionsAndPerDeviceMappings) {
    psx_test::TempDir tmp("psx_input_ini");
    const std::string err = load(tmp,
                                 "[mapping.03ABCDEF]\n"
                                 "cross = b   ; comment\n"
                                 "deadzone = 20\nname = Pad\nname_custom = 1\n"
                                 "[Mapping]\n"
                                 "CROSS = a, rightshoulder\n"
                                 "ls_up = lefty\n"
                                 "[gamepads]\n03abcdef = Pad\n"
                                 "[controller]\ndeadzone = 4000\ndevice = 0\n");
    EXPECT_EQ(err, (tmp.path / "input.ini").string() + ":8: source 'lefty' needs + or - for ls_up; dropped\n");
    EXPECT_EQ(controller_map[4].sources, (std::vector<Src>{{PSX_SRC_BUTTON, 0}, {PSX_SRC_BUTTON, 10}}));
    // A known input whose only source was dropped ends up empty; it does not fall back to its
    // default.
    EXPECT_TRUE(controller_map[16].sources.empty());
    // The deadzone of 20 in the device section does not touch the global one.
    EXPECT_EQ(controller_deadzone, 4000);
    // The section was written in capitals but is stored in lower case. The count comes first
    // because operator[] on the next line would create a missing entry.
    ASSERT_EQ(controller_maps_by_guid.count("03abcdef"), 1u);
    const ControllerMapping& dev = controller_maps_by_guid["03abcdef"];
    EXPECT_EQ(dev[4].sources, (std::vector<Src>{{PSX_SRC_BUTTON, 1}}));
    EXPECT_EQ(dev[16].sources, (std::vector<Src>{{PSX_SRC_AXIS_NEG, 1}}));  // built-in default kept

    PlayerInput p;
    // Addresses are compared, so controller_map_for must hand out the stored mapping itself and
    // not a copy. A player without a GUID gets the general mapping, and one whose GUID has a
    // section gets that section's.
    EXPECT_EQ(&controller_map_for(p), &controller_map);
    std::snprintf(p.guid, sizeof p.guid, "03abcdef");
    EXPECT_EQ(&controller_map_for(p), &dev);
}

// Many editors save without a line feed after the last line: that line
// counts as any other.
TEST(InputConfig, TheLastLineCountsWithoutALineFeed) {
    psx_test::TempDir tmp("psx_input_ini");
    EXPECT_EQ(load(tmp, "[controller]\ndevice = 0\ndeadzone = 4321"), "");
    EXPECT_EQ(controller_deadzone, 4321);
}

// The device section comes after "enabled = off" and still ends up empty, so the switch covers
// mappings read later as well as the general one.
TEST(InputConfig, DisabledEmptiesEveryGamepadMapping) {
    psx_test::TempDir tmp("psx_input_ini");
    EXPECT_EQ(load(tmp, "[controller]\nenabled = off\n[mapping.aa]\nup = a\n"), "");
    for (const auto& e : controller_map) EXPECT_TRUE(e.sources.empty()) << e.name;
    for (const auto& e : controller_maps_by_guid["aa"]) EXPECT_TRUE(e.sources.empty()) << e.name;
}

TEST(InputConfig, BadLinesAreNamedAndTheRestLoads) {
    psx_test::TempDir tmp("psx_input_ini");
    const std::string path = (tmp.path / "input.ini").string();
    const std::string err = load(tmp,
                                 "[controller]\n"
                                 "enabled = maybe\n"                                  // 2
                                 "deadzone = 99999\n"                                 // 3
                                 "colour = red\n"                                     // 4
                                 "[mapping]\n"
                                 "jump = a\n"                                         // 6
                                 "cross = x, warp\n"                                  // 7
                                 "circle = " + std::string(2000, 'b') + "\n"          // 8
                                 "square = y\n"
                                 "no equals sign\n"                                   // 10
                                 "[controller]\ndeadzone = abc\n");                   // 12
    EXPECT_NE(err.find(path + ":2: enabled 'maybe'"), std::string::npos) << err;
    EXPECT_NE(err.find(path + ":3: deadzone 99999 is outside 0..32767; clamped"), std::string::npos) << err;
    EXPECT_NE(err.find(path + ":4: unknown key 'colour'"), std::string::npos) << err;
    EXPECT_NE(err.find(path + ":6: unknown input 'jump'"), std::string::npos) << err;
    EXPECT_NE(err.find(path + ":7: unknown source 'warp' for cross"), std::string::npos) << err;
    EXPECT_NE(err.find(path + ":8: line longer than 1024 characters"), std::string::npos) << err;
    EXPECT_NE(err.find(path + ":10: expected name = value"), std::string::npos) << err;
    EXPECT_NE(err.find(path + ":12: deadzone 'abc' is not a whole number"), std::string::npos) << err;
    // What could be read was read.
    EXPECT_EQ(controller_deadzone, 32767);
    // A bad name costs only itself: x is kept and warp is dropped.
    EXPECT_EQ(controller_map[4].sources, (std::vector<Src>{{PSX_SRC_BUTTON, 2}}));
    EXPECT_EQ(controller_map[5].sources, (std::vector<Src>{{PSX_SRC_BUTTON, 1}}));  // default stays
    // This line follows the overlong one directly, so the rest of that line was skipped without
    // swallowing its neighbour.
    EXPECT_EQ(controller_map[6].sources, (std::vector<Src>{{PSX_SRC_BUTTON, 3}}));
    EXPECT_FALSE(controller_map[0].sources.empty());  // "maybe" left it enabled
}

// A file with nothing the program can read is kept aside, with a message,
// before the defaults are written; one it cannot read at all stays, and one
// with something readable is used as far as it goes.
TEST(InputConfig, AFileWithNothingToReadIsSetAsideBeforeTheDefaults) {
    struct Case {
        const char* what;
        // A std::string can carry NUL bytes, which the rows built with an explicit length rely on.
        // The oversized row is 2 << 20 = 2097152 line feeds, twice the limit named in its message.
        std::string text;
        const char* aside;  // why, or null when the file is used
    } cases[] = {
        {"empty", "", "is empty"},
        {"a syntax error", "[x", "holds no gamepad mapping the program can read"},
        {"a NUL", std::string("\0", 1), "holds no gamepad mapping the program can read"},
        {"a lone BOM", "\xEF\xBB\xBF", "holds no gamepad mapping the program can read"},
        {"a line over 4096 characters", std::string(5000, 'x') + "\n", "holds no gamepad mapping the program can read"},
        {"random bytes", std::string("\x93\x07\xff\0\x81[\"=\n\xc3", 10), "holds no gamepad mapping the program can read"},
        {"larger than a mapping can be", std::string(2u << 20, '\n'), "is larger than an input mapping can be (1048576 bytes)"},
        {"keys outside any section", "cross = b\n", "holds no gamepad mapping the program can read"},
        {"only inputs there are none of", "[mapping]\nwhistle = b\n", "holds no gamepad mapping the program can read"},
        {"one mapping among damage", "\x93\x07\n[mapping]\ncross = b\n\0\n", nullptr},
        {"the launcher's pad list alone", "[gamepads]\n03abcdef = Pad\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new folder, so a .bad file left by one row cannot satisfy or spoil the
        // next.
        psx_test::TempDir tmp("psx_input_ini");
        const auto path = tmp.path / "input.ini";
        const std::string err = load(tmp, c.text);
        std::string now, kept;
        psx::read_file(path, now);
        // Setting a file aside has three parts, all checked: the message gives the reason and the
        // new name, the old bytes survive unchanged under that name, and the defaults are both
        // written to input.ini and in force.
        if (c.aside) {
            EXPECT_NE(err.find(path.string() + " " + c.aside + "; it was moved aside as " + path.string() + ".bad"),
                      std::string::npos) << err;
            ASSERT_TRUE(psx::read_file(tmp.path / "input.ini.bad", kept));
            EXPECT_EQ(kept, c.text);
            EXPECT_EQ(now, input_ini_default_text());
            EXPECT_EQ(controller_map[4].sources, (std::vector<Src>{{PSX_SRC_BUTTON, 0}})) << "the default";
        } else {
            // A file that is used must stay byte for byte as it was, even with damage in it.
            EXPECT_EQ(now, c.text);
            EXPECT_FALSE(std::filesystem::exists(tmp.path / "input.ini.bad"));
        }
    }
    psx_test::TempDir tmp("psx_input_ini");
    const auto path = tmp.path / "input.ini";
    // Creating a folder below input.ini makes input.ini itself a folder. The loader can neither
    // read it nor write defaults there, so it must leave it in place and use the built-in mapping
    // from memory only.
    std::filesystem::create_directories(path / "inside");
    testing::internal::CaptureStderr();
    load_input_config_file(path.string());
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  path.string() + " cannot be read (it is a folder); the default gamepad mapping is used"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(path / "inside"));
    EXPECT_EQ(controller_map[4].sources, (std::vector<Src>{{PSX_SRC_BUTTON, 0}}));
}

// The name is matched without regard to letter case, as "g923" shows, and an empty or null name is
// simply not a wheel.
TEST(InputConfig, WheelNames) {
    EXPECT_EQ(psx_controller_name_is_wheel("Logitech g923 Racing"), 1);
    EXPECT_EQ(psx_controller_name_is_wheel("Thrustmaster T300RS"), 1);
    EXPECT_EQ(psx_controller_name_is_wheel("Xbox Wireless Controller"), 0);
    EXPECT_EQ(psx_controller_name_is_wheel(""), 0);
    EXPECT_EQ(psx_controller_name_is_wheel(nullptr), 0);
}

// The mode is 0 for no device, 1 for the keyboard and 2 for a gamepad. Blanks around the word and
// its letter case do not matter. Text that is none of the known words is taken as a gamepad GUID
// and stored in lower case; the plain gamepad words leave the GUID empty.
TEST(InputConfig, PlayerDeviceText) {
    struct Case {
        const char* text;
        int mode;
        const char* guid;
    } cases[] = {{" Keyboard ", 1, ""}, {"none", 0, ""}, {"", 0, ""}, {"AUTO", 2, ""},
                 {"controller", 2, ""}, {"030000005E04", 2, "030000005e04"}};
    for (const Case& c : cases) {
        PlayerInput p;
        player_configure(p, c.text, 1, 3277);
        EXPECT_EQ(p.mode, c.mode) << c.text;
        EXPECT_STREQ(p.guid, c.guid) << c.text;
    }
}

}  // namespace
