#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "tests/support/temp_dir.h"
#include "psx_fatal.h"

namespace fs = std::filesystem;

namespace {

struct InTempDir {
    fs::path old = fs::current_path();
    psx_test::TempDir dir{"psx_diag"};
    const fs::path& path = dir.path;
    InTempDir() { fs::current_path(path); }
    ~InTempDir() { fs::current_path(old); }
    std::string report() const {
        std::string s;
        psx::read_file(path / "psx_last_run_report.json", s);
        return s;
    }
};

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
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            raise(SIGTERM);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_NE(dir.report().find("\"exit_origin\": \"signal_sigterm\""), std::string::npos);
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            volatile int* p = nullptr;
            *p = 1;
        },
        testing::KilledBySignal(SIGSEGV), "");
    EXPECT_NE(dir.report().find("\"reason\": \"seh\""), std::string::npos);
    EXPECT_NE(dir.report().find("\"code\": \"0x0000000B\""), std::string::npos);
}
