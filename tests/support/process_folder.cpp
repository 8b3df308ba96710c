#include "tests/support/process_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace psx_test {
namespace {

// Names the folder to the programs the process runs again as its death
// tests' children, which take it over instead of making their own.
constexpr const char* kInherited = "PSX_TEST_PROCESS_FOLDER";

fs::path g_folder, g_state;

class ProcessFolder : public ::testing::Environment {
public:
    void SetUp() override {
        const char* inherited = std::getenv(kInherited);
        std::error_code ec;
        if (inherited && *inherited == '/' && fs::is_directory(inherited, ec)) {
            // A child of a death test: its parent set the variables already
            // (and the case may have moved them since), only the working
            // folder is back where the program first started.
            g_folder = inherited;
            g_state = g_folder / "state";
            enter(g_folder / "work");
            return;
        }
        std::string name =
            (fs::temp_directory_path() / ("psx_case_" + std::to_string(::getpid()) + "_XXXXXX")).string();
        if (!::mkdtemp(name.data())) {
            std::fprintf(stderr, "test process folder: mkdtemp(%s) failed: %s\n", name.c_str(), std::strerror(errno));
            std::abort();
        }
        g_folder = name;
        owner_ = ::getpid();
        g_state = g_folder / "state";
        for (const char* sub : {"state", "cache", "work", "tmp"}) fs::create_directory(g_folder / sub);
        ::setenv(kInherited, g_folder.c_str(), 1);
        ::setenv("XDG_STATE_HOME", g_state.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (g_folder / "cache").c_str(), 1);
        // GoogleTest's own ::testing::TempDir(), where cases write files of
        // fixed names.
        ::setenv("TEST_TMPDIR", (g_folder / "tmp").c_str(), 1);
        started_in_ = fs::current_path(ec);
        enter(g_folder / "work");
    }

    void TearDown() override {
        if (owner_ != ::getpid()) return;
        std::error_code ec;
        if (!started_in_.empty()) fs::current_path(started_in_, ec);
        fs::remove_all(g_folder, ec);
    }

private:
    static void enter(const fs::path& dir) {
        std::error_code ec;
        fs::current_path(dir, ec);
    }
    pid_t owner_ = 0;
    fs::path started_in_;
};

// Registered before main runs: GoogleTest sets it up before the first case.
[[maybe_unused]] ::testing::Environment* const g_registered = ::testing::AddGlobalTestEnvironment(new ProcessFolder);

}  // namespace

const fs::path& process_folder() { return g_folder; }
const fs::path& process_state_home() { return g_state; }

}  // namespace psx_test
