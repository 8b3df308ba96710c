/*
 * Starts programs with redirected streams, collects their output, waits for them and kills them.
 * spawn_process builds the pipes, arguments and environment, then starts the child through
 * posix_spawnp, or through a fork of its own when a file size limit is asked for. The ChildProcess
 * it fills carries the pid and the read ends from call to call; a pid of -1 means nothing is left
 * to reap. run_process chains the steps: spawn, read until the output ends, reap.
 */
#include "platform/child_process.h"
#include "platform/library_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/display_hold.h"
#include "platform/host_clock.h"

extern char** environ;

namespace psx {

namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// posix_spawn cannot set a resource limit on the child alone, so this path
// forks and does, between fork and exec, only async-signal-safe calls. The
// exec error comes back through a close-on-exec pipe.
int spawn_with_file_limit(std::vector<char*>& args, std::vector<char*>& env, const SpawnOptions& opts, int out_w,
                          int err_w, pid_t& pid) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    const bool search = std::strchr(args[0], '/') == nullptr;
    const char* dir = opts.working_dir.empty() ? nullptr : opts.working_dir.c_str();
    const rlimit fsize{rlim_t(opts.max_file_bytes), rlim_t(opts.max_file_bytes)};
    const rlimit no_core{0, 0};
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    sigset_t saved;
    // With all signals blocked across the fork, no handler of the parent can run in the child
    // before the loop below resets them; the parent's own mask returns afterwards.
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
        int err = 0;
        if (opts.stdin_null) {
            const int fd = ::open("/dev/null", O_RDONLY);
            if (fd < 0 || ::dup2(fd, 0) < 0) err = errno;
        }
        // These redirections mirror the file actions in spawn_process, so a change there belongs
        // here too; err keeps the first failure and skips the later steps.
        if (!err && opts.capture_stdout && ::dup2(out_w, 1) < 0) err = errno;
        if (!err && !opts.capture_stdout && opts.stdout_to_fd >= 0 && ::dup2(opts.stdout_to_fd, 1) < 0) err = errno;
        if (!err && opts.capture_stderr && ::dup2(err_w, 2) < 0) err = errno;
        if (!err && !opts.capture_stderr && opts.capture_stdout && opts.merge_stderr && ::dup2(out_w, 2) < 0)
            err = errno;
        if (!err && !opts.capture_stderr && !opts.capture_stdout && opts.merge_stderr && opts.stdout_to_fd >= 0 &&
            ::dup2(opts.stdout_to_fd, 2) < 0)
            err = errno;
        if (!err && dir && ::chdir(dir) != 0) err = errno;
        if (!err && (::setrlimit(RLIMIT_FSIZE, &fsize) != 0 || ::setrlimit(RLIMIT_CORE, &no_core) != 0)) err = errno;
        if (!err) {
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (search)
                ::execvpe(args[0], args.data(), env.data());
            else
                ::execve(args[0], args.data(), env.data());
            err = errno;
        }
        // Reached only on failure, since exec does not return otherwise; _exit then leaves the
        // stdio buffers copied from the parent unflushed.
        ssize_t ignored = ::write(report[1], &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    const int fork_errno = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return fork_errno;
    }
    int child_err = 0;
    ssize_t n;
    // A successful exec closes the last write end, so read returns 0 and child_err stays 0; a
    // failed step delivers one whole int, such as ENOENT.
    while ((n = ::read(report[0], &child_err, sizeof child_err)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // Reaped here because the caller gets no pid for a child that never ran its program, and it
    // would stay a zombie.
    if (n == ssize_t(sizeof child_err) && child_err != 0) {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return child_err;
    }
    return 0;
}

}  // namespace

bool spawn_process(const std::vector<std::string>& argv, const SpawnOptions& opts, ChildProcess& out,
                   std::string* error) {
    out = ChildProcess{};
    if (argv.empty()) {
        if (error) *error = "no program given";
        return false;
    }
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends themselves out of started programs, while the copies dup2
    // makes as 1 and 2 survive exec.
    if ((opts.capture_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
        (opts.capture_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            if (fd >= 0) ::close(fd);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (opts.capture_stdout) posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    else if (opts.stdout_to_fd >= 0) posix_spawn_file_actions_adddup2(&fa, opts.stdout_to_fd, 1);
    if (opts.capture_stderr) posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
    else if (opts.capture_stdout && opts.merge_stderr) posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 2);
    else if (opts.stdout_to_fd >= 0 && opts.merge_stderr) posix_spawn_file_actions_adddup2(&fa, opts.stdout_to_fd, 2);
    if (opts.stdin_null) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (!opts.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.working_dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child leads a new group whose id is its pid, which is what kill_process_group signals.
    // Mask and actions go back to the defaults, so a SIGPIPE ignored by the parent is not
    // inherited.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);

    // Both vectors hold bare pointers into strings owned elsewhere, so argv, extra_env, home and
    // environ must stay unchanged until the spawn returns.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    const bool no_display = !opts.keep_display && psx_display_hold_fd() >= 0;
    // An extra entry replaces an inherited one of the same name (the first
    // of two duplicates is the one programs see).
    auto overridden = [&](const char* e) {
        // For PATH=/bin n is 4: an extra entry PATH=/opt matches, having '=' at index 4, while
        // PATHEXT=x does not; remove_env must hold the bare name PATH.
        const char* eq = std::strchr(e, '=');
        const size_t n = eq ? size_t(eq - e) : std::strlen(e);
        for (const std::string& x : opts.extra_env)
            if (x.size() > n && x[n] == '=' && x.compare(0, n, e, n) == 0) return true;
        for (const std::string& x : opts.remove_env)
            if (x.size() == n && x.compare(0, n, e, n) == 0) return true;
        if (no_display)
            for (const char* x : {"DISPLAY", "WAYLAND_DISPLAY"})
                if (std::strlen(x) == n && std::strncmp(x, e, n) == 0) return true;
        return false;
    };
    // The player's home, where the start pointed the libraries elsewhere
    // (platform/library_files.h), unless the caller names one.
    const std::string home = home_for_children();
    // home is pushed whole, so it has the form HOME=value. A HOME in extra_env or remove_env wins
    // over it, and in the second case the child gets none.
    const bool home_given = !home.empty() && overridden("HOME=");
    for (char** e = environ; e && *e; ++e)
        if (!overridden(*e) && (home.empty() || home_given || std::strncmp(*e, "HOME=", 5) != 0)) env.push_back(*e);
    for (const std::string& e : opts.extra_env) env.push_back(const_cast<char*>(e.c_str()));
    if (!home.empty() && !home_given) env.push_back(const_cast<char*>(home.c_str()));
    env.push_back(nullptr);

    pid_t pid = -1;
    int rc = 0;
    if (opts.max_file_bytes == 0) {
        rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), env.data());
    } else {
        rc = spawn_with_file_limit(args, env, opts, out_pipe[1], err_pipe[1], pid);
    }
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The parent has to drop its write ends, or a captured stream would never reach its end.
    if (out_pipe[1] >= 0) ::close(out_pipe[1]);
    if (err_pipe[1] >= 0) ::close(err_pipe[1]);
    if (rc != 0) {
        if (out_pipe[0] >= 0) ::close(out_pipe[0]);
        if (err_pipe[0] >= 0) ::close(err_pipe[0]);
        if (error) *error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    out.pid = pid;
    out.stdout_fd = out_pipe[0];
    out.stderr_fd = err_pipe[0];
    return true;
}

// A negative timeout lets waitpid block; otherwise it is asked every 2 ms until the deadline, and
// a timeout of 0 asks just once. When pid is already -1, *exit_code is left as it was.
bool wait_process(ChildProcess& child, int timeout_ms, int* exit_code) {
    if (child.pid <= 0) return true;
    const int64_t deadline = timeout_ms < 0 ? 0 : psx_host_mono_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(child.pid, &status, timeout_ms < 0 ? 0 : WNOHANG);
        if (r == child.pid) {
            // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 137.
            if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            child.pid = -1;
            return true;
        }
        // Errors other than EINTR, such as a child already reaped elsewhere, count as ended with
        // code -1, since waiting longer could not succeed.
        if (r < 0 && errno != EINTR) {
            child.pid = -1;
            if (exit_code) *exit_code = -1;
            return true;
        }
        if (timeout_ms >= 0) {
            if (psx_host_mono_ms() >= deadline) return false;
            psx_host_sleep_ms(2);
        }
    }
}

// The signal goes out before the reap, while the pid still belongs to this child and cannot have
// been reused. After a reap this does nothing, even if other members of the group still run.
void kill_process_group(ChildProcess& child) {
    if (child.pid <= 0) return;
    ::kill(-child.pid, SIGKILL);
    int status;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
}

std::string read_all_and_close(int& fd) {
    std::string s;
    if (fd < 0) return s;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.append(buf, size_t(n));
    }
    close_fd(fd);
    return s;
}

int run_process(const std::vector<std::string>& argv, std::string* output, int timeout_ms) {
    SpawnOptions opts;
    opts.capture_stdout = true;
    opts.merge_stderr = true;
    ChildProcess child;
    // When the start fails, *output receives the reason, as it serves as the error string.
    if (!spawn_process(argv, opts, child, output)) return -1;
    std::string text;
    const int64_t deadline = timeout_ms < 0 ? 0 : psx_host_mono_ms() + timeout_ms;
    bool timed_out = false;
    for (;;) {
        int wait = -1;
        if (timeout_ms >= 0) {
            // One deadline covers all the reading: with 1000 ms allowed and 300 used, the next
            // poll gets 700.
            int64_t left = deadline - psx_host_mono_ms();
            if (left <= 0) { timed_out = true; break; }
            wait = int(left);
        }
        pollfd p{child.stdout_fd, POLLIN, 0};
        int pr = ::poll(&p, 1, wait);
        if (pr < 0 && errno == EINTR) continue;
        if (pr == 0) { timed_out = true; break; }
        char buf[4096];
        ssize_t n = ::read(child.stdout_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    close_fd(child.stdout_fd);
    if (output) *output = text;
    if (timed_out) {
        kill_process_group(child);
        return -1;
    }
    int code = -1;
    wait_process(child, -1, &code);
    return code;
}

}  // namespace psx
