// Removing an installed package version that nothing in the effective
// selections needs. Only folders under installed/ are ever deleted. A
// package whose last version went leaves no choices behind.
#include <system_error>

#include "mods/mod_helpers.h"
#include "mods/mod_manager.h"
#include "mods/semver.h"
#include "platform/file_removal.h"

namespace fs = std::filesystem;

namespace KestruneV4 {
namespace {

// Drops the package's selection and quick-list entries; true when there were any.
bool drop_choices(ModPackageManager& m, const std::string& id) {
    bool dropped = m.selections.erase(id) != 0;
    const std::string prefix = id + "/";
    for (auto it = m.quick_visibility.lower_bound(prefix); it != m.quick_visibility.end() && it->first.rfind(prefix, 0) == 0;) {
        it = m.quick_visibility.erase(it);
        dropped = true;
    }
    return dropped;
}

}  // namespace

bool ModPackageManager::remove_version(const std::string& id, const std::string& version, std::string* err) {
    auto refuse = [&](const std::string& message) {
        if (err) *err = message;
        return false;
    };
    std::vector<ModResolution::ImplicitFeature> implicit;
    const ModSelectionMap effective = effective_selections(&implicit, nullptr, nullptr);
    auto sel_of = [&](const std::string& pid) -> const ModSelection& { return selection_or_default(effective, pid); };
    const ModPackage* current = find_selected(packages, id, sel_of(id));
    // The refusals name the packages and features as the player sees them.
    const auto it_named = packages.find(id);
    const std::string named =
        "\"" + (it_named != packages.end() && it_named->second.count(version) ? it_named->second.at(version).name : id) +
        "\" " + version;
    if (current && current->version == version && package_feature_on(*current, sel_of(id))) {
        for (const auto& f : implicit)
            if (f.package_id == id) {
                const ModPackage* by = find_selected(packages, f.required_by_package_id, sel_of(f.required_by_package_id));
                const ModFeature* feature = by ? find_feature(*by, f.required_by_feature_id) : nullptr;
                return refuse("cannot remove " + named + ": \"" + (by ? by->name : f.required_by_package_id) + "\" (" +
                              (feature ? feature->name : f.required_by_feature_id) +
                              ") needs it; switch that feature off first");
            }
        return refuse("cannot remove an active package version");
    }
    for (const auto& [pid, versions] : packages) {
        if (pid == id) continue;
        const ModPackage* p = find_selected(packages, pid, sel_of(pid));
        if (!p || !package_feature_on(*p, sel_of(pid))) continue;
        for (const ModRequirement& d : p->dependencies)
            if (d.id == id && version_satisfies(version, d.version))
                return refuse("cannot remove " + named + ": \"" + p->name +
                              "\" needs it; switch its features off first");
    }
    const auto it = packages.find(id);
    if (it == packages.end() || !it->second.count(version)) return refuse("package version is not installed");
    const ModPackage& entry = it->second.at(version);
    if (entry.origin == ModPackageOrigin::bundled) return refuse("cannot remove a bundled package; it ships with the game");
    // The folder must be installed/<id>/<version> itself, whatever the
    // record says, so that removal can never reach outside the mods root.
    std::error_code ec;
    const fs::path expected = installed_root() / id / version;
    const fs::path base = fs::canonical(installed_root(), ec);
    const fs::path parent = ec ? fs::path() : fs::canonical(expected.parent_path(), ec);
    if (ec || !valid_mod_id(id) || !version_is_path_safe(version) || parent != base / id ||
        fs::is_symlink(fs::symlink_status(expected, ec)))
        return refuse("cannot remove package version: the folder is not inside " + installed_root().string());
    psx::remove_tree(expected, psx::RemovedTree::ModVersion, ec);
    if (ec) return refuse("cannot remove package version: " + ec.message());
    // The package's own folder goes with its last version (remove deletes
    // only an empty folder).
    psx::remove_file(expected.parent_path());
    it->second.erase(version);
    if (it->second.empty()) packages.erase(it);
    return true;
}

bool ModPackageManager::forget_package(const std::string& id, std::string* err) {
    if (packages.count(id)) return true;  // a version is still installed: its choices stay
    drop_choices(*this, id);
    // The stored file loses them at once, as the folder is already gone; the
    // other choices of this run stay the player's to commit or not.
    ModPackageManager stored(root);
    stored.packages = packages;
    if (!stored.load_state(err)) return false;
    return !drop_choices(stored, id) || stored.save_state(err);
}

}  // namespace KestruneV4
