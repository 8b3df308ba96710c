// A temporary state folder for the reports a test program writes:
// XDG_STATE_HOME points at it while the object lives, and the program's own
// folder inside it is where the reports land. At its end the state folder is
// again the one before (the process's own: tests/support/process_folder.h).
#pragma once
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/host_paths.h"
#include "tests/support/temp_dir.h"

namespace psx_test {

struct StateFolder {
    TempDir dir;
    std::filesystem::path folder = dir.path / psx::self_exe_path().filename();
    explicit StateFolder(const char* tag = "psx_state") : dir(tag) {
        if (const char* before = std::getenv("XDG_STATE_HOME")) before_ = before;
        ::setenv("XDG_STATE_HOME", dir.path.c_str(), 1);
    }
    ~StateFolder() {
        if (before_) ::setenv("XDG_STATE_HOME", before_->c_str(), 1);
        else ::unsetenv("XDG_STATE_HOME");
    }
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

private:
    std::optional<std::string> before_;
};

}  // namespace psx_test
