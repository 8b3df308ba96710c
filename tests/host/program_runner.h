// Runs a built program as a process from a temporary install tree (never
// from the build tree, where a game.toml above could be found).
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "tests/support/file_bytes.h"
#include "support/patience.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace host_test {

struct RunResult {
    int code = -1;
    std::string output;  // stdout and stderr together
};

inline void write_text(const std::filesystem::path& p, const std::string& s) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline std::string read_text(const std::filesystem::path& p) { return psx_test::file_bytes(p); }

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
    const std::string bytes = psx_test::file_bytes(p);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline void install_program(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

// env entries are "NAME=value" (later ones win); a bare "NAME" only drops
// the default of that name. Unless with_display is set the child never sees
// a display; the dialog stub answers its dialogs ("cancel" unless a test
// gives answers) and keeps every message box shut, the text only logged.
// Runs the program to its end, however long it takes while it moves; one
// that hangs (psx_test::wait_for's rule, its output counted) is killed
// with its process group: code -2, and the output ends with what it was
// doing.
inline RunResult run_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                             std::vector<std::string> env = {}, bool with_display = false,
                             const psx_test::Patience& patience = {}) {
    psx::SpawnOptions o;
    o.capture_stdout = true;
    o.merge_stderr = true;
    o.working_dir = cwd.string();
    // Reports go beside the program in its temporary tree unless a test
    // names a state folder.
    std::vector<std::string> defaults = {"XDG_STATE_HOME=", "RECOMP_UI_PICKER_ANSWER=cancel"};
    if (!with_display)
        defaults.insert(defaults.end(), {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    // With a display the launcher window would wait for a player: tests that
    // want it pass --launcher.
    if (with_display) defaults.push_back("PSX_NO_LAUNCHER=1");
    for (const std::string& d : defaults) {
        const std::string name = d.substr(0, d.find('=') + 1);
        bool given = false;
        for (const std::string& e : env)
            given = given || e.compare(0, name.size(), name) == 0 || e + "=" == name;
        if (!given) o.extra_env.push_back(d);
    }
    for (const std::string& e : env)
        if (e.find('=') != std::string::npos) o.extra_env.push_back(e);
    const psx_test::Ran ran = psx_test::run_to_end(argv, o, patience);
    return RunResult{ran.code, ran.output};
}

// The end of a program that ends by itself: its exit status, or -2 (and the
// process group killed, what it was doing said) when it hung first: it
// stood still (no CPU time, no output) for `still` ms, or spent the rule's
// CPU time; a slow program that moves is waited for.
// *how: the wait (the program's CPU time it took, among others).
inline int wait_program(psx::ChildProcess& child, int still = int(psx_test::kStill.count()),
                        psx_test::Waited* how = nullptr) {
    if (child.pid <= 0) return -1;
    psx_test::Patience p;
    p.still = std::chrono::milliseconds(std::max(still, 0));
    int code = -1;
    bool reaped = false;
    const psx_test::Waited w = psx_test::wait_for(
        psx_test::Progress(child.pid),
        [&] {
            int status = 0;
            const pid_t r = ::waitpid(child.pid, &status, WNOHANG);
            if (r == child.pid)
                code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
            reaped = r == child.pid || (r < 0 && errno == ECHILD);
            return reaped;
        },
        p);
    if (how) *how = w;
    if (!reaped) {
        std::printf("program %d did not end: %s", int(child.pid), w.why.c_str());
        psx::kill_process_group(child);
        code = -2;
    }
    child.pid = -1;
    return code;
}

// Starts a program with its stdout and stderr in the file log (made anew);
// false (with *error) when it could not be started.
inline bool spawn_logged(const std::vector<std::string>& args, psx::SpawnOptions o, const std::filesystem::path& log,
                         psx::ChildProcess& child, std::string* error) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    o.stdout_to_fd = fd;
    o.merge_stderr = true;
    const bool started = psx::spawn_process(args, o, child, error);
    if (fd >= 0) ::close(fd);
    return started;
}

// The temporary files (*.tmp) anywhere below the folders that exist.
inline std::vector<std::filesystem::path> temporaries_below(std::initializer_list<std::filesystem::path> folders) {
    std::vector<std::filesystem::path> out;
    for (const std::filesystem::path& d : folders) {
        std::error_code ec;
        if (!std::filesystem::is_directory(d, ec)) continue;
        for (const auto& e : std::filesystem::recursive_directory_iterator(d, ec))
            if (e.path().extension() == ".tmp") out.push_back(e.path());
    }
    return out;
}

// The processes left whose parent is this test (it adopts its orphans),
// once the dead ones are reaped, but for those in except.
inline std::vector<pid_t> live_children(const std::vector<pid_t>& except = {}) {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string stat = read_text(e.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != ::getpid() || state == 'Z')
            continue;
        const pid_t pid = pid_t(std::stol(e.path().filename().string()));
        if (std::find(except.begin(), except.end(), pid) == except.end()) out.push_back(pid);
    }
    return out;
}

// Whether the child still runs, asked without waiting: one that ended is
// reaped, its exit status (128 + signal) in *code, and child.pid set to -1.
inline bool still_running(psx::ChildProcess& child, int* code = nullptr) {
    if (child.pid <= 0) return false;
    int status = 0;
    const pid_t r = ::waitpid(child.pid, &status, WNOHANG);
    if (r == 0) return true;
    if (code) *code = r != child.pid ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    child.pid = -1;
    return false;
}

// A player's stop of a running program (SIGTERM): its exit status, or -2
// (and the process group killed) when it hung on its way out (wait_program:
// still for `still` ms, or the rule's CPU time spent).
inline int stop_program(psx::ChildProcess& child, int still = int(psx_test::kStill.count()), int sig = SIGTERM) {
    if (child.pid <= 0) return -1;  // reaped already: kill(-1) would reach every process
    ::kill(child.pid, sig);
    return wait_program(child, still);
}

// Waits for a file another process writes without being waited for; false
// only when it never came (this test's programs hung). The writers publish
// the file whole (by rename, or before they end), so it is complete once
// it is there.
inline bool wait_for_file(const std::filesystem::path& p) {
    return psx_test::wait_until([&] {
        std::error_code ec;
        return std::filesystem::exists(p, ec) && std::filesystem::file_size(p, ec) > 0;
    });
}

}  // namespace host_test
