// The host's configuration, its state, the path rule, and the discovery of
// the project root (the tree that holds the generator and game.toml).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "codegen_host/codegen_host.h"
#include "platform/found_above.h"
#include "platform/host_paths.h"
#include "platform/library_files.h"

namespace fs = std::filesystem;

namespace codegen_host {

namespace {
HostState s_state;

const char* const kDefaults[14] = {
    "Game",
    "KESTRUNE_PROJECT_ROOT",
    "KESTRUNE_BUILD_DIR",
    "KESTRUNE_FORCE_SETUP",
    "tools/psx_codegen",
    "game.toml",
    "game.toml",
    "generated/SLUS_018.86_dispatch.cpp",
    "",
    "",
    "",
    "",
    "Uses your disc with the local generator to regenerate generated/, then quits and builds the game module with a "
    "helper so the running program is not replaced under itself.",
    "Regenerates generated/ with the local generator. Build dir could not be resolved — rebuild manually, then "
    "relaunch.",
};

bool is_sep(char c) { return c == '/' || c == '\\'; }
}  // namespace

HostState& state() { return s_state; }
void reset_state() { s_state = HostState(); }

const char* cfg_field(const CodegenHostConfig* cfg, int field) {
    const char* v = cfg && field >= 0 && field < 14 ? cfg->fields[field] : nullptr;
    if (v && *v) return v;
    return kDefaults[field];
}

bool cfg_usable(const CodegenHostConfig* cfg) {
    return cfg && cfg->fields[kCfgTarget] && *cfg->fields[kCfgTarget] && cfg->fields[kCfgExeBase] &&
           *cfg->fields[kCfgExeBase];
}

bool join_path(std::string& out, size_t size, const std::string& folder, const std::string& name) {
    std::string r = folder;
    if (!r.empty() && !is_sep(r.back())) r += '/';
    r += name;
    if (r.empty() || r.size() >= size) return false;
    out = r;
    return true;
}

bool is_file(const std::string& p) {
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool path_exists(const std::string& p) {
    struct stat st;
    return !p.empty() && ::lstat(p.c_str(), &st) == 0;
}

bool is_dir(const std::string& p) {
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parent_of(const std::string& p) {
    size_t end = p.size();
    while (end > 1 && is_sep(p[end - 1])) --end;
    while (end > 0 && !is_sep(p[end - 1])) --end;
    if (end == 0) return ".";
    size_t keep = end;
    while (keep > 1 && is_sep(p[keep - 1])) --keep;
    return p.substr(0, keep);
}

std::string last_name(const std::string& p) {
    size_t end = p.size();
    while (end > 0 && is_sep(p[end - 1])) --end;
    size_t b = end;
    while (b > 0 && !is_sep(p[b - 1])) --b;
    return p.substr(b, end - b);
}

bool resolve_cli_path(const std::string& root, std::string& out) {
    const CodegenHostConfig* cfg = s_state.cfg;
    std::string p;
    if (join_path(p, 1100, root, cfg_field(cfg, kCfgGenerator)) && is_file(p)) {
        out = p;
        return true;
    }
    if (join_path(p, 1100, root, kDefaults[kCfgGenerator]) && is_file(p)) {
        out = p;
        return true;
    }
    return false;
}

bool looks_like_project_root(const std::string& folder) {
    std::string marker, cli;
    return join_path(marker, 1100, folder, cfg_field(s_state.cfg, kCfgRootMarker)) && is_file(marker) &&
           resolve_cli_path(folder, cli);
}

namespace {

// A project of the install's releases layout lies above the program's
// folder: its generator is a program the host runs, so the marker (here) and
// the generator (in look_above) pass the rule of what is found outside the
// install (platform/found_above.h), or the project is left aside.
std::string project_generator(const std::string& folder, const std::string& program_folder) {
    std::string marker, cli;
    if (folder.size() > 1023 || !join_path(marker, 1100, folder, cfg_field(s_state.cfg, kCfgRootMarker))) return {};
    // Judged before anything of it is taken.
    if (!path_exists(marker) || !psx::found_file_usable(marker, program_folder)) return {};
    if (!looks_like_project_root(folder) || !resolve_cli_path(folder, cli)) return {};
    return cli;
}

bool name_is_releases(const std::string& p) { return strcasecmp(last_name(p).c_str(), "releases") == 0; }

// The project of a releases layout beside `base`: base/src/current.
std::string src_current(const std::string& base, const std::string& program_folder, std::string& root) {
    std::string c;
    if (!join_path(c, 1024, base, "src/current")) return {};
    root = c;
    return project_generator(c, program_folder);
}

}  // namespace

// The programs the host runs (the generator, and what it builds with) come
// from the install alone, never from a folder found by walking up from the
// working folder or the program: the program's own folder, which the build
// lays out as a project, or the releases layout, with the program in
// base/releases, base/releases/<version> or base/releases/<version>/bin and
// its project in base/src/current.
bool install_project_root(const std::string& program_folder) {
    if (program_folder.empty()) return false;
    if (looks_like_project_root(program_folder)) {
        s_state.project_root = program_folder;
        return true;
    }
    std::string root;
    // The folder and the one above it: the three places of the layout.
    const fs::path cli = psx::look_above(program_folder, 1, [&](const fs::path& folder) {
        const std::string f = folder.string(), p = parent_of(f);
        std::string found;
        if (name_is_releases(f)) found = src_current(p, program_folder, root);
        if (found.empty() && name_is_releases(p)) found = src_current(parent_of(p), program_folder, root);
        return fs::path(found);
    });
    if (cli.empty()) return false;
    s_state.project_root = root;
    return true;
}

bool resolve_host_exe_dir(std::string& out) {
    const std::string self = psx::self_exe_path().string();
    if (self.empty() || self.size() >= 1099) return false;
    const std::string d = parent_of(self);
    if (d.size() > 1023) return false;
    out = d;
    return true;
}

bool discover_project_root() {
    s_state.project_root.clear();
    if (const char* v = host_getenv(cfg_field(s_state.cfg, kCfgRootVar)); v && *v) {
        std::string root(v, strnlen(v, 1023));
        if (looks_like_project_root(root)) {
            s_state.project_root = root;
            return true;
        }
        // Said once a run (discovery runs again at each set-up step).
        static std::string s_refused;
        if (s_refused != root) {
            s_refused = root;
            std::fprintf(stderr,
                         "kestrune: %s=%s is not a project folder (it needs %s and %s); the project is taken from "
                         "the program's install instead\n",
                         cfg_field(s_state.cfg, kCfgRootVar), root.c_str(), cfg_field(s_state.cfg, kCfgRootMarker),
                         cfg_field(s_state.cfg, kCfgGenerator));
        }
    }
    std::string exe_dir;
    return resolve_host_exe_dir(exe_dir) && install_project_root(exe_dir);
}

std::string json_str(const std::string& text) {
    std::string o = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': o += "\\\""; break;
            case '\\': o += "\\\\"; break;
            case '\n': o += "\\n"; break;
            case '\r': o += "\\r"; break;
            case '\t': o += "\\t"; break;
            case '\b': o += "\\b"; break;
            case '\f': o += "\\f"; break;
            default:
                if (c < 0x20) {
                    char b[8];
                    std::snprintf(b, sizeof b, "\\u%04x", c);
                    o += b;
                } else {
                    o += char(c);
                }
        }
    }
    return o + "\"";
}

void log_line(const std::string& text) {
    std::fprintf(stderr, "kestrune-codegen: %s\n", text.c_str());
    std::fflush(stderr);
}

void report(RecompLauncherProgressFn progress, void* user, float fraction, const char* text) {
    if (progress) progress(user, fraction, text);
}

const char* host_getenv(const char* name) {
    auto it = s_state.env.find(name);
    if (it != s_state.env.end()) return it->second.c_str();
    // The player's home, where the start pointed the libraries elsewhere.
    if (std::strcmp(name, "HOME") == 0) {
        static const std::string home = psx::home_folder();
        return home.empty() ? nullptr : home.c_str();
    }
    return std::getenv(name);
}

void host_setenv(const char* name, const std::string& value) { s_state.env[name] = value; }

std::vector<std::string> host_child_env() {
    std::vector<std::string> out;
    for (const auto& [k, v] : s_state.env) out.push_back(k + "=" + v);
    return out;
}

void put_text(char* buf, size_t cap, const std::string& text) {
    if (!buf || cap == 0) return;
    const size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
    std::memcpy(buf, text.data(), n);
    buf[n] = 0;
}

}  // namespace codegen_host
