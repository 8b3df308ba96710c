// A program the test runs to its end, waited for by the tests' one rule
// (patience.h): as long as it moves, however slowly; one that hangs is
// killed with its process group.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// The processes but this one that hold the write end of the pipe whose
// read end is fd (what a program left running with its output).
inline std::vector<pid_t> writers_of(int fd) {
    std::vector<pid_t> out;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return out;
    const std::string pipe = "pipe:[" + std::to_string(st.st_ino) + "]";
    std::error_code ec;
    for (const auto& p : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = p.path().filename().string();
        if (name.empty() || name[0] < '0' || name[0] > '9' || pid_t(std::stol(name)) == ::getpid()) continue;
        std::error_code fd_ec;
        for (const auto& f : std::filesystem::directory_iterator(p.path() / "fd", fd_ec)) {
            std::error_code link_ec;
            if (std::filesystem::read_symlink(f.path(), link_ec).string() != pipe) continue;
            // Its flags (octal) tell the write end: O_WRONLY or O_RDWR.
            std::string info;
            if (FILE* in = std::fopen((p.path() / "fdinfo" / f.path().filename()).c_str(), "r")) {
                char line[128];
                while (std::fgets(line, sizeof line, in))
                    if (std::strncmp(line, "flags:", 6) == 0) info = line + 6;
                std::fclose(in);
            }
            if ((std::strtoul(info.c_str(), nullptr, 8) & O_ACCMODE) != O_RDONLY) {
                out.push_back(pid_t(std::stol(name)));
                break;
            }
        }
    }
    return out;
}

// Waits for the end of a started child, its captured output (if any) read
// as it comes after what was read before, to the output's end (as long as
// what the child left running with it moves): its exit status, or -2 when
// it hung, or what it left holding its output did, its process group
// killed then. The child is reaped and its output closed.
inline Ran finish(psx::ChildProcess& child, std::string read_before = {}, const Patience& patience = {}) {
    Ran r;
    r.output = std::move(read_before);
    bool at_end = child.stdout_fd < 0;
    int status = 0;
    bool reaped = false;
    Progress program(child.pid);
    if (child.stdout_fd >= 0) program.output([&] { return r.output; });
    auto done = [&] {
        if (!at_end) at_end = !read_available(child.stdout_fd, r.output);
        if (!reaped && ::waitpid(child.pid, &status, WNOHANG) == child.pid) reaped = true;
        return reaped && at_end;
    };
    Waited w = wait_for(program, done, patience);
    // Ended with its output still open: whatever holds it is waited for in
    // turn (one ends, the next is watched), as a read to the end would.
    while (!w && w.end == Waited::Ended && reaped && !at_end) {
        const std::vector<pid_t> writers = writers_of(child.stdout_fd);
        if (writers.empty()) {
            w = wait_for(Progress(), done, patience);
            break;
        }
        w = wait_for(Progress(writers.front()).output([&] { return r.output; }), done, patience);
    }
    if (w) {
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    } else {
        ::kill(-child.pid, SIGKILL);
        if (!reaped) ::waitpid(child.pid, nullptr, 0);
        if (!at_end)
            for (pid_t p : writers_of(child.stdout_fd)) ::kill(p, SIGKILL);
        if (!at_end) read_available(child.stdout_fd, r.output);
        r.output += "\n" + w.why;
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
