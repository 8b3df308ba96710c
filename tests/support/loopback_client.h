// A client of a server on 127.0.0.1: a free port, and one request line per
// connection with the reply read up to the server's close.
#pragma once
#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "patience.h"

namespace loopback {

// Claims port for this process's tests until it ends: a name in the
// machine's abstract socket space, which the kernel frees with the process
// (a test killed at its time-out leaves nothing behind). A port another
// test process claimed is never picked, even in the moment between its
// check and its program's bind.
inline bool claim_port(int port) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string name = "psx_test_port_" + std::to_string(port);
    std::memcpy(a.sun_path + 1, name.data(), name.size());
    const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), len) != 0) {
        ::close(fd);
        return false;
    }
    static std::mutex m;
    static std::vector<int> held;
    std::lock_guard<std::mutex> lock(m);
    held.push_back(fd);
    return true;
}

// A port of this test process's own, that no other test takes before the
// program binds it: claimed (claim_port), and free when picked. The kernel's
// ephemeral range is left alone, since every client connection on the
// machine (a flood test's among them) takes its ports from there, and the
// pick starts at a place of this process's own.
inline int free_port() {
    int ephemeral_low = 32768;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        int lo = 0, hi = 0;
        if (std::fscanf(f, "%d %d", &lo, &hi) == 2 && lo > 2048) ephemeral_low = lo;
        std::fclose(f);
    }
    static unsigned turn = 0;
    const unsigned span = unsigned(ephemeral_low - 1024);
    const unsigned start = (unsigned(::getpid()) * 7919u + turn++ * 104729u) % span;
    for (unsigned i = 0; i < span; ++i) {
        const int port = 1024 + int((start + i) % span);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (ok && claim_port(port)) return port;
    }
    return 0;
}

inline int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// (A loaded machine's program may take long over a frame: the reply is
// waited for while the test's programs move.)
inline std::string read_to_close(int fd) {
    std::string out;
    char buf[4096];
    while (psx_test::wait_readable(fd)) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return out;
}

inline std::string ask(int port, const std::string& line) {
    const int fd = connect_to(port);
    if (fd < 0) return "(no connection)";
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    return read_to_close(fd);
}

}  // namespace loopback
