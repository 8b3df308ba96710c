/*
 * Finds the folder the program runs from and resolves other paths against it. The anchoring and
 * the lookup of runtime files both start from exe_dir_from_argv, whose last resort is ".", so only
 * then do they hang on the working folder. The lookups that ignore letter case stand apart and
 * work on the folders they are given.
 */
#include "platform/host_paths.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <unistd.h>

#include "platform/message_box.h"

namespace fs = std::filesystem;

bool g_headless = false;
bool g_hidden_window = false;

namespace KestruneV4 {

bool host_path_is_absolute(const fs::path& p) {
    const std::string& s = p.native();
    return !s.empty() && s[0] == '/';
}

fs::path host_absolute(const fs::path& p, std::error_code& ec) {
    // An absolute path returns without a system call, so an error left in ec by an earlier call
    // has to be cleared here.
    ec.clear();
    if (host_path_is_absolute(p)) return p;
    return fs::absolute(p, ec);
}

fs::path host_resolve(const fs::path& base, const fs::path& p) {
    fs::path joined = host_path_is_absolute(p) ? p : base / p;
    // Still relative only when base is relative too; the working folder then completes it.
    if (host_path_is_absolute(joined)) return joined;
    return fs::absolute(joined);
}

}  // namespace KestruneV4

namespace {

bool exists_any(const fs::path& p) {
    std::error_code ec;
    // Follows links, so a dangling one counts as absent here.
    fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found;
}

fs::path parent_of_absolute(const char* text) {
    std::error_code ec;
    fs::path abs = KestruneV4::host_absolute(fs::path(text), ec);
    if (ec) return {};
    return abs.parent_path();
}

}  // namespace

fs::path exe_dir_from_argv(const char* argv0) {
    // The kernel's own record comes first because it depends on neither the environment nor how
    // the program was started; APPIMAGE and then argv0 are asked only when it cannot be read.
    fs::path self = psx::self_exe_path();
    if (!self.empty()) return self.parent_path();
    const char* appimage = std::getenv("APPIMAGE");
    if (appimage && *appimage) {
        fs::path dir = parent_of_absolute(appimage);
        if (!dir.empty()) return dir;
    }
    if (argv0 && *argv0) {
        fs::path dir = parent_of_absolute(argv0);
        if (!dir.empty()) return dir;
    }
    return ".";
}

fs::path anchor_on_exe_dir(const char* argv0, const fs::path& p) {
    if (p.empty()) return {};
    return KestruneV4::host_resolve(exe_dir_from_argv(argv0), p);
}

fs::path resolve_existing_runtime_path(const char* name, const char* argv0) {
    if (!name || !*name) return {};
    fs::path n(name);
    if (KestruneV4::host_path_is_absolute(n)) return exists_any(n) ? n : fs::path();
    fs::path dir = exe_dir_from_argv(argv0);
    // A hit beside the program is used at once; one further up must pass the ownership rule that
    // find_upward applies.
    if (exists_any(dir / n)) return fs::absolute(dir / n);
    fs::path found = find_upward(dir, n);
    if (found.empty()) return {};
    // The upward look answers the folder that holds n, so n is appended again.
    return fs::absolute(found / n);
}

void launcher_warning(const char* title, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", title, message.c_str());
    if (!g_headless && !g_hidden_window) psx_show_message_box(PSX_MESSAGE_WARNING, title, message.c_str());
}

namespace psx {

fs::path self_exe_path() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

fs::path find_file_ci(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    fs::path exact = folder / name;
    // The exact name wins over one that differs in case, and spares the scan. Without it the first
    // match in directory order is taken, which is in no set order.
    if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (strcasecmp(entry.c_str(), name.c_str()) == 0) return folder / entry;
    }
    return {};
}

fs::path resolve_path_ci(const fs::path& base, const fs::path& rel) {
    if (rel.is_absolute()) {
        std::error_code ec;
        if (fs::exists(rel, ec)) return rel;
        // The tail is relative, so this recursion goes one level deep and matches each component
        // from the root down.
        return resolve_path_ci(rel.root_path(), rel.relative_path());
    }
    fs::path cur = base;
    for (const fs::path& part : rel) {
        if (part == "." || part.empty()) continue;
        // Kept as it stands for the system to resolve: "DATA/../Disc.cue" may become
        // data/../disc.cue below base.
        if (part == "..") {
            cur /= part;
            continue;
        }
        fs::path next = find_file_ci(cur, part.string());
        if (next.empty()) return {};
        cur = next;
    }
    return cur;
}

}  // namespace psx
