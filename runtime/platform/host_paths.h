// Paths relative to the running program, independent of the working folder,
// and small environment readers. POSIX rules: a path is absolute when it
// starts with '/'; paths are UTF-8 throughout.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace KestruneV4 {

bool host_path_is_absolute(const std::filesystem::path& p);
std::filesystem::path host_absolute(const std::filesystem::path& p, std::error_code& ec);
std::filesystem::path host_resolve(const std::filesystem::path& base, const std::filesystem::path& p);

}  // namespace KestruneV4

// Session flags set by the command line; dialogs are never shown when set.
extern bool g_headless;
extern bool g_hidden_window;

std::filesystem::path exe_dir_from_argv(const char* argv0);
std::filesystem::path anchor_on_exe_dir(const char* argv0, const std::filesystem::path& p);
std::filesystem::path resolve_existing_runtime_path(const char* name, const char* argv0);
// The nearest folder at or above start that holds rel and may be used (the
// rule of platform/found_above.h); empty when none.
std::filesystem::path find_upward(const std::filesystem::path& start, const std::filesystem::path& rel);
void launcher_warning(const char* title, const std::string& message);

namespace psx {

// The running program's own absolute path (/proc/self/exe); empty when unknown.
std::filesystem::path self_exe_path();
// `folder/name` when it exists; otherwise the entry of `folder` whose name
// equals `name` ignoring ASCII letter case; empty when there is none.
std::filesystem::path find_file_ci(const std::filesystem::path& folder, const std::string& name);
// Like find_file_ci, but each component of a relative path is matched in turn.
std::filesystem::path resolve_path_ci(const std::filesystem::path& base, const std::filesystem::path& rel);

}  // namespace psx
