// The launcher model: initialisation from the host's records, media choice
// and identification, option rows, memory cards and the capture state.
#include <gtest/gtest.h>

#include <unistd.h>

#include "launcher/launcher_model.h"
#include "launcher_test_util.h"
#include "tests/support/launcher_state.h"

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

int s_verify_calls = 0;
// The verdict comes from the text of the path, not from the file's bytes: "other" gives 3, failing
// that "caveat" gives 2, and anything else gives 1. The search covers the whole path, so a folder
// name with one of these words counts too. "usa" is tested separately, so usa.bin gets verdict 1
// and the hand-off flag together.
int verify_this_game(const char* path, RecompLauncherCDiscVerify* out) {
    ++s_verify_calls;
    std::snprintf(out->serial, sizeof out->serial, "SLES-12345");
    out->readable = 1;
    out->checked = 1;
    out->verdict = std::strstr(path, "other") ? 3 : std::strstr(path, "caveat") ? 2 : 1;
    out->regional_handoff = std::strstr(path, "usa") ? 1 : 0;
    return 1;
}

// Marks blocks 0 and 3 as used for whatever card is asked about. MemoryCardsAndMultitap sees them
// as a bit mask: 1 + 8 = 0x9.
int inspect_card(const char*, RecompLauncherCMemcard* out) {
    out->formatted = 1;
    out->block_used[0] = out->block_used[3] = 1;
    return 1;
}

struct Fixture : ::testing::Test {
    psx_test::TempDir dir{"launcher_model"};
    RecompLauncherCGameInfo gi{};
    RecompLauncherCSettings settings{};
    LauncherModel m{};
    // The settings stay zeroed here and the model is not initialised yet, so a test can still
    // change settings or gi before it calls init().
    void SetUp() override {
        lm_set_program_folder_for_tests(dir.path.c_str());
        gi.console_label = "PLAYSTATION";
        gi.platform = "psx";
        gi.media_label = "Disc";
        gi.players = 4;
        gi.disc_verify = verify_this_game;
        gi.memcard_inspect = inspect_card;
        gi.offers_window_width = 1;
        gi.offers_vsync = 1;
        gi.offers_deadzone = 1;
        gi.offers_controller_mode = 1;
        gi.controller_mode_selectable = 1;
    }
    // GoogleTest runs TearDown before it destroys the fixture's members, so the folder override is
    // withdrawn while the string behind dir.path.c_str() is still alive.
    void TearDown() override { lm_set_program_folder_for_tests(nullptr); }
    fs::path file(const std::string& name, size_t bytes) {
        const fs::path p = dir.path / name;
        write(p, std::string(bytes, 'x'));
        return p;
    }
    // Tests fill settings and gi first, then call this. Some call it again on the same m after
    // changing a record, so a second initialisation has to replace what the first one left.
    void init(const char* media = nullptr) { launcher_model_init(&m, &settings, &gi, media); }
};

}  // namespace

// Off-step numbers move to an offered value (75 becomes 50, 37 becomes 35) and out-of-range ones
// to a limit (-3 becomes 0, 80 becomes 50). The card flag works differently: 0, as in a zeroed
// record, comes out as inserted, and only the -1 row comes out as 0.
TEST_F(Fixture, InitialisationForcesOfferedOptionsIntoShownValues) {
    struct Case {
        int depth, interval, deadzone, width, inserted;
        int want_depth, want_interval, want_deadzone, want_width, want_inserted;
    } cases[] = {
        {75, 5, 37, 1366, -1, 50, 15, 35, 1366, 0},
        {100, 12, -3, 1600, 1, 100, 12, 0, 1600, 1},
        {200, 1, 80, 0, 0, 200, 1, 50, 960, 1},
        // Widths the settings reader takes (640..7680) stay; others show 960.
        {200, 1, 0, 640, 0, 200, 1, 0, 640, 1},
        {200, 1, 0, 7680, 0, 200, 1, 0, 7680, 1},
        {200, 1, 0, 639, 0, 200, 1, 0, 960, 1},
        {200, 1, 0, 7681, 0, 200, 1, 0, 960, 1},
    };
    for (const Case& c : cases) {
        // Starting from a zeroed record keeps one row's values out of the next. It also leaves
        // deadzone[1] at 0, so the 35 expected for player 2 in the first row can only come from
        // player 1.
        settings = RecompLauncherCSettings{};
        settings.rewind_depth = c.depth;
        settings.rewind_interval = c.interval;
        settings.deadzone[0] = c.deadzone;
        settings.window_width = c.width;
        settings.memcard_inserted[0] = c.inserted;
        init();
        EXPECT_EQ(m.settings.rewind_depth, c.want_depth);
        EXPECT_EQ(m.settings.rewind_interval, c.want_interval);
        EXPECT_EQ(m.settings.deadzone[0], c.want_deadzone);
        EXPECT_EQ(m.settings.deadzone[1], c.want_deadzone) << "player 2 follows player 1";
        EXPECT_EQ(m.settings.window_width, c.want_width);
        EXPECT_EQ(m.settings.memcard_inserted[0], c.want_inserted);
    }
}

TEST_F(Fixture, InitialisationLabelsMatchTheKeyboardDefaultsAndRoomName) {
    std::snprintf(settings.player_name, sizeof settings.player_name, "%s", std::string(63, 'n').c_str());
    init();
    // No key binds are set in the settings, so these labels are the defaults. The index is the
    // button number; the second dozen of the 24 buttons has no default key.
    const char* want[12] = {"Up", "Down", "Left", "Right", "A", "S", "X", "Z", "Q", "E", "W", "R"};
    for (int b = 0; b < 12; ++b) EXPECT_STREQ(m.key_labels[0][b], want[b]) << b;
    for (int b = 12; b < 24; ++b) EXPECT_STREQ(m.key_labels[0][b], "(unbound)") << b;
    // The 63-byte player name plus eight more bytes makes 71, so a room name that cut the player
    // name short would fail here.
    EXPECT_EQ(std::strlen(m.lobby_room_name), 71u);
}

TEST_F(Fixture, DiscSetNumberSelectsTheClampedIndex) {
    static const RecompLauncherCDisc discs[3] = {{1, nullptr, "/a/Game (Disc 1).bin"},
                                                 {2, nullptr, "/a/Game (Disc 2).bin"},
                                                 {3, nullptr, "/a/Game (Disc 3).bin"}};
    gi.disc_roster = discs;
    gi.disc_roster_count = 3;
    // The stored number counts from 1 and the index from 0, so 2 selects index 1. An unset 0 goes
    // to the first disc and 7 to the last of the three.
    for (auto [number, index] : {std::pair{0, 0}, std::pair{7, 2}, std::pair{2, 1}}) {
        settings.disc_number = number;
        init();
        EXPECT_EQ(launcher_model_disc_selected(&m), index) << number;
    }
}

TEST_F(Fixture, ChoosingAMediaPathReportsSizeAndVerdict) {
    init();
    // 3670016 bytes divided by 1048576 is 3.5 MB, and eight times that is 28 Mbit.
    const fs::path big = file("game.bin", 3 * 1048576 + 524288);
    launcher_model_set_rom(&m, big.c_str());
    EXPECT_STREQ(m.rom_size_text, "3.50 MB (28 Mbit)");
    EXPECT_STREQ(m.rom_display_name, "game.bin");
    EXPECT_EQ(m.disc_verdict, 1);
    EXPECT_TRUE(launcher_model_can_launch(&m));
    EXPECT_TRUE(launcher_model_can_open_mods(&m));

    // The stub verifier gives this name verdict 1, so the refusal has to come from the size, not
    // from the verdict.
    const fs::path empty = file("empty.bin", 0);
    launcher_model_set_rom(&m, empty.c_str());
    EXPECT_STREQ(m.rom_size_text, "--");
    EXPECT_FALSE(launcher_model_can_launch(&m)) << "an empty file cannot be played";

    const fs::path caveat = file("caveat.bin", 100);
    launcher_model_set_rom(&m, caveat.c_str());
    EXPECT_TRUE(launcher_model_can_launch(&m));
    EXPECT_FALSE(launcher_model_can_open_mods(&m)) << "a disc accepted with a caveat does not open the Mods page";

    // Verdict 3 blocks launching altogether, whereas the caveat's verdict 2 above blocks only the
    // Mods page.
    const fs::path other = file("other.bin", 100);
    launcher_model_set_rom(&m, other.c_str());
    EXPECT_FALSE(launcher_model_can_launch(&m));

    // The path is 700 bytes and its file name 699. They are cut to 511 and 127, and strlen finding
    // those lengths shows that both stay terminated.
    const std::string longest = "/" + std::string(699, 'p');
    launcher_model_set_rom(&m, longest.c_str());
    EXPECT_EQ(std::strlen(m.rom_path), 511u);
    EXPECT_EQ(std::strlen(m.rom_display_name), 127u);
}

TEST_F(Fixture, RegionalHandOffAsksTheWindowToClose) {
    init();
    const fs::path usa = file("usa.bin", 100);
    launcher_model_set_rom(&m, usa.c_str());
    EXPECT_TRUE(m.regional_handoff);
    // Choosing the disc is enough to set the request; the test makes no separate launch call. The
    // Mods page stays shut although the verdict is 1, because the hand-off counts against it.
    EXPECT_EQ(m.launch_request, 2);
    EXPECT_FALSE(launcher_model_can_open_mods(&m));
}

TEST_F(Fixture, DiscSetsMatchStemsAndFillSiblings) {
    const std::string a = (dir.path / "set" / "Game (Disc 1).cue").string();
    const std::string b = (dir.path / "set" / "Game (Disc 2).cue").string();
    static RecompLauncherCDisc discs[2];
    // The roster names .bin files and the pick below is a .cue, so the match has to ignore the
    // extension as well as folder and case.
    discs[0] = {1, nullptr, "/elsewhere/Game (Disc 1).bin"};
    discs[1] = {2, nullptr, "/elsewhere/Game (Disc 2).bin"};
    gi.disc_roster = discs;
    gi.disc_roster_count = 2;
    init();
    // Another folder, another case, the same stem: the second disc.
    const fs::path pick = file("game (disc 2).cue", 10);
    launcher_model_set_rom(&m, pick.c_str());
    EXPECT_EQ(m.disc_selected, 1);
    EXPECT_EQ(m.settings.disc_number, 2);

    // Only disc 1 exists beside the player's choice: autofill finds disc 2.
    write(a, "1");
    write(b, "2");
    launcher_model_set_disc_path(&m, 0, a.c_str());
    // Emptying the second slot makes it one that autofill may fill. The returned 1 is the number
    // of slots filled.
    launcher_model_set_disc_path(&m, 1, "");
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&m), 1);
    EXPECT_EQ(std::string(launcher_model_disc_path(&m, 1)), b);

    // Without a blank, and twice in one path.
    const std::string cd1 = (dir.path / "cd1" / "game_cd1.bin").string();
    // The disc number stands in both the folder and the file name. Changing only one of them would
    // give cd2/game_cd1.bin or cd1/game_cd2.bin, and neither exists.
    const std::string cd2 = (dir.path / "cd2" / "game_cd2.bin").string();
    write(cd1, "1");
    write(cd2, "2");
    launcher_model_set_disc_path(&m, 0, cd1.c_str());
    // A path that is set but leads to no file counts as missing too, so autofill replaces it.
    launcher_model_set_disc_path(&m, 1, "/nowhere");
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&m), 1);
    EXPECT_EQ(std::string(launcher_model_disc_path(&m, 1)), cd2);
}

TEST_F(Fixture, OptionRowsCycleAndClamp) {
    static const char* const labels[2] = {"Software", "OpenGL (Recommended)"};
    gi.renderer_labels = labels;
    gi.renderer_count = 2;
    // Both bad values end at index 1. For -1 this is not the nearest valid index, which would be
    // 0, so a plain clamp would fail here.
    for (int bad : {5, -1}) {
        settings.renderer_index = bad;
        init();
        EXPECT_EQ(m.settings.renderer_index, 1) << bad;
    }
    m.settings.window_width = 1024;
    launcher_model_cycle_window_size(&m);
    EXPECT_EQ(m.settings.window_width, 1280);
    m.settings.window_width = 1920;
    // The heights follow from the width: 1920 * 3 / 4 = 1440, 1920 * 9 / 16 = 1080, and 1920 * 9 /
    // 21 = 822.86 with the fraction dropped. The escapes are the UTF-8 multiplication sign; the
    // space after them also ends the hex escape, which would otherwise run on into the digits.
    for (const auto& [aspect, label] : {std::pair{0, "1920 \xC3\x97 1440"}, {1, "1920 \xC3\x97 1080"}, {2, "1920 \xC3\x97 822"}}) {
        m.settings.display_aspect = aspect;
        EXPECT_STREQ(launcher_model_window_size_label(&m), label) << aspect;
    }
    m.settings.volume = 98;
    // 98 + 5 stops at 100, and 100 - 105 then stops at 0.
    launcher_model_volume_delta(&m, 5);
    EXPECT_EQ(m.settings.volume, 100);
    launcher_model_volume_delta(&m, -105);
    EXPECT_EQ(m.settings.volume, 0);
    launcher_model_set_renderer(&m, 7);
    EXPECT_EQ(m.settings.renderer_index, 1);
    EXPECT_STREQ(m.settings.renderer_id, "");
    m.settings.vsync_mode = 1;
    // Modes run from 1 to 3. A bad one is ignored rather than clamped: clamping 4 would have left
    // 3, not 1.
    for (int bad : {0, 4}) launcher_model_set_vsync(&m, bad);
    EXPECT_EQ(m.settings.vsync_mode, 1);
    for (const auto& [mode, label] : {std::pair{3, "Adaptive"}, {2, "Off"}, {1, "On"}}) {
        launcher_model_set_vsync(&m, mode);
        EXPECT_STREQ(launcher_model_vsync_label(&m), label) << mode;
    }

    int emitted = 0;
    // A lambda without captures converts to a plain function pointer, so the counter has to travel
    // through the user pointer.
    auto emit = [](const char*, void* user) { ++*static_cast<int*>(user); };
    m.settings.window_width = 960;
    EXPECT_EQ(launcher_model_each_cycle_label(&m, launcher_model_cycle_window_size, launcher_model_window_size_label, emit,
                                              &emitted),
              4);
    emitted = 0;
    // 960 is one of the four widths in the cycle. 1024 is not, so its own label is emitted as well
    // and the count becomes five.
    m.settings.window_width = 1024;
    EXPECT_EQ(launcher_model_each_cycle_label(&m, launcher_model_cycle_window_size, launcher_model_window_size_label, emit,
                                              &emitted),
              5);
    EXPECT_EQ(m.settings.window_width, 1024) << "the real model is never cycled";
}

TEST_F(Fixture, MemoryCardsAndMultitap) {
    init();
    const fs::path card = dir.path / "cards" / "new.mcd";
    // Only the folder is made; the card file itself is left for launcher_model_new_memcard to
    // create.
    fs::create_directories(card.parent_path());
    launcher_model_new_memcard(&m, 0, card.c_str());
    EXPECT_STREQ(m.settings.memcard_path[0], card.c_str());
    EXPECT_TRUE(m.memcard_fresh[0]);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m, 0), 0x9);
    // A second blank over the same file is refused; the slot stays.
    launcher_model_set_memcard_path(&m, 1, "/keep/me.mcd");
    launcher_model_new_memcard(&m, 1, card.c_str());
    EXPECT_STREQ(m.settings.memcard_path[1], "/keep/me.mcd");

    EXPECT_EQ(launcher_model_visible_player_count(&m), 2) << "multitap off";
    launcher_model_toggle_multitap(&m);
    EXPECT_EQ(launcher_model_visible_player_count(&m), 4);
    // Switching it off moves an editor past player 2 back to player 2; the
    // editor index counts from 0, so player 3 is the first one moved.
    const struct {
        int editing, after;
    } moves[] = {{4, 1}, {2, 1}, {1, 1}, {0, 0}};
    // Multitap is on when the loop starts, and each pass toggles it off and on again, so every row
    // begins in the same state. Adding a single toggle here would reverse the meaning of the later
    // rows.
    for (const auto& c : moves) {
        m.config_player = c.editing;
        launcher_model_toggle_multitap(&m);
        EXPECT_EQ(m.config_player, c.after) << "editing player " << c.editing + 1;
        launcher_model_toggle_multitap(&m);
        EXPECT_EQ(m.config_player, c.after) << "switching it on moves nobody";
    }
    // With two players in the game's record there is nothing for a multitap to add, so it is not
    // offered and the count stays at two.
    gi.players = 2;
    init();
    EXPECT_FALSE(launcher_model_multitap_available(&m));
    EXPECT_EQ(launcher_model_visible_player_count(&m), 2);
}

TEST_F(Fixture, SourcesAndCaptures) {
    // The keyboard with the analog pad the game gives it by default: shown
    // so, not made the digital pad behind the player's back.
    settings.source[0] = 1;
    settings.pad_mode[0] = 1;
    // Source 1 is the keyboard and 2 a gamepad; pad mode 1 is analog and 2 digital. Each player
    // therefore starts with the mode a change of source would not be expected to pick, and init()
    // must leave it alone.
    settings.source[1] = 2;
    settings.pad_mode[1] = 2;
    init();
    EXPECT_EQ(m.settings.pad_mode[0], 1) << "the keyboard's analog pad is the game's";
    EXPECT_EQ(m.settings.pad_mode[1], 2) << "a gamepad's digital pad is the game's";
    launcher_model_set_source(&m, 1, 2, 3, "Pad", "03000000aaaa");
    EXPECT_EQ(m.settings.pad_mode[1], 2) << "the same kind of source again keeps the mode";
    // The detour through a gamepad matters: setting the keyboard again directly would be the same
    // kind of source, which keeps the mode.
    launcher_model_set_source(&m, 0, 2, 0, nullptr, nullptr);
    launcher_model_set_source(&m, 0, 1, 0, nullptr, nullptr);
    EXPECT_EQ(m.settings.pad_mode[0], 2) << "a player who turns to the keyboard gets the digital pad";
    launcher_model_set_pad_mode(&m, 0, 1);
    EXPECT_EQ(m.settings.pad_mode[0], 1) << "and may choose the analog pad (its stick keys move the sticks)";
    // "Gamepad" is also the generic fallback label, so as a device name it tells the player
    // nothing and the label shows the identifier instead.
    launcher_model_set_source(&m, 1, 2, 3, "Gamepad", "03000000abcd");
    EXPECT_STREQ(launcher_model_player_src_label(&m, 1), "03000000abcd");
    launcher_model_set_source(&m, 2, 2, 0, nullptr, nullptr);
    // With the name cleared and no identifier given, only the generic label is left.
    m.pad_name[2][0] = 0;
    EXPECT_STREQ(launcher_model_player_src_label(&m, 2), "Gamepad");

    // Buttons run from 0 to 23, so 24 and -1 are the nearest values outside and neither starts a
    // capture.
    launcher_model_begin_capture(&m, 24);
    launcher_model_begin_capture(&m, -1);
    EXPECT_FALSE(m.capture_active);
    launcher_model_begin_capture(&m, 3);
    launcher_model_begin_pad_capture(&m, 24);
    EXPECT_TRUE(m.capture_pad) << "an out-of-range pad capture switches the running one to pad input";

    launcher_model_cancel_capture(&m);
    // The mapping run writes the binds of the player being edited, which is why key_binds[0] is
    // checked afterwards.
    m.config_player = 0;
    launcher_model_begin_map_all(&m);
    std::vector<int> order;
    int captured = 0;
    // The limit of 40 lets a run that fails to end after 24 buttons fail the count below instead
    // of hanging the test.
    while (m.capture_active && captured < 40) {
        order.push_back(m.capture_button);
        // Each step stores a different key, so a bind's value tells at which step it was written.
        // The key has to be stored before the advance, which moves capture_button on.
        launcher_model_set_captured_key(&m, 100 + captured);
        ++captured;
        launcher_model_map_all_advance(&m);
    }
    EXPECT_EQ(captured, 24);
    EXPECT_FALSE(m.map_all_active);
    EXPECT_EQ(order, std::vector<int>(kPsxGamepadBindOrder, kPsxGamepadBindOrder + 24));
    // Binds are stored by button number but visited in bind order: button 6 comes up at position 8
    // and so receives key 108.
    EXPECT_EQ(m.settings.key_binds[0][6], 100 + 8) << "cross is the ninth in the order";

    gi.shortcut_count = 4;
    static const char* const labels[4] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
    gi.shortcut_labels = labels;
    gi.direct_shortcut_number = 2;
    init();
    // Both calls pass the same last argument, 3, so the different results come from the shortcut
    // argument alone. Shortcut 1, counted from 0, is number 2, the one named in
    // direct_shortcut_number.
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(&m, 1, 3), 1008);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(&m, 0, 3), 4);
}

TEST_F(Fixture, CommitHandsBackTheEditedSettings) {
    init();
    launcher_model_set_fullscreen(&m, 2);
    launcher_model_set_memcard_path(&m, 0, "/cards/a.mcd");
    // The record starts zeroed and is separate from the fixture's settings, so both values can
    // only have arrived through the commit.
    RecompLauncherCSettings out{};
    launcher_model_commit(&m, &out);
    EXPECT_EQ(out.fullscreen_mode, 2);
    EXPECT_STREQ(out.memcard_path[0], "/cards/a.mcd");
}
