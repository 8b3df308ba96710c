// disc.cfg and bios.cfg written wherever the program and its relaunched
// successor read them, and the relaunch that ends the running program.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <unistd.h>

#include "codegen_host/codegen_host.h"
#include "platform/file_removal.h"
#include "platform/start_file.h"
#include "launcher/launcher_relaunch.h"
#include "platform/atomic_file.h"
#include "platform/host_paths.h"
#include "platform/library_files.h"

extern char** environ;

namespace codegen_host {

namespace {

void write_in_folder(const std::string& folder, const char* name, const std::string& value) {
    std::string p;
    if (folder.empty() || !join_path(p, 1200, folder, name)) return;
    write_line_file(p, value);
}

// The four places, in order: project root, the running program's folder,
// beside the product program, build folder.
void write_everywhere(const char* name, const std::string& value) {
    const HostState& s = state();
    write_in_folder(s.project_root, name, value);
    write_in_folder(s.self_dir, name, value);
    if (!s.exe_path.empty()) write_sidecar_near_exe(s.exe_path, name, value);
    write_in_folder(s.build_dir, name, value);
}

// The folders write_everywhere writes in (a folder named twice once).
std::vector<std::string> setup_folders() {
    const HostState& s = state();
    std::vector<std::string> out;
    for (const std::string& f : {s.project_root, s.self_dir, s.exe_path.empty() ? std::string() : parent_of(s.exe_path),
                                 s.build_dir})
        if (!f.empty() && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    return out;
}

// The set-up's record as a job that may refuse the disc found it.
struct KeptSetup {
    bool kept = false;
    std::vector<psx::KeptFile> files;
    std::vector<std::string> discs;
    std::string bios;
    bool bios_explicit = false;
} s_kept;

}  // namespace

void host_keep_setup(void*) {
    const HostState& s = state();
    s_kept = KeptSetup{};
    s_kept.kept = true;
    for (const std::string& folder : setup_folders())
        for (const char* name : {"disc.cfg", "bios.cfg"}) {
            std::string path;
            if (join_path(path, 1200, folder, name)) s_kept.files.push_back(psx::keep_file(path));
        }
    s_kept.discs = s.wizard_discs;
    s_kept.bios = s.wizard_bios;
    s_kept.bios_explicit = s.wizard_bios_explicit;
}

void host_restore_setup(void*) {
    if (!s_kept.kept) return;
    HostState& s = state();
    for (const psx::KeptFile& f : s_kept.files) psx::put_back(f);
    s.wizard_discs = s_kept.discs;
    s.wizard_bios = s_kept.bios;
    s.wizard_bios_explicit = s_kept.bios_explicit;
    s_kept = KeptSetup{};
}

bool write_line_file(const std::string& path, const std::string& text) {
    if (path.empty()) return false;
    if (text.empty()) return psx::remove_file(path);
    return psx::atomic_write_file(path, text + "\n", nullptr);
}

void write_sidecar_near_exe(const std::string& program_path, const std::string& file_name, const std::string& value) {
    if (program_path.empty() || file_name.empty()) return;
    const std::string folder = parent_of(program_path);
    if (folder.size() > 1099) return;
    std::string p;
    if (join_path(p, 1200, folder, file_name)) write_line_file(p, value);
}

std::string first_line_of(const std::string& path, size_t max_chars) {
    // The one-line records of the set-up (a stamp, a pointer, a name, a
    // checksum): through the one way in, so that a FIFO never blocks the
    // start and a huge file is never read; what cannot be read is said once.
    std::string text;
    if (psx::read_player_record(path, 64 * 1024, "a one-line record", "what it names is not used", text) !=
        psx::StartFile::Read)
        return {};
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > max_chars) line.resize(max_chars);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

bool absolutize_existing_file(std::string& out, const std::string& name) {
    if (name.empty()) return false;
    const HostState& s = state();
    const bool relative = name[0] != '/' && name[0] != '\\';
    std::vector<std::string> cands = {name};
    std::string p;
    if (relative && join_path(p, 1100, s.project_root, name)) cands.push_back(p);
    if (relative && !s.exe_path.empty() && join_path(p, 1100, parent_of(s.exe_path), name)) cands.push_back(p);
    for (const std::string& c : cands) {
        if (!is_file(c)) continue;
        char full[PATH_MAX];
        out = ::realpath(c.c_str(), full) && std::strlen(full) < 1100 ? std::string(full) : c;
        return true;
    }
    return false;
}

int host_persist_setup(void*, const char* disc_path, const char* bios_path) {
    HostState& s = state();
    if (bios_path) {
        s.wizard_bios_explicit = true;
        std::string full;
        if (*bios_path && absolutize_existing_file(full, bios_path))
            s.wizard_bios = full;
        else
            s.wizard_bios.clear();
        write_everywhere("bios.cfg", s.wizard_bios);
    }
    // An empty disc removes the files, as the launcher's own are removed.
    if (!disc_path) return 0;
    write_everywhere("disc.cfg", disc_path);
    return 0;
}

int host_persist_setup_discs(void* context, const char* const* disc_paths, int count, const char* bios_path) {
    host_persist_setup(context, nullptr, bios_path);
    if (!disc_paths || count <= 0) return 0;
    HostState& s = state();
    s.wizard_discs.clear();
    size_t last = 0;
    for (int i = 0; i < count && i < kMaxDiscs; ++i) {
        const char* d = disc_paths[i];
        s.wizard_discs.emplace_back(d ? std::string(d, strnlen(d, 1023)) : std::string());
        if (!s.wizard_discs.back().empty()) last = size_t(i) + 1;
    }
    s.wizard_discs.resize(last);
    if (last == 0) return 0;
    std::string text;
    for (size_t i = 0; i < s.wizard_discs.size(); ++i) text += (i ? "\n" : "") + s.wizard_discs[i];
    if (text.size() >= 8238) return 0;
    write_everywhere("disc.cfg", text);
    return 0;
}

}  // namespace codegen_host

using namespace codegen_host;

void kestrune_codegen_host_relaunch_or_exit(const char* disc_path) {
    HostState& s = state();
    char relaunch[512] = {0};
    if (!recomp_launcher_relaunch_exe(relaunch, sizeof relaunch) || !relaunch[0]) {
        log_line("relaunch requested but no path");
        std::exit(1);
    }
    const std::string anchor = !s.exe_path.empty() ? s.exe_path : std::string(relaunch);
    auto write_three = [&](const char* name, const std::string& value) {
        write_sidecar_near_exe(anchor, name, value);
        write_in_folder(s.self_dir, name, value);
        write_in_folder(s.project_root, name, value);
    };
    if (disc_path && *disc_path) write_three("disc.cfg", disc_path);
    std::string bios;
    if (!s.wizard_bios.empty() && absolutize_existing_file(bios, s.wizard_bios)) {
    } else if (s.wizard_bios_explicit) {
        bios.clear();
        write_three("bios.cfg", "");
        std::string p;
        if (!s.build_dir.empty() && join_path(p, 1200, s.build_dir, "bios.cfg")) psx::remove_file(p);
    } else {
        std::string p, line;
        for (const std::string& folder : {s.self_dir, s.project_root})
            if (line.empty() && !folder.empty() && join_path(p, 1200, folder, "bios.cfg")) line = first_line_of(p, 1099);
        if (!absolutize_existing_file(bios, line)) bios.clear();
    }
    if (!bios.empty()) {
        s.wizard_bios = bios;
        write_three("bios.cfg", bios);
    }
    std::vector<std::string> args;
    if (s.relaunch_is_helper && !s.helper_argv.empty()) {
        log_line("starting deferred rebuild helper");
        args = s.helper_argv;
    } else {
        log_line(std::string("relaunching ") + relaunch);
        args = {relaunch, "--launcher"};
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child starts in the project root and inherits only the standard
    // streams (everything else the program opened is close-on-exec).
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!s.project_root.empty()) posix_spawn_file_actions_addchdir_np(&fa, s.project_root.c_str());
    // The program's own environment, with the host's values on top.
    std::vector<std::string> extra = host_child_env();
    // The player's home, where the start pointed the libraries elsewhere.
    if (const std::string home = psx::home_for_children(); !home.empty()) extra.push_back(home);
    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const size_t n = eq ? size_t(eq - *e) : std::strlen(*e);
        bool replaced = false;
        for (const std::string& x : extra) replaced = replaced || (x.size() > n && x[n] == '=' && x.compare(0, n, *e, n) == 0);
        if (!replaced) envp.push_back(*e);
    }
    for (const std::string& x : extra) envp.push_back(const_cast<char*>(x.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        log_line(std::string("could not start ") + argv[0] + ": " + std::strerror(rc));
        std::exit(1);
    }
    std::fflush(nullptr);
    _exit(0);
}
