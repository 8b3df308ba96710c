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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <map>
#include <mutex>
#include <set>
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

    // Every connection open now stops taking its client's requests, and is
    // closed whole after linger (cut_writes_of for each).
    void cut_writes_of_every(std::chrono::milliseconds linger) {
        {
            std::lock_guard<std::mutex> g(m_);
            for (auto& c : conns_) {
                c->cut = true;
                ::shutdown(c->client, SHUT_RD);
            }
        }
        psx_test::pause_for(linger);
        std::lock_guard<std::mutex> g(m_);
        for (auto& c : conns_) {
            ::shutdown(c->client, SHUT_RDWR);
            ::shutdown(c->server, SHUT_RDWR);
        }
    }

    // The connection that made window w is closed whole the moment its
    // client sends the nth request (from now on) of the major opcode given
    // (the request never reaches the server, and no reply comes): the server
    // gone while the client waits for that very answer. False when no
    // connection made w.
    bool cut_at_request_of(unsigned long w, int opcode, int nth = 1) {
        Conn* c = owner_of(w);
        if (!c) return false;
        c->cut_nth = nth;
        c->cut_opcode = opcode;
        return true;
    }
    // Whether a connection was closed so.
    bool cut_at_request() {
        std::lock_guard<std::mutex> g(m_);
        for (auto& c : conns_)
            if (c->cut_by_request) return true;
        return false;
    }

    // The major opcodes of the requests the connection that made window w
    // sends from now on (record first, then ask).
    bool record_requests_of(unsigned long w) {
        Conn* c = owner_of(w);
        if (!c) return false;
        c->recording = true;
        return true;
    }
    std::set<int> requests_of(unsigned long w) {
        std::set<int> out;
        for (const auto& [opcode, count] : request_counts_of(w)) out.insert(opcode);
        return out;
    }
    // The same, with how many of each were sent (also once the connection
    // ended: what it sent on its way out).
    std::map<int, int> request_counts_of(unsigned long w) {
        Conn* c = owner_of(w, true);
        if (!c) return {};
        std::lock_guard<std::mutex> g(c->seen_mu);
        return c->seen;
    }

    // From now on a new client's connection is closed at once: the display
    // is gone for whoever tries it (XOpenDisplay fails).
    void refuse_new_clients() { refuse_ = true; }

    // The server ends at the moment the next client to connect sends its
    // nth request of the major opcode given (the connection's setup done,
    // that request never reaches the server): the connection is closed
    // whole and no new client is taken from then on. Set before the client
    // connects.
    void end_at_new_clients_request(int opcode, int nth = 1) {
        end_opcode_ = opcode;
        end_nth_ = nth;
    }

    // A server on its way out on a busy machine: the connection that made
    // window w is closed whole first (close_client_of); the others still
    // answer, and a new client still gets one, until the server ends
    // (end_server): every connection is closed and no new one is taken.
    // False when no connection made w.
    bool close_client_of(unsigned long w) {
        Conn* c = owner_of(w);
        if (!c) return false;
        ::shutdown(c->client, SHUT_RDWR);
        ::shutdown(c->server, SHUT_RDWR);
        return true;
    }
    void end_server() {
        refuse_ = true;
        std::lock_guard<std::mutex> g(m_);
        for (auto& o : conns_) {
            ::shutdown(o->client, SHUT_RDWR);
            ::shutdown(o->server, SHUT_RDWR);
        }
    }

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
        std::atomic<int> cut_opcode{-1}, cut_nth{1};
        int cut_seen = 0;  // requests of cut_opcode sent so far (the client's pump's own)
        std::atomic<bool> recording{false}, cut_by_request{false};
        std::atomic<bool> ends_server{false};  // its cut ends the display (new clients refused)
        std::atomic<bool>* refuse = nullptr;
        std::mutex seen_mu;
        std::map<int, int> seen;
        std::vector<std::thread> pumps;
        // The client's stream cut into its setup and its requests (each
        // request's length in its head, or after it with BIG-REQUESTS).
        int stage = 0;  // 0: the setup's head, 1: its names, 2: a request's head, 3: its body
        uint8_t part[12] = {};
        size_t have = 0;
        uint64_t skip = 0;
    };

    // Where in the client's bytes p[0..n) a request of opcode starts (n when
    // none does), the framing carried on across reads.
    static size_t request_at(Conn* c, const uint8_t* p, size_t n, int opcode) {
        auto half = [&](const uint8_t* b) {
            return c->big_endian ? uint32_t(b[0]) << 8 | b[1] : uint32_t(b[1]) << 8 | b[0];
        };
        auto word = [&](const uint8_t* b) {
            return c->big_endian ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                                 : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
        };
        for (size_t i = 0; i < n;) {
            if (c->skip) {
                const size_t take = size_t(std::min<uint64_t>(c->skip, n - i));
                c->skip -= take, i += take;
                if (!c->skip) c->stage = 2, c->have = 0;
                continue;
            }
            if (c->stage == 2 && c->have == 0 && opcode >= 0 && p[i] == opcode && ++c->cut_seen >= c->cut_nth) return i;
            if (c->stage == 2 && c->have == 0 && c->recording) {
                std::lock_guard<std::mutex> g(c->seen_mu);
                ++c->seen[p[i]];
            }
            c->part[c->have++] = p[i++];
            if (c->stage == 0 && c->have == 12) {
                const uint64_t name = half(c->part + 6), data = half(c->part + 8);
                c->skip = (name + 3) / 4 * 4 + (data + 3) / 4 * 4;
                c->stage = 1, c->have = 0;
                if (!c->skip) c->stage = 2;
            } else if (c->stage == 2 && c->have == 4 && half(c->part + 2) != 0) {
                c->skip = uint64_t(half(c->part + 2)) * 4 - 4;
                c->stage = 3, c->have = 0;
                if (!c->skip) c->stage = 2;
            } else if (c->stage == 2 && c->have == 8) {
                c->skip = uint64_t(word(c->part + 4)) * 4 - 8;
                c->stage = 3, c->have = 0;
                if (!c->skip) c->stage = 2;
            }
        }
        return n;
    }

    std::atomic<bool> refuse_{false};
    std::atomic<int> end_opcode_{-1}, end_nth_{1};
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
            c->refuse = &refuse_;
            if (const int opcode = end_opcode_.exchange(-1); opcode >= 0) {
                c->cut_opcode = opcode;
                c->cut_nth = end_nth_.load();
                c->ends_server = true;
            }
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
            if (from_client) {
                const size_t at = request_at(c, buf, size_t(n), c->cut_opcode.load());
                if (at < size_t(n)) {
                    // What came before the request goes on; then the
                    // connection is gone.
                    for (size_t done = 0; done < at;) {
                        const ssize_t w = ::send(to, buf + done, at - done, MSG_NOSIGNAL);
                        if (w <= 0) break;
                        done += size_t(w);
                    }
                    if (c->ends_server) *c->refuse = true;
                    ::shutdown(from, SHUT_RDWR);
                    ::shutdown(to, SHUT_RDWR);
                    c->ended = true;
                    c->cut_by_request = true;
                    return;
                }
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
    Conn* owner_of(unsigned long w, bool ended_too = false) {
        std::lock_guard<std::mutex> g(m_);
        for (auto c = conns_.rbegin(); c != conns_.rend(); ++c)
            if ((*c)->known && (ended_too || !(*c)->ended) && (uint32_t(w) & ~(*c)->mask.load()) == (*c)->base.load())
                return c->get();
        return nullptr;
    }
};

}  // namespace psx_test
