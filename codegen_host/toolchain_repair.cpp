// Toolchain readiness, repair and update: the launcher's four toolchain
// hooks, and the repairs behind them (a pack in the former framework cache
// moved to the shared one, broken packs removed or moved aside, packs a
// sandboxed Python wrote into its private copy of the local data folder
// picked up, a pack activated for the host and the project).
//
// Only what the host installed is ever removed or renamed: a `latest` link,
// or a folder that carries the pack marker. Anything else that fails the
// health check is passed over and reported.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codegen_host/codegen_host.h"
#include "platform/atomic_file.h"
#include "platform/file_copy.h"
#include "platform/file_removal.h"

namespace codegen_host {

namespace {

const char kBrokenNote[] =
    "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). Install the pack again to "
    "continue.";
const char kCannotLinkNote[] =
    "Portable toolchain is installed but cannot compile/link (path or library error). Install the pack again.";

// Uses lstat, so a link is reported as itself, even when its target is gone.
bool is_link(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A pack's files (compilers, libraries) are below 1 GiB each.
bool copy_tree(const std::string& from, const std::string& to) {
    return psx::copy_folder_tree(from, to, uint64_t(1) << 30);
}

// The pack folders a sandboxed Python may hold in its private copy of the
// local data folder, in the order they are tried.
std::vector<std::string> store_python_pack_folders() {
    std::vector<std::string> out;
    const char* lad = host_getenv("LOCALAPPDATA");
    std::string packages;
    if (!lad || !*lad || !join_path(packages, 1400, lad, "Packages")) return out;
    DIR* d = ::opendir(packages.c_str());
    if (!d) return out;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        if (::fnmatch("PythonSoftwareFoundation.Python.*", e->d_name, 0) == 0) names.push_back(e->d_name);
    ::closedir(d);
    for (const std::string& n : names) {
        if (!is_dir(packages + "/" + n)) continue;
        for (const char* tail : {"LocalCache/Local/corvane/toolchains/cmake-clang-v1/latest",
                                 "LocalCache/Local/corvane/toolchains/cmake-clang-v1/offline",
                                 "LocalCache/Local/kestrune/toolchains/cmake-clang-v1/latest",
                                 "LocalCache/Local/kestrune/toolchains/cmake-clang-v1/offline"}) {
            std::string p;
            if (join_path(p, 1400, packages + "/" + n, tail)) out.push_back(p);
        }
    }
    return out;
}

}  // namespace

// Returns true when nothing is left to remove, so a path that is already absent counts as success.
// False means either that the path is not ours to delete (a plain file, or a folder without the
// marker) or that the deletion failed.
bool remove_installed(const std::string& p) {
    if (!path_exists(p)) return true;
    // This must come before the marker test: pack_marked looks through a linked folder into its
    // target. Here only the link goes, and the pack it points at keeps its files.
    if (is_link(p)) return psx::remove_file(p);
    if (!is_dir(p) || !pack_marked(p)) return false;
    std::error_code ec;
    psx::remove_tree(p, psx::RemovedTree::ToolchainPack, ec);
    return !ec;
}

// The marker must be a regular file. A symlink bearing its name does not count, because lstat does
// not follow the last path component.
bool pack_marked(const std::string& folder) {
    struct stat st;
    return ::lstat((folder + "/" + kPackMarker).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Looks only in `folder`/bin and searches no deeper; unwrap_toolchain_pack_root adds the search.
// The compiler path found is dropped, since only its existence matters.
bool pack_root_has_compiler_direct(const std::string& folder) {
    std::string bin, c;
    return !folder.empty() && join_path(bin, 1400, folder, "bin") && toolchain_compiler(bin, c);
}

// Finds the real pack root when the pack may sit below `folder`. A direct hit returns `folder`
// itself. Otherwise the bin folder found underneath decides: for /t/in/pack/bin the root is
// /t/in/pack. `out` is written only on success, so callers may reuse one variable across several
// tries.
bool unwrap_toolchain_pack_root(const std::string& folder, std::string& out) {
    if (folder.empty()) return false;
    if (pack_root_has_compiler_direct(folder)) {
        out = folder;
        return true;
    }
    std::string bin;
    if (!resolve_toolchain_bin_under(folder, bin)) return false;
    const std::string root = parent_of(bin);
    // The parent is tested again because callers append "bin" to the root they get back, so the
    // compiler has to be in exactly that subfolder.
    if (!pack_root_has_compiler_direct(root)) return false;
    out = root;
    return true;
}

// Accepts the `latest` folder or the bin directly inside it, with trailing separators ignored:
// /c/latest/ and /c/latest/bin match, /c/latest/lib does not. Only the text of the path is
// examined, not the disk.
bool path_is_toolchain_latest_leaf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    if (last_name(p) == "latest") return true;
    return last_name(p) == "bin" && last_name(parent_of(p)) == "latest";
}

// Picks the first cache base with "corvane" anywhere in its path, and the very first base if there
// is none. It only names the folder; nothing is created, and the folder may not exist.
bool shared_toolchain_latest_dir(std::string& out) {
    const std::vector<std::string> bases = collect_toolchain_cache_bases();
    if (bases.empty()) return false;
    std::string base = bases[0];
    for (const std::string& b : bases)
        if (b.find("corvane") != std::string::npos) {
            base = b;
            break;
        }
    return join_path(out, 1400, base, "latest");
}

// Makes `link` a symlink to `target`. True means that `link` is usable, not that it points at
// `target`: a working pack already there is kept, whichever one it is.
bool junction_dir(const std::string& link, const std::string& target) {
    if (!is_dir(target)) return false;
    std::string root;
    if (path_exists(link)) {
        if (unwrap_toolchain_pack_root(link, root)) return true;
        // Something that holds no usable pack is in the way. If it can't be removed, as with an
        // unmarked folder, it stays and the caller gets false.
        if (!remove_installed(link) && path_exists(link)) return false;
    }
    mkdir_p(parent_of(link), 0700);
    if (::symlink(target.c_str(), link.c_str()) != 0) return false;
    return is_dir(link);
}

// Records the chosen bin folder as one line in the project's toolchain folder. This is best
// effort: without a project root or a bin it does nothing, and a failed write is not reported.
void write_project_toolchain_stamp(const std::string& bin) {
    const HostState& s = state();
    std::string dir, file;
    if (s.project_root.empty() || bin.empty() || !join_path(dir, 1100, s.project_root, "toolchain") ||
        !join_path(file, 1200, dir, ".kestrune-bin") || !mkdir_p(dir))
        return;
    psx::atomic_write_file(file, bin + "\n", nullptr);
}

// Undoes what activate_installed_pack_root records: the stamp file, the bin choices, the cmake
// path and both directory variables. Call it after removing a pack, or later steps would keep
// using paths into a folder that is gone.
void clear_toolchain_choice() {
    HostState& s = state();
    std::string ptr;
    if (!s.project_root.empty() && join_path(ptr, 1100, s.project_root, "toolchain/.kestrune-bin"))
        psx::remove_file(ptr);
    s.toolchain_bin.clear();
    s.cli_toolchain_bin.clear();
    s.cmake.clear();
    // The host's own pointers at the pack go with it; the player's stay.
    s.env.erase("CORVANE_TOOLCHAIN_DIR");
    s.env.erase("KESTRUNE_TOOLCHAIN_DIR");
}

// Makes the pack at or below `folder` the current choice, then proves it by running cmake and the
// health check. The choice, the variables and the stamp are set before those tests, so they remain
// set when a test fails and false is returned. Only a folder with no pack in it leaves the state
// untouched.
bool activate_installed_pack_root(const std::string& folder) {
    HostState& s = state();
    std::string root, bin;
    if (!unwrap_toolchain_pack_root(folder, root) || !join_path(bin, 1400, root, "bin")) return false;
    s.cli_toolchain_bin = bin;
    host_setenv("CORVANE_TOOLCHAIN_DIR", root);
    host_setenv("KESTRUNE_TOOLCHAIN_DIR", root);
    write_project_toolchain_stamp(bin);
    activate_toolchain_path();
    int code = 1;
    if (!find_cmake() || !is_file(s.cmake) || !run_cmdline_wait({s.cmake, "--version"}, &code) || code != 0) return false;
    return toolchain_bin_is_healthy(bin);
}

// Acts only if the former cache holds a usable pack and the shared `latest` does not, so calling
// it again after a successful move does nothing. A link is tried first and leaves the files where
// they are; the full copy is the fallback.
void migrate_legacy_kestrune_toolchain() {
    const char* lad = host_getenv("LOCALAPPDATA");
    std::string former, held, shared, root;
    // The former cache may exist only in a sandboxed Python's copy.
    if (!lad || !*lad || !join_path(former, 1400, lad, "kestrune/toolchains/cmake-clang-v1/latest") ||
        !resolve_existing_dir(former, held) || !unwrap_toolchain_pack_root(held, root) ||
        !shared_toolchain_latest_dir(shared) || unwrap_toolchain_pack_root(shared, root))
        return;
    mkdir_p(parent_of(shared), 0700);
    if (junction_dir(shared, held)) return;
    if (mkdir_p(shared, 0700) && !(copy_tree(held, shared) && unwrap_toolchain_pack_root(shared, root)))
        psx::remove_file(shared);  // only when nothing was copied
}

// Tests the `latest` entry of each cache base and removes those with no pack or an unhealthy one.
// An entry that remove_installed refuses stays and does not count as healed, so the current choice
// is cleared only if something really went.
void heal_broken_toolchain_pointers() {
    bool healed = false;
    for (const std::string& base : collect_toolchain_cache_bases()) {
        std::string latest, root, bin;
        if (!join_path(latest, 1400, base, "latest") || !path_exists(latest)) continue;
        const bool broken = !unwrap_toolchain_pack_root(latest, root) || !join_path(bin, 1400, root, "bin") ||
                            !toolchain_bin_is_healthy(bin);
        if (broken && remove_installed(latest)) healed = true;  // it existed: now it is gone
    }
    if (healed) {
        clear_toolchain_choice();
        state().tc_repair_note = kBrokenNote;
    }
}

// Looks for a pack in a sandboxed Python's folders and activates the first usable one. With `link`
// set, the pack is also made available through the shared cache and the project's toolchain
// folder; without it, the pack is used where it lies. Returns 0 if none is found or activation
// fails.
int harvest_store_python_toolchain(bool link) {
    std::string found, root;
    for (const std::string& folder : store_python_pack_folders()) {
        if (unwrap_toolchain_pack_root(folder, root)) {
            found = root;
            break;
        }
        if (!is_dir(folder)) continue;
        if (DIR* d = ::opendir(folder.c_str())) {
            while (dirent* e = ::readdir(d)) {
                if (e->d_name[0] == '.') continue;
                // The folder itself had no pack, so its direct entries are tried one at a time.
                if (unwrap_toolchain_pack_root(folder + "/" + e->d_name, root)) {
                    found = root;
                    break;
                }
            }
            ::closedir(d);
        }
        if (!found.empty()) break;
    }
    if (found.empty()) return 0;
    std::string shared;
    if (!link || !shared_toolchain_latest_dir(shared)) return activate_installed_pack_root(found);
    // Copying is needed only if the link could not be made and the shared folder still has no
    // usable pack. If the copy fails too, the pack is activated from the place it was found.
    if (!junction_dir(shared, found) && !unwrap_toolchain_pack_root(shared, root)) {
        mkdir_p(parent_of(shared), 0700);
        remove_installed(shared);
        mkdir_p(shared, 0700);
        if (!copy_tree(found, shared) || !unwrap_toolchain_pack_root(shared, root)) return activate_installed_pack_root(found);
    }
    const bool shared_ok = unwrap_toolchain_pack_root(shared, root);
    const HostState& s = state();
    std::string project_tc;
    // A project folder that already leads to a working pack is left alone. The result of linking
    // is ignored, as activation below does not depend on it.
    if (!s.project_root.empty() && join_path(project_tc, 1100, s.project_root, "toolchain") &&
        !unwrap_toolchain_pack_root(project_tc, root))
        junction_dir(project_tc, shared_ok ? shared : found);
    return activate_installed_pack_root(shared_ok ? shared : found);
}

// Answers whether the project can build now, repairing on the way but never downloading. The note
// is cleared first, so whatever it holds afterwards comes from this call.
int host_toolchain_is_ready() {
    HostState& s = state();
    if (s.project_root.empty()) return 0;
    s.tc_repair_note.clear();
    migrate_legacy_kestrune_toolchain();
    heal_broken_toolchain_pointers();
    // Each round may discard one broken choice and let activation pick another, for at most three
    // packs. The loop ends early when nothing is chosen.
    for (int attempt = 0; attempt < 3; ++attempt) {
        activate_toolchain_path();
        if (host_portable_cmake_ready()) return 1;
        if (s.toolchain_bin.empty()) break;
        if (toolchain_bin_is_healthy(s.toolchain_bin)) continue;  // e.g. below the minimum version
        // Broken: a pack the host installed is moved aside (a `latest` link
        // is removed); the choice is cleared either way.
        const std::string bin = s.toolchain_bin, pack = parent_of(bin);
        // A marked pack outside `latest` is kept under a new name, e.g. /t/v3 becomes
        // /t/v3.broken, after an earlier .broken copy is removed. If the rename fails, the pack is
        // deleted instead.
        if (!path_is_toolchain_latest_leaf(pack) && !path_is_toolchain_latest_leaf(bin) && is_dir(pack) && !is_link(pack) &&
            pack_marked(pack)) {
            const std::string aside = pack + ".broken";
            remove_installed(aside);
            if (!psx::rename_file(pack, aside, psx::RenameMode::Replace)) remove_installed(pack);
        } else if (is_link(pack) || pack_marked(pack)) {
            remove_installed(pack);
        }
        clear_toolchain_choice();
        // A note left by heal_broken_toolchain_pointers takes precedence over this one.
        if (s.tc_repair_note.empty()) s.tc_repair_note = kCannotLinkNote;
    }
    if (!harvest_store_python_toolchain(false)) return 0;
    const std::string bin = !s.cli_toolchain_bin.empty() ? s.cli_toolchain_bin : s.toolchain_bin;
    std::string root;
    // Harvesting proves only that the pack runs, so the minimum version is checked separately.
    if (bin.empty() || !unwrap_toolchain_pack_root(parent_of(bin), root) || !pack_meets_min_version(root)) return 0;
    return host_portable_cmake_ready();
}

// Goes from cheap to costly: what is already there, a sandboxed Python's pack, cache repair, the
// given zip, then a download. Mode 2 is an update and skips the early exits, since a working old
// pack would otherwise end the call before anything was installed. Mode 0 never downloads. Returns
// 1 when ready, and 0 otherwise.
int host_ensure_toolchain_with_progress(int mode, const char* archive, char* message, size_t message_cap,
                                        RecompLauncherProgressFn progress, void* user) {
    HostState& s = state();
    auto fail = [&](const std::string& m) {
        put_text(message, message_cap, m);
        return 0;
    };
    if (s.project_root.empty()) return fail("Project root is not available.");
    const bool update = mode == 2;
    migrate_legacy_kestrune_toolchain();
    activate_toolchain_path();
    if (!update) {
        if (host_portable_cmake_ready()) return 1;
        report(progress, user, 0.02f, "Checking for an existing portable toolchain…");
        if (harvest_store_python_toolchain(true)) {
            activate_toolchain_path();
            if (host_portable_cmake_ready()) return 1;
        }
    }
    report(progress, user, 0.03f, update ? "Preparing toolchain update…" : "Repairing broken toolchain cache if needed…");
    heal_broken_toolchain_pointers();
    // Cleared even if nothing was healed, so that the next activation chooses afresh.
    clear_toolchain_choice();
    activate_toolchain_path();
    if (!update && host_portable_cmake_ready()) return 1;
    std::string min;
    const std::string below = min_version_in_force(&min) ? " (or is below CORVANE_TOOLCHAIN_MIN_VERSION)" : "";
    if (archive && *archive) {
        report(progress, user, 0.05f, update ? "Installing the toolchain update from zip…" : "Installing toolchain from zip…");
        // The installer is handed the message buffer, so its text is not overwritten here. The
        // same holds for the download below.
        if (!host_install_toolchain_from_zip(archive, progress, user, message, message_cap)) return 0;
        activate_toolchain_path();
        if (host_portable_cmake_ready()) return 1;
        return fail("Toolchain zip installed but its compiler or cmake will not run" + below +
                    ". Set CORVANE_TOOLCHAIN_DIR to a pack whose bin/c++ passes --version, or install g++ and cmake.");
    }
    if (mode == 0 || !host_toolchain_pinned_download_available())
        return fail(update ? "This build downloads no toolchain update: pick the new pack's zip, or update g++ and cmake "
                             "with your package manager."
                           : "No toolchain found. Pick a toolchain pack zip, set CORVANE_TOOLCHAIN_DIR, or install g++ "
                             "and cmake with your package manager.");
    report(progress, user, 0.05f, update ? "Downloading toolchain update…" : "Downloading the toolchain pack…");
    if (!host_download_and_install_toolchain(progress, user, message, message_cap)) return 0;
    activate_toolchain_path();
    if (host_portable_cmake_ready()) return 1;
    return fail("Downloaded toolchain is present but its compiler or cmake will not run" + below +
                ". Set CORVANE_TOOLCHAIN_DIR to a pack whose bin/c++ passes --version.");
}

// Returns 1 only if both versions are known and the installed one is older. Both buffers are
// emptied first, so an early return leaves no stale text.
int host_toolchain_update_available(char* installed, size_t installed_cap, char* latest, size_t latest_cap) {
    HostState& s = state();
    put_text(installed, installed_cap, "");
    put_text(latest, latest_cap, "");
    const char* skip = host_getenv("CORVANE_TOOLCHAIN_SKIP_UPDATE");
    // Any value not starting with 0 turns the check off: "1" and "yes" do, while "0" or an empty
    // value does not.
    if (skip && *skip && *skip != '0') return 0;
    if (s.project_root.empty()) return 0;
    migrate_legacy_kestrune_toolchain();
    std::string have;
    // The installed version is read only if the caller passes a buffer for it. With a null
    // `installed`, `have` stays empty and the result is 0, though `latest` may still be filled.
    if (installed) {
        activate_toolchain_path();
        std::string bin = s.toolchain_bin;
        if (bin.empty()) resolve_toolchain_bin(bin);
        if (!bin.empty() && read_pack_version(parent_of(bin), have)) put_text(installed, installed_cap, have);
    }
    // A usable buffer needs room for one character and the terminator.
    if (!latest || latest_cap < 2) return 0;
    std::string tag;
    if (!latest_toolchain_release(tag)) return 0;
    if (tag.size() > latest_cap - 1) tag.resize(latest_cap - 1);
    put_text(latest, latest_cap, tag);
    if (have.empty() || tag.empty()) return 0;
    return compare_versions(have, tag) < 0 ? 1 : 0;
}

}  // namespace codegen_host
