// The save panel's memory-card rows, the multitap switches and the writer
// of blank card images.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/launcher_model.h"
#include "platform/atomic_file.h"
#include "sio/memcard.h"

namespace {
// A missing profile or short_id counts as another platform, so the multitap switches are then
// unavailable.
bool psx_profile(const LauncherModel* m) {
    return m->profile && m->profile->short_id && std::strcmp(m->profile->short_id, "psx") == 0;
}
}  // namespace

// The mask is believed only after a successful inspection; 0 can therefore mean an unused card or
// one that was not read.
uint16_t launcher_model_memcard_blocks_used(const LauncherModel* m, int slot) {
    if (!m || slot < 0 || slot > 1 || !m->memcard_inspected[slot]) return 0;
    return m->memcard_used_mask[slot];
}

// Also clears the slot's error and its fresh mark before the card is inspected, so nothing said
// about the previous card stays.
void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path) {
    if (!m || slot < 0 || slot > 1) return;
    m->memcard_error[slot][0] = 0;
    lm_copy(m->settings.memcard_path[slot], sizeof m->settings.memcard_path[0], path);
    m->memcard_fresh[slot] = false;
    lm_inspect_memcard(m, slot);
}

void launcher_model_toggle_memcard(LauncherModel* m, int slot) {
    if (!m || slot < 0 || slot > 1) return;
    m->settings.memcard_inserted[slot] = m->settings.memcard_inserted[slot] == 0 ? 1 : 0;
}

void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path) {
    if (!m || slot < 0 || slot > 1 || !path || !*path) return;
    char* error = m->memcard_error[slot];
    const size_t cap = sizeof m->memcard_error[0];
    error[0] = 0;
    // The card's folder is made when it is missing (a name typed into a new folder).
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    // An error from is_directory reads as "not there"; create_directories then sets ec afresh, and
    // that result decides.
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) {
            std::snprintf(error, cap, "Could not make the folder \"%s\": %s.", folder.filename().c_str(),
                          ec.message().c_str());
            std::fprintf(stderr, "[launcher] new memory card %s: could not make %s: %s\n", path, folder.c_str(),
                         ec.message().c_str());
            return;
        }
    }
    const std::string name = fs::path(path).filename().string();
    // symlink_status does not follow links, so a link whose target is gone still counts as a name
    // already taken.
    if (fs::exists(fs::symlink_status(path, ec))) {
        std::snprintf(error, cap, "\"%s\" already exists; choose another name for a new card.", name.c_str());
        return;
    }
    std::string why;
    if (recompui_memcard_format_file(path, &why) != 0) {
        std::snprintf(error, cap, "Could not write \"%s\": %s.", name.c_str(), why.c_str());
        std::fprintf(stderr, "[launcher] new memory card %s: %s\n", path, why.c_str());
        return;
    }
    // The order matters: setting the path clears memcard_fresh, so the mark has to come after it.
    launcher_model_set_memcard_path(m, slot, path);
    m->memcard_fresh[slot] = true;
}

// Returns 0 on success and -1 otherwise. For a null or empty path, why is left untouched.
int recompui_memcard_format_file(const char* path, std::string* why) {
    if (!path || !*path) return -1;
    std::string image(MEMCARD_BYTES, '\0');
    memcard_format(reinterpret_cast<uint8_t*>(&image[0]));
    // Published whole, and never over a card that already exists.
    psx::AtomicWriteOptions options;
    // The caller's own check can be out of date by the time of the write; this refuses a file that
    // appeared in between.
    options.no_replace = true;
    return psx::atomic_write_file(path, image, why, options) ? 0 : -1;
}

bool launcher_model_multitap_available(const LauncherModel* m) {
    return m && m->player_count >= 3 && psx_profile(m);
}

bool launcher_model_multitap_enabled(const LauncherModel* m) {
    return launcher_model_multitap_available(m) && m->settings.multitap != 0;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
    if (!launcher_model_multitap_available(m)) return;
    m->settings.multitap = m->settings.multitap ? 0 : 1;
    // Keeps the configured player among the usable ones: with five players and config_player 4,
    // switching the multitap off leaves 2 usable, and config_player becomes 1.
    const int usable = m->settings.multitap ? (m->player_count < 8 ? m->player_count : 8) : 2;
    if (m->config_player >= usable) m->config_player = usable - 1;
}

// Between 1 and 8 for a real model. An available multitap that is switched off brings it down to
// 2, the same limit the toggle uses.
int launcher_model_visible_player_count(const LauncherModel* m) {
    if (!m) return 0;
    int n = m->player_count < 1 ? 1 : m->player_count > 8 ? 8 : m->player_count;
    if (launcher_model_multitap_available(m) && !m->settings.multitap) n = 2;
    return n;
}

// Does not ask whether the multitap itself is switched on, only whether the game and its pad mode
// allow the choice.
bool launcher_model_multitap_analog_available(const LauncherModel* m) {
    return m && m->player_count >= 3 && (m->pad_mode_editable || m->fixed_pad_mode != 2) && psx_profile(m);
}

bool launcher_model_multitap_analog_enabled(const LauncherModel* m) {
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog != 0;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
    if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}
