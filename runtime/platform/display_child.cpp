#include "platform/display_child.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <unistd.h>

#include "platform/display_hold.h"
#include "platform/host_clock.h"

namespace {

// How often the stop check is asked.
constexpr int kSliceMs = 50;

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

bool psx_display_child_spawn(const std::vector<std::string>& argv, psx::SpawnOptions opts, psx::ChildProcess& child,
                             std::string* error) {
    opts.keep_display = true;
    return psx::spawn_process(argv, opts, child, error);
}

PsxDisplayChildEnd psx_display_child_wait(psx::ChildProcess& child, int timeout_ms, int (*stop)(), std::string* out,
                                          std::string* err, int* code) {
    const pid_t group = child.pid;
    const int64_t end = timeout_ms < 0 ? 0 : psx_host_mono_ms() + timeout_ms;
    int* const streams[2] = {&child.stdout_fd, &child.stderr_fd};
    std::string* const into[2] = {out, err};
    // The group goes whole: what the child started (the forked process a
    // box is shown in) may outlive it.
    auto finish = [&](PsxDisplayChildEnd how) {
        if (child.pid > 0) psx::kill_process_group(child);
        if (group > 0) ::kill(-group, SIGKILL);
        for (int* fd : streams) close_fd(*fd);
        return how;
    };
    int status = -1;
    bool ended = false;
    for (;;) {
        // The display went (whatever the child is waiting on now, or for).
        if (psx_display_hold_gone()) return finish(PsxDisplayChildEnd::DisplayWent);
        if (stop && stop()) return finish(PsxDisplayChildEnd::Stopped);
        if (!ended) ended = psx::wait_process(child, 0, &status);
        if (ended && child.stdout_fd < 0 && child.stderr_fd < 0) break;
        int slice = kSliceMs;
        if (timeout_ms >= 0) {
            const int64_t left = end - psx_host_mono_ms();
            if (left <= 0) return finish(PsxDisplayChildEnd::TimedOut);
            if (left < slice) slice = int(left);
        }
        pollfd fds[3];
        int n = 0;
        for (int* fd : streams)
            if (*fd >= 0) fds[n++] = {*fd, POLLIN, 0};
        if (const int held = psx_display_hold_fd(); held >= 0) fds[n++] = {held, POLLIN, 0};
        if (::poll(fds, nfds_t(n), slice) < 0 && errno != EINTR) return finish(PsxDisplayChildEnd::TimedOut);
        for (int i = 0; i < 2; ++i) {
            int& fd = *streams[i];
            if (fd < 0) continue;
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 0) <= 0) continue;
            char buf[512];
            const ssize_t got = ::read(fd, buf, sizeof buf);
            if (got > 0) {
                if (into[i]) into[i]->append(buf, size_t(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                close_fd(fd);
            }
        }
    }
    // A child that reached the next server on the display's number ended
    // there (a box closed by whoever sits at that one, a probe that found
    // its OpenGL): the program's own connection tells that its display went
    // before.
    if (psx_display_hold_gone()) return finish(PsxDisplayChildEnd::DisplayWent);
    if (code) *code = status;
    return finish(PsxDisplayChildEnd::Ended);
}

int psx_display_child_run(const std::vector<std::string>& argv, std::string* out) {
    psx::SpawnOptions o;
    o.capture_stdout = true;
    o.capture_stderr = true;
    psx::ChildProcess child;
    if (!psx_display_child_spawn(argv, o, child, nullptr)) return -1;
    int code = -1;
    return psx_display_child_wait(child, -1, nullptr, out, nullptr, &code) == PsxDisplayChildEnd::Ended ? code : -1;
}
