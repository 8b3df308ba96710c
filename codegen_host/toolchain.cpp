// Where the toolchain is (the system's compiler and cmake, or a pack folder
// named by the environment or the project), whether it can build a shared
// object, and how a tool is run. Tools are always started by absolute path
// from an argument vector; the current folder is never searched.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codegen_host/codegen_host.h"
#include "platform/child_process.h"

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
    const char* path = std::getenv("PATH");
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
    if (!path_front.empty()) {
        const char* old = std::getenv("PATH");
        o.extra_env.push_back("PATH=" + path_front + (old && *old ? ":" + std::string(old) : std::string()));
    }
    psx::ChildProcess child;
    if (!psx::spawn_process(argv, o, child, nullptr)) return false;
    const std::string out = psx::read_all_and_close(child.stdout_fd);
    int code = 1;
    if (!psx::wait_process(child, -1, &code)) code = 1;
    if (!stdout_path.empty()) {
        std::ofstream f(stdout_path, std::ios::binary | std::ios::trunc);
        f << out;
    }
    if (exit_code) *exit_code = code;
    return true;
}

bool resolve_toolchain_bin_under(const std::string& folder, std::string& out) {
    if (folder.empty() || !is_dir(folder)) return false;
    std::string bin;
    if (join_path(bin, 1400, folder, "bin") && pack_has_compiler(bin)) {
        out = bin;
        return true;
    }
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string sub;
        if (join_path(sub, 1400, folder, std::string(e->d_name) + "/bin") && pack_has_compiler(sub)) {
            out = sub;
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

bool resolve_toolchain_bin(std::string& out) {
    HostState& s = state();
    if (!s.cli_toolchain_bin.empty() && is_dir(s.cli_toolchain_bin) && pack_has_compiler(s.cli_toolchain_bin)) {
        out = s.cli_toolchain_bin;
        return true;
    }
    // Overrides must be absolute: a relative one would depend on the folder
    // the program was started from.
    for (const char* var : {"CORVANE_TOOLCHAIN_DIR", "KESTRUNE_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "ZRK_TOOLCHAIN_DIR"}) {
        const char* v = std::getenv(var);
        if (v && v[0] == '/' && resolve_toolchain_bin_under(v, out)) return true;
    }
    const std::string ptr = pointer_file();
    if (!ptr.empty()) {
        const std::string line = first_line_of(ptr, 1399);
        if (!line.empty() && line[0] == '/' && is_dir(line) && pack_has_compiler(line)) {
            out = line;
            return true;
        }
    }
    std::string tc;
    if (!s.project_root.empty() && join_path(tc, 1100, s.project_root, "toolchain") && resolve_toolchain_bin_under(tc, out))
        return true;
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
    if (!join_path(p, 1400, pack_root, "corvane-toolchain.json")) return false;
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::string text(4095, '\0');
    in.read(text.data(), 4095);
    text.resize(size_t(in.gcount()));
    const size_t k = text.find("\"version\"");
    if (k == std::string::npos) return false;
    const size_t q1 = text.find('"', k + 9);
    if (q1 == std::string::npos) return false;
    size_t q2 = text.find('"', q1 + 1);
    if (q2 == std::string::npos) q2 = text.size();
    out = text.substr(q1 + 1, std::min<size_t>(q2 - q1 - 1, 63));
    return !out.empty();
}

bool version_meets(const std::string& version, const std::string& minimum) {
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
        if (a != b) return a > b;
        v_open = i + 1 < v.size() && v[i] == '.' && std::isdigit((unsigned char)v[i + 1]);
        m_open = j + 1 < m.size() && m[j] == '.' && std::isdigit((unsigned char)m[j + 1]);
        if (v_open) ++i;
        if (m_open) ++j;
    }
    return !m_open;
}

bool pack_meets_min_version(const std::string& pack_root) {
    const char* env = std::getenv("CORVANE_TOOLCHAIN_MIN_VERSION");
    std::string min = env && *env ? env : "1.0.14";
    if (min == "0" || strcasecmp(min.c_str(), "off") == 0 || strcasecmp(min.c_str(), "none") == 0) return true;
    std::string v;
    return read_pack_version(pack_root, v) && version_meets(v, min);
}

bool toolchain_bin_is_healthy(const std::string& bin) {
    std::string cxx;
    if (bin.empty() || !toolchain_compiler(bin, cxx)) return false;
    int code = 1;
    if (!run_cmdline_wait({cxx, "--version"}, &code) || code != 0) return false;
    char dir[] = "/tmp/kestrune-tc-probe-XXXXXX";
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = (tmp && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp")) + "/kestrune-tc-probe-XXXXXX";
    if (tmpl.size() > 511) tmpl = dir;
    if (!::mkdtemp(tmpl.data())) return false;
    const std::string src = tmpl + "/probe.cpp", out = tmpl + "/probe.so";
    bool ok = false;
    if (std::FILE* f = std::fopen(src.c_str(), "wb")) {
        std::fputs("extern \"C\" int probe(void){return 0;}\n", f);
        std::fclose(f);
        ok = run_cmdline_wait({cxx, "-shared", "-fPIC", src, "-o", out}, &code, "", bin) && code == 0;
    }
    std::remove(src.c_str());
    std::remove(out.c_str());
    ::rmdir(tmpl.c_str());
    return ok;
}

bool find_cmake() {
    HostState& s = state();
    s.cmake.clear();
    if (const char* v = std::getenv("CMAKE"); v && tool_path_trusted(v)) {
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
    // A pack folder carries a manifest with its version; the system
    // toolchain is whatever the distribution installed.
    const std::string root = parent_of(s.toolchain_bin);
    std::string manifest;
    if (join_path(manifest, 1400, root, "corvane-toolchain.json") && is_file(manifest) && !pack_meets_min_version(root))
        return false;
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
    const char* old = std::getenv("PATH");
    std::string path = s.toolchain_bin;
    if (old && *old) path += ":" + std::string(old);
    if (path.size() <= 8191) ::setenv("PATH", path.c_str(), 1);
    return true;
}

int host_toolchain_is_ready() {
    HostState& s = state();
    activate_toolchain_path();
    if (host_portable_cmake_ready()) return 1;
    s.tc_repair_note = s.toolchain_bin.empty()
                           ? "No C++ compiler was found on PATH. Install g++ (or clang) and cmake from your distribution."
                           : "The toolchain in " + s.toolchain_bin +
                                 " cannot compile/link a shared object, or cmake is missing. Reinstall g++ and cmake.";
    return 0;
}

int host_toolchain_update_available(char* installed, size_t installed_cap, char* latest, size_t latest_cap) {
    // The system toolchain is updated by the distribution's package manager:
    // nothing is fetched from anywhere.
    put_text(installed, installed_cap, "");
    put_text(latest, latest_cap, "");
    return 0;
}

const char* host_toolchain_repair_note() {
    return state().tc_repair_note.empty() ? nullptr : state().tc_repair_note.c_str();
}

}  // namespace codegen_host
