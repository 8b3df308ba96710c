// A program whose standard output and error go into a pipe whose reader
// has left (as `program | head -1` leaves it once head has its line): every
// write the program makes finds the pipe closed.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/child_process.h"
#include "tests/support/patience.h"

namespace psx_test {

// The program's exit status (128 + signal when a signal ended it), or -1
// when it could not start or hung (then killed).
inline int run_into_closed_pipe(const std::vector<std::string>& argv, const std::string& working_dir,
                                std::vector<std::string> env = {}) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    ::close(ends[0]);
    psx::SpawnOptions o;
    o.stdout_to_fd = ends[1];
    o.merge_stderr = true;
    o.stdin_null = true;
    o.working_dir = working_dir;
    o.extra_env = std::move(env);
    psx::ChildProcess child;
    const bool started = psx::spawn_process(argv, o, child, nullptr);
    ::close(ends[1]);
    if (!started) return -1;
    const int code = wait_exit(child.pid);
    if (code == -2) {
        psx::kill_process_group(child);
        return -1;
    }
    child.pid = -1;
    return code;
}

}  // namespace psx_test
