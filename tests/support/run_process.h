// A program the test runs to its end, waited for by the tests' one rule
// (patience.h): as long as it moves, however slowly; one that hangs is
// killed with its process group.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "tests/support/patience.h"

namespace psx_test {

struct Ran {
    int code = -1;       // exit status, 128 + signal; -1: not started; -2: hung (killed)
    std::string output;  // what it wrote to its captured stream(s); a hung one's ends with what it was doing
};

// Adds what has come on fd (made non-blocking) to out: false once fd is
// at its end.
inline bool read_available(int fd, std::string& out) {
    if (fd < 0) return false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, size_t(n));
        } else if (n == 0) {
            return false;
        } else if (errno != EINTR) {
            return errno == EAGAIN;
        }
    }
}

// Waits for the end of a started child, its captured output (if any) read
// as it comes after what was read before: its exit status, or -2 when it
// hung (or ended, but what it left running held its output open), its
// process group killed then. The child is reaped and its output closed.
inline Ran finish(psx::ChildProcess& child, std::string read_before = {}, const Patience& patience = {}) {
    Ran r;
    r.output = std::move(read_before);
    bool at_end = child.stdout_fd < 0;
    int status = 0;
    bool reaped = false;
    Progress program(child.pid);
    if (child.stdout_fd >= 0) program.output([&] { return r.output; });
    const Waited w = wait_for(
        program,
        [&] {
            if (!at_end) at_end = !read_available(child.stdout_fd, r.output);
            if (!reaped && ::waitpid(child.pid, &status, WNOHANG) == child.pid) reaped = true;
            return reaped && at_end;
        },
        patience);
    if (w) {
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    } else {
        ::kill(-child.pid, SIGKILL);
        if (!reaped) ::waitpid(child.pid, nullptr, 0);
        if (!at_end) read_available(child.stdout_fd, r.output);
        r.output += "\n" + (w.hung() ? w.why : std::string("(it ended, but what it left running held its output open)\n"));
        r.code = -2;
    }
    if (child.stdout_fd >= 0) ::close(child.stdout_fd);
    child.stdout_fd = -1;
    child.pid = -1;
    return r;
}

// Starts argv with options o (its standard output captured when
// o.capture_stdout) and waits for its end (finish).
inline Ran run_to_end(const std::vector<std::string>& argv, const psx::SpawnOptions& o, const Patience& patience = {}) {
    psx::ChildProcess child;
    std::string error;
    if (!psx::spawn_process(argv, o, child, &error)) {
        Ran r;
        r.output = error;
        return r;
    }
    return finish(child, {}, patience);
}

// psx::run_process's shape: argv to its end, its standard output and
// error together in *output; its exit status, or -1 when it could not
// start or hung.
inline int run_process(const std::vector<std::string>& argv, std::string* output = nullptr,
                       const Patience& patience = {}) {
    psx::SpawnOptions o;
    o.capture_stdout = true;
    o.merge_stderr = true;
    o.stdin_null = true;
    const Ran r = run_to_end(argv, o, patience);
    if (output) *output = r.output;
    return r.code >= 0 ? r.code : -1;
}

}  // namespace psx_test
