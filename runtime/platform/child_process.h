// Child processes started from an argument vector (never through a shell),
// in their own process group so that a stop reaches everything they start.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace psx {

struct ChildProcess {
    pid_t pid = -1;
    int stdout_fd = -1;  // read end when captured, else -1
    int stderr_fd = -1;
};

struct SpawnOptions {
    bool capture_stdout = false;
    bool capture_stderr = false;
    bool merge_stderr = false;           // stderr goes where stdout goes (the pipe or stdout_to_fd)
    std::string working_dir;             // empty: inherit
    std::vector<std::string> extra_env;  // "NAME=value" entries added to the environment
    std::vector<std::string> remove_env; // names taken out of the inherited environment
    int stdout_to_fd = -1;               // when >= 0 (and not captured): the child's stdout
    bool stdin_null = false;             // stdin reads /dev/null instead of the parent's
    uint64_t max_file_bytes = 0;         // RLIMIT_FSIZE of the child (0: inherited); no core files then
    // The child shows something on the program's display (set by
    // psx_display_child_spawn, platform/display_child.h, whose wait watches
    // the display). A program that holds its display gives no other child
    // DISPLAY or WAYLAND_DISPLAY: should the display's server end, its
    // number may go to another server, which such a child would reach.
    bool keep_display = false;
};

// Starts argv[0] (searched on PATH when it has no '/'). False with *error set
// when the program cannot be started.
bool spawn_process(const std::vector<std::string>& argv, const SpawnOptions& opts, ChildProcess& out,
                   std::string* error);

// Waits up to timeout_ms (negative: forever). Returns true when the child
// ended; *exit_code receives its exit status, or 128 + signal number.
bool wait_process(ChildProcess& child, int timeout_ms, int* exit_code);

// Sends SIGKILL to the child's process group and reaps the child.
void kill_process_group(ChildProcess& child);

// Reads a captured stream to its end (closing it).
std::string read_all_and_close(int& fd);

// Runs a program to completion, capturing stdout and stderr together.
// Returns the exit code, or -1 when it could not start or timed out (killed).
int run_process(const std::vector<std::string>& argv, std::string* output, int timeout_ms = -1);

}  // namespace psx
