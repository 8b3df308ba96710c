// An X server of a test's own (Xvfb on a display number it picks itself),
// for what the CTest server does not give: a server that resets whenever
// its last client leaves, as xvfb-run's and a bare X session's do, or a
// screen of another size. Ends with the object.
#pragma once
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <cstdio>
#include <cstring>

#include "platform/child_process.h"
#include "tests/support/patience.h"

namespace psx_test {

// Takes display number n as an X server does first, by its lock file
// (/tmp/.X<n>-lock naming this process), so that no server of another test
// starts on it while the lock is there; false when n is taken (a lock or a
// server's socket is there). The caller unlinks the lock.
inline bool lock_display_number(int n, std::string& lock) {
    struct stat st {};
    if (::stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) == 0) return false;
    const std::string name = "/tmp/.X" + std::to_string(n) + "-lock";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) return false;
    char pid[16];
    const int len = std::snprintf(pid, sizeof pid, "%10d\n", int(::getpid()));
    const bool written = ::write(fd, pid, size_t(len)) == len;
    ::close(fd);
    if (!written) {
        ::unlink(name.c_str());
        return false;
    }
    lock = name;
    return true;
}

// A display that does not answer: a number no X server holds, locked
// (lock_display_number) so that none starts on it until the object ends.
struct SilentDisplay {
    std::string display;  // ":N", empty when no number was free
    std::string lock;
    SilentDisplay() {
        for (int n = 97; n < 1000 && display.empty(); ++n)
            if (lock_display_number(n, lock)) display = ":" + std::to_string(n);
    }
    ~SilentDisplay() {
        if (!lock.empty()) ::unlink(lock.c_str());
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;
};

struct XServer {
    psx::ChildProcess server;
    std::string display;  // ":N", empty when the server did not start

    // screen: WIDTHxHEIGHTxDEPTH; more: more of the server's options (its
    // font path "-fp built-ins": a server whose boxes cannot be drawn).
    explicit XServer(bool reset_when_alone, const std::string& screen = "1280x1024x24",
                     const std::vector<std::string>& more = {}) {
        start(reset_when_alone, screen, more, "");
    }
    // On the display number of a server that ended (":N"), as the next X
    // server of a machine where many start takes it: empty when the number
    // was not free.
    struct OnNumber {
        std::string display;
    };
    explicit XServer(const OnNumber& at) { start(false, "1280x1024x24", {}, at.display); }
    ~XServer() {
        if (server.stdout_fd >= 0) ::close(server.stdout_fd);
        if (server.pid > 0) psx::kill_process_group(server);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

private:
    void start(bool reset_when_alone, const std::string& screen, const std::vector<std::string>& more,
               const std::string& at) {
        std::vector<std::string> argv = {"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"};
        if (!at.empty()) argv.insert(argv.begin() + 1, at);
        if (!reset_when_alone) argv.push_back("-noreset");
        argv.insert(argv.end(), more.begin(), more.end());
        psx::SpawnOptions o;
        o.capture_stdout = true;
        o.stdin_null = true;
        std::string error;
        if (!psx::spawn_process(argv, o, server, &error)) return;
        // The number comes once the server takes connections (while the
        // server moves: one that hangs at its start gives none).
        std::string number;
        char c = 0;
        while (wait_readable(server.stdout_fd, Progress(server.pid)) && ::read(server.stdout_fd, &c, 1) == 1 && c != '\n')
            number += c;
        if (!number.empty()) display = ":" + number;
    }
};

// Whether a server takes connections on display ":N": its socket is
// connected to, nothing more. (No X connection: one that a server ending
// just then took would end the test in Xlib's fatal IO error.)
inline bool x_number_answers(const std::string& display) {
    const std::string n = display.substr(display.find(':') + 1);
    const std::string path = "/tmp/.X11-unix/X" + n;
    for (const bool abstract : {true, false}) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const size_t at = abstract ? 1 : 0;
        if (path.size() + at >= sizeof a.sun_path) return false;
        std::memcpy(a.sun_path + at, path.data(), path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const bool connected =
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), socklen_t(offsetof(sockaddr_un, sun_path) + at + path.size())) == 0;
        ::close(fd);
        if (connected) return true;
    }
    return false;
}

// The next server of a machine where many start takes the number of one
// that ended: this test's own (in next), or one of another test's should
// that one take it first. False when nothing took it while anything moved.
inline bool take_number_again(const std::string& display, std::unique_ptr<XServer>& next) {
    return wait_until(
        [&] {
            next = std::make_unique<XServer>(XServer::OnNumber{display});
            return !next->display.empty() || x_number_answers(display);
        },
        std::chrono::milliseconds(20));
}

}  // namespace psx_test
