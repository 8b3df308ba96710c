// A headless session for debug server tests: a guest program running on
// its own thread, the server answering between its instructions, and a
// client on 127.0.0.1 that sends one request per connection.
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "exec/scheduler.h"
#include "platform/host_paths.h"
#include "psx_crash_sources.h"
#include "psx_debug_server.h"
#include "psx_frame_history.h"
#include "psx_gpu.h"
#include "runner.h"
#include "tests/support/loopback_client.h"
#include "tests/support/state_folder.h"

namespace dbg_test {

inline std::atomic<int> g_stops{0};

inline void cmd_test_stop(int id, const char*) {
    ++g_stops;
    send_ok(id);
    debug_server_complete_reply();
    psx_request_return_to_lobby();
}

// Frame ticks on the emulation thread ("n", default 1) with a 320x240
// display shown, as the host frame loop would run them; "blank":1 ticks
// them with the display off, which leaves their display ring entries empty.
inline void cmd_test_tick(int id, const char* line) {
    const uint32_t display = json_get_int(line, "blank", 0) ? 0x03000001u : 0x03000000u;
    for (uint32_t w : {0x08000001u, 0x06C60260u, 0x07040010u, 0x05000000u, display}) gpu_write_gp1(w);
    int ticked = 0;
    for (int i = json_get_int(line, "n", 1); i > 0; --i) ticked += debug_server_record_frame();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ticked\":%d}", id, ticked);
}

inline const DebugCommand kTestCommands[] = {
    {"test_stop", cmd_test_stop}, {"test_tick", cmd_test_tick}, {nullptr, nullptr}};

using loopback::ask;
using loopback::connect_to;
using loopback::free_port;
using loopback::read_to_close;

// Where a started server left its token: the program's folder below the
// state folder.
inline std::filesystem::path token_file(const std::filesystem::path& state_home) {
    return state_home / psx::self_exe_path().filename() / "psx_debug_token.json";
}

// The token the file names ("" when there is none).
inline std::string token_in_file(const std::filesystem::path& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    const std::string s = text.str(), key = "\"token\":\"";
    const size_t at = s.find(key);
    if (at == std::string::npos) return {};
    const size_t end = s.find('"', at + key.size());
    return end == std::string::npos ? std::string() : s.substr(at + key.size(), end - at - key.size());
}

// The guest's CPU record registered with the server: what most sessions want.
inline void register_cpu(CPUState& cpu) { debug_server_set_cpu(&cpu); }

// prepare runs after the guest is loaded and before the server starts.
struct Session {
    psx_test::StateFolder state_folder{"psx_dbg"};
    psx_test::TempDir& state = state_folder.dir;
    CPUState cpu{};
    std::thread emu;
    int port = free_port();
    std::string token;

#ifdef SPIN_EXE
    Session() : Session(SPIN_EXE) {}
#endif
    explicit Session(const char* exe, void (*prepare)(CPUState&) = register_cpu) {
        ::setenv("PSX_DEBUG_READ_TIMEOUT_MS", "300", 1);
        std::string error;
        EXPECT_TRUE(psx_runner::boot(cpu, nullptr, {}, &error)) << error;
        EXPECT_TRUE(psx_runner::load_exe(cpu, exe, error)) << error;
        if (prepare) prepare(cpu);
        debug_server_add_commands(kTestCommands);
        // Another test may take the free port first: try a few.
        for (int attempt = 0; attempt < 8; ++attempt) {
            debug_server_init(port);
            int listening = 0;
            debug_server_get_status(&listening, nullptr, nullptr);
            if (listening) break;
            port = free_port();
        }
        token = token_in_file(token_file(state.path));
        EXPECT_EQ(token.size(), size_t(DEBUG_TOKEN_CHARS));
        emu = std::thread([this] { psx_runner::run(cpu, psx_runner::Options{}); });
    }
    ~Session() {
        ask(port, R"({"cmd":"test_stop","id":1,"token":")" + token + "\"}\n");
        emu.join();
        debug_server_shutdown();
        debug_server_set_cpu(nullptr);
        ::unsetenv("PSX_DEBUG_READ_TIMEOUT_MS");
    }
    std::string request(const std::string& body) {
        return ask(port, "{" + body + ",\"token\":\"" + token + "\"}\n");
    }
};

inline size_t lines_in(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

}  // namespace dbg_test
