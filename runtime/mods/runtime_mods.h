// The mod runtime's one record and the statics beside it, shared by the
// runtime's units (start-up, commit, fingerprints, plugin service, netplay).
// Nothing outside runtime/mods includes this.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mods/mod_manager.h"
#include "mods/mod_resolution.h"
#include "psx_cpu_state.h"
#include "psx_lobby_match.h"

namespace KestruneV4 {

class RuntimeMods {
public:
    struct DiscExtent {
        uint32_t start_lba = 0;
        uint32_t sector_count = 0;
        const uint8_t* sectors = nullptr;
    };
    struct AudioTrack {
        uint32_t start_lba = 0;
        uint32_t sector_count = 0;
        uint32_t source_lba = 0;
        const uint8_t* sectors = nullptr;
    };

    std::vector<DiscExtent> disc_extents;
    std::vector<AudioTrack> audio_tracks;
    uint32_t extent_start_lba = 0;
    bool activating = false;
    ModPackageManager manager;
    ModResolution plan;
    ModResolution last_resolution;
    // Sector -> indexes into plan.writes / plan.overlays, raw and user views.
    std::map<uint32_t, std::vector<uint64_t>> sector_indexes[4];
    std::string game_id;
    std::string last_error;
    std::string exe_digest;
    std::string disc_digest;
    std::filesystem::path disc_path;
    std::filesystem::path derived_disc_path;
    uint32_t trigger_pc = 0;
    bool initialized = false;
    bool plan_installed = false;
    bool ram_plan_applied = false;
    bool disc_patches_enabled = false;
    bool disc_overlay_disabled = false;
    bool netplay_view_commit = false;
    const ModResolution::Plugin* plugin_context = nullptr;
    CPUState* plugin_cpu = nullptr;
    uint8_t finish_requested = 0;

    // The full reset of start-up: everything empty, nothing initialized.
    void reset();
};

RuntimeMods& state();

extern void (*g_progress_hook)();
extern int (*g_disc_request_provider)(int*);
extern const ModResolution::Plugin* g_disc_request_owner;
extern std::optional<ModPackageManager> offline_manager_before_netplay;

std::map<std::string, std::string>& live_option_values();
std::string& session_plan_fp();
std::set<std::string>& vsync_forced_features();
void clear_function_entry_hooks();
void build_disc_index(RuntimeMods& r);

// Netplay content. The match record comes from the lobby; tests script a
// peer's record through the source.
extern const PsxLobbyMatchCaps* (*g_match_record_source)();
// A text field of the record, read no further than its width.
std::string match_text(const char* field, size_t width);
// The record's package count, clamped to 0..the entries the record holds.
int match_package_count(const PsxLobbyMatchCaps& record);
// Every text of the record (its fingerprint and counted packages) ends
// inside its field.
bool match_record_terminated(const PsxLobbyMatchCaps& record);
bool package_has_enabled_feature(const ModPackage& package);
// Puts a saved copy of the manager back, keeping the live catalog (plans
// point into it).
void restore_manager(ModPackageManager& live, ModPackageManager&& saved);
void commit_netplay_own_features(const std::filesystem::path& disc, std::string* err, bool host_only_filter);

// Installs a resolved plan (checks, derived disc, state file, then the plan).
bool install_plan(ModResolution plan, bool persist, bool verify_for_netplay, std::string* err);
bool netplay_resources_verified(const std::vector<ModResolution::Resource>& resources, std::string* err);

// Image fingerprints: CHD images over their decoded sectors, others by bytes.
bool sha256_file(const std::filesystem::path& image, std::string& digest, std::string* err);
bool measured_disc_digest(const std::filesystem::path& disc, std::string& digest, std::string* err);
bool verify_stock_overlays(RuntimeMods& r, const ModResolution& plan);
bool derived_disc_for_plan(RuntimeMods& r, const ModResolution& plan, std::filesystem::path& out);

// Runs a plugin callback with that plugin's context installed.
class PluginContextScope {
public:
    explicit PluginContextScope(const ModResolution::Plugin* plugin, CPUState* cpu = nullptr);
    ~PluginContextScope();
    PluginContextScope(const PluginContextScope&) = delete;
    PluginContextScope& operator=(const PluginContextScope&) = delete;

private:
    const ModResolution::Plugin* saved_plugin;
    CPUState* saved_cpu;
    uint8_t saved_finish;
};

}  // namespace KestruneV4
