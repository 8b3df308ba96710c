// The player's edits of features and options from outside the manager (the
// launcher's provider, plugins): texture packs checked first, the
// diagnostics refreshed after.
#include "mods/feature_edits.h"

#include <map>
#include <set>

#include "hd_textures/gpu_hd_textures_api.h"
#include "mods/mod_helpers.h"
#include "mods/runtime_mods.h"
#include "mods/semver.h"

namespace KestruneV4 {
namespace {

struct TextureStatus {
    bool ok = false;
    std::string message;
};

// Keyed by the texture game id, a line feed, then the folder.
std::map<std::string, TextureStatus>& texture_install_status() {
    static std::map<std::string, TextureStatus> status;
    return status;
}

// The common ending of an edit. A failure records its reason and leaves the preview as it was; a
// success recomputes the preview and clears the last error.
bool edit_done(bool ok, const std::string& why) {
    RuntimeMods& r = state();
    if (!ok) {
        r.last_error = why;
        return false;
    }
    refresh_last_resolution();
    r.last_error.clear();
    return true;
}

}  // namespace

void refresh_last_resolution() {
    RuntimeMods& r = state();
    // With no disc path there is nothing to resolve against, so the preview is emptied instead of
    // keeping results for an earlier disc.
    r.preview =
        r.disc_path.empty() ? ModResolution{} : r.manager.resolve(r.game_id, r.exe_sha256, r.disc_sha256, true);
}

void forget_texture_install_status() { texture_install_status().clear(); }

// Failures are cached as well as successes, so a repaired folder is noticed only after a call with
// revalidate set or after forget_texture_install_status. The message is written in either case.
bool texture_pack_status(const std::string& folder, const std::string& game_id, bool revalidate,
                         std::string& message) {
    auto& cache = texture_install_status();
    // The separator keeps pairs apart that would otherwise join to the same text, such as "ab"
    // with "c" and "a" with "bc".
    const std::string key = game_id + '\n' + folder;
    auto it = cache.find(key);
    if (it == cache.end() || revalidate) {
        char root[4096];
        char status[1024];
        TextureStatus s;
        s.ok = gpu_hd_textures_validate_install(folder.c_str(), game_id.c_str(), root, sizeof root, status,
                                                sizeof status) != 0;
        s.message = status;
        // Replaces an older entry on revalidation and returns the iterator that the lines below
        // read from.
        it = cache.insert_or_assign(key, s).first;
    }
    message = it->second.message;
    return it->second.ok;
}

// Checks the feature's texture resources in order and stops at the first that fails, leaving its
// message in err. A feature without such resources passes. Because err is also overwritten by
// packs that pass, callers must go by the return value and not by whether err is empty.
bool texture_packs_valid(const ModPackage& package, const std::string& feature_id, std::string& err,
                         bool revalidate) {
    const RuntimeMods& r = state();
    for (const ModResource& res : package.resources) {
        if (res.feature != feature_id || res.texture_game_id.empty()) continue;
        const std::string folder = r.manager.feature_resource_path(package.id, feature_id, res.id).string();
        if (!texture_pack_status(folder, res.texture_game_id, revalidate, err)) return false;
    }
    return true;
}

// A feature whose "replacements" option is "false" passes without its packs being checked.
// Switching that option on later goes through texture_packs_valid in feature_set_option_impl.
bool texture_install_check(const ModPackage& package, const std::string& feature_id, std::string& err,
                           bool revalidate) {
    if (state().manager.feature_option_value(package.id, feature_id, "replacements") == "false") return true;
    return texture_packs_valid(package, feature_id, err, revalidate);
}

// The disabling option is looked up within the same feature. If it does not exist there, or holds
// anything but "true", the option stays available.
bool option_is_disabled(const ModPackage& package, const ModOption& option) {
    if (option.disabled_by.empty() || !find_option(package, option.feature, option.disabled_by)) return false;
    return state().manager.feature_option_value(package.id, option.feature, option.disabled_by) == "true";
}

// Returns the first reason against using the package, or an empty string when there is none. The
// game is tested before the dependencies.
std::string package_unusable_here(const ModPackage& package) {
    const RuntimeMods& r = state();
    std::string games;
    // Without a known game, or with no declared targets, the game test passes; otherwise one
    // target must be "*" or the current game id.
    bool here = r.game_id.empty() || package.targets.empty();
    for (const ModTarget& t : package.targets) {
        here = here || t.game_id == "*" || t.game_id == r.game_id;
        if (games.find(t.game_id) == std::string::npos) games += (games.empty() ? "" : ", ") + t.game_id;
    }
    if (!here)
        return "\"" + package.name + "\" is made for " + games + " only; this program plays " + r.game_id + ".";
    // Effective selections are used so that a dependency switched on only by another package's
    // requirement still counts as on.
    const ModSelectionMap effective = r.manager.effective_selections(nullptr, nullptr, nullptr);
    for (const ModRequirement& d : package.dependencies) {
        bool installed = false;
        if (const auto it = r.manager.catalog().find(d.id); it != r.manager.catalog().end())
            for (const auto& [version, candidate] : it->second) installed = installed || version_satisfies(version, d.version);
        // dep stays null unless some installed version satisfies the range, and
        // unmet_dependency_reason is given that null.
        const ModPackage* dep = installed ? r.manager.selected_package(d.id) : nullptr;
        // A feature requirement naming that package switches it on along.
        bool on = dep && package_feature_on(*dep, selection_or_default(effective, d.id));
        for (const ModFeatureRequirement& q : package.requirements) on = on || q.package == d.id;
        if (std::string why = unmet_dependency_reason(package, d, dep, on); !why.empty()) return why;
    }
    return {};
}

namespace {

// The feature's own requirements of other packages' features, and theirs in
// turn (the features switching it on switches on along), as they stand with
// the options chosen now.
std::string feature_requirements_unmet(const ModPackage& package, const std::string& feature_id,
                                       std::set<std::pair<std::string, std::string>>& seen) {
    const RuntimeMods& r = state();
    // Unlike the path set in apply_feature_requirements, seen keeps its entries for the whole
    // walk. A cycle therefore ends, and a feature reached by two routes is examined once; the
    // repeat visit reports no reason of its own.
    if (!seen.insert({package.id, feature_id}).second) return {};
    const ModSelection& mine = selection_or_default(r.manager.selections, package.id);
    for (const ModFeatureRequirement& q : package.requirements) {
        // Conditions are read from the stored selections, not the effective ones, and a
        // requirement whose conditions do not match is skipped.
        if (q.feature != feature_id || !conditions_match(package, mine, feature_id, q.when)) continue;
        const auto other = r.manager.catalog().find(q.package);
        const ModPackage* any =
            other == r.manager.catalog().end() || other->second.empty() ? nullptr : &other->second.begin()->second;
        const ModPackage* chosen = any ? r.manager.selected_package(q.package) : nullptr;
        if (std::string why = unmet_feature_requirement_reason(package, q, chosen, any); !why.empty()) return why;
        // Reached only when the check above found no reason, which must imply that chosen is not
        // null. The recursion then follows the required feature into its own package.
        if (std::string why = package_unusable_here(*chosen); !why.empty()) return why;
        if (std::string why = feature_requirements_unmet(*chosen, q.requires_feature, seen); !why.empty()) return why;
    }
    return {};
}

}  // namespace

// The package itself is tested first, then the chain of requirements, where each further package
// gets the same test. An empty string means no obstacle was found.
std::string feature_unusable_here(const ModPackage& package, const std::string& feature_id) {
    if (std::string why = package_unusable_here(package); !why.empty()) return why;
    std::set<std::pair<std::string, std::string>> seen;
    return feature_requirements_unmet(package, feature_id, seen);
}

// Returns 1 on success and 0 on failure. Null ids return 0 without touching the last error; other
// failures leave their reason there.
int feature_enable_impl(const char* package_id, const char* feature_id, int enabled) {
    if (!package_id || !feature_id) return 0;
    RuntimeMods& r = state();
    const ModPackage* p = r.manager.selected_package(package_id);
    const ModFeature* f = p ? find_feature(*p, feature_id) : nullptr;
    std::string why;
    // These checks run only when switching on, so a feature that has become unusable here is not
    // kept on by them. An unknown package skips them and gets its error from the manager call
    // below.
    if (enabled && p) {
        why = feature_unusable_here(*p, feature_id);
        if (!why.empty()) return edit_done(false, why);
    }
    // A cached result is good enough here, so toggling a feature does not validate its folders
    // each time.
    if (enabled && p && !texture_install_check(*p, feature_id, why, false)) return edit_done(false, why);
    const bool ok = f && f->legacy ? r.manager.set_enabled(package_id, enabled != 0, &why)
                                   : r.manager.set_feature_enabled(package_id, feature_id, enabled != 0, &why);
    return edit_done(ok, why) ? 1 : 0;
}

// The pack check comes before the manager call, so a failed pack leaves the stored option value
// unchanged. Null arguments return 0 without recording an error.
int feature_set_option_impl(const char* package_id, const char* feature_id, const char* option_id,
                            const char* value) {
    if (!package_id || !feature_id || !option_id || !value) return 0;
    RuntimeMods& r = state();
    const ModPackage* p = r.manager.selected_package(package_id);
    const ModFeature* f = p ? find_feature(*p, feature_id) : nullptr;
    std::string why;
    // Switching replacements on checks the packs afresh, not from the cache.
    if (p && std::string(option_id) == "replacements" && std::string(value) == "true" &&
        !texture_packs_valid(*p, feature_id, why, true))
        return edit_done(false, why);
    // Legacy features keep their options at package level, and set_feature_option would refuse
    // them as unknown.
    const bool ok = f && f->legacy ? r.manager.set_option(package_id, option_id, value, &why)
                                   : r.manager.set_feature_option(package_id, feature_id, option_id, value, &why);
    return edit_done(ok, why) ? 1 : 0;
}

}  // namespace KestruneV4

// C linkage and plain types let callers use this entry point without sharing the C++ types; the
// null checks are left to the implementation.
extern "C" int psx_mod_feature_enable(const char* package_id, const char* feature_id, int enable) {
    return KestruneV4::feature_enable_impl(package_id, feature_id, enable);
}

extern "C" int psx_mod_feature_set_option(const char* package_id, const char* feature_id, const char* option_id,
                                          const char* value) {
    return KestruneV4::feature_set_option_impl(package_id, feature_id, option_id, value);
}
