// Keyboard bindings of the host hotkeys (config.ini, section [KeyMap]).
#pragma once
#include <cstddef>
#include <cstdint>

enum HostKeyActionId {
    HOST_KEY_FULLSCREEN = 0,
    HOST_KEY_TURBO,
    HOST_KEY_VOLUME_UP,
    HOST_KEY_VOLUME_DOWN,
    HOST_KEY_DISPLAY_PERF,
    HOST_KEY_REWIND,
    HOST_KEY_SAVESTATE_MENU,
    HOST_KEY_SCANLINES,
    HOST_KEY_TURBO_TOGGLE,
    HOST_KEY_CAPTURE_MARK,
    HOST_KEY_OPEN_LAUNCHER,
    HOST_KEY_ACTIONS
};

struct HostKeyBinding {
    int32_t key;
    int32_t scancode;
    uint32_t mods;
};

struct HostKeyAction {
    HostKeyBinding bindings[4];
    int32_t count;
    int32_t unbound;
};

// Rebuilds the table from the file (null or unreadable: defaults only).
void host_keymap_load(const char* path);
int host_keymap_match_event(int action, int key, int scancode, uint32_t mods);
// The disc chord: C with Ctrl held (whatever else is).
int host_keymap_disc_chord(int key, uint32_t mods);
// Whether this key going down with these modifiers makes a host hotkey: a
// binding of any action, or the disc chord. Such a press is the host's,
// never the game's.
int host_keymap_hotkey(int key, int scancode, uint32_t mods);
// keys: the 512-entry host key state (null: the current one, with the
// current modifiers in place of the given ones).
int host_keymap_down(int action, const uint8_t* keys, int modifiers);
const char* host_keymap_label(int action, char* buf, size_t size);
