// Entry points of subsystems these programs do not carry yet (mods,
// savestates, the watchdog).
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

// The launcher's game-information record, which start-up fills (and the
// code generation host completes) before the launcher window opens.
extern RecompLauncherCGameInfo g_launcher_game_info;

// Freeze watchdog.
void freeze_heartbeat_start(const char* name);
