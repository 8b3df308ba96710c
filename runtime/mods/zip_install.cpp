// Installing a package from a ZIP archive: every check that needs no disk
// first, then extraction into a private staging folder, the manifest check,
// and one rename that publishes installed/<id>/<version> (never replacing a
// folder that is there).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "mods/mod_helpers.h"
#include "mods/mod_manager.h"
#include "mods/semver.h"
#include "mods/zip_archive.h"
#include "psx_checksum.h"
#include "platform/file_removal.h"
#include "platform/removed_trees.h"
#include "platform/written_file.h"

namespace fs = std::filesystem;

namespace KestruneV4 {
namespace {

bool write_new_file(const fs::path& target, const ModBytes& content) {
    // The staging folder is ours alone and holds no links; O_NOFOLLOW keeps
    // it that way should anything else appear there.
    const int fd = psx::open_for_writing(target, psx::WriteMode::Replace).release();
    if (fd < 0) return false;
    const bool ok = psx::write_all(fd, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
    return ::close(fd) == 0 && ok;
}

bool extract(const ModBytes& archive, const std::vector<ZipEntry>& entries, const fs::path& staging, std::string& err) {
    ModBytes content;
    for (const ZipEntry& e : entries) {
        if (e.symlink) continue;
        const fs::path target = staging / e.path;
        std::error_code ec;
        if (e.directory) {
            fs::create_directories(target, ec);
            if (ec) return err = "cannot create archive directory: " + ec.message(), false;
            continue;
        }
        if (!zip_entry_content(archive, e, content, err)) return false;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return err = "cannot create archive parent directory: " + ec.message(), false;
        if (!write_new_file(target, content)) return err = "cannot extract archive entry: " + e.name, false;
    }
    return true;
}

}  // namespace

bool ModPackageManager::install_archive(const fs::path& archive_path, std::string* package_id, std::string* version,
                                        std::string* err) {
    std::string why;
    auto refuse = [&](const std::string& message) {
        if (err) *err = message;
        return false;
    };
    ModBytes archive;
    if (!read_file(archive_path, archive, &why)) return refuse(why);
    std::vector<ZipEntry> entries;
    if (!zip_read_directory(archive, entries, why)) return refuse(why);
    bool has_manifest = false;
    for (const ZipEntry& e : entries) has_manifest |= !e.directory && !e.symlink && e.name == "manifest.toml";
    if (!has_manifest) return refuse("archive root does not contain manifest.toml");
    if (!zip_locate_data(archive, entries, why)) return refuse(why);

    const fs::path staging_root = root / ".staging";
    std::error_code ec;
    const bool had_staging_root = fs::exists(staging_root, ec);
    fs::create_directories(staging_root, ec);
    if (ec) return refuse("cannot create install staging root: " + ec.message());
    // A failed install leaves the mods folder as it found it.
    auto tidy_root = [&] {
        if (!had_staging_root) psx::remove_file(staging_root);
    };
    // A fresh folder of our own (mkdtemp creates it exclusively), named after
    // the archive so that a leftover one can be told apart.
    std::string pattern =
        (staging_root / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        const std::string sys = std::strerror(errno);
        tidy_root();
        return refuse("cannot create staging directory: " + sys);
    }
    const fs::path staging = pattern;
    // What the install writes there, recorded before it is written: a failed
    // install removes these and nothing else, and so does the player's
    // removal of the version it becomes.
    std::vector<std::string> made;
    for (const ZipEntry& e : entries) made.push_back(e.directory && !e.name.empty() ? e.name.substr(0, e.name.size() - 1) : e.name);
    // The staging folder is private: a message names the archive instead
    // (a manifest error reads "<archive>/manifest.toml: ...").
    auto abandon = [&](std::string message) {
        std::error_code ignore;
        psx::remove_tree(staging, psx::RemovedTree::ModInstallStaging, ignore, &made);
        tidy_root();
        const std::string inside = staging.string();
        for (size_t at = 0; (at = message.find(inside, at)) != std::string::npos;) {
            message.replace(at, inside.size(), archive_path.string());
            at += archive_path.string().size();
        }
        return refuse(message);
    };
    if (!psx::write_made_record(staging, made, &why)) return abandon("cannot create staging directory: " + why);
    if (!extract(archive, entries, staging, why)) return abandon(why);
    archive.clear();
    archive.shrink_to_fit();

    ModPackage package;
    if (!read_manifest(staging / "manifest.toml", package, &why)) return abandon(why);
    if (!allow_developer_features && !strip_developer_features(package))
        return abandon("this package contains only developer-channel features, which are not available in this build");
    // The manifest reader allows only ids and versions that are one plain
    // folder name; checked again here because they become a path.
    if (!valid_mod_id(package.id) || !version_is_path_safe(package.version))
        return abandon("package id or version cannot name a folder");
    const fs::path destination = installed_root() / package.id / package.version;
    const fs::path rel = destination.lexically_normal().lexically_relative(installed_root().lexically_normal());
    if (rel.empty() || rel.is_absolute() || *rel.begin() == ".." || std::distance(rel.begin(), rel.end()) != 2)
        return abandon("package id or version cannot name a folder");
    if (fs::exists(fs::symlink_status(destination, ec))) return abandon("package version is already installed");
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return abandon("cannot create package directory: " + ec.message());
    if (std::string why; !psx::rename_file(staging, destination, psx::RenameMode::Never, &why)) {
        if (why == "target exists") return abandon("package version is already installed");
        return abandon("cannot publish installed package: " + why);
    }
    tidy_root();
    package.folder = destination;
    package.origin = ModPackageOrigin::installed;
    // The manifest was read in the staging folder: its file paths move along.
    for (ModOverlay& o : package.overlays)
        if (!o.file.empty()) o.file = destination / o.file.lexically_relative(staging);
    for (ModDerivedDisc& d : package.derived_discs) d.patch = destination / d.patch.lexically_relative(staging);
    if (package_id) *package_id = package.id;
    if (version) *version = package.version;
    const std::string id = package.id, ver = package.version;
    packages[id][ver] = std::move(package);
    return true;
}

}  // namespace KestruneV4
