// The hand-over between the I/O thread and the emulation thread. The I/O
// thread posts one request (state 1) with a new sequence number; a poll runs
// it and marks the reply ready (state 2) only if that request is still the
// one posted, so a late reply never reaches a later client.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "psx_debug_server.h"

struct DebugServerHandOver {
    std::mutex mutex;
    std::condition_variable req_cv, resp_cv;
    int state = 0;  // 0 idle, 1 request posted, 2 reply ready
    uint64_t req_seq = 0;
    uint64_t resp_seq = 0;
    char req[DEBUG_REQUEST_MAX + 1] = {};
    std::string resp;
};

DebugServerHandOver& debug_server_hand_over();
// Set once the I/O half exists; polls before that return at once.
extern std::atomic<bool> g_debug_server_ready;
// Adds the built-in command families (command_table.cpp) to the lookup,
// once; the server's start calls it.
void debug_server_add_builtin_commands();
// The command families the lookup searches, in the order they were added
// (a word two families define: the first one answers).
struct DebugCommandFamilies {
    static constexpr unsigned kMax = 64;
    const DebugCommand* rows[kMax] = {};
    unsigned count = 0;
};
extern DebugCommandFamilies g_debug_command_families;
// Runs one request line on the calling thread and returns its reply text
// (what a poll does for a posted request).
std::string debug_server_run_line(const char* line);
