// A temporary state folder for the reports a test program writes:
// XDG_STATE_HOME points at it while the object lives, and the program's own
// folder inside it is where the reports land.
#pragma once
#include <cstdlib>
#include <filesystem>

#include "platform/host_paths.h"
#include "tests/support/temp_dir.h"

namespace psx_test {

struct StateFolder {
    TempDir dir;
    std::filesystem::path folder = dir.path / psx::self_exe_path().filename();
    explicit StateFolder(const char* tag = "psx_state") : dir(tag) { ::setenv("XDG_STATE_HOME", dir.path.c_str(), 1); }
    ~StateFolder() { ::unsetenv("XDG_STATE_HOME"); }
};

}  // namespace psx_test
