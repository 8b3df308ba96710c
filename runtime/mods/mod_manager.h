// The package manager of one mods root: the catalog of installed and shipped
// package versions, the player's choices and their state file, resolution
// into a plan, archive install and version removal. Operations return false
// (or an empty result) and put one sentence into the optional err; none
// throws for bad input. No lock: callers serialise all use of one manager.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_registry.h"
#include "mods/mod_resolution.h"
#include "mods/mod_selection.h"

namespace KestruneV4 {

using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>;

class ModPackageManager {
public:
    explicit ModPackageManager(std::filesystem::path root = {});

    // Manifest reader: true when the file passed every check.
    static bool read_manifest(const std::filesystem::path& manifest_file, ModPackage& out, std::string* err);

    // Catalog.
    void set_root(std::filesystem::path root);
    const std::filesystem::path& mods_root() const { return root; }
    std::filesystem::path installed_root() const { return root / "installed"; }
    std::filesystem::path bundled_root() const { return root / "bundled"; }
    bool scan(std::string* err);
    void migrate_legacy_root();
    bool scan_root(const std::filesystem::path& folder, ModPackageOrigin origin, std::string* err);
    const ModFeature* selected_feature(const std::string& package_id, const std::string& feature_id) const;
    const ModCatalog& catalog() const { return packages; }
    const std::vector<std::string>& scan_problems() const { return scan_messages; }

    // Selections.
    const ModPackage* selected_package(const std::string& package_id) const;
    std::vector<std::string> dormant_selections() const;
    bool feature_enabled(const std::string& package_id, const std::string& feature_id) const;
    bool set_enabled(const std::string& package_id, bool enabled, std::string* err);
    bool select_version(const std::string& package_id, const std::string& version, std::string* err);
    bool set_option(const std::string& package_id, const std::string& option_id, const std::string& value,
                    std::string* err);
    bool set_feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                   const std::string& resource_id, const std::filesystem::path& path,
                                   std::string* err);

    // Option values and resource paths.
    std::string feature_option_value(const std::string& package_id, const std::string& feature_id,
                                     const std::string& option_id) const;
    std::string feature_option_value(const ModResolution& plan, const std::string& package_id,
                                     const std::string& feature_id, const std::string& option_id) const;
    bool set_generated_feature_resource_default(const std::string& package_id, const std::string& feature_id,
                                                const std::string& resource_id, const std::filesystem::path& relative,
                                                std::string* err);
    std::filesystem::path generated_resource_default(const std::string& package_id, const std::string& feature_id,
                                                     const std::string& resource_id) const;
    std::filesystem::path feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                                const std::string& resource_id) const;

    // Effective selections and the feature setters.
    ModSelectionMap effective_selections(std::vector<ModResolution::ImplicitFeature>* implicit,
                                         std::vector<ModResolution::Diagnostic>* diagnostics,
                                         std::vector<std::string>* messages) const;
    bool feature_implicitly_enabled(const std::string& package_id, const std::string& feature_id) const;
    bool set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool enabled,
                             std::string* err);
    bool set_feature_option(const std::string& package_id, const std::string& feature_id,
                            const std::string& option_id, const std::string& value, std::string* err);

    // State file.
    bool save_state(std::string* err) const;
    // Why the choices could not be read: the file itself (no regular file,
    // unreadable, larger than the choices can be, as the one way in says), or
    // a format_version newer than this program's (0 when not).
    struct StateFailure {
        bool unreadable = false;
        bool too_large = false;
        std::string why;
        int64_t newer_format = 0;
    };
    bool load_state(std::string* err, StateFailure* failure = nullptr);
    bool quick_visible(const std::string& package_id, const std::string& feature_id) const;
    bool set_quick_visible(const std::string& package_id, const std::string& feature_id, bool visible,
                           std::string* err);

    // Plans.
    ModResolution resolve(const std::string& game_id, const std::string& exe_sha256, const std::string& disc_sha256,
                          bool defer_prepared_media) const;

    // Archives, removal, media preparation.
    bool install_archive(const std::filesystem::path& archive, std::string* package_id, std::string* version,
                         std::string* err);
    bool remove_version(const std::string& package_id, const std::string& version, std::string* err);
    // After the last version of a package was removed: its selection and
    // quick-list entries go, in memory and in state.toml.
    bool forget_package(const std::string& package_id, std::string* err);
    bool prepare_resources(const std::string& game_id, const std::filesystem::path& disc_image,
                           const std::filesystem::path& imports_folder, std::string* err, bool secondary,
                           const ModProgress& progress);

    std::map<std::tuple<std::string, std::string, std::string>, std::filesystem::path> generated_resource_defaults;
    std::filesystem::path root;
    bool allow_developer_features = true;
    std::vector<std::string> scan_messages;
    ModCatalog packages;
    std::vector<std::string> excluded_ids;
    ModSelectionMap selections;
    std::map<std::string, bool> quick_visibility;
    std::map<std::string, std::filesystem::path> source_bindings;
};

// The selection stored under id, or a default one when there is none.
const ModSelection& selection_or_default(const ModSelectionMap& map, const std::string& id);
bool strip_developer_features(ModPackage& package);
const ModPackage* find_selected(const ModCatalog& packages, const std::string& id, const ModSelection& selection);
// Whether a feature is on under a selection: the legacy feature follows the
// package switch; others their stored choice, else the manifest default.
bool stored_feature_enabled(const ModFeature& feature, const ModSelection& selection);
// Whether any feature of the package is on under the selection.
bool package_feature_on(const ModPackage& package, const ModSelection& selection);
// Why a package cannot be used for want of one it needs, in the names the
// player sees: installed is the needed package's selected version (null when
// none is installed), on whether one of its features is on. Empty when the
// need is met.
std::string unmet_dependency_reason(const ModPackage& package, const ModRequirement& need, const ModPackage* installed,
                                    bool on);
// Why a feature's requirement of another package's feature cannot be met,
// in the names the player sees: chosen is the selected version of the
// package it names, any an installed version of it (both null when none is
// installed). Empty when the requirement can be met.
std::string unmet_feature_requirement_reason(const ModPackage& package, const ModFeatureRequirement& need,
                                             const ModPackage* chosen, const ModPackage* any);
// The selection's entry for a non-legacy feature of the package, or null.
const ModFeatureSelection* find_feature_selection(const ModPackage& package, const ModSelection& selection,
                                                  const std::string& feature_id);
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id);
bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                      const ModConditionMap& conditions);
std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature_id, const std::string& resource_id,
                                              const std::filesystem::path& generated_default);
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& failed_feature, std::string& message);
std::string quote_toml(const std::string& text);

}  // namespace KestruneV4
