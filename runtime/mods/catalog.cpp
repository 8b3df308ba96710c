// The catalog of package versions under the mods root: bundled/ and
// installed/ (<id>/<version>/manifest.toml), and the one-way move of the
// older packages/ layout into installed/.
#include <algorithm>
#include <system_error>

#include "config/config_values.h"
#include "mods/mod_helpers.h"
#include "mods/mod_manager.h"
#include "mods/semver.h"
#include "platform/file_removal.h"
#include "platform/regular_file.h"
#include "platform/start_file.h"
#include "platform/file_copy.h"

namespace fs = std::filesystem;

namespace KestruneV4 {

ModPackageManager::ModPackageManager(fs::path root_folder) : root(std::move(root_folder)) {}

// Drops what was tied to the old root but reads nothing from the new one; call scan afterwards.
// Pointers from find_selected or selected_feature into the old catalog are dead after this.
void ModPackageManager::set_root(fs::path root_folder) {
    root = std::move(root_folder);
    packages.clear();
    selections.clear();
    source_bindings.clear();
    generated_resource_defaults.clear();
}

// Rebuilds the catalog from nothing. Migration runs first, so versions it moves into installed/
// are found by the same scan, and after the messages are cleared, so its own message survives. On
// false the catalog may hold the packages read before the failure.
bool ModPackageManager::scan(std::string* err) {
    packages.clear();
    scan_messages.clear();
    migrate_legacy_root();
    if (!scan_root(bundled_root(), ModPackageOrigin::bundled, err)) return false;
    return scan_root(installed_root(), ModPackageOrigin::installed, err);
}

namespace {

// The files below from that to holds as well, with the same bytes (paths
// below from; a link is no file).
std::vector<std::string> same_files(const fs::path& from, const fs::path& to) {
    // A file that cannot be read or compared is simply not listed, and an error in the walk ends
    // the list early. The caller uses the list as leave to delete, so a short list only keeps more
    // files.
    std::vector<std::string> same;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (!fs::is_regular_file(it->symlink_status(e2))) continue;
        const fs::path rel = fs::relative(it->path(), from, e2);
        std::string a, b;
        constexpr uint64_t kMax = uint64_t(1) << 30;
        // Both files are read whole, with 1 GiB as the limit given for each.
        if (!e2 && psx::read_regular_file(it->path(), a, kMax) && psx::read_regular_file(to / rel, b, kMax) && a == b)
            same.push_back(rel.string());
    }
    return same;
}

}  // namespace

// Goes through packages/<id>/<version>: a version already present elsewhere is left alone, any
// other is renamed or copied into installed/. known collects the old files with a proven twin,
// which the removal at the end is given. Without a packages folder it returns at once, so calling
// it on each scan is cheap.
void ModPackageManager::migrate_legacy_root() {
    const fs::path legacy = root / "packages";
    std::error_code ec;
    const fs::file_status st = fs::status(legacy, ec);
    if (ec || !fs::exists(st)) return;
    int failures = 0;
    bool walk_failed = false;
    std::vector<std::string> known;
    ec.clear();
    fs::directory_iterator ids(legacy, ec), end;
    if (ec) walk_failed = true;
    for (; !walk_failed && ids != end; ids.increment(ec)) {
        if (ec) { walk_failed = true; break; }
        std::error_code e2;
        if (!ids->is_directory(e2)) continue;
        const std::string id = ids->path().filename().string();
        fs::directory_iterator versions(ids->path(), ec);
        if (ec) { walk_failed = true; break; }
        for (; versions != end; versions.increment(ec)) {
            if (ec) { walk_failed = true; break; }
            if (!versions->is_directory(e2)) continue;
            const fs::path from = versions->path();
            const std::string version = from.filename().string();
            const fs::path shipped = bundled_root() / id / version, installed = installed_root() / id / version;
            // A copy in installed/ or bundled/ wins and is never overwritten by the old one. If
            // both exist, the installed one is compared.
            if (fs::exists(installed, e2) || fs::exists(shipped, e2)) {
                // What it knows goes: the files the kept copy holds too,
                // byte for byte; the rest stays where it was, said.
                for (const std::string& n : same_files(from, fs::exists(installed, e2) ? installed : shipped))
                    known.push_back(id + "/" + version + "/" + n);
                continue;
            }
            const fs::path to = installed_root() / id / version;
            // Only the <id> folder is made here; the version folder itself arrives with the rename
            // or the copy.
            fs::create_directories(to.parent_path(), e2);
            if (e2) { ++failures; continue; }
            // After a rename the old files are gone, so nothing has to be added to known.
            if (!psx::rename_file(from, to, psx::RenameMode::Replace)) {
                // Another file system: copied through the doors (no package
                // file is larger than 1 GiB).
                if (!psx::copy_folder_tree(from, to, uint64_t(1) << 30)) { ++failures; continue; }
                // A copy leaves the originals behind. They are compared with the new files again,
                // so only those that arrived intact are listed.
                for (const std::string& n : same_files(from, to)) known.push_back(id + "/" + version + "/" + n);
            }
        }
        if (walk_failed) break;
    }
    // One failure keeps the whole old folder, even files already in known. Versions moved so far
    // stay moved, and the next scan tries the rest again.
    if (failures > 0 || walk_failed) {
        scan_messages.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                                " package version(s) to " + installed_root().string() +
                                "; the old catalog was left in place");
        return;
    }
    // What it knows goes: a version's files that its copy under installed/
    // (or bundled/) holds too, byte for byte, and the folders emptied; a file
    // of the player's stays where it was, said.
    psx::remove_tree(legacy, psx::RemovedTree::LegacyModCatalog, ec, &known);
}

// Reads folder/<id>/<version>/manifest.toml into the catalog. Only a folder that cannot be listed
// makes it fail; a bad package is reported or skipped and the walk goes on.
bool ModPackageManager::scan_root(const fs::path& folder, ModPackageOrigin origin, std::string* err) {
    std::error_code ec;
    const fs::file_status st = fs::status(folder, ec);
    // A file in its place holds no packages (start-up sets it aside and
    // says so): nothing to catalogue, as for a missing folder.
    if (ec || !fs::is_directory(st)) return true;
    // Fills the message if the caller wants one and returns false, so a failure can leave in one
    // statement.
    auto stop = [&](const std::error_code& e) {
        if (err) *err = "cannot scan packages: " + e.message();
        return false;
    };
    fs::directory_iterator ids(folder, ec), end;
    if (ec) return stop(ec);
    for (; ids != end; ids.increment(ec)) {
        if (ec) return stop(ec);
        // A separate code for single entries: ec belongs to the iterators, and an entry that
        // cannot be examined must not end the scan.
        std::error_code e2;
        if (!ids->is_directory(e2)) continue;
        fs::directory_iterator versions(ids->path(), ec);
        if (ec) return stop(ec);
        for (; versions != end; versions.increment(ec)) {
            if (ec) return stop(ec);
            if (!versions->is_directory(e2)) continue;
            const fs::path manifest = versions->path() / "manifest.toml";
            const bool present = fs::exists(manifest, e2);
            // A manifest that cannot be checked is reported, while a version folder without one is
            // passed over silently.
            if (e2) {
                scan_messages.push_back(manifest.string() + ": " + e2.message());
                continue;
            }
            if (!present) continue;
            ModPackage package;
            std::string why;
            if (!read_manifest(manifest, package, &why)) {
                // The package is left out; its manifest is named once where
                // the player looks, and left as it is.
                why = cfg::toml_error_for(why, manifest);
                psx::report_unusable_shipped_file(
                    manifest, "Mod Package Not Read", why, "its package is left out",
                    origin == ModPackageOrigin::bundled ? psx::kShippedFilesWayBack
                                                        : "To get it back, install the package again from its ZIP file.");
                continue;
            }
            // The catalog is keyed by the manifest's id and version, so they must name the same
            // place as the folders. A folder 1.0 whose manifest says 1.0.0 is refused.
            if (package.id != ids->path().filename().string() ||
                package.version != versions->path().filename().string()) {
                scan_messages.push_back(manifest.string() + ": package path does not match manifest id/version");
                continue;
            }
            if (std::find(excluded_ids.begin(), excluded_ids.end(), package.id) != excluded_ids.end()) continue;
            // Stripping changes the package before it is stored. One left without features is not
            // catalogued, and no message is given.
            if (!allow_developer_features && !strip_developer_features(package)) continue;
            package.origin = origin;
            const std::string id = package.id, version = package.version;
            // An equal id and version replaces the earlier entry. As installed/ is scanned after
            // bundled/, the installed package wins.
            packages[id][version] = std::move(package);
        }
        // An iterator that fails to advance becomes the end iterator, so the loop may have stopped
        // on an error and not on the last version.
        if (ec) return stop(ec);
    }
    return true;
}

// Removes the developer features with everything that refers to them, and returns false if no
// feature is left. The ids are gathered first, because the other lists are matched by feature id
// after the features themselves are erased.
bool strip_developer_features(ModPackage& p) {
    std::vector<std::string> dev;
    for (const ModFeature& f : p.features)
        if (f.channel == ModChannel::developer) dev.push_back(f.id);
    if (!dev.empty()) {
        auto gone = [&](const std::string& feature) { return std::find(dev.begin(), dev.end(), feature) != dev.end(); };
        auto drop = [&](auto& list) {
            list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return gone(e.feature); }), list.end());
        };
        p.features.erase(std::remove_if(p.features.begin(), p.features.end(), [&](const ModFeature& f) { return gone(f.id); }),
                         p.features.end());
        drop(p.options);
        drop(p.constraints);
        drop(p.requirements);
        drop(p.patches);
        drop(p.overlays);
        drop(p.plugins);
        drop(p.resources);
    }
    return !p.features.empty();
}

// An empty version in the selection means the highest one. A version that is named but absent
// gives null, not a substitute. The result points into the catalog and lasts only as long as that
// entry.
const ModPackage* find_selected(const ModCatalog& packages, const std::string& id, const ModSelection& selection) {
    const auto it = packages.find(id);
    if (it == packages.end() || it->second.empty()) return nullptr;
    if (selection.version.empty()) {
        const ModPackage* kept = nullptr;
        // Compared as versions, not as text, which would put 1.10.0 before 1.9.0.
        for (const auto& [version, package] : it->second)
            if (!kept || compare_semver(version, kept->version) > 0) kept = &package;
        return kept;
    }
    const auto v = it->second.find(selection.version);
    return v == it->second.end() ? nullptr : &v->second;
}

const ModFeature* ModPackageManager::selected_feature(const std::string& package_id, const std::string& feature_id) const {
    const ModPackage* p = selected_package(package_id);
    return p ? find_feature(*p, feature_id) : nullptr;
}

}  // namespace KestruneV4
