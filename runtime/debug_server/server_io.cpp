// The I/O half: the listening socket on 127.0.0.1, the session token and the
// thread "psx-dbg-io" that serves one connection at a time.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>

#include "psx_starvation.h"
#include <sys/random.h>
#include <sys/socket.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "debug_server/request_line.h"
#include "debug_server/server_state.h"
#include "debug_server/trace_rings.h"
#include "psx_debug_hooks.h"
#include "psx_frame_history.h"
#include "psx_report_file.h"

void debug_server_start_phase_sampler();

namespace {

const char kTokenFile[] = "psx_debug_token.json";
int s_port = DEBUG_SERVER_DEFAULT_PORT;
int s_listen = -1;
int s_listen_err = 0;
std::atomic<bool> s_io_running{false};
std::thread s_io_thread;
std::atomic<uint64_t> s_tcp_send_stall_ms{0};
std::atomic<uint32_t> s_tcp_drops{0};
char s_token[DEBUG_TOKEN_CHARS + 1];
char s_token_path[4096];

int read_timeout_ms() {
    // A client has this long to send its whole request line.
    const char* v = std::getenv("PSX_DEBUG_READ_TIMEOUT_MS");
    const long ms = v && *v ? std::strtol(v, nullptr, 10) : 3000;
    return ms >= 50 && ms <= 60000 ? int(ms) : 3000;
}

uint64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

bool make_token() {
    uint8_t raw[DEBUG_TOKEN_CHARS / 2];
    size_t got = 0;
    while (got < sizeof raw) {
        const ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < sizeof raw; ++i) {
        s_token[2 * i] = digits[raw[i] >> 4];
        s_token[2 * i + 1] = digits[raw[i] & 15];
    }
    s_token[DEBUG_TOKEN_CHARS] = 0;
    return true;
}

bool write_token_file() {
    char text[160];
    const int n = std::snprintf(text, sizeof text, "{\"port\":%d,\"token\":\"%s\"}\n", s_port, s_token);
    if (psx_report_write_private(kTokenFile, text, size_t(n)) != 0) return false;
    return psx_report_path(kTokenFile, s_token_path, sizeof s_token_path) == 0;
}

void send_all_blocking(int fd, const char* data, size_t len) {
    const uint64_t start = now_ms();
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    while (len > 0 && now_ms() - start <= 15000) {
        const ssize_t n = ::send(fd, data, len < (1u << 20) ? len : (1u << 20), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        len -= size_t(n);
        starvation_watchdog_heartbeat();
    }
    s_tcp_send_stall_ms += now_ms() - start;
}

// What a connection may send before its line is complete: the longest
// request line and its line end.
constexpr size_t kLineRoom = DEBUG_REQUEST_MAX + 2;

// A connection that has not sent its whole request line yet. The I/O thread
// holds several at once, so a client that connects and says nothing delays
// nobody: whoever completes a line first is served first.
struct Pending {
    int fd = -1;
    uint64_t accepted = 0;
    uint64_t deadline = 0;
    size_t held = 0;
    // The longest line taken, its line end ("\r\n") and a terminator.
    char buf[kLineRoom + 1];
};
// Connections held at once. Every local client is 127.0.0.1, so the owner's
// tool cannot be told from another local process until its line proves it:
// no connection is closed for a newcomer while it may still be about to
// speak. With the table full, the oldest connection that has been silent for
// kSilentGraceMs gives way; with none such, the listening socket is not read
// and newcomers wait in the kernel's queue (connected, their lines buffered)
// until a place frees. So a flood of connections from another process
// delays the owner's request but never closes it unanswered.
constexpr size_t kMaxPending = 64;
constexpr uint64_t kSilentGraceMs = 250;
std::vector<Pending*> s_pending;

void drop(size_t i) {
    ::shutdown(s_pending[i]->fd, SHUT_RDWR);
    ::close(s_pending[i]->fd);
    delete s_pending[i];
    s_pending.erase(s_pending.begin() + long(i));
}

void drop_all() {
    while (!s_pending.empty()) drop(s_pending.size() - 1);
}

// Runs one complete request line; the connection is closed by the caller.
// A line longer than a request may be is answered with that alone: its token
// may lie past the part that was read, so nothing else can be said of it.
void serve(int fd, char* line, size_t len, bool overlong) {
    if (overlong) {
        char refused[112];
        const int n = std::snprintf(refused, sizeof refused,
                                    "{\"id\":%d,\"ok\":false,\"error\":\"request line over %d bytes\"}\n",
                                    debug_request_id(line), int(DEBUG_REQUEST_MAX));
        send_all_blocking(fd, refused, size_t(n));
        return;
    }
    const bool http = debug_request_looks_http(line);
    if (!http && std::strstr(line, "\"ping\"")) {
        // Anyone may ask whether the server is there; nothing else is said.
        static const char pong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
        send_all_blocking(fd, pong, sizeof pong - 1);
        return;
    }
    if (len == 0 || http || !debug_request_token_ok(line, s_token)) {
        // A client that cannot prove it is the owner's learns only that.
        char refused[96];
        const int n = std::snprintf(refused, sizeof refused,
                                    "{\"id\":%d,\"ok\":false,\"error\":\"refused: no valid token\"}\n",
                                    http ? 0 : debug_request_id(line));
        send_all_blocking(fd, refused, size_t(n));
        return;
    }
    DebugServerHandOver& h = debug_server_hand_over();
    std::string reply;
    bool ready = false;
    {
        std::unique_lock<std::mutex> lock(h.mutex);
        std::memcpy(h.req, line, len + 1);
        const uint64_t seq = ++h.req_seq;
        h.state = 1;
        h.req_cv.notify_all();
        int waited = 0;
        while (!(h.state == 2 && h.resp_seq == seq) && s_io_running) {
            if (h.resp_cv.wait_for(lock, std::chrono::milliseconds(1000)) == std::cv_status::timeout &&
                (waited += 1000) >= 30000)
                break;
        }
        if (h.state == 2 && h.resp_seq == seq) {
            reply.swap(h.resp);
            h.state = 0;
            ready = true;
        }
    }
    if (ready) send_all_blocking(fd, reply.data(), reply.size());
    else {
        // The shared error shape, with the request's own id.
        char busy[96];
        const int n = std::snprintf(busy, sizeof busy, "{\"id\":%d,\"ok\":false,\"error\":\"emu busy or frozen\"}\n",
                                    debug_request_id(line));
        send_all_blocking(fd, busy, size_t(n));
    }
}

// The connection that gives way to a newcomer when the table is full: the
// oldest one silent past its grace (SIZE_MAX when none is).
size_t evictable(uint64_t now) {
    size_t pick = SIZE_MAX;
    for (size_t i = 0; i < s_pending.size(); ++i) {
        const Pending& c = *s_pending[i];
        if (c.held == 0 && now - c.accepted >= kSilentGraceMs &&
            (pick == SIZE_MAX || c.accepted < s_pending[pick]->accepted))
            pick = i;
    }
    return pick;
}

bool room_for_newcomer(uint64_t now) { return s_pending.size() < kMaxPending || evictable(now) != SIZE_MAX; }

// Takes one connection from the kernel's queue; false when there was none.
bool accept_one() {
    const uint64_t now = now_ms();
    const int fd = ::accept4(s_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno != EINTR && errno != EAGAIN) usleep(5000);
        return false;
    }
    if (s_pending.size() >= kMaxPending) {
        // The caller saw a place; should there be none, the newcomer goes.
        const size_t room = evictable(now);
        s_tcp_drops++;
        if (room == SIZE_MAX) {
            ::close(fd);
            return false;
        }
        drop(room);
    }
    Pending* c = new Pending;
    c->fd = fd;
    c->accepted = now;
    c->deadline = now + uint64_t(read_timeout_ms());
    s_pending.push_back(c);
    return true;
}

// Reads what connection i has sent; true when its request line is complete.
// A peer that closed or failed is dropped (false).
bool read_some(size_t i) {
    Pending& c = *s_pending[i];
    for (;;) {
        const ssize_t n = ::recv(c.fd, c.buf + c.held, kLineRoom - c.held, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return false;
        if (n <= 0) {
            drop(i);
            return false;
        }
        const bool line = std::memchr(c.buf + c.held, '\n', size_t(n)) != nullptr;
        c.held += size_t(n);
        return line || c.held >= kLineRoom;
    }
}

void io_thread_main() {
    pthread_setname_np(pthread_self(), "psx-dbg-io");
    std::vector<pollfd> fds;
    while (s_io_running) {
        // Connections past their read time-out are closed unanswered.
        const uint64_t now = now_ms();
        for (size_t i = s_pending.size(); i-- > 0;)
            if (now >= s_pending[i]->deadline) {
                s_tcp_drops++;
                drop(i);
            }
        // The listening socket is read only while a newcomer has a place.
        fds.assign(1, pollfd{room_for_newcomer(now) ? s_listen : -1, POLLIN, 0});
        for (const Pending* c : s_pending) fds.push_back(pollfd{c->fd, POLLIN, 0});
        const int rc = ::poll(fds.data(), nfds_t(fds.size()), 100);
        if (rc <= 0) continue;
        // Every connection whose line is complete is served, then a new one
        // is accepted.
        for (size_t f = fds.size(); f-- > 1;) {
            if (!(fds[f].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const size_t i = f - 1;
            if (i >= s_pending.size() || s_pending[i]->fd != fds[f].fd || !read_some(i)) continue;
            Pending* c = s_pending[i];
            c->buf[c->held] = 0;
            const bool ended = std::memchr(c->buf, '\n', c->held) != nullptr;
            const size_t len = debug_request_cut(c->buf, c->held);
            const bool overlong = !ended || len > DEBUG_REQUEST_MAX;
            if (overlong) c->buf[DEBUG_REQUEST_MAX] = 0;
            // Sent in blocking mode, as one request per connection.
            const int flags = ::fcntl(c->fd, F_GETFL);
            ::fcntl(c->fd, F_SETFL, flags & ~O_NONBLOCK);
            serve(c->fd, c->buf, len, overlong);
            drop(i);
        }
        // A burst is taken in while there is room, so connections its
        // clients already closed leave the kernel's queue quickly.
        if (fds[0].revents & POLLIN)
            for (int k = 0; k < 16 && room_for_newcomer(now_ms()); ++k)
                if (!accept_one()) break;
    }
    drop_all();
}

void fail(const char* what, int err, const char* why = nullptr) {
    s_listen_err = err;
    std::printf("kestrune: debug server %s FAILED (%s)\n", what, why ? why : std::strerror(err));
    std::fflush(stdout);
    if (s_listen >= 0) ::close(s_listen);
    s_listen = -1;
}

}  // namespace

extern "C" void debug_server_init(int port) {
    if (s_listen >= 0) return;
    if (port > 0) s_port = port;
    debug_server_overrides_start();
    debug_server_add_builtin_commands();
    if (!make_token()) return fail("token", errno ? errno : EIO);
    s_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s_listen < 0) return fail("socket()", errno);
    // A restart on the same port binds at once, past the old connections'
    // TIME_WAIT; a port another program listens on still refuses.
    const int one = 1;
    if (::setsockopt(s_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return fail("SO_REUSEADDR", errno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(s_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        char what[32];
        std::snprintf(what, sizeof what, "bind(%d)", s_port);
        return fail(what, errno);
    }
    // A burst of connections between two polls must not fill the kernel's
    // queue: a dropped connection attempt is retried only a second later.
    if (::listen(s_listen, SOMAXCONN) != 0) return fail("listen()", errno);
    errno = 0;
    if (!write_token_file()) {
        // Its own cause: a token file the player made read-only is kept.
        const int err = errno ? errno : EIO;
        char why[96];
        psx_report_refusal(kTokenFile, err, why, sizeof why);
        return fail("token file", err, why);
    }
    s_listen_err = 0;
    std::printf("kestrune: debug server LISTENING on 127.0.0.1:%d (token in %s)\n", s_port, s_token_path);
    std::fflush(stdout);
    debug_server_start_phase_sampler();
    frame_history_start();
    debug_trace_rings_start();
    s_io_running = true;
    try {
        s_io_thread = std::thread(io_thread_main);
    } catch (...) {
        s_io_running = false;
        return;
    }
    g_debug_server_ready.store(true, std::memory_order_release);
}

extern "C" void debug_server_shutdown(void) {
    s_io_running = false;
    {
        DebugServerHandOver& h = debug_server_hand_over();
        std::lock_guard<std::mutex> lock(h.mutex);
        h.resp_cv.notify_all();
    }
    if (s_io_thread.joinable()) s_io_thread.join();
    g_debug_server_ready.store(false, std::memory_order_release);
    if (s_listen >= 0) ::close(s_listen);
    s_listen = -1;
}

extern "C" void debug_server_get_status(int* listening, unsigned* port, int* last_error) {
    if (listening) *listening = s_listen >= 0 ? 1 : 0;
    if (port) *port = unsigned(s_port);
    if (last_error) *last_error = s_listen_err;
}

extern "C" uint64_t debug_server_get_tcp_stall_ms(void) { return s_tcp_send_stall_ms.load(); }
extern "C" uint32_t debug_server_get_tcp_drops(void) { return s_tcp_drops.load(); }
