// A display of a test's own in front of the X server DISPLAY names: each
// client's connection goes through it byte for byte, so that a test can end
// one client's connection in the moment a request of the client's is on its
// way, as a server that closes a client on a loaded machine does between the
// client's look at its connection and its write. Ends with the object.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/patience.h"
#include "tests/support/x_server.h"

namespace psx_test {

class XDisplayProxy {
public:
    std::string display;  // ":N", empty when the proxy could not start

    XDisplayProxy() {
        const char* upstream = std::getenv("DISPLAY");
        if (!upstream || upstream[0] != ':') return;
        upstream_ = std::atoi(upstream + 1);
        // A number no server and no other proxy holds: X servers claim
        // theirs with a lock file first, and so does this.
        for (int n = 700; n < 1000 && display.empty(); ++n) {
            std::string lock;
            if (!lock_display_number(n, lock)) continue;
            listen_fd_ = listen_on(n);
            if (listen_fd_ < 0) {
                ::unlink(lock.c_str());
                continue;
            }
            lock_ = lock;
            display = ":" + std::to_string(n);
        }
        if (display.empty() || ::pipe2(wake_, O_CLOEXEC) != 0) return;
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~XDisplayProxy() {
        if (acceptor_.joinable()) {
            const char c = 0;
            (void)!::write(wake_[1], &c, 1);
            acceptor_.join();
        }
        {
            std::lock_guard<std::mutex> g(m_);
            for (auto& c : conns_) {
                ::shutdown(c->client, SHUT_RDWR);
                ::shutdown(c->server, SHUT_RDWR);
            }
        }
        for (auto& c : conns_)
            for (std::thread& t : c->pumps) t.join();
        for (auto& c : conns_) {
            ::close(c->client);
            ::close(c->server);
        }
        for (int fd : {listen_fd_, wake_[0], wake_[1]})
            if (fd >= 0) ::close(fd);
        if (!lock_.empty()) ::unlink(lock_.c_str());
    }
    XDisplayProxy(const XDisplayProxy&) = delete;
    XDisplayProxy& operator=(const XDisplayProxy&) = delete;

    // The connection that made window w stops taking the client's requests
    // (the client's next write finds it closed while its reads still work);
    // after linger it is closed whole. False when no connection made w.
    bool cut_writes_of(unsigned long w, std::chrono::milliseconds linger) {
        Conn* c = owner_of(w);
        if (!c) return false;
        c->cut = true;
        ::shutdown(c->client, SHUT_RD);
        pause_for(linger);
        ::shutdown(c->client, SHUT_RDWR);
        ::shutdown(c->server, SHUT_RDWR);
        return true;
    }

    // From now on a new client's connection is closed at once: the display
    // is gone for whoever tries it (XOpenDisplay fails).
    void refuse_new_clients() { refuse_ = true; }

    // The server ends and another takes its display number at once (the
    // next X server of a machine takes the lowest free number): every
    // connection open now is closed whole, and a client that connects from
    // now on reaches the X server of display other (":N").
    void replace_server(const std::string& other) {
        std::lock_guard<std::mutex> g(m_);
        upstream_ = std::atoi(other.c_str() + 1);
        for (auto& c : conns_) {
            ::shutdown(c->client, SHUT_RDWR);
            ::shutdown(c->server, SHUT_RDWR);
        }
    }

private:
    struct Conn {
        int client = -1, server = -1;
        std::atomic<bool> big_endian{false};
        std::atomic<uint32_t> base{0}, mask{0};
        std::atomic<bool> known{false};
        std::atomic<bool> cut{false};  // the server's end stays open until the linger is over
        std::atomic<bool> ended{false};
        std::vector<std::thread> pumps;
    };

    std::atomic<bool> refuse_{false};
    int upstream_ = -1;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::string lock_;
    std::thread acceptor_;
    std::mutex m_;
    std::vector<std::unique_ptr<Conn>> conns_;

    // Linux's X clients try the abstract name first.
    static sockaddr_un address_of(int n, socklen_t& len) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
        std::memcpy(a.sun_path + 1, name.data(), name.size());
        len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        return a;
    }
    static int listen_on(int n) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t len = 0;
        const sockaddr_un a = address_of(n, len);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), len) != 0 || ::listen(fd, 16) != 0) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
        return fd;
    }
    int connect_upstream() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t len = 0;
        const sockaddr_un a = address_of(upstream_, len);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&a), len) == 0) return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }

    void accept_loop() {
        for (;;) {
            pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) continue;
            if (p[1].revents) return;
            const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            if (refuse_) {
                ::close(client);
                continue;
            }
            // Under the lock: a connection is made to the server of now, never
            // to one replace_server has just replaced.
            std::lock_guard<std::mutex> g(m_);
            const int server = connect_upstream();
            if (server < 0) {
                ::close(client);
                continue;
            }
            conns_.push_back(std::make_unique<Conn>());
            Conn* c = conns_.back().get();
            c->client = client;
            c->server = server;
            c->pumps.emplace_back([c] { pump(c, c->client, c->server, true); });
            c->pumps.emplace_back([c] { pump(c, c->server, c->client, false); });
        }
    }

    // Copies one direction until its end; the client's first byte names its
    // byte order, the server's setup reply the client's resource ids.
    static void pump(Conn* c, int from, int to, bool from_client) {
        std::vector<uint8_t> head;
        uint8_t buf[65536];
        for (;;) {
            const ssize_t n = ::read(from, buf, sizeof buf);
            if (n <= 0 && from_client && c->cut) return;
            if (n <= 0) break;
            if (from_client && head.empty()) {
                c->big_endian = buf[0] == 'B';
                head.push_back(buf[0]);
            }
            if (!from_client && head.size() < 20) {
                head.insert(head.end(), buf, buf + std::min<size_t>(size_t(n), 20 - head.size()));
                if (head.size() == 20 && head[0] == 1) {
                    auto word = [&](size_t at) {
                        return c->big_endian ? uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 |
                                                   uint32_t(head[at + 2]) << 8 | head[at + 3]
                                             : uint32_t(head[at + 3]) << 24 | uint32_t(head[at + 2]) << 16 |
                                                   uint32_t(head[at + 1]) << 8 | head[at];
                    };
                    c->base = word(12);
                    c->mask = word(16);
                    c->known = true;
                }
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::send(to, buf + done, size_t(n - done), MSG_NOSIGNAL);
                if (w <= 0) return;
                done += w;
            }
        }
        ::shutdown(to, SHUT_WR);
        c->ended = true;
    }

    // The server hands an ended client's ids to a later one: the newest
    // connection still open that holds them.
    Conn* owner_of(unsigned long w) {
        std::lock_guard<std::mutex> g(m_);
        for (auto c = conns_.rbegin(); c != conns_.rend(); ++c)
            if ((*c)->known && !(*c)->ended && (uint32_t(w) & ~(*c)->mask.load()) == (*c)->base.load())
                return c->get();
        return nullptr;
    }
};

}  // namespace psx_test
