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
#include <vector>

#include "debug_server/server_state.h"
#include "exec/ls_shadow.h"
#include "exec/scheduler.h"
#include "psx_bus.h"
#include "psx_debug_server.h"
#include "psx_report_file.h"
#include "runner.h"
#include "tests/support/json_check.h"
#include "tests/support/temp_dir.h"
#include "tests/runtime/debug_server/session.h"
#include "tests/support/patience.h"

namespace {

using dbg_test::ask;
using dbg_test::connect_to;
using dbg_test::read_to_close;

struct Session : dbg_test::Session {
    Session() : dbg_test::Session(SPIN_EXE, nullptr) {}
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
    const std::string token_path = dbg_test::token_file(s.state.path).string();
    struct stat st{};
    ASSERT_EQ(::stat(token_path.c_str(), &st), 0) << token_path;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::stringstream file;
    file << std::ifstream(token_path).rdbuf();
    EXPECT_NE(file.str().find("\"port\":" + std::to_string(s.port) + ","), std::string::npos) << file.str();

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

// Without the token a client gets a ping answered and every other request
// refused, the refusal its only line; nothing it asked for is done.
TEST(DebugServer, RefusesClientsWithoutTheTokenDropsIdleOnesAndServesTheNext) {
    // A frame request of id that is bytes long before its line feed (the
    // token's key left out when token is empty).
    auto sized = [](int id, size_t bytes, const std::string& token) {
        std::string line = "{\"cmd\":\"frame\",\"id\":" + std::to_string(id) +
                           (token.empty() ? std::string() : ",\"token\":\"" + token + "\"") + ",\"pad\":\"";
        line += std::string(bytes - line.size() - 2, 'x') + "\"}";
        return line + "\n";
    };
    Session s;
    const uint32_t drops = debug_server_get_tcp_drops();
    auto refused = [](int id) {
        return "{\"id\":" + std::to_string(id) + R"(,"ok":false,"error":"refused: no valid token"})" "\n";
    };
    const struct {
        std::string line, reply;
    } cases[] = {
        {"{\"cmd\":\"frame\",\"id\":1}\n", refused(1)},
        {"{\"cmd\":\"quit\",\"id\":2,\"token\":\"00000000000000000000000000000000\"}\n", refused(2)},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", refused(0)},
        {"frame\n", refused(0)},  // a bare word carries no token
        {"\n", refused(0)},
        {"{\"cmd\":\"ping\",\"id\":3}\n", "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n"},
        // A line longer than a request may be: its length is the cause, with
        // the token or without it (it may lie past what was read).
        {sized(4, 8192, s.token), "{\"id\":4,\"ok\":false,\"error\":\"request line over 8191 bytes\"}\n"},
        {sized(5, 20000, ""), "{\"id\":5,\"ok\":false,\"error\":\"request line over 8191 bytes\"}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(s.port, c.line).substr(0, 200), c.reply) << c.line.substr(0, 200);
    // The longest line taken, with either line end.
    for (const char* end : {"\n", "\r\n"}) {
        const std::string line = sized(6, 8191, s.token);
        EXPECT_EQ(ask(s.port, line.substr(0, line.size() - 1) + end).rfind(R"({"id":6,"ok":true,"frame":)", 0), 0u);
    }
    EXPECT_EQ(s.request(R"("cmd":"frame","id":8)").rfind(R"({"id":8,"ok":true,"frame":)", 0), 0u)
        << "the refused quit did not end the session";

    // An idle client holds the server only until the read time-out.
    const int idle = connect_to(s.port);
    ASSERT_GE(idle, 0);
    const std::string reply = s.request(R"("cmd":"frame","id":9)");
    EXPECT_EQ(reply.rfind(R"({"id":9,"ok":true,"frame":)", 0), 0u) << reply;
    EXPECT_EQ(read_to_close(idle), "") << "the idle client was closed without a word";
    EXPECT_EQ(debug_server_get_tcp_drops(), drops + 1) << "only the idle client went unanswered";
}

TEST(DebugServer, IdleConnectionsNeverDelayARealRequest) {
    Session s;
    // Read time-outs are 300 ms in these sessions: a server that served one
    // connection at a time would need 80 of them before answering. The
    // server holds 64 at once; the others wait in the kernel's queue.
    std::vector<int> idle;
    for (int i = 0; i < 80; ++i) idle.push_back(connect_to(s.port));
    for (int fd : idle) ASSERT_GE(fd, 0);
    const auto t0 = std::chrono::steady_clock::now();
    const std::string reply = s.request(R"("cmd":"frame","id":21)");
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(reply.rfind(R"({"id":21,"ok":true,"frame":)", 0), 0u) << reply;
    // Below half the 80 read time-outs (24 s) a one-at-a-time server would
    // wait out, and far above a busy machine's answer.
    EXPECT_LT(waited, std::chrono::milliseconds(12000));
    // The connections held are bounded: idle ones were closed to make room
    // for the ones queued behind them.
    int closed_early = 0;
    for (int fd : idle) {
        char b;
        timeval tv{0, 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        closed_early += ::recv(fd, &b, 1, 0) == 0;
        ::close(fd);
    }
    EXPECT_GE(closed_early, 16);
}

TEST(DebugServer, ARestartBindsTheSamePortAtOnce) {
    int port = 0;
    {
        Session s;
        port = s.port;
        // The server closes its side first: the port has a connection in
        // TIME_WAIT when the next server binds it.
        EXPECT_EQ(s.request(R"("cmd":"frame","id":1)").rfind(R"({"id":1,"ok":true)", 0), 0u);
    }
    debug_server_init(port);
    int listening = 0;
    unsigned bound = 0;
    debug_server_get_status(&listening, &bound, nullptr);
    EXPECT_EQ(listening, 1);
    EXPECT_EQ(int(bound), port);
    debug_server_shutdown();
}

TEST(DebugServer, ARefusedCapturePathCreatesNoFolder) {
    Session s;
    for (const char* path : {"a/../../evil.png", "b/./c.png", "d/../e.png"}) {
        const std::string reply = s.request(std::string(R"("cmd":"event_ring_dump","id":2,"path":")") + path + "\"");
        EXPECT_EQ(reply.rfind(R"({"id":2,"ok":false)", 0), 0u) << path << " -> " << reply;
    }
    char state[4096];
    ASSERT_EQ(psx_report_path("x", state, sizeof state), 0);
    const std::filesystem::path mine = std::filesystem::path(state).parent_path();
    for (const char* folder : {"a", "b", "d"}) EXPECT_FALSE(std::filesystem::exists(mine / folder)) << folder;
}

// A flood of connections from the same address (every local user is
// 127.0.0.1) never closes a request that is under way: the owner's half-sent
// line is answered once it is complete, however many connect meanwhile.
TEST(DebugServer, AFloodNeverClosesARequestUnderWay) {
    Session s;
    ::setenv("PSX_DEBUG_READ_TIMEOUT_MS", "20000", 1);  // the test waits on no clock
    const std::string line = "{\"cmd\":\"frame\",\"id\":31,\"token\":\"" + s.token + "\"}\n";
    const int owner = connect_to(s.port);
    ASSERT_GE(owner, 0);
    ASSERT_EQ(::send(owner, line.data(), 12, MSG_NOSIGNAL), 12);
    // The server has read the first bytes once a request sent after them
    // on another connection is answered.
    EXPECT_EQ(s.request(R"("cmd":"frame","id":30)").rfind(R"({"id":30,"ok":true)", 0), 0u);
    std::vector<int> flood;
    for (int i = 0; i < 40; ++i) flood.push_back(connect_to(s.port));
    // Served once the flood has been seen: a later request is answered.
    EXPECT_EQ(s.request(R"("cmd":"frame","id":32)").rfind(R"({"id":32,"ok":true)", 0), 0u);
    ASSERT_EQ(::send(owner, line.data() + 12, line.size() - 12, MSG_NOSIGNAL), ssize_t(line.size() - 12));
    const std::string reply = read_to_close(owner);
    EXPECT_EQ(reply.rfind(R"({"id":31,"ok":true,"frame":)", 0), 0u) << reply;
    for (int fd : flood)
        if (fd >= 0) ::close(fd);
    ::setenv("PSX_DEBUG_READ_TIMEOUT_MS", "300", 1);
}

// Another local process floods the server with connections (every local
// client is 127.0.0.1): ones closed at once, ones held open and silent until
// the server closes them, lines without the token. Each of the owner's
// requests meanwhile is answered, also one whose line comes a moment after
// its connection; the flood is bounded and the test counts replies.
TEST(DebugServer, AFloodFromAnotherProcessClosesNoOwnerRequest) {
    Session s;
    ::setenv("PSX_DEBUG_READ_TIMEOUT_MS", "20000", 1);  // the test waits on no clock
    std::atomic<bool> owner_done{false};
    std::atomic<int> flood_connections{0};
    auto flood = [&](int kind) {
        std::vector<int> held;
        for (int round = 0; round < 400 && !owner_done; ++round) {
            if (kind == 0) {
                const int fd = connect_to(s.port);
                if (fd >= 0) ::close(fd);
                ++flood_connections;
            } else if (kind == 1) {
                // Sixteen silent connections at a time, more than the server
                // holds with those of the other holders.
                // A holder gives up after half a second, so the flood ends
                // soon after the owner's last request.
                for (int k = 0; k < 16; ++k) {
                    const int fd = connect_to(s.port);
                    timeval tv{0, 500000};
                    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                    held.push_back(fd);
                    ++flood_connections;
                }
                // Until the server closes the oldest (or half a second), then
                // all of them.
                if (held[0] >= 0) read_to_close(held[0]);
                for (size_t k = 1; k < held.size(); ++k)
                    if (held[k] >= 0) ::close(held[k]);
                held.clear();
            } else {
                ask(s.port, "{\"cmd\":\"frame\",\"id\":1}\n");
                ++flood_connections;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) threads.emplace_back(flood, t % 3);
    int answered = 0;
    constexpr int kRequests = 40;
    for (int i = 0; i < kRequests; ++i) {
        const std::string line = "{\"cmd\":\"frame\",\"id\":" + std::to_string(100 + i) + ",\"token\":\"" + s.token + "\"}\n";
        const int fd = connect_to(s.port);
        if (fd < 0) continue;
        // Every fourth client is slow to speak after connecting.
        if (i % 4 == 3) psx_test::pause_for(std::chrono::milliseconds(20));
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        const std::string reply = read_to_close(fd);
        answered += reply.rfind("{\"id\":" + std::to_string(100 + i) + ",\"ok\":true,\"frame\":", 0) == 0;
    }
    owner_done = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(answered, kRequests) << "with " << flood_connections << " flood connections";
    EXPECT_GT(flood_connections, 100);
    ::setenv("PSX_DEBUG_READ_TIMEOUT_MS", "300", 1);
}

// One request per connection: the reply ends it, and a second line sent on
// the same connection is not read (the next request opens a new one).
TEST(DebugServer, AConnectionCarriesOneRequest) {
    Session s;
    const std::string one = "{\"cmd\":\"frame\",\"id\":41,\"token\":\"" + s.token + "\"}\n";
    const std::string two = "{\"cmd\":\"frame\",\"id\":42,\"token\":\"" + s.token + "\"}\n";
    const std::string reply = ask(s.port, one + two);
    EXPECT_EQ(reply.rfind(R"({"id":41,"ok":true,"frame":)", 0), 0u) << reply;
    EXPECT_EQ(lines_in(reply), 1u) << reply;
    EXPECT_EQ(reply.find("\"id\":42"), std::string::npos) << reply;
    EXPECT_EQ(s.request(R"("cmd":"frame","id":43)").rfind(R"({"id":43,"ok":true)", 0), 0u);
}

// What a command reads through the bus is the debugger's, not the guest's: a
// load/store shadow recording that spans commands holds only the guest's own
// accesses.
TEST(DebugServer, ACommandsBusReadsStayOutOfTheLoadStoreShadow) {
    static CPUState cpu{};
    ASSERT_TRUE(psx_runner::boot(cpu));
    debug_server_add_builtin_commands();
    ls_shadow_abort();  // no recording left open
    psx_write_word(0x80030000u, 0x11223344u);
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(psx_read_word(0x80030000u), 0x11223344u);  // the guest's own
    for (const char* line : {R"({"cmd":"mem_words","id":1,"addr":"80030000","count":4})",
                             R"({"cmd":"read_ram","id":2,"addr":"80030000","len":16})"}) {
        const std::string reply = debug_server_run_line(line);
        EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << line << "\n" << reply;
    }
    uint32_t count = 0, exception = 0;
    ASSERT_EQ(ls_shadow_record_end(&count, &exception), 1);
    EXPECT_EQ(count, 1u) << "only the guest's read is in the recording";
}
