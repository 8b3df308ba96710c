// The controller, bindings, hotkeys and set-up rules that need no window:
// pad binding texts, the source list, the pad mode each player keeps, key
// duplicates, fast-forward steps, table columns, the set-up status fitting
// and the wizard's gates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui/controller.h"
#include "launcher/launcher_imgui/setup.h"
#include "launcher/launcher_model.h"
#include "tests/support/temp_dir.h"

namespace {

// Drives the launcher's panel rules directly on a LauncherModel, with no window or real
// controller. new_model hands out a zeroed two-player model with the PSX profile, which each test
// fills in and deletes itself; pad makes the record of a connected controller. Tests then call the
// model's setters or write its fields, and compare what the panels would show: labels, source
// lists, modes, column counts and the reason set-up cannot finish. Player, button and slot numbers
// count from 0 throughout, so player 5 is index 4.
LauncherModel* new_model() {
    auto* m = new LauncherModel;
    std::memset(m, 0, sizeof *m);
    m->profile = &kSystemProfilePsx;
    m->player_count = 2;
    return m;
}

LauncherGamepadInfo pad(uint32_t id, const char* name, const char* guid) {
    LauncherGamepadInfo p{};
    p.instance_id = id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
}

}  // namespace

TEST(PadLabels, CodesReadAsButtonsAxesAndChords) {
    // Codes come in three ranges. From 1 up they are single buttons, from 100 up axes with two
    // codes each (100 is leftx-, 101 leftx+), and above 1000 a chord whose offset is a bit mask. A
    // button's bit is its code less one: select is code 5 and bit 4, so 1000 + 16 + 1024 reads as
    // select + r1. A bare 1000 has no bit set and counts as unbound.
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, "(unbound)"},       {-5, "(unbound)"},   {1, "a"},           {5, "select"},
        {8, "l3"},              {10, "l1"},          {11, "r1"},         {7, "start"},
        {101, "leftx+"},        {100, "leftx-"},     {105, "rightx+"}, {108, "lefttrigger-"}, {1000, "(unbound)"},
        {1000 + 16 + 1024, "select + r1"},           {1000 + 1 + 2 + 4, "a + b + x"},
    };
    for (const Case& c : cases) {
        char out[96];
        settings_pad_label(c.code, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.code;
    }
    // A button number without a name of its own still gets a generic word.
    EXPECT_STREQ(settings_pad_button_label(60), "button");
    char small[4];
    EXPECT_EQ(settings_pad_label(5, small, sizeof small), 6) << "the whole length, as snprintf";
    EXPECT_STREQ(small, "sel");
    // Every button of a full chord still fits, cut at 95 characters.
    char all[200];
    // 0x7FFF sets 15 button bits. The buffer has room for 200 characters, so the cut at 95 comes
    // from the label code and not from the caller's size.
    settings_pad_label(1000 + 0x7FFF, all, sizeof all);
    EXPECT_LE(std::strlen(all), 95u);
}

TEST(ControllerSources, ListsKnownOwnAndConnectedPadsOnce) {
    LauncherModel* m = new_model();
    // The entries with an empty guid, one known and one connected, are left out, and guid-a is
    // both known and connected but listed once. That leaves three rows: guid-a, guid-b and guid-c.
    const std::vector<KnownPad> known = {{"guid-a", "Pad A", false}, {"guid-b", "Bob's pad", true}, {"", "x", false}};
    const LauncherGamepadInfo pads[] = {pad(7, "DualPad", "guid-a"), pad(9, "Gamepad", "guid-c"), pad(4, "", "")};
    // Player 2 holds pad A: player 1 sees it but cannot take it.
    launcher_model_set_source(m, 1, 2, 7, "DualPad", "guid-a");
    std::vector<SourceEntry> list = controller_source_list(m, 0, known, pads, 3);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].label, "DualPad") << "a profile without a name of its own takes the pad's";
    EXPECT_TRUE(list[0].connected);
    EXPECT_EQ(list[0].instance, 7u);
    EXPECT_TRUE(list[0].disabled);
    EXPECT_EQ(list[1].label, "Bob's pad (disconnected)");
    EXPECT_FALSE(list[1].disabled);
    EXPECT_EQ(list[2].label, "Controller") << "SDL's plain \"Gamepad\" reads as Controller";
    EXPECT_EQ(list[2].instance, 9u);
    // Player 2's own list: its pad selected, not disabled.
    list = controller_source_list(m, 1, known, pads, 3);
    EXPECT_TRUE(list[0].selected);
    EXPECT_FALSE(list[0].disabled);
    // A pad the player chose that is unplugged stays listed with its id.
    launcher_model_set_source(m, 1, 2, 12, "Old Pad", "guid-z");
    // With no known and no connected pads, the row can only come from the source stored in the
    // model.
    list = controller_source_list(m, 1, {}, nullptr, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].label, "Old Pad (disconnected)");
    EXPECT_EQ(list[0].instance, 12u);
    EXPECT_TRUE(controller_source_list(m, 0, {}, nullptr, 0).empty()) << "nothing to list";
    delete m;
}

// Each player keeps its own pad mode: a mode set for players 3 to 8 used to
// land in one slot shared with player 2, so their panel lit a mode that no
// press had set.
TEST(ControllerPadMode, EveryPlayerKeepsAModeOfItsOwn) {
    for (int p = 0; p < 8; ++p) {
        LauncherModel* m = new_model();
        m->pad_mode_per_player = m->pad_mode_editable = true;
        // Everyone starts at analog (1), so a write of digital (2) that reached a second player's
        // slot would show in the loop below.
        for (int q = 0; q < 8; ++q) m->settings.pad_mode[q] = 1;
        launcher_model_set_pad_mode(m, p, 2);
        for (int q = 0; q < 8; ++q) EXPECT_EQ(m->settings.pad_mode[q], q == p ? 2 : 1) << "player " << p;
        EXPECT_EQ(controller_pad_mode_shown(m, p), 2);
        EXPECT_EQ(controller_pad_picture(m, p), 2);
        launcher_model_set_pad_mode(m, p, 1);
        EXPECT_EQ(controller_pad_mode_shown(m, p), 1);
        delete m;
    }
    LauncherModel* m = new_model();
    m->pad_mode_per_player = m->pad_mode_editable = true;
    // Source kind 1 is the keyboard, which has no instance, name or guid; kind 2, used in the
    // source list test, is a pad. Digital is just where a keyboard player starts: the explicit
    // change to analog further down is kept.
    launcher_model_set_source(m, 3, 1, 0, nullptr, nullptr);
    EXPECT_EQ(controller_pad_mode_shown(m, 3), 2) << "a player who turns to the keyboard gets the digital pad";
    EXPECT_EQ(controller_pad_picture(m, 3), 2);
    launcher_model_set_pad_mode(m, 3, 1);
    EXPECT_EQ(m->settings.pad_mode[3], 1) << "the keyboard's analog pad, as the game plays it";
    EXPECT_EQ(controller_pad_mode_shown(m, 3), 1);
    EXPECT_EQ(controller_pad_picture(m, 3), 1);
    launcher_model_set_pad_mode(m, 4, 1);
    EXPECT_EQ(m->settings.pad_mode[4], 1) << "another player's keyboard does not decide player 5's mode";
    m->pad_mode_editable = false;
    launcher_model_set_pad_mode(m, 4, 2);
    EXPECT_EQ(m->settings.pad_mode[4], 1) << "a locked mode does not change";
    // Without a system profile there is no pad to draw, so the result is 0 although the stored
    // mode is still 1.
    m->profile = nullptr;
    EXPECT_EQ(controller_pad_picture(m, 4), 0);
    delete m;
}

TEST(ControllerLayout, TabWidthsAndHotkeyColumns) {
    // A tab is at most 120 wide, so two tabs in 600 leave space over. Four tabs in 300 shrink to
    // 72 each, 288 together, and still fit.
    EXPECT_FLOAT_EQ(controller_tab_width(600, 2), 120);
    EXPECT_FLOAT_EQ(controller_tab_width(300, 4), 72);
    EXPECT_FLOAT_EQ(controller_tab_width(1000, 1), 120);
    struct Case {
        float avail;
        int columns;
    } cases[] = {{0, 1}, {559, 1}, {560, 2}, {839, 2}, {840, 3}, {3000, 3}};
    // Each column needs 280: 559 gives one, 560 two and 840 three. The count never falls below
    // one, even at width 0, and stops at three, so 3000 does not give ten.
    for (const Case& c : cases) EXPECT_EQ(hotkey_columns(c.avail), c.columns) << c.avail;
}

TEST(KeyBindings, DuplicatesNameTheOtherButtons) {
    LauncherModel* m = new_model();
    // Gives each button a key of its own and no alternate, so the duplicates below are just the
    // ones put in by hand.
    for (int b = 0; b < 24; ++b) {
        std::snprintf(m->key_labels[0][b], 32, "K%d", b);
        std::snprintf(m->key_alt_labels[0][b], 32, "(unbound)");
    }
    std::snprintf(m->key_labels[0][16], 32, "K0");      // Up and L-Stick Up share a key
    std::snprintf(m->key_alt_labels[0][6], 32, "K6");   // Cross twice
    char others[160];
    // The return value counts the slots holding this key, the one asked about included, so a key
    // used once gives 1. The text names the other holders: Up gets "L-Stick Up", not itself.
    EXPECT_EQ(binding_duplicates(m, 0, 0, 0, others, sizeof others), 2);
    EXPECT_STREQ(others, "L-Stick Up");
    EXPECT_EQ(binding_duplicates(m, 0, 6, 0, others, sizeof others), 2);
    EXPECT_STREQ(others, "Cross") << "the same button, once";
    EXPECT_EQ(binding_duplicates(m, 0, 5, 0, others, sizeof others), 1);
    EXPECT_STREQ(others, "");
    EXPECT_EQ(binding_duplicates(m, 0, 5, 1, others, sizeof others), 0) << "an unbound slot counts nothing";
    // Drawn as bound more than once: Cross twice, not Up on the D-pad and the
    // left stick (the default keys bind the arrows so).
    EXPECT_FALSE(binding_doubled(m, 0, 0, 0));
    EXPECT_FALSE(binding_doubled(m, 0, 16, 0));
    EXPECT_TRUE(binding_doubled(m, 0, 6, 0));
    EXPECT_TRUE(binding_doubled(m, 0, 6, 1));
    EXPECT_FALSE(binding_doubled(m, 0, 5, 0));
    // Up on a third button besides, or on another direction's stick, is.
    std::snprintf(m->key_labels[0][4], 32, "K0");
    // The exception covers just the pair of Up and L-Stick Up. Once button 4 holds K0 as well,
    // both members of the pair are marked too.
    EXPECT_TRUE(binding_doubled(m, 0, 0, 0));
    EXPECT_TRUE(binding_doubled(m, 0, 16, 0));
    // Button 4 gets its own key back first, so that the next result is due to the stick direction
    // at index 17 alone.
    std::snprintf(m->key_labels[0][4], 32, "K4");
    std::snprintf(m->key_labels[0][17], 32, "K0");
    EXPECT_TRUE(binding_doubled(m, 0, 17, 0));
    delete m;
}

// The default keys, as the launcher loads them (no keybinds.ini yet), show
// no key as bound more than once.
TEST(KeyBindings, TheDefaultKeysAreNoneBoundTwice) {
    psx_test::TempDir dir("psx_keys");
    // The binding layer keeps the paths it is given.
    static std::string config, keys;
    // The strings are static, so the c_str() pointers handed over below stay valid after this test
    // returns. Assigning to them again later could invalidate those pointers.
    config = (dir.path / "config.ini").string();
    keys = (dir.path / "keybinds.ini").string();
    LauncherModel* m = new_model();
    launcher_binds_load(m, config.c_str(), keys.c_str());
    // Makes sure the loop has a shared key to judge; if the defaults no longer shared the arrows,
    // it would pass without trying the exception.
    ASSERT_STREQ(m->key_labels[0][16], m->key_labels[0][0]) << "the arrows bind the D-pad and the left stick";
    for (int p = 0; p < 5; ++p)
        for (int b = 0; b < 24; ++b)
            for (int s = 0; s < 2; ++s)
                EXPECT_FALSE(binding_doubled(m, p, b, s)) << "player " << p + 1 << " " << kPsxPadButtons[b] << " "
                                                          << (s ? m->key_alt_labels[p][b] : m->key_labels[p][b]);
    delete m;
}

TEST(FastForward, TypedSpeedsClampToTheHostRange) {
    struct Case {
        double v;
        bool stored;
        int units;
    } cases[] = {{9.7, true, 50}, {2.34, true, 23}, {2.36, true, 24}, {0.5, true, 10}, {5.0, true, 50}, {NAN, false, 0},
                 {INFINITY, false, 0}};
    // Speeds are stored in tenths, rounded and then held to 10 to 50: 2.36 becomes 23.6 and so 24,
    // 9.7 becomes 97 and so 50, 0.5 becomes 5 and so 10. NaN and infinity are refused instead of
    // clamped.
    for (const Case& c : cases) {
        int units = 0;
        EXPECT_EQ(fast_forward_units(c.v, 10, 10, 50, &units), c.stored) << c.v;
        if (c.stored) {
            EXPECT_EQ(units, c.units) << c.v;
        }
    }
}

namespace {
// One text line per 10 bytes, 10 pixels high each.
float ten_per_line(const char* text, void*) { return float((std::strlen(text) + 9) / 10) * 10; }
}  // namespace

TEST(SetupStatus, FitsTwoLinesWithoutCuttingACharacter) {
    struct Case {
        std::string status, shown;
    } cases[] = {
        {"short", "short"},
        {"exactly twenty bytes", "exactly twenty bytes"},
        {"a status of thirty-five bytes long", "a status of thirt\xE2\x80\xA6"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        char out[300];
        // Heights come in steps of 10, so a limit of 21 allows two lines, or 20 bytes. The
        // ellipsis takes 3 of them, leaving 17: "a status of thirt" fills these exactly. In the
        // text of two-byte characters, byte 17 would be half of the ninth, so eight are kept, 16 +
        // 3 = 19 bytes.
        setup_status_fit(c.status.c_str(), 21, out, sizeof out, ten_per_line, nullptr);
        EXPECT_EQ(std::string(out), c.shown) << c.status;
    }
    struct Warn {
        const char* status;
        bool warning;
    } warns[] = {{"WARNING: low disk space", true}, {"Building \xE2\x80\x94 Do not close the window", true},
                 {"DO NOT unplug", true}, {"warning: lower case", false}, {"", false}, {nullptr, false}};
    // Case matters for "WARNING", while "Do not" and "DO NOT" both count, also in the middle of a
    // text. A null status is simply no warning.
    for (const Warn& w : warns) EXPECT_EQ(setup_status_is_warning(w.status), w.warning) << (w.status ? w.status : "null");
}

TEST(SetupWizard, GatesAndTexts) {
    EXPECT_TRUE(lps_streq_ci(".BIN", ".bin"));
    EXPECT_TRUE(lps_streq_ci(".Img", ".IMG"));
    // The whole text must match, not just the start, and a null argument equals nothing.
    EXPECT_FALSE(lps_streq_ci(".bi", ".bin"));
    EXPECT_FALSE(lps_streq_ci(".bin", nullptr));

    LauncherModel* m = new_model();
    m->media_word = "Disc";
    m->bios_selectable = true;
    // One reason is given at a time, in a fixed order. The BIOS is not approved here either, but
    // the missing disc is named first.
    EXPECT_STREQ(launcher_model_setup_finish_blocker(m), "Select a Disc first");
    EXPECT_FALSE(setup_disc_ok(m));
    m->rom_chosen = true;
    std::snprintf(m->rom_path, sizeof m->rom_path, "%s", "/discs/Track 01.BIN");
    // "--" in place of a size marks a file that could not be read, so having chosen a path is not
    // enough.
    std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%s", "--");
    EXPECT_FALSE(setup_disc_ok(m)) << "a file that cannot be read";
    // The extension comes back as the path spells it, capitals included.
    EXPECT_STREQ(setup_track_image_extension(m), ".BIN");
    std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%s", "1.00 MB (8 Mbit)");
    m->disc_verdict = 3;
    EXPECT_FALSE(setup_disc_ok(m)) << "not this game";
    // Verdict 2 passes, while 3 stands for another game's disc and 0 for one that was not checked.
    m->disc_verdict = 2;
    EXPECT_TRUE(setup_disc_ok(m));
    // bios_ok is still false, so this shows that a running job is reported ahead of the BIOS
    // check; the regeneration notice below outranks it in the same way.
    m->job_running = true;
    EXPECT_STREQ(launcher_model_setup_finish_blocker(m), "Wait for the current job to finish");
    m->job_running = false;
    m->bios_needs_regen = true;
    EXPECT_STREQ(launcher_model_setup_finish_blocker(m), "Generate & rebuild with this BIOS first, or switch to ZazeRAZI");
    m->bios_needs_regen = false;
    EXPECT_STREQ(launcher_model_setup_finish_blocker(m), "BIOS check required");
    m->bios_ok = true;
    EXPECT_EQ(launcher_model_setup_finish_blocker(m), nullptr);
    EXPECT_TRUE(launcher_model_can_finish_setup(m));
    // Every gate that greys the finish button has its reason (the same
    // checks decide and explain).
    const struct {
        const char* name;
        // A plain function pointer suffices because the lambdas below capture nothing; each gets
        // the model as its argument.
        void (*set)(LauncherModel*);
        const char* reason;
    } gates[] = {
        {"a disc of the set missing", [](LauncherModel* g) { g->disc_count = 2; },
         "Locate every disc of the set first (0 of 2 located)"},
        {"another game's disc", [](LauncherModel* g) { g->disc_verdict = 3; },
         "This Disc is not the game's: choose the game's own"},
        {"a disc not checked", [](LauncherModel* g) { g->disc_verdict = 0; },
         "This Disc could not be checked: choose another"},
        {"the game not built yet", [](LauncherModel* g) { g->setup_required = true; },
         "Build the game from your Disc first (Generate & rebuild\xE2\x80\xA6 above)"},
    };
    for (const auto& g : gates) {
        SCOPED_TRACE(g.name);
        // The model passes every gate at this point. Copying it and putting it back after each
        // case means one gate is closed at a time, so the reason shown belongs to that gate.
        LauncherModel kept = *m;
        g.set(m);
        EXPECT_STREQ(launcher_model_setup_finish_blocker(m), g.reason);
        EXPECT_FALSE(launcher_model_can_finish_setup(m));
        *m = kept;
    }
    // A .cue is a sheet that describes tracks, not a track image, so there is no extension to
    // report.
    std::snprintf(m->rom_path, sizeof m->rom_path, "%s", "/discs/game.cue");
    EXPECT_EQ(setup_track_image_extension(m), nullptr);
    delete m;
}
