// Toolchain pack fixtures: ZIP archives with stored entries, and a server on
// 127.0.0.1 that answers one request with a fixed response (downloads and
// release queries).
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "psx_checksum.h"

namespace cghost_test {

// Builds ZIP archives in memory and serves fixed bytes over loopback, so downloads can be tested
// without an outside network. make_zip turns a list of ZipEntry values into one string, writing
// numbers low byte first through put16 and put32. OneShotServer takes such a string, is listening
// before its constructor returns, and answers a single connection from its own thread. A test
// starts the server, hands url() to the code under test and lets the destructor join the thread.
struct ZipEntry {
    std::string name, data;
    uint32_t mode = 0100644;
};

inline void put16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A ZIP archive with stored entries.
inline std::string make_zip(const std::vector<ZipEntry>& entries) {
    std::string out, cd;
    for (const ZipEntry& e : entries) {
        // Taken before the local header is appended, because the central directory must point at
        // that header. An entry "link" holding "/etc" takes 30 + 4 + 4 bytes, so the next one
        // starts at 38.
        const uint32_t off = uint32_t(out.size());
        const uint32_t crc = crc32_compute(e.data.data(), e.data.size());
        put32(out, 0x04034b50);
        put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0);
        put32(out, crc), put32(out, uint32_t(e.data.size())), put32(out, uint32_t(e.data.size()));
        put16(out, uint32_t(e.name.size())), put16(out, 0);
        out += e.name + e.data;
        put32(cd, 0x02014b50);
        put16(cd, 0x0314), put16(cd, 20), put16(cd, 0), put16(cd, 0), put16(cd, 0), put16(cd, 0);
        put32(cd, crc), put32(cd, uint32_t(e.data.size())), put32(cd, uint32_t(e.data.size()));
        put16(cd, uint32_t(e.name.size())), put16(cd, 0), put16(cd, 0), put16(cd, 0), put16(cd, 0);
        // The Unix mode goes in the upper 16 bits of the external attributes: 0120777 is 0xA1FF
        // and is stored as 0xA1FF0000, which marks a symbolic link.
        put32(cd, e.mode << 16), put32(cd, off);
        cd += e.name;
    }
    const uint32_t cd_off = uint32_t(out.size());
    out += cd;
    put32(out, 0x06054b50);
    put16(out, 0), put16(out, 0), put16(out, uint32_t(entries.size())), put16(out, uint32_t(entries.size()));
    put32(out, uint32_t(cd.size())), put32(out, cd_off), put16(out, 0);
    return out;
}


struct OneShotServer {
    int fd = -1;
    int port = 0;
    std::string request;  // what the client sent
    std::thread th;
    // `response` is the whole answer when it begins with "HTTP/", else the
    // body of a 200 answer.
    explicit OneShotServer(const std::string& response) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // The port was left at zero, so the kernel picks a free one and getsockname reads it back.
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        ::listen(fd, 1);
        const std::string answer = response.rfind("HTTP/", 0) == 0
                                       ? response
                                       : "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(response.size()) +
                                             "\r\n\r\n" + response;
        th = std::thread([this, answer] {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) return;
            char buf[2048];
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n > 0) request.assign(buf, size_t(n));
            (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(c);
        });
    }
    // The shutdown wakes a thread still blocked in accept when no client ever came; without it the
    // join would hang.
    ~OneShotServer() {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        th.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string url() const { return base() + "/pack.zip"; }
};

}  // namespace cghost_test
