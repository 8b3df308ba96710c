#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/host_paths.h"
#include "tests/support/state_folder.h"
#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_fatal.h"
#include "psx_stop_request.h"
#include "tests/support/json_check.h"
#include "tests/support/patience.h"
#include "diag/signal_format.h"

#include <cstring>
#include <ctime>

namespace fs = std::filesystem;

namespace {

// The report goes to $XDG_STATE_HOME/<program>/: a temporary state folder.
struct InTempDir {
    psx_test::StateFolder state{"psx_diag"};
    const fs::path& path = state.dir.path;
    const fs::path report_path = state.folder / "psx_last_run_report.json";
    std::string report() const {
        std::string s;
        psx::read_file(report_path, s);
        return s;
    }
};

// A real fault for the handler to see; the sanitizers would stop the
// process at the store before the fault happens.
// The pointer is read at run time, so the compiler cannot drop the store.
int* volatile g_null = nullptr;
__attribute__((noinline, no_sanitize("address", "undefined"))) void store_through_null() {
    *static_cast<int* volatile>(g_null) = 1;
}

// The session's ending, said and past the first signal's moment, meets a
// player's second Ctrl+C.
void second_signal_in_the_ending(const char*) {
    psx_test::pause_for(std::chrono::milliseconds(400));
    raise(SIGINT);
    _exit(6);
}

}  // namespace

TEST(FatalHalt, ExitsWithOneAndLeavesAReport) {
    InTempDir dir;
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_fatal_haltf("GPU GP0 unknown command 0x%02X (word \"0x%08X\")", 0xE7, 0xE7000000u);
        },
        testing::ExitedWithCode(1), "FATAL: GPU GP0 unknown command 0xE7");
    const std::string r = dir.report();
    EXPECT_NE(r.find("\"reason\": \"GPU GP0 unknown command 0xE7 (word \\\"0xE7000000\\\")\""), std::string::npos) << r;
    // The exit function left the fatal report alone.
    EXPECT_EQ(r.find("\"reason\": \"atexit\""), std::string::npos);
    EXPECT_NE(r.rfind("}\n"), std::string::npos);
}

// A save asked for just before the signal is still to be taken: the safe
// points go on while it waits (the session keeps running to take it), and
// the stop ends the session once it is taken, or after the limit without it.
static volatile int g_save_waiting = 0;
static int save_waiting() { return g_save_waiting; }
// The session's ending: it must not begin while the save still waits.
static void end_session(const char*) {
    if (g_save_waiting) _exit(5);
}

TEST(StopRequest, AStopWaitsForASaveAskedForBeforeIt) {
    InTempDir dir;
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_stop_set_defer(save_waiting);
            psx_stop_set_handler(end_session);
            g_save_waiting = 1;
            raise(SIGTERM);
            for (int i = 0; i < 100; ++i) psx_stop_poll();
            g_save_waiting = 0;
            psx_stop_poll();
            _exit(4);
        },
        testing::ExitedWithCode(0), "stop signal received");
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_stop_set_defer(save_waiting);
            g_save_waiting = 1;
            raise(SIGTERM);
            for (;;) psx_stop_poll();
        },
        testing::ExitedWithCode(0), "was not taken in time");
}

TEST(FatalHalt, NormalExitAndSignalsRecordTheirOrigin) {
    InTempDir dir;
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_crash_trace_set_exit_origin("menu_quit");
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_NE(dir.report().find("\"exit_origin\": \"menu_quit\""), std::string::npos);
    const struct {
        int sig;
        const char* origin;
    } soft[] = {{SIGTERM, "signal_sigterm"}, {SIGINT, "signal_sigint"}, {SIGHUP, "signal_soft"}};
    for (const auto& c : soft) {
        EXPECT_EXIT(
            {
                psx_crash_trace_install_handlers();
                raise(c.sig);
                // The handler only records the signal; the thread that runs
                // the session ends it at its next safe point.
                if (psx_stop_pending() != c.sig) _exit(3);
                for (;;) psx_stop_poll();
            },
            testing::ExitedWithCode(0), "");
        EXPECT_NE(dir.report().find(std::string("\"exit_origin\": \"") + c.origin + "\""), std::string::npos)
            << c.origin;
        EXPECT_NE(dir.report().find("\"reason\": \"atexit\""), std::string::npos);
    }
    // Signals sent together (as one time-out sends two) are one request:
    // the session ends cleanly with its report.
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            raise(SIGTERM);
            raise(SIGTERM);
            raise(SIGINT);
            for (;;) psx_stop_poll();
        },
        testing::ExitedWithCode(0), "stop signal received");
    EXPECT_NE(dir.report().find("\"exit_origin\": \"signal_sigterm\""), std::string::npos) << dir.report();
    // A signal after the program said it stops is the second: it ends the
    // process at once, and the report of an earlier run goes with it.
    ASSERT_TRUE(psx::atomic_write_file(dir.report_path, "{\"reason\": \"an earlier run\"}\n", nullptr));
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_stop_set_handler(second_signal_in_the_ending);
            raise(SIGTERM);
            for (;;) psx_stop_poll();
        },
        testing::ExitedWithCode(128 + SIGINT), "stop signal received(.|\n)*second stop signal");
    EXPECT_FALSE(fs::exists(dir.report_path)) << dir.report();
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            store_through_null();
        },
        testing::KilledBySignal(SIGSEGV), "");
    const std::string fault = dir.report();
    EXPECT_TRUE(psx_test::JsonCheck::valid(fault)) << fault.substr(0, 2000);
    EXPECT_NE(fault.find("\"reason\": \"seh\""), std::string::npos);
    EXPECT_NE(fault.find("\"code\": \"0x0000000B\""), std::string::npos);
    EXPECT_NE(fault.find("\"access\": \"write\""), std::string::npos) << fault.substr(0, 2000);
    EXPECT_NE(fault.find("\"fault_addr\": \"0x0000000000000000\""), std::string::npos);
    // The faulting instruction lies in this program, at an offset from its base.
    EXPECT_NE(fault.find("\"module\": \"" + psx::self_exe_path().string() + "\""), std::string::npos);

    // A SIGSEGV another process sends (kill) faulted nowhere: no address (the
    // sender's pid is not one) and no access.
    for (int sig : {SIGSEGV, SIGBUS}) {
        EXPECT_EXIT(
            {
                psx_crash_trace_install_handlers();
                const pid_t child = fork();
                if (child == 0) {
                    ::kill(getppid(), sig);
                    _exit(0);
                }
                for (;;) pause();
            },
            testing::KilledBySignal(sig), "");
        const std::string sent = dir.report();
        EXPECT_TRUE(psx_test::JsonCheck::valid(sent)) << sent.substr(0, 2000);
        EXPECT_NE(sent.find("\"access\": \"sent\""), std::string::npos) << sent.substr(0, 2000);
        EXPECT_NE(sent.find("\"fault_addr\": \"0x0000000000000000\""), std::string::npos) << sent.substr(0, 2000);
    }
}

namespace {

uint8_t g_ram[0x200000];
uint8_t g_scratch[1024];
const uint32_t g_ram_size = sizeof g_ram, g_ram_mask = sizeof g_ram - 1;
const uint64_t g_frames = 1234;
const int g_depth = 3;
const uint32_t g_func = 0x80012340u, g_store = 0x80012388u;
const char* g_why = "mfc2 \"odd\"";

void put32(uint32_t addr, uint32_t w) { std::memcpy(g_ram + (addr & 0x1FFFFF), &w, 4); }

std::string hex_of(const uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

std::string member(const std::string& r, const std::string& key) {
    const size_t k = r.find("\"" + key + "\":");
    if (k == std::string::npos) return {};
    const size_t e = r.find('}', k);
    return r.substr(k, e - k + 1);
}

// Registers a CPU stopped just after returning from a JAL, RAM around it
// and the scratchpad, then halts.
[[noreturn]] void halt_with_guest_state(CPUState* cpu) {
    for (uint32_t i = 0; i < sizeof g_ram; ++i) g_ram[i] = uint8_t(i * 7 + (i >> 8));
    for (uint32_t i = 0; i < sizeof g_scratch; ++i) g_scratch[i] = uint8_t(0xA0 ^ i);
    put32(0x80010100u - 8, 0x0C004800u);  // jal 0x80012000
    cpu->r[31] = 0x80010102u;              // rounded down to 0x80010100
    cpu->r[16] = 0x1F8003F8u;              // s0 near the scratchpad's end
    cpu->pc = 0x80012010u;
    cpu->cop0[PSX_COP0_SR] = 0x401;
    cpu->cop0[PSX_COP0_EPC] = 0x80010100u;
    PsxCrashSources src{};
    src.frame_count = &g_frames;
    src.dispatch_depth = &g_depth;
    src.last_func_addr = &g_func;
    src.last_store_pc = &g_store;
    src.unsupported_reason = &g_why;
    src.ram = [] { return g_ram; };
    src.ram_size = &g_ram_size;
    src.ram_mask = &g_ram_mask;
    src.scratchpad = [] { return g_scratch; };
    src.ce_profile_json = [](char* buf, int size) { return psx_sig_format(buf, size_t(size), "{\"frames\":[]}"); };
    src.autocompile_degraded_reason = [] { return "compiler \"cc\" missing\nfrom PATH"; };
    psx_crash_trace_set_sources(&src);
    debug_server_set_cpu(cpu);
    psx_crash_trace_install_handlers();
    psx_fatal_halt("guest state check");
}

}  // namespace

TEST(LastRunReport, HoldsTheRegisteredCpuAndMemory) {
    InTempDir dir;
    static CPUState cpu{};
    EXPECT_EXIT(halt_with_guest_state(&cpu), testing::ExitedWithCode(1), "guest state check");
    // The child filled these; fill them the same way here to compare.
    for (uint32_t i = 0; i < sizeof g_ram; ++i) g_ram[i] = uint8_t(i * 7 + (i >> 8));
    for (uint32_t i = 0; i < sizeof g_scratch; ++i) g_scratch[i] = uint8_t(0xA0 ^ i);
    put32(0x80010100u - 8, 0x0C004800u);

    const std::string r = dir.report();
    ASSERT_TRUE(psx_test::JsonCheck::valid(r)) << r.substr(0, 4000);
    for (const char* key : {"frame", "dispatch_depth", "last_func_addr", "last_store_pc", "interp_unsupported", "cpu",
                            "ram_peeks", "overlay_loader", "native_stack", "dispatch_tail", "unknown_dispatch_tail",
                            "segment_misses", "recursion_func", "recent_fn", "ce_profile", "dirty_block_tail"})
        EXPECT_NE(r.find(std::string("\"") + key + "\": "), std::string::npos) << key;
    EXPECT_NE(r.find("\"frame\": 1234,"), std::string::npos);
    EXPECT_NE(r.find("\"dispatch_depth\": 3,"), std::string::npos);
    EXPECT_NE(r.find("\"last_func_addr\": \"0x80012340\""), std::string::npos);
    EXPECT_NE(r.find("\"reason\": \"mfc2 \\\"odd\\\"\""), std::string::npos);
    EXPECT_NE(r.find("\"pc\": \"0x80012010\""), std::string::npos);
    EXPECT_NE(r.find("\"iec\": 1,\n    \"im2\": 1,"), std::string::npos);
    EXPECT_NE(r.find("\"loads_allowed\": 1,"), std::string::npos);
    EXPECT_NE(r.find("\"dispatch_tail\": {\n    \"total\": 0,\n    \"count\": 0,\n    \"addrs\": []"), std::string::npos);
    EXPECT_NE(r.find("\"autocompile_degraded\": 1,\n  \"autocompile_degraded_reason\": \"compiler \\\"cc\\\" missing from PATH\""),
              std::string::npos);
    EXPECT_NE(r.find("\"ce_profile\": {\"frames\":[]},"), std::string::npos);
    EXPECT_NE(r.find("\"recent_fn\": {\n    \"total\": 0,\n    \"count\": 0,\n    \"addrs\": []"), std::string::npos);
    // The stack walk found the calls that led to the report, as offsets into
    // this program that a symboliser can resolve.
    EXPECT_NE(r.find("\"native_stack\": {\n    \"module\": \"" + psx::self_exe_path().string() + "\""), std::string::npos);
    EXPECT_NE(r.find("\"frames\": [{\"rva\":\"0x"), std::string::npos) << r.substr(r.find("native_stack"), 400);
    EXPECT_NE(r.find("\"histogram\": [{\"rva\":\"0x"), std::string::npos);

    EXPECT_EQ(member(r, "ra"), "\"ra\":{\"addr\":\"0x800100E0\",\"len\":64,\"hex\":\"" + hex_of(g_ram + 0x100E0, 64) + "\"}");
    // Clipped at the scratchpad's end: 24 of the 48 bytes.
    EXPECT_EQ(member(r, "s0"), "\"s0\":{\"addr\":\"0x1F8003E8\",\"len\":24,\"hex\":\"" + hex_of(g_scratch + 0x3E8, 24) + "\"}");
    EXPECT_EQ(member(r, "jal_target"),
              "\"jal_target\":{\"addr\":\"0x80012000\",\"len\":64,\"hex\":\"" + hex_of(g_ram + 0x12000, 64) + "\"}");
    EXPECT_EQ(member(r, "overlay_80165000"), "\"overlay_80165000\":{\"addr\":\"0x80165000\",\"len\":64,\"hex\":\"" +
                                                 hex_of(g_ram + 0x165000, 64) + "\"}");
    EXPECT_EQ(member(r, "scratchpad"),
              "\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":1024,\"hex\":\"" + hex_of(g_scratch, 1024) + "\"}");
}

TEST(LastRunReport, WithoutCpuOrMemoryEverythingIsZeroAndValid) {
    InTempDir dir;
    EXPECT_EXIT(
        {
            psx_crash_trace_set_sources(nullptr);
            debug_server_set_cpu(nullptr);
            psx_crash_trace_install_handlers();
            psx_fatal_halt(nullptr);
        },
        testing::ExitedWithCode(1), "");
    const std::string r = dir.report();
    ASSERT_TRUE(psx_test::JsonCheck::valid(r)) << r.substr(0, 4000);
    EXPECT_NE(r.find("\"cpu\": null,"), std::string::npos);
    EXPECT_NE(r.find("\"reason\": \"(none)\""), std::string::npos);
    EXPECT_EQ(member(r, "ra"), "\"ra\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    EXPECT_EQ(member(r, "jal_target"), "\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    EXPECT_EQ(member(r, "scratchpad"), "\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":0,\"hex\":\"\"}");
}

// The report's formatter gives what printf gives for every form it knows.
TEST(SignalFormat, MatchesPrintf) {
    char mine[128], libc[128];
    const unsigned long long big = 0xFEDCBA9876543210ull;
    void* p = reinterpret_cast<void*>(uintptr_t(0x7F00DEADBEEFull));
#define SAME(...)                                                                   \
    do {                                                                            \
        const int a = psx_sig_format(mine, sizeof mine, __VA_ARGS__);               \
        const int b = std::snprintf(libc, sizeof libc, __VA_ARGS__);                \
        EXPECT_EQ(a, b);                                                            \
        EXPECT_STREQ(mine, libc);                                                   \
    } while (0)
    SAME("%d|%d|%d", 0, -2147483647 - 1, 2147483647);
    SAME("%u %x %X %08X %4u", 4294967295u, 0xABCu, 0xABCu, 0x1Fu, 7u);
    SAME("%llu %llX %lld", big, big, -5ll);
    SAME("%lu %ld %zu", 123ul, -9l, size_t(77));
    SAME("[%s] [%5s] %c %%", "text", "ab", 'z');
    SAME("%04lld-%02u", 2026ll, 3u);
#undef SAME
    psx_sig_format(mine, sizeof mine, "%p", p);
    EXPECT_STREQ(mine, "00007F00DEADBEEF");
    // Cut to the room given, with the whole length returned.
    EXPECT_EQ(psx_sig_format(mine, 4, "%s", "abcdef"), 6);
    EXPECT_STREQ(mine, "abc");
    char stamp[21];
    ASSERT_TRUE(psx_sig_utc_stamp(stamp));
    char want[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(want, sizeof want, "%Y-%m-%dT%H:", &tm);
    EXPECT_EQ(std::string(stamp).substr(0, 14), std::string(want)) << stamp;
    EXPECT_EQ(std::strlen(stamp), 20u);
}
