// Where the toolchain is (a pack folder named by the host, the environment,
// the project or the shared cache, else the system's compiler and cmake),
// whether it can build a shared object, and how a tool is run. Tools are
// always started by absolute path from an argument vector; the current
// folder is never searched.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codegen_host/codegen_host.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "platform/file_removal.h"
#include "platform/regular_file.h"

namespace codegen_host {

namespace {

const char* const kCompilers[] = {"c++", "g++", "clang++"};

bool pack_has_compiler(const std::string& bin) {
    std::string c;
    return toolchain_compiler(bin, c);
}

std::string pointer_file() {
    std::string p;
    if (state().project_root.empty() || !join_path(p, 1100, state().project_root, "toolchain/.kestrune-bin")) return {};
    return p;
}

}  // namespace

bool tool_path_trusted(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

bool find_program_on_path(const std::string& name, std::string& out) {
    const char* path = host_getenv("PATH");
    if (!path) return false;
    std::string p = path;
    size_t b = 0;
    while (b <= p.size()) {
        size_t e = p.find(':', b);
        if (e == std::string::npos) e = p.size();
        const std::string dir = p.substr(b, e - b);
        b = e + 1;
        // Empty and relative entries would mean the current folder.
        if (dir.empty() || dir[0] != '/') continue;
        std::string cand;
        if (join_path(cand, 1200, dir, name) && tool_path_trusted(cand)) {
            out = cand;
            return true;
        }
    }
    return false;
}

bool toolchain_compiler(const std::string& bin, std::string& out) {
    for (const char* c : kCompilers) {
        std::string p;
        if (join_path(p, 1200, bin, c) && tool_path_trusted(p)) {
            out = p;
            return true;
        }
    }
    return false;
}

bool run_cmdline_wait(const std::vector<std::string>& argv, int* exit_code, const std::string& stdout_path,
                      const std::string& path_front) {
    if (argv.empty() || !tool_path_trusted(argv[0])) return false;
    psx::SpawnOptions o;
    o.capture_stdout = true;
    for (const std::string& e : host_child_env())
        if (path_front.empty() || e.compare(0, 5, "PATH=") != 0) o.extra_env.push_back(e);
    if (!path_front.empty()) {
        const char* old = host_getenv("PATH");
        o.extra_env.push_back("PATH=" + path_front + (old && *old ? ":" + std::string(old) : std::string()));
    }
    psx::ChildProcess child;
    if (!psx::spawn_process(argv, o, child, nullptr)) return false;
    const std::string out = psx::read_all_and_close(child.stdout_fd);
    int code = 1;
    if (!psx::wait_process(child, -1, &code)) code = 1;
    if (!stdout_path.empty()) psx::atomic_write_file(stdout_path, out, nullptr);
    if (exit_code) *exit_code = code;
    return true;
}

bool store_python_localcache_mirror(const std::string& path, std::string& out) {
    const char* lad = host_getenv("LOCALAPPDATA");
    if (!lad || !*lad || path.empty()) return false;
    const size_t n = std::strlen(lad);
    if (path.size() <= n || strncasecmp(path.c_str(), lad, n) != 0 || (path[n] != '/' && path[n] != '\\')) return false;
    size_t at = n;
    while (at < path.size() && (path[at] == '/' || path[at] == '\\')) ++at;
    if (at >= path.size()) return false;
    const std::string rest = path.substr(at);
    std::string packages;
    if (!join_path(packages, 1400, lad, "Packages")) return false;
    DIR* d = ::opendir(packages.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        if (::fnmatch("PythonSoftwareFoundation.Python.*", e->d_name, 0) != 0) continue;
        std::string cand;
        if (join_path(cand, 1400, packages + "/" + e->d_name, "LocalCache/Local/" + rest) && path_exists(cand)) {
            out = cand;
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

bool resolve_existing_dir(const std::string& path, std::string& out) {
    if (is_dir(path)) {
        out = path;
        return true;
    }
    std::string m;
    if (store_python_localcache_mirror(path, m) && is_dir(m)) {
        out = m;
        return true;
    }
    return false;
}

bool resolve_toolchain_bin_under(const std::string& given, std::string& out) {
    std::string folder;
    if (given.empty() || !resolve_existing_dir(given, folder)) return false;
    std::string bin;
    if (join_path(bin, 1400, folder, "bin") && pack_has_compiler(bin)) {
        out = bin;
        return true;
    }
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        // A pack moved aside as broken is never taken again.
        const std::string n = e->d_name;
        if (n[0] == '.' || (n.size() > 7 && n.compare(n.size() - 7, 7, ".broken") == 0)) continue;
        std::string sub;
        if (join_path(sub, 1400, folder, n + "/bin") && pack_has_compiler(sub)) {
            out = sub;
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

std::vector<std::string> collect_toolchain_cache_bases() {
    std::vector<std::string> bases;
    auto add = [&](const char* var, const char* tail) {
        const char* v = host_getenv(var);
        if (!v || v[0] != '/') return;
        std::string p;
        if (join_path(p, 1400, v, tail)) bases.push_back(p);
    };
    if (const char* v = host_getenv("CORVANE_TOOLCHAIN_CACHE"); v && v[0] == '/' && std::strlen(v) < 1400)
        bases.push_back(v);
    add("CORVANE_DATA_HOME", "toolchains/cmake-clang-v1");
    add("LOCALAPPDATA", "corvane/toolchains/cmake-clang-v1");
    add("LOCALAPPDATA", "kestrune/toolchains/cmake-clang-v1");
    if (const char* lad = host_getenv("LOCALAPPDATA"); lad && *lad) {
        const size_t gathered = bases.size();
        for (size_t i = 0; i < gathered && bases.size() < 12; ++i) {
            std::string m;
            if (store_python_localcache_mirror(bases[i], m)) bases.push_back(m);
        }
    }
    add("XDG_DATA_HOME", "corvane/toolchains/cmake-clang-v1");
    add("XDG_DATA_HOME", "kestrune/toolchains/cmake-clang-v1");
    add("HOME", ".local/share/corvane/toolchains/cmake-clang-v1");
    add("HOME", ".local/share/kestrune/toolchains/cmake-clang-v1");
    if (bases.size() > 12) bases.resize(12);
    std::vector<std::string> unique;
    for (const std::string& b : bases) {
        bool seen = false;
        for (const std::string& u : unique) seen = seen || u == b;
        if (!seen) unique.push_back(b);
    }
    return unique;
}

bool resolve_toolchain_bin(std::string& out) {
    HostState& s = state();
    std::string dir;
    if (!s.cli_toolchain_bin.empty() && resolve_existing_dir(s.cli_toolchain_bin, dir) && pack_has_compiler(dir)) {
        out = dir;
        return true;
    }
    // Overrides must be absolute: a relative one would depend on the folder
    // the program was started from.
    for (const char* var : {"CORVANE_TOOLCHAIN_DIR", "KESTRUNE_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "ZRK_TOOLCHAIN_DIR"}) {
        const char* v = host_getenv(var);
        if (v && v[0] == '/' && resolve_toolchain_bin_under(v, out)) return true;
    }
    std::string ptr = pointer_file();
    std::string mirrored;
    if (!ptr.empty() && !is_file(ptr) && store_python_localcache_mirror(ptr, mirrored) && is_file(mirrored)) ptr = mirrored;
    if (!ptr.empty()) {
        const std::string line = first_line_of(ptr, 1399);
        if (!line.empty() && line[0] == '/' && resolve_existing_dir(line, dir) && pack_has_compiler(dir)) {
            out = dir;
            return true;
        }
    }
    std::string tc;
    if (!s.project_root.empty() && join_path(tc, 1100, s.project_root, "toolchain") && resolve_toolchain_bin_under(tc, out))
        return true;
    for (const std::string& base : collect_toolchain_cache_bases()) {
        std::string p;
        for (const char* leaf : {"latest", "offline"})
            if (join_path(p, 1100, base, leaf) && resolve_toolchain_bin_under(p, out)) return true;
        if (resolve_toolchain_bin_under(base, out)) return true;
    }
    // The system toolchain: the folder of the first C++ compiler on PATH.
    for (const char* c : kCompilers) {
        std::string p;
        if (find_program_on_path(c, p)) {
            out = parent_of(p);
            return true;
        }
    }
    return false;
}

bool read_pack_version(const std::string& pack_root, std::string& out) {
    std::string p;
    // Its version is near the top: the first 4 KiB are looked at.
    std::string text;
    if (!join_path(p, 1400, pack_root, "corvane-toolchain.json") || !psx::read_file_head(p, text, 4095)) return false;
    const size_t k = text.find("\"version\"");
    if (k == std::string::npos) return false;
    const size_t q1 = text.find('"', k + 9);
    if (q1 == std::string::npos) return false;
    size_t q2 = text.find('"', q1 + 1);
    if (q2 == std::string::npos) q2 = text.size();
    out = text.substr(q1 + 1, std::min<size_t>(q2 - q1 - 1, 63));
    return !out.empty();
}

int compare_versions(const std::string& version, const std::string& minimum) {
    auto skip_v = [](const std::string& s) {
        return s.size() > 1 && (s[0] == 'v' || s[0] == 'V') && std::isdigit((unsigned char)s[1]) ? s.substr(1) : s;
    };
    const std::string v = skip_v(version), m = skip_v(minimum);
    size_t i = 0, j = 0;
    bool v_open = !v.empty() && std::isdigit((unsigned char)v[0]);
    bool m_open = !m.empty() && std::isdigit((unsigned char)m[0]);
    while (v_open && m_open) {
        unsigned long long a = 0, b = 0;
        while (i < v.size() && std::isdigit((unsigned char)v[i])) a = a * 10 + unsigned(v[i++] - '0');
        while (j < m.size() && std::isdigit((unsigned char)m[j])) b = b * 10 + unsigned(m[j++] - '0');
        if (a != b) return a > b ? 1 : -1;
        v_open = i + 1 < v.size() && v[i] == '.' && std::isdigit((unsigned char)v[i + 1]);
        m_open = j + 1 < m.size() && m[j] == '.' && std::isdigit((unsigned char)m[j + 1]);
        if (v_open) ++i;
        if (m_open) ++j;
    }
    return m_open ? -1 : v_open ? 1 : 0;
}

bool version_meets(const std::string& version, const std::string& minimum) { return compare_versions(version, minimum) >= 0; }

bool min_version_in_force(std::string* minimum) {
    const char* env = host_getenv("CORVANE_TOOLCHAIN_MIN_VERSION");
    const std::string min = env && *env ? env : "1.0.14";
    if (min == "0" || strcasecmp(min.c_str(), "off") == 0 || strcasecmp(min.c_str(), "none") == 0) return false;
    if (minimum) *minimum = min;
    return true;
}

bool pack_meets_min_version(const std::string& pack_root) {
    std::string min;
    if (!min_version_in_force(&min)) return true;
    std::string v;
    return read_pack_version(pack_root, v) && version_meets(v, min);
}

bool toolchain_bin_is_healthy(const std::string& bin) {
    std::string cxx;
    if (bin.empty() || !toolchain_compiler(bin, cxx)) return false;
    int code = 1;
    if (!run_cmdline_wait({cxx, "--version"}, &code) || code != 0) return false;
    const char* tmp = host_getenv("TMPDIR");
    std::string tmpl = (tmp && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp")) + "/kestrune-tc-probe-XXXXXX";
    if (tmpl.size() > 511) tmpl = "/tmp/kestrune-tc-probe-XXXXXX";
    if (!::mkdtemp(tmpl.data())) return false;
    const std::string src = tmpl + "/probe.cpp", out = tmpl + "/probe.so";
    bool ok = false;
    if (psx::atomic_write_file(src, "extern \"C\" int probe(void){return 0;}\n", nullptr))
        ok = run_cmdline_wait({cxx, "-shared", "-fPIC", src, "-o", out}, &code, "", bin) && code == 0;
    std::error_code ec;
    psx::remove_tree(tmpl, psx::RemovedTree::ToolchainProbe, ec);
    return ok;
}

bool toolchain_is_pack(const std::string& pack_root) {
    std::string m;
    return join_path(m, 1400, pack_root, "corvane-toolchain.json") && is_file(m);
}

bool find_cmake() {
    HostState& s = state();
    s.cmake.clear();
    if (const char* v = host_getenv("CMAKE"); v && tool_path_trusted(v)) {
        s.cmake = v;
        return true;
    }
    std::string bin, p;
    if (resolve_toolchain_bin(bin) && join_path(p, 1200, bin, "cmake") && tool_path_trusted(p)) {
        s.cmake = p;
        return true;
    }
    if (find_program_on_path("cmake", p)) {
        s.cmake = p;
        return true;
    }
    return false;
}

bool host_portable_cmake_ready() {
    HostState& s = state();
    if (!find_cmake()) return false;
    int code = 1;
    if (!run_cmdline_wait({s.cmake, "--version"}, &code) || code != 0) return false;
    if (s.toolchain_bin.empty() && !resolve_toolchain_bin(s.toolchain_bin)) return false;
    // A pack carries a manifest with its version; the system toolchain is
    // whatever the distribution installed.
    const std::string root = parent_of(s.toolchain_bin);
    if (toolchain_is_pack(root) && !pack_meets_min_version(root)) return false;
    return toolchain_bin_is_healthy(s.toolchain_bin);
}

bool activate_toolchain_path() {
    HostState& s = state();
    s.toolchain_bin.clear();
    if (!resolve_toolchain_bin(s.toolchain_bin)) {
        s.toolchain_bin.clear();
        return false;
    }
    toolchain_compiler(s.toolchain_bin, s.compiler);
    const char* old = host_getenv("PATH");
    std::string path = s.toolchain_bin;
    if (old && *old) path += ":" + std::string(old);
    if (path.size() <= 8191) host_setenv("PATH", path);
    const std::string root = parent_of(s.toolchain_bin);
    if (toolchain_is_pack(root)) {
        host_setenv("CORVANE_TOOLCHAIN_DIR", root);
        host_setenv("ZLIB_ROOT", root);
        const char* prefix = host_getenv("CMAKE_PREFIX_PATH");
        const std::string was = prefix ? prefix : "";
        if (was.find(root) == std::string::npos) {
            const std::string now = was.empty() ? root : root + ":" + was;
            if (now.size() <= 8191) host_setenv("CMAKE_PREFIX_PATH", now);
        }
    }
    return true;
}

const char* host_toolchain_repair_note() {
    return state().tc_repair_note.empty() ? nullptr : state().tc_repair_note.c_str();
}

}  // namespace codegen_host
