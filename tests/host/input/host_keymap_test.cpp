// config.ini [KeyMap]: bindings, defaults, matching and labels.
#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <utility>

#include "host/input/host_keymap.h"
#include "tests/support/temp_dir.h"

namespace {

// Writes the text as config.ini in a folder of its own, loads it at once and keeps what the loader
// printed. The bindings live behind the host_keymap functions and not in this object, so a second
// Keymap in the same test takes the place of the first.
struct Keymap {
    psx_test::TempDir tmp{"psx_keymap"};
    std::string err;
    explicit Keymap(const std::string& text) {
        const auto path = tmp.path / "config.ini";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the loader opens it.
        std::ofstream(path, std::ios::binary) << text;
        testing::internal::CaptureStderr();
        host_keymap_load(path.string().c_str());
        err = testing::internal::GetCapturedStderr();
    }
    std::string path() const { return (tmp.path / "config.ini").string(); }
};

std::string label(int action) {
    char buf[32];
    return host_keymap_label(action, buf, sizeof buf);
}

// Gives the scancode for a keycode under the current layout. Checks that pass 0 instead show that
// the keycode alone is enough for a match.
int sc(SDL_Keycode k) { return SDL_GetScancodeFromKey(k); }

TEST(HostKeymap, DefaultsWithoutAFile) {
    host_keymap_load(nullptr);
    // Left Alt and right Ctrl are used here, left Ctrl further down: a binding names the modifier,
    // and a key on either side satisfies it.
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_RETURN, sc(SDLK_RETURN), KMOD_LALT));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_f, sc(SDLK_f), KMOD_RCTRL));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_f, sc(SDLK_f), KMOD_RCTRL | KMOD_NUM));  // Num Lock ignored
    // Modifiers must match exactly. Plain F belongs to another action, so a loose match would fire
    // both.
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_f, sc(SDLK_f), 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_DISPLAY_PERF, SDLK_f, sc(SDLK_f), 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_VOLUME_UP, SDLK_KP_PLUS, 0, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_VOLUME_DOWN, SDLK_KP_MINUS, 0, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_OPEN_LAUNCHER, SDLK_F10, 0, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_CAPTURE_MARK, SDLK_m, 0, KMOD_LCTRL));
    EXPECT_EQ(label(HOST_KEY_SAVESTATE_MENU), "F7");
    EXPECT_EQ(label(HOST_KEY_FULLSCREEN), "Alt+RETURN");
    EXPECT_EQ(label(HOST_KEY_VOLUME_UP), "KEYPAD +");
    // Held keys are looked up by scancode in an array like the one SDL_GetKeyboardState returns,
    // and an extra Shift spoils the match here too.
    uint8_t keys[512] = {};
    keys[SDL_SCANCODE_TAB] = 1;
    EXPECT_TRUE(host_keymap_down(HOST_KEY_TURBO, keys, 0));
    EXPECT_FALSE(host_keymap_down(HOST_KEY_TURBO, keys, KMOD_LSHIFT));
}

TEST(HostKeymap, FileBindingsReplaceDefaults) {
    Keymap k("; comment\nFullscreen = F1\n[keymap] ; trailing\n"
             "Fullscreen = none\n"
             "Rewind = ctrl+shift+F8, F5\n"
             "Turbo =\n"
             "SaveStateMenu = A, B, C, D, E, F\n"
             "CaptureMark = Hyperspace\n"
             "Scanlines = =\n"
             "turbotoggle = Shift+Alt+  F2\n");
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_RETURN, sc(SDLK_RETURN), KMOD_LALT));
    EXPECT_EQ(label(HOST_KEY_FULLSCREEN), "");
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_REWIND, SDLK_F8, 0, KMOD_LCTRL | KMOD_RSHIFT));
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_REWIND, SDLK_F8, 0, KMOD_LCTRL));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_REWIND, SDLK_F5, 0, 0));
    EXPECT_EQ(label(HOST_KEY_REWIND), "Ctrl+Shift+F8");
    // An empty value unbinds the action: its Tab default is gone too.
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_TURBO, SDLK_TAB, sc(SDLK_TAB), 0));
    uint8_t tab[512] = {};
    tab[SDL_SCANCODE_TAB] = 1;
    EXPECT_FALSE(host_keymap_down(HOST_KEY_TURBO, tab, 0));
    EXPECT_EQ(label(HOST_KEY_TURBO), "");
    // The first four bindings count, the rest and the F7 default do not.
    const std::pair<SDL_Keycode, bool> menu_keys[] = {{SDLK_a, true},  {SDLK_b, true},  {SDLK_c, true},
                                                      {SDLK_d, true},  {SDLK_e, false}, {SDLK_f, false},
                                                      {SDLK_F7, false}};
    for (const auto& [key, bound] : menu_keys)
        EXPECT_EQ(host_keymap_match_event(HOST_KEY_SAVESTATE_MENU, key, sc(key), 0), bound) << SDL_GetKeyName(key);
    EXPECT_EQ(label(HOST_KEY_SAVESTATE_MENU), "A");
    // A line whose only key is unknown unbinds too: no Ctrl+M default.
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_CAPTURE_MARK, SDLK_m, 0, KMOD_LCTRL));
    // Only the first equals sign splits the line, so the second one is left as the value and names
    // a key.
    EXPECT_EQ(label(HOST_KEY_SCANLINES), "EQUAL");
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_TURBO_TOGGLE, SDLK_F2, 0, KMOD_LSHIFT | KMOD_RALT));
    // The label puts the modifiers in its own order, Alt before Shift, whatever order the file
    // used.
    EXPECT_EQ(label(HOST_KEY_TURBO_TOGGLE), "Alt+Shift+F2");
    EXPECT_NE(k.err.find(k.path() + ":8: unknown key 'Hyperspace'"), std::string::npos) << k.err;
    EXPECT_NE(k.err.find(k.path() + ":7: more than four bindings; 'E' dropped"), std::string::npos) << k.err;
}

TEST(HostKeymap, HeadersAndBadLines) {
    // The space after the bracket makes this a different section name, so its F1 binding is not
    // taken.
    Keymap spaced("[ KeyMap]\nRewind = F1\n");
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_REWIND, SDLK_F8, 0, 0));  // not the key map: defaults

    Keymap bad("[KeyMap]\n"
               "Teleport = F1\n"
               "Rewind = " + std::string(600, 'x') + "\n"
               "Fullscreen\n"
               "VolumeUp = " + std::string(300, 'y') + "\n"
               "Rewind = F3\n");
    EXPECT_NE(bad.err.find(bad.path() + ":2: unknown action 'Teleport'"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find(bad.path() + ":3: line longer than 511 characters"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find(bad.path() + ":4: expected Action = keys"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find(bad.path() + ":5: value longer than 255 characters"), std::string::npos) << bad.err;
    // The long line did not spill into a bogus binding; the next line still counts.
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_REWIND, SDLK_F3, 0, 0));
    // A value that is too long leaves the default in place, unlike an empty value or an unknown
    // key, which unbind the action.
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_VOLUME_UP, SDLK_KP_PLUS, 0, 0));
}

TEST(HostKeymap, LabelBuffer) {
    host_keymap_load(nullptr);
    // Four bytes hold three characters and the terminator, so "Alt+RETURN" is cut to "Alt". With a
    // size of 0 the function returns an empty string and leaves the buffer as it was, which the
    // check of tiny shows.
    char tiny[4] = "zz";
    EXPECT_STREQ(host_keymap_label(HOST_KEY_FULLSCREEN, tiny, sizeof tiny), "Alt");
    EXPECT_STREQ(host_keymap_label(HOST_KEY_FULLSCREEN, tiny, 0), "");
    EXPECT_STREQ(tiny, "Alt");
    EXPECT_STREQ(host_keymap_label(11, tiny, sizeof tiny), "");
}

}  // namespace
