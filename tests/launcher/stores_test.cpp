// The binding stores: keybinds.ini, input.ini and the KeyMap section of
// config.ini, each rewritten whole and published atomically.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "launcher/keyboard_binds.h"
#include "launcher/launcher_binds.h"
#include "launcher/pad_binds_store.h"
#include "launcher_test_util.h"

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {
// No file is created up front, so each test starts with all three missing. input.ini lies beside
// keybinds.ini, which is where rui_pad_binds_sibling_path places it.
struct Stores : ::testing::Test {
    psx_test::TempDir dir{"launcher_stores"};
    std::string kb = (dir.path / "keybinds.ini").string();
    std::string ini = (dir.path / "input.ini").string();
    std::string cfg = (dir.path / "config.ini").string();
};
}  // namespace

TEST_F(Stores, KeyboardStoreWritesDefaultsWhenMissing) {
    rui_psx_binds_init(kb.c_str());
    const std::string text = read(kb);
    // rfind with position 0 can match at the very start alone, so this checks that the file begins
    // with the header.
    EXPECT_EQ(text.rfind("# Kestrune Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_NE(text.find("[player5]\n"), std::string::npos);
    EXPECT_NE(text.find("start     = Return\n"), std::string::npos);
    EXPECT_NE(text.find("select    = Right Shift\n"), std::string::npos);
    // Arguments after the path are player from 0, button and slot; 27 is SDL's scancode for X.
    EXPECT_EQ(rui_psx_binds_get_slot(kb.c_str(), 0, 6, 0), 27u) << "cross is X";
    // Player index 5 is the sixth player, and 0 means unbound.
    EXPECT_EQ(rui_psx_binds_get_slot(kb.c_str(), 5, 6, 0), 0u) << "players 6 to 8 have no keyboard";
}

TEST_F(Stores, KeyboardStoreRepairsAndKeepsWhatItRead) {
    // Player 1 keeps a real binding so that the file as a whole does not fall back to the
    // defaults; player 2 then has None as the primary of each key and Mouse1 as the second.
    std::string all_none = "[player1]\ncross = X\n[player2]\n";
    for (const char* key : kPsxKbKeyName) all_none += std::string(key) + " = None, Mouse1\n";
    const std::string& kAllNone = all_none;
    struct Case {
        const char* file;
        int player, button, slot;
        uint32_t want;
        bool rewritten;
    } cases[] = {
        // No counted key at all: everything back to the defaults, rewritten.
        {"[player1]\nstart = F1\n", 0, 14, 0, 40, true},
        // Player 2 unbound everywhere gets its primary defaults back.
        {kAllNone.c_str(), 1, 6, 0, 27, false},
        {kAllNone.c_str(), 1, 6, 1, 513, false},
        {"[player1]\ncross = X, Mouse1\n", 0, 6, 1, 513, false},
        {"[player1]\ncross = LMB\n", 0, 6, 0, 513, false},
        {"[player1]\nl1 = Keypad +\n", 0, 8, 0, uint32_t(SDL_SCANCODE_KP_PLUS), false},
    };
    // In the first case F1 is lost and start reads 40, SDL's scancode for Return. In the second
    // and third, cross regains 27 in slot 0 while slot 1 keeps 513, the code for Mouse1. LMB is
    // another spelling of that code.
    for (const Case& c : cases) {
        write(kb, c.file);
        const ino_t before = inode(kb);
        rui_psx_binds_init(kb.c_str());
        EXPECT_EQ(rui_psx_binds_get_slot(kb.c_str(), c.player, c.button, c.slot), c.want) << c.file;
        // Repairs made while reading stay in memory; a changed inode is expected for the full
        // reset alone.
        EXPECT_EQ(inode(kb) != before, c.rewritten) << c.file;
    }
}

TEST_F(Stores, KeyboardSlotsClearTheirTwinAndWriteAtomically) {
    write(kb, "[player1]\ncross = X\n");
    rui_psx_binds_init(kb.c_str());
    const ino_t before = inode(kb);
    // X already sits in slot 0, so giving it to slot 1 must empty slot 0: one key never fills both
    // slots of a button.
    rui_psx_binds_set_slot(kb.c_str(), 0, 6, 1, 27);
    EXPECT_EQ(rui_psx_binds_get_slot(kb.c_str(), 0, 6, 0), 0u);
    EXPECT_EQ(rui_psx_binds_get_slot(kb.c_str(), 0, 6, 1), 27u);
    EXPECT_TRUE(published_atomically(kb, before));
    // The same move in the other direction empties slot 1, which Mouse1 then fills, and the line
    // lists both in slot order.
    rui_psx_binds_set_slot(kb.c_str(), 0, 6, 0, 27);
    rui_psx_binds_set_slot(kb.c_str(), 0, 6, 1, 513);
    EXPECT_NE(read(kb).find("cross     = X, Mouse1\n"), std::string::npos);
}

TEST_F(Stores, PadStoreSeedsHealsAndKeepsOtherSections) {
    rui_psx_pad_binds_init(ini.c_str());
    std::string text = read(ini);
    EXPECT_EQ(text.rfind("; Kestrune input mapping.", 0), 0u);
    EXPECT_NE(text.find("[mapping]\nup        = dpup\n"), std::string::npos);
    // The leading newline ties the match to a section header at the start of a line, so a mention
    // inside a comment line does not count.
    EXPECT_EQ(text.find("\n[gamepads]\n"), std::string::npos);
    EXPECT_EQ(rui_psx_pad_binds_known_count(ini.c_str()), 0);

    // An older layout: no ls_/rs_ keys; both up and down on dpdown; a list.
    write(ini, "# mine\n[controller]\ndeadzone = 1\n[mapping]\nup = dpdown\ndown = dpdown\ncross = a, b\nsquare = None\n"
               "[gamepads]\n03000000ABCDEF = Pad One\n");
    rui_psx_pad_binds_init(ini.c_str());
    text = read(ini);
    // Lines outside the mapping survive the rewrite as they were, the player's own comment
    // included.
    EXPECT_NE(text.find("# mine\n[controller]\ndeadzone = 1\n"), std::string::npos);
    EXPECT_NE(text.find("up        = dpup\n"), std::string::npos) << "healed";
    // Pad buttons hold one binding, so the list "a, b" is cut to its first entry.
    EXPECT_NE(text.find("cross     = a\n"), std::string::npos);
    EXPECT_NE(text.find("square    = none\n"), std::string::npos);
    char name[64];
    // The file has the GUID in capitals and the lookup uses small letters, so the match must
    // ignore case.
    rui_psx_pad_binds_name(ini.c_str(), "03000000abcdef", name, sizeof name);
    EXPECT_STREQ(name, "Pad One");

    // A swap is left as it is.
    write(ini, "[mapping]\nup = dpdown\ndown = dpup\nls_up = lefty-\n");
    // up and down differ here, so the crossing counts as a choice, and the ls_up key marks the
    // file as the current layout.
    const ino_t before = inode(ini);
    rui_psx_pad_binds_init(ini.c_str());
    EXPECT_EQ(inode(ini), before) << "nothing to heal, current layout: not rewritten";
}

TEST_F(Stores, PadProfilesKeepSlotsNamesAndLabels) {
    rui_psx_pad_binds_init(ini.c_str());
    // A deadzone of -1 gives no value of its own; the profile text checked further down shows 10
    // for this pad.
    rui_psx_pad_binds_remember(ini.c_str(), "aaaa", "First", -1);
    rui_psx_pad_binds_remember(ini.c_str(), "bbbb", "Second", -1);
    rui_psx_pad_binds_remember(ini.c_str(), "cccc", "Third", -1);
    rui_psx_pad_binds_rename(ini.c_str(), "bbbb", "Mine");
    rui_psx_pad_binds_remember(ini.c_str(), "bbbb", "Driver name", -1);
    char name[64], guid[40];
    rui_psx_pad_binds_name(ini.c_str(), "bbbb", name, sizeof name);
    EXPECT_STREQ(name, "Mine") << "a name the player chose stays";
    rui_psx_pad_binds_delete(ini.c_str(), "bbbb");
    // Deleting bbbb freed index 1. dddd must land there rather than after cccc, and its empty name
    // becomes "Controller".
    rui_psx_pad_binds_remember(ini.c_str(), "dddd", "", -1);
    ASSERT_EQ(rui_psx_pad_binds_known_at(ini.c_str(), 1, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(guid, "dddd") << "the freed slot is reused in place";
    EXPECT_STREQ(name, "Controller");
    // The generic name "Gamepad" is replaced by "Controller" and the last 8 characters of the
    // GUID, which tells such pads apart.
    rui_psx_pad_binds_remember(ini.c_str(), "0123456789abcdef0123456789abcdef", "Gamepad", 33);
    ASSERT_EQ(rui_psx_pad_binds_known_at(ini.c_str(), 3, guid, sizeof guid, name, sizeof name), 1);
    // The literal is split because a hex escape takes in every hex digit that follows; joined up,
    // \xA6 would run on into 89abcdef.
    EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "89abcdef");
    EXPECT_EQ(rui_psx_pad_binds_deadzone(ini.c_str(), guid), 33);

    // The fourth argument tells the kind of input: 1 with a button, 2 with an axis, whose
    // direction comes last. Hence the labels "b" and "lefty-".
    rui_psx_pad_binds_set(ini.c_str(), "aaaa", 6, 1, SDL_CONTROLLER_BUTTON_B, 0);
    rui_psx_pad_binds_set(ini.c_str(), "aaaa", 16, 2, SDL_CONTROLLER_AXIS_LEFTY, -1);
    char label[32];
    rui_psx_pad_binds_label(ini.c_str(), "aaaa", 6, label, sizeof label);
    EXPECT_STREQ(label, "b");
    rui_psx_pad_binds_label(ini.c_str(), "aaaa", 16, label, sizeof label);
    EXPECT_STREQ(label, "lefty-");
    rui_psx_pad_binds_label(ini.c_str(), "unknown", 6, label, sizeof label);
    EXPECT_STREQ(label, "a") << "an unknown pad shows the base mapping";
    const std::string text = read(ini);
    EXPECT_NE(text.find("[gamepads]\naaaa = First\n"), std::string::npos);
    EXPECT_NE(text.find("[mapping.aaaa]\ndeadzone  = 10\nname_custom = 0\n"), std::string::npos);

    char sib[64];
    // The cut is made after the last separator of either kind, and everything before it is kept as
    // written.
    rui_pad_binds_sibling_path("C:\\x/y\\keybinds.ini", "input.ini", sib, sizeof sib);
    EXPECT_STREQ(sib, "C:\\x/y\\input.ini");
    rui_pad_binds_sibling_path("keybinds.ini", "input.ini", sib, sizeof sib);
    EXPECT_STREQ(sib, "input.ini");
    // A buffer of one byte has room for the terminator alone, so the result is empty, not a
    // cut-off path.
    rui_pad_binds_sibling_path("/a/keybinds.ini", "input.ini", sib, 1);
    EXPECT_STREQ(sib, "");
}

TEST_F(Stores, IniKeyWriterChangesOneKeyOfOneSection) {
    // The cases cover: a missing file; CRLF and a missing final newline, both made plain before a
    // new section is added; a commented key replaced in place; a live key preferred over a
    // commented one; Pause not matching PauseDimmed and going in before the blank line; and a
    // header with inner spaces, which is not taken for the section.
    struct Case {
        const char* before;
        const char* key;
        const char* after;
    } cases[] = {
        {nullptr, "Rewind", "[KeyMap]\nRewind = F5\n"},
        {"[Video]\r\nscale = 2", "Rewind", "[Video]\nscale = 2\n\n[KeyMap]\nRewind = F5\n"},
        {"[keymap]\n# Rewind = F8\nPause = P\n", "Rewind", "[keymap]\nRewind = F5\nPause = P\n"},
        {"[KeyMap]\n# Rewind = F8\nRewind=F1\n", "Rewind", "[KeyMap]\n# Rewind = F8\nRewind = F5\n"},
        {"[KeyMap]\nPauseDimmed = P\n\n[Other]\n", "Pause", "[KeyMap]\nPauseDimmed = P\nPause = F5\n\n[Other]\n"},
        {"[ KeyMap ]\nx = 1\n", "Rewind", "[ KeyMap ]\nx = 1\n\n[KeyMap]\nRewind = F5\n"},
    };
    for (const Case& c : cases) {
        // Removed on each turn so that the case with a null "before" really starts without a file.
        fs::remove(cfg);
        if (c.before) write(cfg, c.before);
        launcher_ini_kv_write(cfg.c_str(), "KeyMap", c.key, "F5");
        EXPECT_EQ(read(cfg), c.after) << (c.before ? c.before : "(none)");
    }
}

TEST_F(Stores, HotkeysLoadAndCapture) {
    // Mixes the accepted spellings: a section name in small letters, two words for unbound in
    // different case, a trailing comment to cut off and a key without spaces around the equals
    // sign.
    write(cfg, "[keymap]\nTurbo = none\nRewind = (UNBOUND)\nOpenLauncher = Ctrl+L # comment\nFullscreen=F11\n");
    LauncherModel* m = new LauncherModel{};
    RecompLauncherCGameInfo gi{};
    gi.console_label = "PLAYSTATION";
    launcher_model_init(m, nullptr, &gi, nullptr);
    // Labels are indexed by hotkey: 0 is Fullscreen, 4 Turbo, 14 Rewind and 16 OpenLauncher.
    launcher_binds_load(m, cfg.c_str(), kb.c_str());
    EXPECT_STREQ(m->hotkey_labels[4], "(unbound)");
    EXPECT_STREQ(m->hotkey_labels[14], "(unbound)");
    EXPECT_STREQ(m->hotkey_labels[16], "Ctrl+L");
    EXPECT_STREQ(m->hotkey_labels[0], "F11");
    EXPECT_STREQ(m->hotkey_labels[15], "F7") << "defaults stand where config.ini is silent";
    const ino_t before = inode(cfg);
    // Left Ctrl and right Shift are stored without their side, as "Ctrl+Shift+".
    launcher_binds_set_hotkey(m, 14, SDLK_F5, KMOD_LCTRL | KMOD_RSHIFT);
    EXPECT_STREQ(m->hotkey_labels[14], "Ctrl+Shift+F5");
    EXPECT_NE(read(cfg).find("Rewind = Ctrl+Shift+F5\n"), std::string::npos);
    EXPECT_TRUE(published_atomically(cfg, before));
    // Key 0 unbinds: the label reads "(unbound)" but the file gets the word None.
    launcher_binds_set_hotkey(m, 14, 0, 0);
    EXPECT_STREQ(m->hotkey_labels[14], "(unbound)");
    EXPECT_NE(read(cfg).find("Rewind = None\n"), std::string::npos);

    // The binding layer: a key capture for player 1, labels rebuilt; a pad
    // capture without a GUID binds nothing.
    launcher_binds_set_button_slot(m, 1, 6, 0, SDL_SCANCODE_K);
    // The setter counts players from 1 and the label table from 0, so player 1 is row 0.
    EXPECT_STREQ(m->key_labels[0][6], "K");
    EXPECT_NE(read(kb).find("cross     = K\n"), std::string::npos);
    const std::string ini_before = read(ini);
    launcher_binds_set_pad_button(m, 1, 6, 1, 0, 0);
    // Comparing the whole text shows that the refused capture left input.ini untouched.
    EXPECT_EQ(read(ini), ini_before);
    delete m;
}
