// The watchdog on a running session: a guest whose frame counter never moves
// (the runner has no host frame loop), and a fatal signal in a child.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_fatal.h"
#include "psx_freeze.h"
#include "runner.h"
#include "tests/support/json_check.h"
#include "tests/support/patience.h"
#include "tests/support/state_folder.h"

namespace fs = std::filesystem;

namespace {

// Makes sessions fail for real in a child process and checks the files they leave behind. The
// parent creates the StateFolder before EXPECT_EXIT, so the child writes where the parent later
// looks. One child runs a stuck guest until the watchdog has dumped it and then exits by itself;
// the other installs the crash handlers and dies from a null store. The parent then searches the
// JSON text for the expected fields.
struct StateFolder : psx_test::StateFolder {
    std::vector<fs::path> dumps() const {
        std::vector<fs::path> out;
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) out.push_back(e.path());
        return out;
    }
};

// A file that does not exist reads as an empty string, so the polling below may look for the
// heartbeat before it has been written.
std::string read(const fs::path& p) {
    std::stringstream s;
    s << std::ifstream(p).rdbuf();
    return s.str();
}

void run_stuck_session_until_a_dump(const StateFolder& s) {
    // Static because the detached thread goes on using it, and a static needs no capture in the
    // lambda.
    static CPUState cpu{};
    std::string error;
    // The exit codes tell the failures apart: 2 for a session that did not start, 3 for a dump
    // that was not counted in time.
    if (!psx_runner::boot(cpu, nullptr, {}, &error) || !psx_runner::load_exe(cpu, SPIN_EXE, error)) std::_Exit(2);
    debug_server_set_cpu(&cpu);
    std::thread([] {
        // Started from the guest's own thread, ahead of the run that gets stuck, so that the stack
        // sampled for the dump is this thread's.
        freeze_heartbeat_start("psx-test");
        psx_runner::run(cpu, psx_runner::Options{});
    }).detach();
    // The beat that writes the dump writes the heartbeat file next, which
    // then counts it.
    const bool counted = psx_test::wait_until(
        [&] {
            // Waiting for the dump file alone could end the child before the heartbeat counts it,
            // and the parent checks that count.
            return !s.dumps().empty() &&
                   read(s.folder / "psx_freeze_heartbeat.json").find("\"automatic_freeze_dumps\": 1") != std::string::npos;
        },
        std::chrono::milliseconds(100));
    // _Exit skips static destructors, which would otherwise run while the guest thread is still
    // using the process.
    std::_Exit(counted ? 0 : 3);
}

int* volatile g_null = nullptr;
// The volatile pointer keeps the compiler from reasoning about the null, and the attributes keep
// the sanitizers from reporting the store before it raises a plain SIGSEGV.
__attribute__((noinline, no_sanitize("address", "undefined"))) void store_through_null() {
    *static_cast<int* volatile>(g_null) = 1;
}

}  // namespace

TEST(FreezeWatchdog, AStuckGuestGetsAHardFreezeDumpInTheDiagnosticsFolder) {
    StateFolder s;
    EXPECT_EXIT(run_stuck_session_until_a_dump(s), testing::ExitedWithCode(0), "");
    const auto dumps = s.dumps();
    ASSERT_EQ(dumps.size(), 1u) << "one automatic dump per class";
    EXPECT_EQ(dumps[0].filename().string().rfind("psx_freeze_dump_psx-test_", 0), 0u) << dumps[0];
    EXPECT_EQ(dumps[0].filename().string().substr(dumps[0].filename().string().size() - 7), "_0.json");
    const std::string dump = read(dumps[0]);
    EXPECT_TRUE(psx_test::JsonCheck::valid(dump)) << dump.substr(0, 2000);
    EXPECT_NE(dump.find("\"wedge_kind_name\": \"hard_freeze\""), std::string::npos);
    EXPECT_NE(dump.find("\"main_stack\":[{\"depth\":0,"), std::string::npos) << "one stack sample of the guest's thread";
    EXPECT_NE(dump.find("\"main_stack_samples\":[]"), std::string::npos);
    EXPECT_NE(dump.find("\"heartbeat_ring\":[\n    {\"wall\":"), std::string::npos);
    const size_t pad = dump.find("\"scratchpad\":\"");
    ASSERT_NE(pad, std::string::npos);
    // The key with its punctuation takes 14 characters, and 2048 hex digits are the 1024 bytes of
    // the scratchpad, so the closing quote must stand exactly there.
    EXPECT_EQ(dump.find('"', pad + 14), pad + 14 + 2048) << "the machine's scratchpad, in hex";

    const std::string hb = read(s.folder / "psx_freeze_heartbeat.json");
    EXPECT_TRUE(psx_test::JsonCheck::valid(hb)) << hb.substr(0, 2000);
    EXPECT_NE(hb.find("\"backend\": \"psx-test\""), std::string::npos);
    EXPECT_NE(hb.find("\"automatic_freeze_dumps\": 1"), std::string::npos);
    EXPECT_NE(hb.find("\"fatal\": null"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::current_path() / "psx_freeze_heartbeat.json")) << "never the working folder";
}

TEST(FreezeWatchdog, AFatalSignalLeavesACompleteReportAndAFatalDump) {
    StateFolder s;
    // The handlers are installed in the child alone. It must still die from SIGSEGV, so they have
    // to pass the signal on after writing their files.
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            store_through_null();
        },
        testing::KilledBySignal(SIGSEGV), "");
    const std::string report = read(s.folder / "psx_last_run_report.json");
    EXPECT_TRUE(psx_test::JsonCheck::valid(report)) << report.substr(0, 2000);
    EXPECT_NE(report.find("\"reason\": \"seh\""), std::string::npos);
    EXPECT_NE(report.find("\"native_stack\": {\n    \"module\": "), std::string::npos) << "the whole report, stack included";
    EXPECT_NE(report.find("\"unknown_dispatch_tail\""), std::string::npos);
    const auto dumps = s.dumps();
    ASSERT_EQ(dumps.size(), 1u);
    const std::string dump = read(dumps[0]);
    EXPECT_TRUE(psx_test::JsonCheck::valid(dump)) << dump.substr(0, 2000);
    EXPECT_NE(dump.find("\"wedge_kind_name\": \"fatal\""), std::string::npos);
    // This child started no heartbeat, so there is no guest thread to sample and the ring is
    // empty; the stack is in the report instead.
    EXPECT_NE(dump.find("\"main_stack\":[],\n  \"main_stack_samples\":[]"), std::string::npos);
    EXPECT_NE(dump.find("\"heartbeat_ring\":[\n  ],"), std::string::npos) << "no beat was counted";
}
