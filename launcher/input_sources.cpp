// Player input sources, pad modes and dead zones, and the capture state
// machine that the window loop feeds with the next key or pad input.
#include <cstring>

#include "launcher/launcher_model.h"

// The order in which map-all asks for the buttons: the step is the position and the value is the
// bind index, so step 4 asks for bind 16. Each index from 0 to 23 must appear once, or a button
// would be skipped or asked for twice.
const int kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

namespace {

// The names shown to the player, in the same order as the key names in hotkeys.cpp.
const char* const kHotkeyNames[18] = {"Fullscreen",    "Reset",           "Pause",          "Pause (dimmed)",
                                      "Fast-forward",  "Window bigger",   "Window smaller", "Volume up",
                                      "Volume down",   "FPS readout",     "Toggle renderer", "Solar level up",
                                      "Solar level down", "Resume live solar", "Rewind",    "Save states menu",
                                      "Open launcher", "Fast-forward toggle"};

// A player number out of range is moved to the nearest one, not refused: -1 acts on player 0 and 9
// on player 7.
int clamp_player(int p) { return p < 0 ? 0 : p > 7 ? 7 : p; }

// Sets every capture flag, so one that starts over another leaves no assist or hotkey capture
// behind. The map-all fields are left alone because map-all starts each of its steps through here.
void start_capture(LauncherModel* m, int button, int slot, bool pad) {
    m->capture_active = true;
    m->capture_button = button;
    m->capture_slot = slot == 1 ? 1 : 0;
    m->capture_player_button = true;
    m->capture_assist = false;
    m->hotkey_capture_active = false;
    m->capture_pad = pad;
}

// A pad whose GUID is not stored does not count, and map-all then asks for keys.
bool player_on_guid_pad(const LauncherModel* m) {
    const int p = clamp_player(m->config_player);
    return m->settings.source[p] == 2 && m->settings.pad_guid[p][0];
}

}  // namespace

const char* launcher_hotkey_name(int index) { return index >= 0 && index < 18 ? kHotkeyNames[index] : "?"; }

void launcher_model_set_source(LauncherModel* m, int player, int src, int instance, const char* name,
                               const char* guid) {
    if (!m) return;
    const int p = clamp_player(player);
    RecompLauncherCSettings& s = m->settings;
    // Taken before the source is overwritten, since the pad mode below changes only with the kind
    // of source.
    const int before = s.source[p];
    s.source[p] = src < 0 ? 0 : src > 2 ? 2 : src;
    if (s.source[p] == 2) {
        m->pad_instance[p] = instance;
        // The slot is one above the instance, which leaves 0 to mean no pad: instance 0 is slot 1.
        s.pad_slot[p] = instance + 1;
        lm_copy(m->pad_name[p], sizeof m->pad_name[0], name ? name : "Gamepad");
        lm_copy(s.pad_guid[p], sizeof s.pad_guid[0], guid);
    } else {
        // The pad's identity goes with it, so neither the label nor the capture code finds an old
        // name or GUID.
        m->pad_instance[p] = 0;
        s.pad_slot[p] = 0;
        m->pad_name[p][0] = 0;
        s.pad_guid[p][0] = 0;
    }
    // A player who changes the kind of source gets that kind's usual pad;
    // the same kind again (a pad matched to its player at each frame) keeps
    // the mode the game would give, which the page shows.
    if (m->pad_mode_per_player && m->pad_mode_editable && s.source[p] != before) {
        if (s.source[p] == 1) s.pad_mode[p] = 2;
        if (s.source[p] == 2) s.pad_mode[p] = 1;
    }
}

// Each player keeps a mode of its own (choosing a source already sets the
// player's own entry); a mode stored in one slot shared by players 2-8 made
// the controller panel show a mode for players 3-8 that a press never set.
void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode) {
    // Does nothing where the modes are not per player or may not be edited; otherwise the mode is
    // held to 1 or 2.
    if (!m || !m->pad_mode_per_player || !m->pad_mode_editable) return;
    m->settings.pad_mode[clamp_player(player)] = mode < 1 ? 1 : mode > 2 ? 2 : mode;
}

void launcher_model_set_deadzone(LauncherModel* m, int player, int pct) {
    if (m) m->settings.deadzone[clamp_player(player)] = pct < 0 ? 0 : pct > 100 ? 100 : pct;
}

const char* launcher_model_player_src_label(const LauncherModel* m, int player) {
    if (!m) return "";
    const int p = clamp_player(player);
    switch (m->settings.source[p]) {
        case 1:
            return "Keyboard";
        case 2:
            // "Gamepad" is what the setter stores for a pad without a name, so it is passed over
            // in favour of the GUID, which tells two such pads apart. The returned text may lie in
            // the model and changes when the source does.
            if (m->pad_name[p][0] && std::strcmp(m->pad_name[p], "Gamepad") != 0) return m->pad_name[p];
            if (m->settings.pad_guid[p][0]) return m->settings.pad_guid[p];
            return "Gamepad";
        default:
            return "None";
    }
}

// Turning the skip off takes effect at once; turning it on only opens the question, and
// launcher_model_skip_confirm makes the change.
void launcher_model_request_skip_toggle(LauncherModel* m) {
    if (!m) return;
    if (m->settings.skip_launcher)
        m->settings.skip_launcher = 0;
    else
        m->skip_confirm_open = true;
}

void launcher_model_skip_confirm(LauncherModel* m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->skip_confirm_open = false;
}

void launcher_model_skip_cancel(LauncherModel* m) {
    if (m) m->skip_confirm_open = false;
}

bool launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->defaults_available; }

void launcher_model_request_restore_defaults(LauncherModel* m) {
    if (m && m->defaults_available) m->restore_confirm_open = true;
}

// The player's disc, BIOS and memory cards are theirs, not settings: they
// survive a restore (the confirmation says so).
void launcher_model_restore_defaults(LauncherModel* m) {
    if (!m || !m->defaults_available) return;
    // A full copy, because s refers to the same settings that the defaults are about to overwrite.
    RecompLauncherCSettings kept = m->settings;
    RecompLauncherCSettings& s = m->settings;
    s = m->defaults;
    std::memcpy(s.bios_path, kept.bios_path, sizeof s.bios_path);
    std::memcpy(s.memcard_path, kept.memcard_path, sizeof s.memcard_path);
    std::memcpy(s.memcard_inserted, kept.memcard_inserted, sizeof s.memcard_inserted);
    std::memcpy(s.memcard_folder, kept.memcard_folder, sizeof s.memcard_folder);
    std::memcpy(s.program_path, kept.program_path, sizeof s.program_path);
    s.disc_number = kept.disc_number;
    s.in_game = kept.in_game;
    s.netplay_launch = kept.netplay_launch;
    // The defaults are held to the values accepted here: a depth of 120 becomes 50, an interval of
    // 10 becomes 15 and a fast-forward mode of 5 becomes 0.
    if (s.rewind_depth != 50 && s.rewind_depth != 100 && s.rewind_depth != 150 && s.rewind_depth != 200)
        s.rewind_depth = 50;
    if (s.rewind_interval != 1 && s.rewind_interval != 4 && s.rewind_interval != 8 && s.rewind_interval != 12 &&
        s.rewind_interval != 15)
        s.rewind_interval = 15;
    if (s.fast_forward_mode < 0 || s.fast_forward_mode > 4) s.fast_forward_mode = 0;
    m->restore_confirm_open = false;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) {
    if (m) m->restore_confirm_open = false;
}

void launcher_model_begin_capture(LauncherModel* m, int button) { launcher_model_begin_capture_slot(m, button, 0); }

void launcher_model_begin_capture_slot(LauncherModel* m, int button, int slot) {
    // A button outside 0 to 23 starts nothing and leaves a running capture as it is.
    if (m && button >= 0 && button < 24) start_capture(m, button, slot, false);
}

// With a valid button this starts a new capture in slot 0. With any other, such as -1, it switches
// the running capture to pad input and keeps its button and slot.
void launcher_model_begin_pad_capture(LauncherModel* m, int button) {
    if (!m) return;
    if (button >= 0 && button < 24)
        start_capture(m, button, 0, true);
    else if (m->capture_active)
        m->capture_pad = true;
}

// Asks for all 24 binds in turn, for the psx profile only. This starts step 0, and
// launcher_model_map_all_advance must be called after each input to move on.
void launcher_model_begin_map_all(LauncherModel* m) {
    if (!m || !m->profile || std::strcmp(m->profile->short_id, "psx") != 0) return;
    m->map_all_active = true;
    m->map_all_pad = false;
    m->map_all_step = 0;
    const bool pad = player_on_guid_pad(m);
    start_capture(m, kPsxGamepadBindOrder[0], 0, pad);
    m->map_all_pad = pad;
}

void launcher_model_map_all_advance(LauncherModel* m) {
    if (!m || !m->map_all_active) return;
    const int before = m->map_all_step++;
    // before is the step just finished, so 22 still leads to step 23, the last, and 23 ends the
    // run and its capture.
    if (before >= 23) {
        m->map_all_active = m->map_all_pad = false;
        m->map_all_step = 0;
        m->capture_active = m->capture_pad = false;
        return;
    }
    // Looked up again at each step, so a player whose source changes during the run is asked for
    // the right kind of input from then on.
    const bool pad = player_on_guid_pad(m);
    m->map_all_pad = pad;
    start_capture(m, kPsxGamepadBindOrder[m->map_all_step], 0, pad);
}

// Uses the same fields as a button capture, but capture_button is now an assist index;
// capture_assist tells the setters which table to write.
void launcher_model_begin_assist_capture(LauncherModel* m, int index, bool pad) {
    if (!m || index < 0 || index >= m->assist_count) return;
    m->capture_active = true;
    m->capture_button = index;
    m->capture_slot = 0;
    m->capture_pad = pad;
    m->capture_assist = true;
    m->capture_player_button = false;
    m->hotkey_capture_active = false;
}

// Stores the key and leaves the capture running: the caller then advances or cancels it. Keys are
// ignored while a pad input is awaited. A player bind goes to the player being configured when the
// key arrives.
void launcher_model_set_captured_key(LauncherModel* m, int key) {
    if (!m || !m->capture_active || m->capture_pad) return;
    if (m->capture_assist) {
        if (m->capture_button >= 0 && m->capture_button < m->assist_count) m->settings.assist_key_binds[m->capture_button] = key;
    } else if (m->capture_button >= 0 && m->capture_button < 24) {
        m->settings.key_binds[clamp_player(m->config_player)][m->capture_button] = key;
    }
}

// The pad's counterpart, which ignores input while a key is awaited, so one press cannot fill both
// kinds of bind.
void launcher_model_set_captured_pad(LauncherModel* m, int input) {
    if (!m || !m->capture_active || !m->capture_pad) return;
    if (m->capture_assist) {
        if (m->capture_button >= 0 && m->capture_button < m->assist_count) m->settings.assist_pad_binds[m->capture_button] = input;
    } else if (m->capture_button >= 0 && m->capture_button < 24) {
        m->settings.pad_binds[clamp_player(m->config_player)][m->capture_button] = input;
    }
}

// Gives a pad button as a bind value, with 0 for a button out of range. Button 3 is normally 4;
// for the assist at assist_capture_index it is 1000 plus its bit, 1008.
int launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int index, int button) {
    if (!m || button < 0 || button > 31) return 0;
    if (index == m->assist_capture_index) return int(1000u + (1u << button));
    return button + 1;
}

// Ends button, assist and map-all captures together. A hotkey capture has its own flag and goes
// on.
void launcher_model_cancel_capture(LauncherModel* m) {
    if (!m) return;
    m->capture_active = m->capture_pad = m->capture_assist = m->capture_player_button = false;
    m->map_all_active = m->map_all_pad = false;
    m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int index) {
    if (!m || index < 0 || index > 17) return;
    // Any other capture ends first, so the next key has one taker; start_capture clears the hotkey
    // flag for the same reason.
    launcher_model_cancel_capture(m);
    m->hotkey_capture_active = true;
    m->hotkey_capture_index = index;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
    if (m) m->hotkey_capture_active = false;
}
