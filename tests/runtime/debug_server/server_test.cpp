// A client on 127.0.0.1 against a headless session: a guest that runs until
// the test stops it, the debug server answering between its instructions.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "exec/scheduler.h"
#include "psx_debug_server.h"
#include "psx_report_file.h"
#include "runner.h"
#include "tests/support/json_check.h"
#include "tests/support/temp_dir.h"

namespace {

std::atomic<int> g_stops{0};

void cmd_test_stop(int id, const char*) {
    ++g_stops;
    send_ok(id);
    debug_server_complete_reply();
    psx_request_return_to_lobby();
}

const DebugCommand kTestCommands[] = {{"test_stop", cmd_test_stop}, {nullptr, nullptr}};

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

std::string read_to_close(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return out;
}

std::string ask(int port, const std::string& line) {
    const int fd = connect_to(port);
    if (fd < 0) return "(no connection)";
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    return read_to_close(fd);
}

struct Session {
    psx_test::TempDir state{"psx_dbg"};
    CPUState cpu{};
    std::thread emu;
    int port = free_port();
    std::string token;

    Session() {
        ::setenv("XDG_STATE_HOME", state.path.c_str(), 1);
        ::setenv("PSX_DEBUG_READ_TIMEOUT_MS", "300", 1);
        std::string error;
        EXPECT_TRUE(psx_runner::boot(cpu, nullptr, {}, &error)) << error;
        EXPECT_TRUE(psx_runner::load_exe(cpu, SPIN_EXE, error)) << error;
        debug_server_add_commands(kTestCommands);
        debug_server_init(port);
        char t[DEBUG_TOKEN_CHARS + 1];
        EXPECT_EQ(psx_debug_server_token(t, sizeof t), 0);
        token = t;
        emu = std::thread([this] { psx_runner::run(cpu, psx_runner::Options{}); });
    }
    ~Session() {
        ask(port, R"({"cmd":"test_stop","id":1,"token":")" + token + "\"}\n");
        emu.join();
        debug_server_shutdown();
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("PSX_DEBUG_READ_TIMEOUT_MS");
    }
    std::string request(const std::string& body) {
        return ask(port, "{" + body + ",\"token\":\"" + token + "\"}\n");
    }
};

size_t lines_in(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

}  // namespace

TEST(DebugServer, AnswersOneJsonLinePerRequestWithTheToken) {
    Session s;
    int listening = 0;
    unsigned port = 0;
    debug_server_get_status(&listening, &port, nullptr);
    EXPECT_EQ(listening, 1);
    EXPECT_EQ(int(port), s.port);

    // The token file: owner-only, in the state folder, naming port and token.
    struct stat st{};
    ASSERT_EQ(::stat(debug_server_token_path(), &st), 0) << debug_server_token_path();
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::stringstream file;
    file << std::ifstream(debug_server_token_path()).rdbuf();
    EXPECT_NE(file.str().find(s.token), std::string::npos);
    EXPECT_EQ(std::string(debug_server_token_path()).rfind(s.state.path.string(), 0), 0u);

    const struct {
        std::string body, starts;
    } cases[] = {
        {R"("cmd":"frame","id":7)", R"({"id":7,"ok":true,"frame":)"},
        {R"("cmd":"ping","id":3)", R"({"id":0,"ok":true,"pong":true,"io_thread":true})"},
        {R"("cmd":"Frame","id":4)", R"({"id":4,"ok":false,"error":"unknown command"})"},
        {R"("cmd":"event_ring_tail","id":5,"n":3)", R"({"id":5,"ok":true,"ring":{"total":)"},
        {R"("cmd":"event_ring_dump","id":6,"path":"/etc/evil.json")",
         R"({"id":6,"ok":false,"error":"event_ring file open failed"})"},
        {R"("cmd":"event_ring_dump","id":8,"path":"rings/e.json")", R"({"id":8,"ok":true,"file":"rings/e.json")"},
    };
    for (const auto& c : cases) {
        const std::string reply = s.request(c.body);
        EXPECT_EQ(reply.rfind(c.starts, 0), 0u) << c.body << " -> " << reply;
        EXPECT_EQ(lines_in(reply), 1u) << reply;
        EXPECT_TRUE(psx_test::JsonCheck::valid(reply)) << reply;
    }
    char written[4096];
    ASSERT_EQ(psx_report_path("rings", written, sizeof written), 0);
    EXPECT_TRUE(std::ifstream(std::string(written) + "/e.json").good()) << "under the diagnostics folder";
}

TEST(DebugServer, DropsClientsWithoutTheTokenOrIdleAndServesTheNext) {
    Session s;
    const uint32_t drops = debug_server_get_tcp_drops();
    EXPECT_EQ(ask(s.port, "{\"cmd\":\"frame\",\"id\":1}\n"), "");
    EXPECT_EQ(ask(s.port, "{\"cmd\":\"frame\",\"id\":1,\"token\":\"00000000000000000000000000000000\"}\n"), "");
    EXPECT_EQ(ask(s.port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), "");
    EXPECT_EQ(ask(s.port, "frame\n"), "") << "a bare word carries no token";

    // An idle client holds the server only until the read time-out.
    const int idle = connect_to(s.port);
    ASSERT_GE(idle, 0);
    const auto t0 = std::chrono::steady_clock::now();
    const std::string reply = s.request(R"("cmd":"frame","id":9)");
    EXPECT_EQ(reply.rfind(R"({"id":9,"ok":true,"frame":)", 0), 0u) << reply;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ(read_to_close(idle), "") << "the idle client was closed without a word";
    EXPECT_EQ(debug_server_get_tcp_drops(), drops + 5);
}
