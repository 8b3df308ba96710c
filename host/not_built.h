// Entry points of subsystems these programs do not carry yet (mods, the
// launcher window, savestates).
// Each answers as "not built" so that start-up runs its real order and the
// wiring is finished when the subsystem lands.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "psx_bios_module.h"
#include "psx_dispatch.h"
#include "psx_menu_provider.h"

namespace KestruneV4 {

struct ModPluginAudit {
    std::vector<std::string> undeclared;
    std::vector<std::string> declared;
    std::vector<std::string> manifest_errors;
    size_t manifests = 0;
};
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& folders);
std::vector<std::string> mod_registered_plugin_ids();

// Mods: none are installed or selected.
bool mod_runtime_initialize(const std::filesystem::path& mods, const std::string& serial, uint32_t entry,
                            const std::filesystem::path& exe, std::string& error);
bool mod_runtime_commit(const std::filesystem::path& disc, std::string& error, bool apply);
std::string mod_runtime_activation_error();
std::string mod_runtime_effective_disc_path();

}  // namespace KestruneV4

void game_options_configure(const std::string& values_path, size_t field_count);

// Launcher window: 2 means it could not be opened, 3 that it ended with
// play-and-relaunch. It reads the game-information record below, which
// start-up fills (and the code generation host completes) before it opens.
int recomp_launcher_run_window(const char* title);
extern RecompLauncherCGameInfo g_launcher_game_info;

