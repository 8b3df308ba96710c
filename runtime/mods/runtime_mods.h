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
#include "psx_mod_hooks.h"
#include "platform/notice_text.h"

namespace KestruneV4 {

class RuntimeMods {
public:
    // 2336-byte Mode 2 sectors (subheader onward) viewed in a plan resource.
    struct DiscExtent {
        uint32_t start_lba = 0;
        uint32_t sector_count = 0;
        const uint8_t* sectors = nullptr;
    };
    // 2352-byte audio sectors viewed in a plan resource, or (sectors null)
    // the stock disc's sectors from source_lba on.
    struct AudioTrack {
        uint32_t start_lba = 0;
        uint32_t sector_count = 0;
        uint32_t source_lba = 0;
        const uint8_t* sectors = nullptr;
    };
    using SectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

    std::vector<DiscExtent> disc_extents;
    std::vector<AudioTrack> audio_tracks;
    // Sector count of the mounted image when the first extent was appended
    // (the extents' first LBA); 0 while there is none.
    uint32_t stock_sector_count = 0;
    // Only while plugins' activation callbacks run may they append media.
    bool appending_media = false;
    ModPackageManager manager;
    ModResolution committed;
    ModResolution preview;
    // Sector -> indexes into committed.writes / committed.overlays.
    SectorIndex raw_write_index;
    SectorIndex user_write_index;
    SectorIndex raw_overlay_index;
    SectorIndex user_overlay_index;
    std::string game_id;
    std::string last_error;
    std::string exe_sha256;
    std::string disc_sha256;
    std::filesystem::path disc_path;
    std::filesystem::path effective_disc_path;
    uint32_t trigger_pc = 0;
    bool initialized = false;
    bool plan_installed = false;
    bool main_plan_done = false;
    bool disc_patches_enabled = false;
    bool disc_plan_rejected = false;
    bool own_view_plan = false;
    const ModResolution::Plugin* current_plugin = nullptr;
    CPUState* current_cpu = nullptr;
    bool finish_requested = false;

    // The full reset of start-up: everything empty, nothing initialized.
    void reset();
};

// The sorted tables that activation builds from the active plugins'
// registrations and the hook runners search by address.
struct ActiveFunctionEntryHook {
    uint32_t address = 0;
    void (*entry)(CPUState*, unsigned) = nullptr;
    int (*filter)(CPUState*, unsigned) = nullptr;
    const ModResolution::Plugin* plugin = nullptr;
};
struct ActiveInstructionHook {
    uint32_t address = 0;
    uint32_t word = 0;
    void (*instruction)(CPUState*, unsigned) = nullptr;
    const ModResolution::Plugin* plugin = nullptr;
    unsigned (*memory)(const CPUState*, unsigned, unsigned, unsigned) = nullptr;
};
struct ActivePCMHook {
    void (*callback)(short*, unsigned) = nullptr;
    const ModResolution::Plugin* plugin = nullptr;
};
// A plugin's host replacement of a guest function; activation arms the ones
// whose plugin the plan lists.
struct FunctionOverridePlugin {
    std::string name;
    std::string plugin_id;
    uint32_t guest_address = 0;
    int (*fn)(CPUState*) = nullptr;
    uint32_t args[4] = {};
    uint32_t arg_count = 0;
    int32_t extra = 0;
    bool armed = false;
};

std::vector<ActiveFunctionEntryHook>& game_netplay_entry_hooks();
std::vector<FunctionOverridePlugin>& function_override_plugins();
std::vector<ActiveFunctionEntryHook>& active_function_entry_hooks();
std::vector<ActiveFunctionEntryHook>& active_guest_functions();
std::vector<ActiveInstructionHook>& active_instruction_hooks();
extern std::vector<ActivePCMHook> pcm_hooks;
extern uint64_t g_mod_vblanks;
extern int function_entry_depth;
// Nesting count of hooks running on a host-output copy of the CPU.
extern int s_host_output_depth;
// Recomputes g_psx_mod_function_entry_hooks from both entry-hook tables.
int update_function_entry_count();

RuntimeMods& state();

extern void (*g_progress_hook)();
// Where what a player loses is said (the host's on-screen notices).
extern void (*g_notice_hook)(const psx::NoticeText& notice);
// Says, in the log and through the notice hook, that a write's package did
// not apply, naming it and its feature, why, and where (for the log).
void say_not_applied(const RuntimeMods& r, const ModResolution::Write& w, const char* reason, const std::string& where);
extern int (*g_disc_request_provider)(int*);
extern const ModResolution::Plugin* g_disc_request_owner;
extern std::optional<ModPackageManager> offline_manager_before_netplay;

extern const char* (*g_mounted_disc_path)();
extern int (*g_mounted_disc_index)();

// Option-changed callbacks by plugin id, and the option values changed while
// the game runs (key: package, 0x1F, feature, 0x1F, option).
using OptionChangedFn = int (*)(const char* option, const char* value);
std::map<std::string, OptionChangedFn>& option_changed_plugins();
std::map<std::string, std::string>& live_option_values();
std::string& session_plan_fp();
std::set<std::string>& vsync_forced_features();
void clear_function_entry_hooks();
// Disc service: the sector index of the committed plan and the patching of
// one sector read at the raw (2352) or user (2048) level.
void build_disc_index(RuntimeMods& r);
void patch_committed_disc_sector(uint32_t lba, int raw, uint8_t* buf, uint32_t size);

// Guest RAM plan: one main_exe write into RAM, and the dispatch hook that
// waits for the trigger (armed while the plan is pending).
void apply_main_write(const ModResolution::Write& write);
void mod_runtime_arm_trigger();

// The image in the drive as the mod runtime sees it (a derived disc stands in
// for the stock disc it was built from).
std::filesystem::path mounted_disc_path(const RuntimeMods& r);
// Reads a whole disc file as 2048-byte sectors with the plan's patches;
// max_bytes 0: no limit.
bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t max_bytes, std::vector<uint8_t>& out,
                                        uint32_t& lba, uint32_t& size, std::string* error);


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
// The file of a disc image that a derived-disc patch applies to: the image
// itself, or the data track's FILE of a cue sheet (its index in *file_index).
std::filesystem::path raw_image_path(const std::filesystem::path& disc, std::string* error,
                                     uint64_t* file_index = nullptr);
// Runs the trusted decoder on an argument vector with no shell, no input, no
// outside compressors, a file-size limit and a time limit; output is created
// exclusively. True when it exited with 0.
bool run_xdelta_decode(const std::filesystem::path& decoder, const std::filesystem::path& source,
                       const std::filesystem::path& patch, const std::filesystem::path& output,
                       uint64_t expected_size, std::string* error);
// A regular file (not a link) of the derived disc's expected size.
bool valid_cached_disc(const std::filesystem::path& file, const ModResolution::DerivedDisc& disc);
// Wall-clock limit of one decode in ms; 0: from the output size.
extern int g_derived_disc_timeout_ms;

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
    bool saved_finish;
};

}  // namespace KestruneV4
