/*
 * Connects the launcher's model with two binding stores: keyboard bindings, kept by player slot,
 * and gamepad bindings, kept by the pad's GUID. launcher_binds_load comes first, because it sets
 * the paths that the later calls resolve; until then the default file names apply. A binding edit
 * goes to its store, and the labels shown are then read back from there, so the model holds
 * display copies only. Settings count players from 0, while most of the editing calls take 1 to 8.
 * Source 2 marks a player who uses a gamepad.
 */
#include <SDL2/SDL.h>
#include <cstring>
#include <string>

#include "launcher/keyboard_binds.h"
#include "launcher/launcher_binds.h"
#include "launcher/pad_binds_store.h"

namespace {

// Both paths are borrowed pointers, not copies: the strings given to launcher_binds_load must
// outlive every later call here.
const char* g_launcher_config_path = nullptr;
const char* g_launcher_keybinds_path = nullptr;
char psx_input_ini_path[1024];

bool psx_model(const LauncherModel* m) {
    return m && m->profile && m->profile->short_id && std::strcmp(m->profile->short_id, "psx") == 0;
}

// "Gamepad" counts as no name at all, so a saved name or one made from the GUID can replace it.
bool no_name(const char* n) { return !n || !*n || std::strcmp(n, "Gamepad") == 0; }

// Tells unnamed pads apart by the end of their GUID: one of 32 characters gives "Controller …" and
// its last 8, while one shorter than 8 is shown whole. The escaped bytes are the ellipsis in
// UTF-8.
std::string fallback_pad_name(const char* guid) {
    if (!guid || !*guid) return "Controller";
    const size_t n = std::strlen(guid);
    if (n < 8) return std::string("Controller ") + guid;
    return std::string("Controller \xE2\x80\xA6") + (guid + n - 8);
}

// Codes 513 to 517 are mouse buttons placed above SDL's scancode range: 515 picks mice[2],
// "Mouse3". Zero, codes out of range and keys SDL has no name for all read "(unbound)".
std::string scancode_label(uint32_t code) {
    static const char* const mice[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
    if (code == 0) return "(unbound)";
    if (code >= 513 && code <= 517) return mice[code - 513];
    const char* n = code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(code)) : nullptr;
    std::string s = n && *n ? n : "(unbound)";
    // Leaves room for the terminator in the model's 32-byte labels.
    if (s.size() > 31) s.resize(31);
    return s;
}

bool valid_player(int player) { return player >= 1 && player <= 8; }

// Reads all 24 button labels of one player again; player counts from 1. The keyboard store is
// asked for the first five players only, so players 6 to 8 show "(unbound)" there, while pad
// labels are looked up for all eight through the player's GUID.
void reload_player_display(LauncherModel* m, int player) {
    const int p = player - 1;
    const char* kb = launcher_binds_keybinds_path();
    const char* ini = launcher_binds_input_ini_path();
    for (int b = 0; b < 24; ++b) {
        const std::string primary = p < 5 ? scancode_label(rui_psx_binds_get_slot(kb, p, b, 0)) : "(unbound)";
        const std::string alt = p < 5 ? scancode_label(rui_psx_binds_get_slot(kb, p, b, 1)) : "(unbound)";
        lm_copy(m->key_labels[p][b], 32, primary.c_str());
        lm_copy(m->key_alt_labels[p][b], 32, alt.c_str());
        rui_psx_pad_binds_label(ini, m->settings.pad_guid[p], b, m->pad_labels[p][b], 32);
    }
}

// Looks at all eight players, hidden ones too, but counts only those whose source is a gamepad: a
// GUID left over on a player with another source does not reserve the pad. An empty GUID is never
// claimed.
bool psx_guid_claimed_by_other(const LauncherModel* m, int index, const char* guid) {
    if (!guid || !*guid) return false;
    for (int i = 0; i < 8; ++i)
        if (i != index && m->settings.source[i] == 2 && m->settings.pad_guid[i][0] &&
            std::strcmp(m->settings.pad_guid[i], guid) == 0)
            return true;
    return false;
}

std::string saved_name(const char* guid) {
    char n[64];
    rui_psx_pad_binds_name(launcher_binds_input_ini_path(), guid, n, sizeof n);
    return n;
}

}  // namespace

const char* launcher_binds_config_path() {
    return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}
const char* launcher_binds_keybinds_path() {
    return g_launcher_keybinds_path && *g_launcher_keybinds_path ? g_launcher_keybinds_path : "keybinds.ini";
}
// Derived anew on each call, so input.ini follows the keybinds file's folder. The result lies in
// one shared buffer that the next call writes again.
const char* launcher_binds_input_ini_path() {
    rui_pad_binds_sibling_path(launcher_binds_keybinds_path(), "input.ini", psx_input_ini_path, sizeof psx_input_ini_path);
    return psx_input_ini_path;
}

// The stores are initialised even without a model. With one, names are filled in before the labels
// are read, and both need the paths set at the top.
void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path) {
    g_launcher_config_path = config_path;
    g_launcher_keybinds_path = keybinds_path;
    rui_psx_binds_init(launcher_binds_keybinds_path());
    rui_psx_pad_binds_init(launcher_binds_input_ini_path());
    if (!m) return;
    launcher_binds_hydrate_psx_pad_names(m);
    for (int p = 1; p <= 8; ++p) reload_player_display(m, p);
    launcher_hotkeys_load(m, launcher_binds_config_path());
}

void launcher_binds_refresh(LauncherModel* m) {
    for (int p = 1; m && p <= 8; ++p) reload_player_display(m, p);
}

// Fills in only missing names: a player with a real name keeps it. The saved name comes first,
// then the one made from the GUID.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
    if (!psx_model(m)) return;
    for (int p = 0; p < 8; ++p) {
        if (m->settings.source[p] != 2 || !m->settings.pad_guid[p][0] || !no_name(m->pad_name[p])) continue;
        std::string n = saved_name(m->settings.pad_guid[p]);
        if (no_name(n.c_str())) n = fallback_pad_name(m->settings.pad_guid[p]);
        lm_copy(m->pad_name[p], sizeof m->pad_name[0], n.c_str());
    }
}

void launcher_binds_set_button_slot(LauncherModel* m, int player, int button, int slot, uint32_t code) {
    if (!m || !valid_player(player) || button < 0 || button > 23) return;
    rui_psx_binds_set_slot(launcher_binds_keybinds_path(), player - 1, button, slot, code);
    reload_player_display(m, player);
}

// Pad bindings belong to the GUID, not to the player, so a player without a pad has nowhere to
// store one and the call does nothing. Only the changed button's label is read back.
void launcher_binds_set_pad_button(LauncherModel* m, int player, int button, int kind, int code, int direction) {
    if (!m || !valid_player(player) || button < 0 || button > 23) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    if (!guid[0]) return;
    const char* ini = launcher_binds_input_ini_path();
    rui_psx_pad_binds_set(ini, guid, button, kind, code, direction);
    rui_psx_pad_binds_remember(ini, guid, m->pad_name[p], -1);
    rui_psx_pad_binds_label(ini, guid, button, m->pad_labels[p][button], 32);
}

// Brings the visible players' pads in line with what is connected now. A gamepad player without a
// GUID first gets a pad, then every such player's name and instance are settled by whether that
// pad is present.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (!psx_model(m)) return;
    const bool connected = pads && count > 0;
    const char* ini = launcher_binds_input_ini_path();
    const int visible = launcher_model_visible_player_count(m);
    for (int p = 0; p < visible; ++p) {
        if (m->settings.source[p] != 2) continue;
        if (!m->settings.pad_guid[p][0]) {
            if (connected) {
                // The first pad with a GUID that no other player claims wins. If there is none,
                // pick stays 0 and the first pad is shared.
                int pick = 0;
                for (int i = 0; i < count; ++i)
                    if (pads[i].guid[0] && !psx_guid_claimed_by_other(m, p, pads[i].guid)) {
                        pick = i;
                        break;
                    }
                launcher_model_set_source(m, p, 2, int(pads[pick].instance_id), pads[pick].name, pads[pick].guid);
            } else {
                // With nothing connected, the player gets the first remembered pad that is still
                // free, with instance 0, so its bindings can be shown and edited while it is
                // unplugged.
                const int n = rui_psx_pad_binds_known_count(ini);
                for (int k = 0; k < n; ++k) {
                    char guid[40], name[64];
                    if (!rui_psx_pad_binds_known_at(ini, k, guid, sizeof guid, name, sizeof name)) continue;
                    if (psx_guid_claimed_by_other(m, p, guid)) continue;
                    const std::string shown = no_name(name) ? fallback_pad_name(guid) : std::string(name);
                    launcher_model_set_source(m, p, 2, 0, shown.c_str(), guid);
                    break;
                }
            }
            // Neither a connected nor a remembered pad was found, so there is no GUID to look
            // anything up by.
            if (!m->settings.pad_guid[p][0]) continue;
        }
        // Read only now, since the assignment above may just have filled it in.
        const char* guid = m->settings.pad_guid[p];
        const LauncherGamepadInfo* hit = nullptr;
        for (int i = 0; connected && i < count && !hit; ++i)
            if (std::strcmp(pads[i].guid, guid) == 0) hit = &pads[i];
        const std::string saved = saved_name(guid);
        if (hit) {
            m->pad_instance[p] = int32_t(hit->instance_id);
            // A name the user chose wins over the one the device reports. Otherwise the device's
            // name is taken over and remembered, but only when it differs, which spares a store
            // update on each sync.
            if (rui_psx_pad_binds_name_is_custom(ini, guid)) {
                if (!saved.empty()) lm_copy(m->pad_name[p], sizeof m->pad_name[0], saved.c_str());
            } else if (!no_name(hit->name) && std::strcmp(hit->name, m->pad_name[p]) != 0) {
                lm_copy(m->pad_name[p], sizeof m->pad_name[0], hit->name);
                rui_psx_pad_binds_remember(ini, guid, hit->name, -1);
            }
        } else {
            // For an absent pad the saved name comes first, then whatever real name the model
            // already shows, and the GUID's only as a last resort.
            if (!no_name(saved.c_str()))
                lm_copy(m->pad_name[p], sizeof m->pad_name[0], saved.c_str());
            else if (no_name(m->pad_name[p]))
                lm_copy(m->pad_name[p], sizeof m->pad_name[0], fallback_pad_name(guid).c_str());
            m->pad_instance[p] = 0;
        }
    }
}

// Takes an index from 0, unlike the calls around it, and clamps it: -1 becomes 0 and 9 becomes 7.
// Hence the p + 1 for the label reload.
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player_index) {
    if (!psx_model(m)) return;
    const int p = player_index < 0 ? 0 : player_index > 7 ? 7 : player_index;
    if (m->settings.source[p] != 2 || !m->settings.pad_guid[p][0]) return;
    const std::string saved = saved_name(m->settings.pad_guid[p]);
    if (!no_name(saved.c_str())) lm_copy(m->pad_name[p], sizeof m->pad_name[0], saved.c_str());
    m->settings.deadzone[p] = rui_psx_pad_binds_deadzone(launcher_binds_input_ini_path(), m->settings.pad_guid[p]);
    reload_player_display(m, p + 1);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name) {
    if (!psx_model(m) || !valid_player(player) || !name || !*name) return;
    const int p = player - 1;
    if (!m->settings.pad_guid[p][0]) return;
    rui_psx_pad_binds_rename(launcher_binds_input_ini_path(), m->settings.pad_guid[p], name);
    lm_copy(m->pad_name[p], sizeof m->pad_name[0], name);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, int player) {
    if (!psx_model(m) || !valid_player(player)) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    if (m->settings.source[p] != 2 || !guid[0]) return;
    const char* ini = launcher_binds_input_ini_path();
    // A pad without a name is saved under the one made from its GUID, which is also copied back so
    // that the model and the store agree.
    const std::string name = m->pad_name[p][0] ? std::string(m->pad_name[p]) : fallback_pad_name(guid);
    // Keeps the stored deadzone within 0 to 100: -5 is saved as 0 and 130 as 100. The model's own
    // value is left as it is.
    const int dz = m->settings.deadzone[p] < 0 ? 0 : m->settings.deadzone[p] > 100 ? 100 : m->settings.deadzone[p];
    rui_psx_pad_binds_save_profile(ini, guid, name.c_str(), rui_psx_pad_binds_name_is_custom(ini, guid), dz);
    lm_copy(m->pad_name[p], sizeof m->pad_name[0], name.c_str());
    reload_player_display(m, player);
}

void launcher_binds_save_psx_keyboard(LauncherModel* m, int player) {
    if (!psx_model(m) || !valid_player(player)) return;
    rui_psx_binds_save(launcher_binds_keybinds_path());
    reload_player_display(m, player);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player) {
    if (!psx_model(m) || !valid_player(player)) return;
    // Must be a copy: the loop below reassigns players, possibly the very one it came from, while
    // still comparing against this GUID.
    const std::string guid = m->settings.pad_guid[player - 1];
    if (guid.empty()) return;
    rui_psx_pad_binds_delete(launcher_binds_input_ini_path(), guid.c_str());
    // Every player using the deleted pad is moved to source 1, and the refresh then renews the
    // labels of all eight.
    for (int p = 0; p < 8; ++p)
        if (m->settings.source[p] == 2 && guid == m->settings.pad_guid[p])
            launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
    launcher_binds_refresh(m);
}

// The GUID alone decides which bindings are reset, not the source: a player with a pad stored has
// that pad's reset and keeps the keyboard ones.
void launcher_binds_reset_player(LauncherModel* m, int player) {
    if (!m || !valid_player(player)) return;
    const int p = player - 1;
    if (m->settings.pad_guid[p][0])
        rui_psx_pad_binds_reset(launcher_binds_input_ini_path(), m->settings.pad_guid[p]);
    else
        rui_psx_binds_reset(launcher_binds_keybinds_path(), p);
    reload_player_display(m, player);
}

// Last step before the game starts: gives pads to gamepad players who have none and saves a
// profile for each GUID in use. Unlike the sync it covers all eight players, not just the visible
// ones.
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (!psx_model(m)) return;
    const bool connected = pads && count > 0;
    const char* ini = launcher_binds_input_ini_path();
    for (int p = 0; p < 8; ++p) {
        if (m->settings.source[p] != 2) continue;
        if (!m->settings.pad_guid[p][0] && connected) {
            int pick = 0;
            if (p > 0) {
                for (int i = 0; i < count; ++i) {
                    bool taken = false;
                    // Only earlier players count as holders, as later ones get their turn
                    // afterwards. With pads A and B and player 0 on A, player 1 finds A taken and
                    // picks index 1, B.
                    for (int q = 0; q < p && !taken; ++q)
                        taken = m->settings.source[q] == 2 && std::strcmp(m->settings.pad_guid[q], pads[i].guid) == 0;
                    if (!taken) {
                        pick = i;
                        break;
                    }
                }
            }
            launcher_model_set_source(m, p, 2, int(pads[pick].instance_id), pads[pick].name, pads[pick].guid);
        }
        const char* guid = m->settings.pad_guid[p];
        // Nothing is connected and no pad was chosen before, so there is no profile to save.
        if (!guid[0]) continue;
        const int custom = rui_psx_pad_binds_name_is_custom(ini, guid);
        std::string name;
        // The custom flag is handed to the save unchanged, so a chosen name stays marked as such
        // and the device's name does not replace it.
        if (custom) {
            name = saved_name(guid);
            if (name.empty()) name = fallback_pad_name(guid);
        } else {
            name = m->pad_name[p][0] ? std::string(m->pad_name[p]) : fallback_pad_name(guid);
            for (int i = 0; connected && i < count; ++i) {
                if (std::strcmp(pads[i].guid, guid) != 0) continue;
                // A device that reports an empty name changes nothing; the model's name, or the
                // one made from the GUID, is saved instead.
                if (pads[i].name[0]) {
                    name = pads[i].name;
                    lm_copy(m->pad_name[p], sizeof m->pad_name[0], pads[i].name);
                    m->pad_instance[p] = int32_t(pads[i].instance_id);
                }
                break;
            }
        }
        const int dz = m->settings.deadzone[p] < 0 ? 0 : m->settings.deadzone[p] > 100 ? 100 : m->settings.deadzone[p];
        rui_psx_pad_binds_save_profile(ini, guid, name.c_str(), custom, dz);
    }
}

int launcher_binds_psx_known_count() { return rui_psx_pad_binds_known_count(launcher_binds_input_ini_path()); }

int launcher_binds_psx_known_at(int position, char* guid, int guid_size, char* name, int name_size) {
    return rui_psx_pad_binds_known_at(launcher_binds_input_ini_path(), position, guid, guid_size, name, name_size);
}

int launcher_binds_psx_name_is_custom(const char* guid) {
    if (!guid || !*guid) return 0;
    return rui_psx_pad_binds_name_is_custom(launcher_binds_input_ini_path(), guid);
}
