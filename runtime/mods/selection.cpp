// The player's choices (version, legacy switch and options, feature
// resources) and the rules that turn them into option values and paths.
#include <system_error>

#include "mods/mod_helpers.h"
#include "mods/mod_manager.h"
#include "mods/semver.h"

namespace fs = std::filesystem;

namespace KestruneV4 {
// Lets read-only callers treat a package without stored choices as one with empty choices, without
// inserting an entry into the map. The result refers either to the map's own element or to the
// shared static, so it must not be kept past an erase of that entry.
const ModSelection& selection_or_default(const ModSelectionMap& map, const std::string& id) {
    static const ModSelection none;
    const auto it = map.find(id);
    return it == map.end() ? none : it->second;
}

// A legacy feature has its switch on the selection itself. Other features need enabled_is_set to
// be true before the stored flag counts: an entry made just to hold an option value or a path
// leaves default_enabled in force.
bool stored_feature_enabled(const ModFeature& feature, const ModSelection& selection) {
    if (feature.legacy) return selection.enabled;
    const auto it = selection.features.find(feature.id);
    if (it != selection.features.end() && it->second.enabled_is_set) return it->second.enabled;
    return feature.default_enabled;
}

// A package counts as on as soon as one feature is on; a package without features is off.
bool package_feature_on(const ModPackage& package, const ModSelection& selection) {
    for (const ModFeature& f : package.features)
        if (stored_feature_enabled(f, selection)) return true;
    return false;
}

// Returns an empty string when the requirement is met. The checks run from missing to wrong
// version to switched off, so the player is told the first obstacle. The caller decides what
// counts as on and passes it in.
std::string unmet_dependency_reason(const ModPackage& package, const ModRequirement& need, const ModPackage* installed,
                                    bool on) {
    const std::string range = need.version == "*" ? "" : " " + need.version;
    if (!installed)
        return "\"" + package.name + "\" needs the package " + need.id + range + ", which is not installed.";
    if (!version_satisfies(installed->version, need.version))
        return "\"" + package.name + "\" needs the package \"" + installed->name + "\"" + range + "; version " +
               installed->version + " is installed.";
    if (!on)
        return "\"" + package.name + "\" needs the package \"" + installed->name +
               "\" switched on: switch on one of its features first.";
    return {};
}

// Takes two lookups of the needed package: chosen is the version the selection points at, any is
// some installed version. A null chosen with a non-null any therefore means that the package is
// there but the picked version is not, which gets its own message. An empty result means the
// requirement is met.
std::string unmet_feature_requirement_reason(const ModPackage& package, const ModFeatureRequirement& need,
                                             const ModPackage* chosen, const ModPackage* any) {
    const ModFeature* f = find_feature(package, need.feature);
    // Falls back to the package name when the feature is unknown or has no name.
    const std::string who = "\"" + (f && !f->name.empty() ? f->name : package.name) + "\"";
    const std::string range = need.version == "*" ? "" : " " + need.version;
    if (!chosen && !any) return who + " needs the package " + need.package + range + ", which is not installed.";
    if (!chosen) return who + " needs the package \"" + any->name + "\", whose chosen version is not installed.";
    if (!version_satisfies(chosen->version, need.version))
        return who + " needs the package \"" + chosen->name + "\"" + range + "; version " + chosen->version +
               " is installed.";
    // Tests that the chosen version declares the feature, not that it is switched on. A legacy
    // feature is treated as absent here.
    const ModFeature* g = find_feature(*chosen, need.requires_feature);
    if (!g || g->legacy)
        return who + " needs the feature " + need.requires_feature + " of \"" + chosen->name +
               "\", which its version " + chosen->version + " does not have.";
    return {};
}

// Null covers three cases: unknown feature, legacy feature (its choices sit directly on the
// selection) and no stored entry. Otherwise the pointer leads into the selection passed in and
// lives no longer than that entry.
const ModFeatureSelection* find_feature_selection(const ModPackage& package, const ModSelection& selection,
                                                  const std::string& feature_id) {
    const ModFeature* f = find_feature(package, feature_id);
    if (!f || f->legacy) return nullptr;
    const auto it = selection.features.find(feature_id);
    return it == selection.features.end() ? nullptr : &it->second;
}

// Resolves the package through the stored selection, or through an empty one when the player has
// chosen nothing. The other methods test the result for null before using it.
const ModPackage* ModPackageManager::selected_package(const std::string& package_id) const {
    return find_selected(packages, package_id, selection_or_default(selections, package_id));
}

// Lists ids whose choices are kept although no version of the package is installed. A package that
// merely lacks the chosen version is not listed, because it still has other versions.
std::vector<std::string> ModPackageManager::dormant_selections() const {
    std::vector<std::string> out;
    for (const auto& [id, s] : selections) {
        const auto it = packages.find(id);
        if (it == packages.end() || it->second.empty()) out.push_back(id);
    }
    return out;
}

// An unknown package or feature reads as off rather than as an error.
bool ModPackageManager::feature_enabled(const std::string& package_id, const std::string& feature_id) const {
    const ModPackage* p = selected_package(package_id);
    const ModFeature* f = p ? find_feature(*p, feature_id) : nullptr;
    return f && stored_feature_enabled(*f, selection_or_default(selections, package_id));
}

// Changes the switch in memory and does not write the state file. The checks come first because
// operator[] creates a missing entry, and a refused call must leave the selections as they were.
bool ModPackageManager::set_enabled(const std::string& package_id, bool enabled, std::string* err) {
    auto refuse = [&](const char* why) {
        if (err) *err = why;
        return false;
    };
    if (!packages.count(package_id)) return refuse("package is not installed");
    const ModPackage* p = selected_package(package_id);
    if (!p) return refuse("package/version is not installed");
    if (!is_legacy_package(*p)) return refuse("feature-style packages must be enabled per feature");
    selections[package_id].enabled = enabled;
    return true;
}

// Replaces just the version. The switch, option values and feature choices stored for the package
// stay and are then read against the newly chosen version.
bool ModPackageManager::select_version(const std::string& package_id, const std::string& version, std::string* err) {
    const auto it = packages.find(package_id);
    if (it == packages.end() || !it->second.count(version)) {
        if (err) *err = "package version is not installed";
        return false;
    }
    selections[package_id].version = version;
    return true;
}

bool ModPackageManager::set_option(const std::string& package_id, const std::string& option_id,
                                   const std::string& value, std::string* err) {
    auto refuse = [&](const char* why) {
        if (err) *err = why;
        return false;
    };
    const ModPackage* p = selected_package(package_id);
    if (!p) return refuse("package/version is not installed");
    if (!is_legacy_package(*p)) return refuse("feature-style package options must name a feature");
    // Legacy options are looked up under the feature id "legacy", but their values are stored by
    // option id alone in selection.values, where effective_option_value reads them for a legacy
    // feature.
    const ModOption* o = find_option(*p, "legacy", option_id);
    if (!o) return refuse("unknown package option");
    if (!valid_option_value(*o, value)) return refuse("invalid option value");
    selections[package_id].values[option_id] = value;
    return true;
}

// Accepts a path that exists with the kind the resource format asks for, a folder or a file.
// Nothing is stored when a check fails.
bool ModPackageManager::set_feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                                  const std::string& resource_id, const fs::path& path,
                                                  std::string* err) {
    const ModPackage* p = selected_package(package_id);
    const ModFeature* f = p ? find_feature(*p, feature_id) : nullptr;
    const ModResource* r = p ? find_resource(*p, feature_id, resource_id) : nullptr;
    if (!f || !r || f->legacy) {
        if (err) *err = "unknown feature resource";
        return false;
    }
    if (path.empty()) {
        if (err) *err = "resource path is empty";
        return false;
    }
    const bool folder = is_folder_format(r->format);
    if (!path_has_kind(path, folder)) {
        if (err) *err = folder ? "selected resource path is not a directory" : "selected resource path is not a file";
        return false;
    }
    // A resource with a shared source is bound by the source name, so one call changes the path
    // for the other resources that name the same source. Without one, the path belongs to this
    // feature alone.
    if (r->shared_source.empty()) selections[package_id].features[feature_id].resources[resource_id] = path.string();
    else source_bindings[r->shared_source] = path;
    return true;
}

// Looks for a stored value first, in the place that fits the feature's style, then takes the
// option's declared default. An option that has neither gives an empty string.
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id) {
    const ModFeature* f = find_feature(package, feature_id);
    if (f && f->legacy) {
        const auto it = selection.values.find(option_id);
        if (it != selection.values.end()) return it->second;
    } else if (const ModFeatureSelection* chosen = find_feature_selection(package, selection, feature_id)) {
        const auto it = chosen->values.find(option_id);
        if (it != chosen->values.end()) return it->second;
    }
    const ModOption* o = find_option(package, feature_id, option_id);
    return o ? o->default_value : std::string();
}

// The conditions are joined by "and", and an empty map matches. Values are compared as exact text
// after defaults are applied, so an option the player never touched can still satisfy a condition.
bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                      const ModConditionMap& conditions) {
    for (const auto& [option, value] : conditions)
        if (effective_option_value(package, selection, feature_id, option) != value) return false;
    return true;
}

std::string ModPackageManager::feature_option_value(const std::string& package_id, const std::string& feature_id,
                                                    const std::string& option_id) const {
    const ModPackage* p = selected_package(package_id);
    return p ? effective_option_value(*p, selection_or_default(selections, package_id), feature_id, option_id)
             : std::string();
}

std::string ModPackageManager::feature_option_value(const ModResolution& plan, const std::string& package_id,
                                                    const std::string& feature_id, const std::string& option_id) const {
    const ModPackage* p = selected_package(package_id);
    return p ? effective_option_value(*p, selection_or_default(plan.selections, package_id), feature_id, option_id)
             : std::string();
}

// Records a fallback path below the mods root. The target need not exist yet, since its presence
// is not tested here. A resource with a shared source is refused.
bool ModPackageManager::set_generated_feature_resource_default(const std::string& package_id,
                                                               const std::string& feature_id,
                                                               const std::string& resource_id, const fs::path& relative,
                                                               std::string* err) {
    const ModPackage* p = selected_package(package_id);
    const ModResource* r = p ? find_resource(*p, feature_id, resource_id) : nullptr;
    // A rooted path must be refused before the join below, because the / operator of
    // std::filesystem::path lets an absolute right-hand side replace root.
    if (!r || !r->shared_source.empty() || relative.empty() || relative.has_root_name() || relative.has_root_directory()) {
        if (err) *err = "invalid generated resource default";
        return false;
    }
    // Checks the parts one by one: "gen/../../x" fails on "..", and "gen/out/" fails because a
    // trailing separator yields an empty last part.
    for (const fs::path& part : relative) {
        const std::string s = part.string();
        if (s.empty() || s == "." || s == "..") {
            if (err) *err = "generated resource default must stay relative to mods root";
            return false;
        }
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(root / relative, ec);
    if (ec) {
        if (err) *err = ec.message();
        return false;
    }
    generated_resource_defaults[{package_id, feature_id, resource_id}] = absolute;
    return true;
}

fs::path ModPackageManager::generated_resource_default(const std::string& package_id, const std::string& feature_id,
                                                       const std::string& resource_id) const {
    const auto it = generated_resource_defaults.find({package_id, feature_id, resource_id});
    return it == generated_resource_defaults.end() ? fs::path() : it->second;
}

// Tries the player's path, then the package's own default, then the generated default. An empty
// path means that nothing usable was found. Shared sources are not handled here;
// feature_resource_path deals with those before it calls this.
fs::path effective_resource_path(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                                 const std::string& resource_id, const fs::path& generated_default) {
    const ModFeature* f = find_feature(package, feature_id);
    if (!f || f->legacy) return {};
    if (const ModFeatureSelection* chosen = find_feature_selection(package, selection, feature_id)) {
        const auto it = chosen->resources.find(resource_id);
        if (it != chosen->resources.end() && !it->second.empty()) return fs::path(it->second);
    }
    const ModResource* r = find_resource(package, feature_id, resource_id);
    if (r && !r->default_path.empty() && !package.folder.empty()) {
        const fs::path candidate = package.folder / r->default_path;
        // A declared default that is missing or of the wrong kind ends the search. It does not
        // fall through to the generated default.
        if (!path_has_kind(candidate, is_folder_format(r->format))) return {};
        std::error_code ec;
        // Both sides are made canonical so that symbolic links and ".." are resolved before they
        // are compared. With the package at /m/p, a default that resolves to /m/x/f gives the
        // relative path "../x/f" and is refused.
        const fs::path c = fs::canonical(candidate, ec);
        if (ec) return {};
        const fs::path base = fs::canonical(package.folder, ec);
        if (ec) return {};
        const fs::path rel = c.lexically_relative(base);
        if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return {};
        return candidate;
    }
    // Reached with a declared default when the package has no folder to resolve it against. The
    // generated default serves just resources that declare none.
    if (r && !r->default_path.empty()) return {};
    return generated_default;
}

fs::path ModPackageManager::feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                                  const std::string& resource_id) const {
    const ModPackage* p = selected_package(package_id);
    if (!p) return {};
    const ModResource* r = find_resource(*p, feature_id, resource_id);
    // For a shared source an explicit binding wins. Without one, the packages are walked in map
    // order, and the first resource with the same source name that resolves to a path supplies it.
    if (r && !r->shared_source.empty()) {
        const auto bound = source_bindings.find(r->shared_source);
        if (bound != source_bindings.end()) return bound->second;
        for (const auto& [id, versions] : packages) {
            const auto sel = selections.find(id);
            // Packages without a selection entry do not offer a path for the shared source.
            if (sel == selections.end()) continue;
            const ModPackage* other = selected_package(id);
            if (!other) continue;
            for (const ModResource& res : other->resources) {
                if (res.shared_source != r->shared_source) continue;
                const fs::path path = effective_resource_path(*other, sel->second, res.feature, res.id,
                                                              generated_resource_default(other->id, res.feature, res.id));
                if (!path.empty()) return path;
            }
        }
        return {};
    }
    return effective_resource_path(*p, selection_or_default(selections, package_id), feature_id, resource_id,
                                   generated_resource_default(package_id, feature_id, resource_id));
}

}  // namespace KestruneV4
