#include "host/cached_paths.h"

#include <string>

#include "config/user_settings.h"
#include "platform/atomic_file.h"
#include "platform/host_paths.h"
#include "platform/read_only.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

fs::path sidecar_cfg_path(const char* argv0, const char* name) { return exe_dir_from_argv(argv0) / name; }

fs::path read_cached_path(const char* argv0, const char* name) {
    // A path file holds one line; only a small regular file is read.
    std::string text;
    if (!psx::read_regular_file(sidecar_cfg_path(argv0, name), text, 64u << 10)) return {};
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return {};
    return anchor_on_exe_dir(argv0, fs::path(line));
}

bool write_cached_path(const char* argv0, const char* name, const fs::path& p, std::string* why) {
    const fs::path folder = exe_dir_from_argv(argv0);
    std::string text = KestruneV4::relative_to_folder(p, folder).generic_string();
    for (char& c : text)
        if (c == '\\') c = '/';
    text += '\n';
    // Written atomically so that a crash never leaves half a path behind.
    const fs::path file = sidecar_cfg_path(argv0, name);
    std::string error;
    if (psx::atomic_write_file(file, text, &error)) return true;
    // The terminal says a file the player made read-only as it says every other one kept.
    if (std::string kept; psx::kept_read_only(file, &kept)) psx::say_kept_read_only(file, kept, "is not replaced");
    if (why) *why = error;
    return false;
}
