// The emulation-thread half: the command lookup, the reply writers and the
// poll that runs posted requests.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "debug_server/request_line.h"
#include "debug_server/server_state.h"
#include "exec/ls_shadow.h"

extern "C" void starvation_watchdog_heartbeat(void);

namespace {

constexpr size_t kReplyMax = 64u << 20;
std::string s_reply;
bool s_in_command = false;
uint64_t s_running_seq = 0;  // the posted request being run; 0 when none
// A reply a handler put off (debug_server_defer_reply).
struct Deferred {
    DebugDeferredReply ready = nullptr;
    int id = 0, arg = 0;
    uint32_t since = 0;
    uint64_t seq = 0;
};
Deferred s_deferred;
bool s_defer_asked = false;
const DebugCommand** const s_extra = g_debug_command_families.rows;
unsigned& s_extra_count = g_debug_command_families.count;
constexpr unsigned kExtraFamilies = DebugCommandFamilies::kMax;

void append_reply(const char* text, size_t n) {
    if (!s_in_command) return;
    // A line that would make the reply too large is dropped whole.
    if (s_reply.size() + n + 2 > kReplyMax) return;
    s_reply.append(text, n);
    // Reply formats may carry their own line end; a reply is one line.
    if (n == 0 || text[n - 1] != '\n') s_reply.push_back('\n');
}

// A reply is one line: the pieces a handler wrote (each with its line end)
// together form one JSON object, and JSON keeps line feeds only between
// tokens, so they are taken out and one ends the reply.
void join_lines(std::string& reply) {
    size_t out = 0;
    for (char c : reply)
        if (c != '\n' && c != '\r') reply[out++] = c;
    reply.resize(out);
    if (!reply.empty()) reply.push_back('\n');
}

const DebugCommand* find_in(const DebugCommand* rows, const char* word) {
    for (; rows && rows->name; ++rows)
        if (std::strcmp(rows->name, word) == 0) return rows;
    return nullptr;
}

}  // namespace

std::atomic<bool> g_debug_server_ready{false};
DebugCommandFamilies g_debug_command_families;

DebugServerHandOver& debug_server_hand_over() {
    static DebugServerHandOver h;
    return h;
}

extern "C" int debug_server_add_commands(const DebugCommand* rows) {
    if (!rows || s_extra_count >= kExtraFamilies) return -1;
    s_extra[s_extra_count++] = rows;
    return 0;
}

extern "C" DebugCommandHandler debug_server_find_command(const char* word) {
    for (unsigned i = 0; i < s_extra_count; ++i)
        if (const DebugCommand* c = find_in(s_extra[i], word)) return c->handler;
    return nullptr;
}

extern "C" void debug_server_send_line(const char* text) {
    if (text) append_reply(text, std::strlen(text));
}

extern "C" void debug_server_send_fmt(const char* format, ...) {
    if (!s_in_command || !format) return;
    static char scratch[65536];
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(scratch, sizeof scratch, format, ap);
    va_end(ap);
    if (n >= 0 && size_t(n) < sizeof scratch) {
        append_reply(scratch, size_t(n));
    } else if (n >= 0) {
        std::vector<char> big(size_t(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        append_reply(big.data(), size_t(n));
    }
    va_end(again);
}

extern "C" void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

extern "C" void send_error(int id, const char* text) {
    char esc[512];
    json_escape(text, esc, sizeof esc);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, esc);
}

extern "C" void append_word_array(char* buf, size_t size, size_t* pos, const uint32_t* words, unsigned count) {
    if (!buf || !pos || size < 18) return;
    size_t p = *pos;
    if (p + 1 < size) buf[p++] = '[';
    for (unsigned i = 0; i < count && p < size - 16; ++i) {
        const int n = std::snprintf(buf + p, size - p, "%s\"0x%08X\"", i ? "," : "", words[i]);
        if (n > 0) p += size_t(n);
    }
    if (p + 1 < size) buf[p++] = ']';
    buf[p < size ? p : size - 1] = 0;
    *pos = p;
}

std::string debug_server_run_line(const char* line) {
    s_reply.clear();
    s_in_command = true;
    if (line[0]) {
        char word[64];
        debug_request_word(line, word, sizeof word);
        const int id = debug_request_id(line);
        if (DebugCommandHandler h = debug_server_find_command(word)) {
            // What a command reads or writes through the bus is not the
            // guest's own access: the load/store shadow must not record it.
            ls_suppress_begin();
            h(id, line);
            ls_suppress_end();
        } else {
            send_error(id, "unknown command");
        }
    }
    s_in_command = false;
    std::string out;
    out.swap(s_reply);
    join_lines(out);
    return out;
}

extern "C" void debug_server_defer_reply(DebugDeferredReply ready, int id, int arg, uint32_t since) {
    if (!s_in_command || !ready || !s_running_seq) return;
    s_deferred = Deferred{ready, id, arg, since, s_running_seq};
    s_defer_asked = true;
}

// Gives the reply to the connection that asked, unless it was given up on
// (a newer request, or none) meanwhile.
static void hand_back(DebugServerHandOver& h, uint64_t seq, std::string& reply) {
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.state == 1 && h.req_seq == seq) {
        h.resp.swap(reply);
        h.resp_seq = seq;
        h.state = 2;
        h.resp_cv.notify_all();
    }
}

extern "C" void debug_server_poll(void) {
    starvation_watchdog_heartbeat();
    if (!g_debug_server_ready.load(std::memory_order_acquire) || s_in_command) return;
    DebugServerHandOver& h = debug_server_hand_over();
    if (s_deferred.ready) {
        char out[1024];
        bool gone;
        {
            std::lock_guard<std::mutex> lock(h.mutex);
            gone = !(h.state == 1 && h.req_seq == s_deferred.seq);  // the client was given up on
        }
        if (!gone && !s_deferred.ready(s_deferred.id, s_deferred.arg, s_deferred.since, out, sizeof out)) return;
        const uint64_t seq = s_deferred.seq;
        s_deferred = Deferred{};
        if (gone) return;
        std::string reply = out;
        join_lines(reply);
        hand_back(h, seq, reply);
        return;
    }
    static char line[DEBUG_REQUEST_MAX + 1];
    uint64_t seq;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        if (h.state != 1) return;
        std::memcpy(line, h.req, sizeof line);
        seq = h.req_seq;
    }
    s_running_seq = seq;
    s_defer_asked = false;
    std::string reply = debug_server_run_line(line);
    s_running_seq = 0;
    if (s_defer_asked) return;  // answered by a later poll
    hand_back(h, seq, reply);
}

extern "C" void debug_server_complete_reply(void) {
    if (!s_in_command) return;
    s_in_command = false;
    const uint64_t seq = s_running_seq;
    s_running_seq = 0;
    if (seq == 0) return;
    DebugServerHandOver& h = debug_server_hand_over();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.state == 1 && h.req_seq == seq) {
        h.resp = s_reply;
        join_lines(h.resp);
        h.resp_seq = seq;
        h.state = 2;
        h.resp_cv.notify_all();
    }
}
