// The runtime record, start-up, the host hooks kept beside it and the read
// accessors.
#include <cstdio>
#include <system_error>

#include "config/config_values.h"
#include "mods/code_hooks.h"
#include "mods/mod_helpers.h"
#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "psx_dispatch.h"
#include "psx_interp.h"
#include "psx_mod_plugin.h"
#include "psx_netplay.h"
#include "psx_overlay_direct.h"
#include "platform/move_aside.h"
#include "psx_spu.h"

namespace fs = std::filesystem;

namespace KestruneV4 {

void (*g_progress_hook)() = nullptr;
void (*g_notice_hook)(const psx::NoticeText& notice) = nullptr;
int (*g_disc_request_provider)(int*) = nullptr;
// Set and cleared together with the provider above, so the two are either both null or both
// filled.
const ModResolution::Plugin* g_disc_request_owner = nullptr;
// Holding a value is itself the signal: mod_runtime_end_netplay restores the player's manager only
// when one is stored here.
std::optional<ModPackageManager> offline_manager_before_netplay;

const char* (*g_mounted_disc_path)() = nullptr;
int (*g_mounted_disc_index)() = nullptr;
std::vector<ActivePCMHook> pcm_hooks;
uint64_t g_mod_vblanks = 0;
int function_entry_depth = 0;

namespace {

// A file where the mods folder, bundled/ or installed/ should be holds no
// packages: it is set aside (said once), and the catalog is read without it.
void set_aside_misplaced_folders(const ModPackageManager& m) {
    for (const fs::path& folder : {m.mods_root(), m.bundled_root(), m.installed_root()}) {
        std::error_code ec;
        const fs::file_status st = fs::status(folder, ec);
        // The status follows symbolic links, so a link to a folder is accepted. A path that does
        // not exist is skipped, as there is nothing to move.
        if (!fs::exists(st) || fs::is_directory(st)) continue;
        psx::move_aside_unusable(folder, psx::file_identity(folder),
                                 folder == m.mods_root() ? "is a file where the mods folder should be"
                                                         : "is a file where the folder of mod packages should be");
    }
}

// The player's choices from state.toml. One that cannot be read never keeps
// the game from starting: the choices are then as with no file at all, and
// the file is set aside (so the next save cannot lose it) or, when it is no
// file, left where it is; either is said once.
void load_choices(ModPackageManager& m) {
    const fs::path file = m.mods_root() / "state.toml";
    // Taken before the read, so it describes the file that load_state was given and not one that
    // appears at the path afterwards.
    const psx::FileIdentity read_from = psx::file_identity(file);
    std::string why;
    ModPackageManager::StateFailure failure;
    if (m.load_state(&why, &failure)) return;
    // The one failure that leaves the file in place. It is tested first, so the other flags matter
    // only for a file that could be read.
    if (failure.unreadable) {
        psx::report_unreadable(file, failure.why, "the mods start with no choices made");
    } else if (failure.too_large) {
        psx::move_aside_unusable(file, read_from, "is larger than the mods' choices can be (" +
                                                      std::to_string(cfg::kMaxTomlFileBytes) + " bytes)");
    } else if (failure.newer_format) {
        psx::move_aside_unusable(file, read_from,
                                 "was written by a newer version of the game (format_version " +
                                     std::to_string(failure.newer_format) + ")");
    } else {
        const std::string detail = cfg::toml_error_for(why, file);
        psx::move_aside_unusable(file, read_from,
                                 read_from.size == 0 ? std::string("is empty")
                                                     : "cannot be read as the mods' choices (" + detail + ")");
    }
    // What was read before the failure is no choice of the player's either.
    m.selections.clear();
    m.quick_visibility.clear();
    m.source_bindings.clear();
}

// A folder name from the game id: anything but letters, digits, '-' and
// '_' becomes '_'.
std::string texture_folder_name(const std::string& game_id) {
    // "GAME 01:A" becomes "GAME_01_A", and ".." becomes "__", so the id cannot step out of the
    // parent folder. The mapping is not unique: "a b" and "a.b" share the folder "a_b".
    std::string out = game_id;
    for (char& c : out)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            c = '_';
    return out.empty() ? "game" : out;
}

// Gives texture plugins of packages that target this game, or "*", a default folder for their
// "pack" resource. It must run after load_choices, because a path the player already chose is
// recognised by being nonempty and is left alone.
void prepare_texture_pack_defaults(RuntimeMods& r) {
    const std::string folder = texture_folder_name(r.game_id);
    for (const auto& [id, versions] : r.manager.catalog()) {
        const ModPackage* p = r.manager.selected_package(id);
        if (!p) continue;
        bool targeted = false;
        for (const ModTarget& t : p->targets) targeted |= t.game_id == r.game_id || t.game_id == "*";
        if (!targeted) continue;
        for (const ModPlugin& plugin : p->plugins) {
            if (plugin.id != "psx.hd-textures") continue;
            if (!r.manager.feature_resource_path(id, plugin.feature, "pack").empty()) continue;
            const ModResource* res = find_resource(*p, plugin.feature, "pack");
            if (!res || (res->format != "folder" && res->format != "directory")) continue;
            std::string why;
            // The default is handed over as a relative path, "texture-packs/<folder>". The real
            // location is then asked back from the manager, and the subfolders are made there.
            if (!r.manager.set_generated_feature_resource_default(id, plugin.feature, "pack",
                                                                  fs::path("texture-packs") / folder, &why)) {
                std::fprintf(stderr, "kestrune: texture pack folder %s: %s\n",
                             (r.manager.root / "texture-packs" / folder).c_str(), why.c_str());
                continue;
            }
            const fs::path pack = r.manager.feature_resource_path(id, plugin.feature, "pack");
            for (const char* sub : {"replacements", "dumps"}) {
                // Existing folders are no error. When one cannot be made it is only reported: the
                // default stays set and start-up goes on.
                std::error_code ec;
                fs::create_directories(pack / sub, ec);
                if (ec)
                    std::fprintf(stderr, "kestrune: texture pack folder %s cannot be made: %s\n", (pack / sub).c_str(),
                                 ec.message().c_str());
            }
        }
    }
}

}  // namespace

// Besides the record it empties the live option values and the active hook lists, which are kept
// outside it. The game's own netplay entry hooks and the function overrides survive, and
// manager.excluded_ids is cleared by the initializer instead.
void RuntimeMods::reset() {
    manager.set_root({});
    manager.packages.clear();
    manager.selections.clear();
    manager.scan_messages.clear();
    manager.quick_visibility.clear();
    manager.source_bindings.clear();
    manager.generated_resource_defaults.clear();
    clear_function_entry_hooks();
    disc_extents.clear();
    audio_tracks.clear();
    stock_sector_count = 0;
    committed = ModResolution{};
    plan_installed = false;
    live_option_values().clear();
    preview = ModResolution{};
    raw_write_index.clear();
    user_write_index.clear();
    raw_overlay_index.clear();
    user_overlay_index.clear();
    game_id.clear();
    last_error.clear();
    exe_sha256.clear();
    disc_sha256.clear();
    disc_path.clear();
    effective_disc_path.clear();
    trigger_pc = 0;
    initialized = false;
    main_plan_done = false;
    disc_patches_enabled = false;
    disc_plan_rejected = false;
}

// A function-local static is built on the first call, so code in other source files can use it
// even during static initialization. The accessors below rely on the same rule. They return
// references, so callers change the one shared object.
RuntimeMods& state() {
    static RuntimeMods record;
    return record;
}

std::map<std::string, std::string>& live_option_values() {
    static std::map<std::string, std::string> values;
    return values;
}

// Empty means no session fingerprint is agreed, which makes mod_runtime_verify_session_plan_fp
// pass.
std::string& session_plan_fp() {
    static std::string fp;
    return fp;
}

std::set<std::string>& vsync_forced_features() {
    static std::set<std::string> features;
    return features;
}

std::map<std::string, OptionChangedFn>& option_changed_plugins() {
    static std::map<std::string, OptionChangedFn> callbacks;
    return callbacks;
}

std::vector<ActiveFunctionEntryHook>& game_netplay_entry_hooks() {
    static std::vector<ActiveFunctionEntryHook> hooks;
    return hooks;
}

std::vector<FunctionOverridePlugin>& function_override_plugins() {
    static std::vector<FunctionOverridePlugin> overrides;
    return overrides;
}

std::vector<ActiveFunctionEntryHook>& active_function_entry_hooks() {
    static std::vector<ActiveFunctionEntryHook> hooks;
    return hooks;
}

std::vector<ActiveFunctionEntryHook>& active_guest_functions() {
    static std::vector<ActiveFunctionEntryHook> hooks;
    return hooks;
}

std::vector<ActiveInstructionHook>& active_instruction_hooks() {
    static std::vector<ActiveInstructionHook> hooks;
    return hooks;
}

// The global is a copy of the two list sizes and does not follow them by itself, so call this
// after changing either list. Two active hooks and one netplay hook give 3.
int update_function_entry_count() {
    g_psx_mod_function_entry_hooks =
        int(active_function_entry_hooks().size() + game_netplay_entry_hooks().size());
    return g_psx_mod_function_entry_hooks;
}

void clear_function_entry_hooks() {
    // The overlay is detached before its hooks are erased, so it is no longer registered while
    // pcm_hooks is being emptied.
    spu_set_pcm_overlay(nullptr);
    pcm_hooks.clear();
    active_function_entry_hooks().clear();
    active_guest_functions().clear();
    active_instruction_hooks().clear();
    g_psx_mod_guest_functions = 0;
    g_psx_mod_instruction_hooks = 0;
    // Counted again instead of set to zero like the two above, because the netplay entry hooks are
    // not cleared here and must stay counted.
    update_function_entry_count();
}

// Only a failed scan makes this return false. By then the root is set while initialized is still
// false, a state in which mod_runtime_savestate_scope refuses save states. Unreadable choices, a
// texture folder that cannot be made and an executable that cannot be hashed do not stop it.
bool mod_runtime_initialize(const fs::path& mods_root, const std::string& game_id, uint32_t trigger_pc,
                            const fs::path& exe_path, std::string* err) {
    g_disc_request_provider = nullptr;
    g_disc_request_owner = nullptr;
    g_mounted_disc_path = nullptr;
    g_mounted_disc_index = nullptr;
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_options_identity("");
    RuntimeMods& r = state();
    offline_manager_before_netplay.reset();
    mod_runtime_set_session_plan_fp("");
    r.reset();

    r.manager.set_root(mods_root);
    r.manager.excluded_ids.clear();
    r.game_id = game_id;
    // Drops the top three address bits, so the mirrored MIPS segments agree: 0x80012345 and
    // 0xA0012345 both become 0x00012345.
    r.trigger_pc = trigger_pc & 0x1FFFFFFFu;
    // Has to come before the scan, so that the scan meets a real folder or none at all.
    set_aside_misplaced_folders(r.manager);
    if (!r.manager.scan(&r.last_error)) {
        if (err) *err = r.last_error;
        return false;
    }
    // Follows the scan, since the choices are held against the catalog just below, where
    // selections without a package are listed as dormant.
    load_choices(r.manager);
    for (const std::string& m : r.manager.scan_problems()) std::fprintf(stderr, "kestrune: mod manifest ignored: %s\n", m.c_str());
    for (const std::string& id : r.manager.dormant_selections())
        std::printf("kestrune: mod selection kept but inactive: %s is not in this build's mod catalog\n", id.c_str());
    prepare_texture_pack_defaults(r);
    // A PS-X EXE is its 2 KiB header and at most the largest RAM's worth of
    // text: a larger file beside the program is no executable of the game,
    // and is not read through for a fingerprint.
    std::error_code size_ec;
    const uintmax_t exe_size = fs::file_size(exe_path, size_ec);
    // The limit is 2048 + 8 * 1048576 = 8390656 bytes. A failed size query or a larger file
    // short-circuits past the hashing. In each case the hash ends up empty and last_error is
    // wiped, because start-up carries on without it.
    if (size_ec || exe_size > 2048 + (uintmax_t(8) << 20) || !sha256_file(exe_path, r.exe_sha256, &r.last_error)) {
        r.exe_sha256.clear();
        r.last_error.clear();
    }
    install_mod_hook_runners();
    // Set only once the catalog, choices and hash are in place; until then the queries that test
    // it return their empty or false answers.
    r.initialized = true;
    mod_runtime_arm_trigger();
    return true;
}

void mod_runtime_set_progress_hook(void (*hook)()) { g_progress_hook = hook; }
void mod_runtime_set_notice_hook(void (*hook)(const psx::NoticeText& notice)) { g_notice_hook = hook; }

void mod_runtime_set_mounted_disc_resolver(const char* (*mounted_path)(), int (*mounted_index)()) {
    g_mounted_disc_path = mounted_path;
    g_mounted_disc_index = mounted_index;
}

void reset_live_option_overrides() { live_option_values().clear(); }

fs::path mod_runtime_effective_disc_path() { return state().effective_disc_path; }

// False before initialization, even if the manager already holds selections.
bool mod_runtime_has_selections() { return state().initialized && !state().manager.selections.empty(); }

std::string mod_runtime_session_plan_fp() { return session_plan_fp(); }

void mod_runtime_set_session_plan_fp(const std::string& fp) { session_plan_fp() = fp; }

}  // namespace KestruneV4

// Null withdraws the provider at any time. A real one is accepted only while a plugin of a good
// committed plan is current and media is being appended, outside own-view plans and active
// netplay.
extern "C" void psx_mod_set_disc_request_provider(int (*provider)(int*)) {
    using namespace KestruneV4;
    if (!provider) {
        g_disc_request_provider = nullptr;
        g_disc_request_owner = nullptr;
        return;
    }
    RuntimeMods& r = state();
    // A refused call is silent and leaves an earlier provider and its owner as they were.
    if (!r.initialized || !r.committed.ok || !r.appending_media || !r.current_plugin || r.own_view_plan ||
        psx_netplay_active())
        return;
    // The latest accepted call wins: it replaces both the provider and the plugin recorded as its
    // owner.
    g_disc_request_provider = provider;
    g_disc_request_owner = r.current_plugin;
}
