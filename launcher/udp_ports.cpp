/*
 * Probes local IPv4 UDP ports by binding them, and reads or rewrites the port at the end of a
 * host:port string. The probe closes its socket before answering, so a port reported free is held
 * by nobody and may be taken before the caller binds it.
 */
#include "launcher/udp_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int launcher_udp_port_available(int port) {
    if (port < 1 || port > 65535) return 0;
    // No SO_REUSEADDR: a port another socket holds must read as taken.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok ? 1 : 0;
}

int launcher_udp_find_free_port(int start, int tries) {
    if (start < 1 || start > 65535) start = 7777;
    if (tries <= 0) tries = 32;
    // A start near the top gets fewer tries: from 65530 with 32 tries, the six ports up to 65535
    // are probed.
    for (int port = start; port <= 65535 && port < start + tries; ++port)
        if (launcher_udp_port_available(port)) return port;
    return -1;
}

int launcher_udp_prepare_guest_bind(char* out, int size) {
    if (!out || size < 16) return -1;
    const int port = launcher_udp_find_free_port(7778, 32);
    if (port < 0) return -1;
    const int n = std::snprintf(out, size_t(size), "0.0.0.0:%d", port);
    return n > 0 && n < size ? 0 : -1;
}

int launcher_endpoint_port(const char* endpoint) {
    if (!endpoint || !*endpoint) return 7777;
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon || !colon[1]) return 7777;
    const int port = std::atoi(colon + 1);
    return port >= 1 && port <= 65535 ? port : 7777;
}

int launcher_endpoint_set_port(char* endpoint, int size, int port) {
    if (!endpoint || size < 4 || port < 1 || port > 65535) return -1;
    // Copied first, because snprintf below writes into the same buffer the host is read from.
    std::string host = endpoint;
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos) host.resize(colon);
    if (host.size() > 63) host.resize(63);
    if (host.empty()) host = "0.0.0.0";
    const int n = std::snprintf(endpoint, size_t(size), "%s:%d", host.c_str(), port);
    return n > 0 && n < size ? 0 : -1;
}
