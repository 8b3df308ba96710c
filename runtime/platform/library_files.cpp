#include "platform/library_files.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/move_aside.h"
#include "platform/written_file.h"

namespace fs = std::filesystem;

namespace psx {

namespace {

// What the start changed; function-local, as the OpenGL probe's child asks
// for it while the program's statics are still being made.
struct HomeState {
    std::string home;
    bool known = false;
    bool changed = false;
};
HomeState& state() {
    static HomeState s;
    return s;
}

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

void pin(const char* name, const std::string& value) {
    if (!env(name)) ::setenv(name, value.c_str(), 1);
}

// A regular file of the program's own holding the locale's compose table
// by reference, for as long as the program runs: a memory file that the
// programs it starts inherit too (their libX11 reads the same name).
std::string locale_compose_file() {
    const int fd = ::memfd_create("kestrune-compose", 0);
    if (fd < 0) return {};
    if (!write_all(fd, "include \"%L\"\n")) {
        ::close(fd);
        return {};
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

std::string said(const fs::path& path, const std::string& kind, const std::string& what) {
    return path.string() + " is " + kind + ", not a regular file: " + what;
}

}  // namespace

std::vector<std::string> keep_libraries_from_unusable_files() {
    static std::once_flag once;
    std::vector<std::string> out;
    std::call_once(once, [&] {
        const char* home = env("HOME");
        state().home = home ? home : "";
        state().known = true;
        // libX11's compose file: the one XCOMPOSEFILE names, else the home's.
        const char* named = env("XCOMPOSEFILE");
        const fs::path compose = named ? fs::path(named) : home ? fs::path(home) / ".XCompose" : fs::path();
        if (!compose.empty()) {
            if (const std::string kind = not_a_file(compose); !kind.empty()) {
                const std::string own = locale_compose_file();
                ::setenv("XCOMPOSEFILE", own.empty() ? "/nonexistent/.XCompose" : own.c_str(), 1);
                out.push_back(said(compose, kind,
                                   "the keyboard's compose file is not read from it (libX11 would wait on it for ever)"
                                   "; the locale's own compose table is used"));
            }
        }
        // Mesa's drirc, in the home folder alone.
        if (home) {
            const fs::path drirc = fs::path(home) / ".drirc";
            if (const std::string kind = not_a_file(drirc); !kind.empty()) {
                pin("XAUTHORITY", (fs::path(home) / ".Xauthority").string());
                pin("XDG_CONFIG_HOME", (fs::path(home) / ".config").string());
                pin("XDG_CACHE_HOME", (fs::path(home) / ".cache").string());
                pin("XDG_DATA_HOME", (fs::path(home) / ".local" / "share").string());
                // The player's compose file keeps being read from the home
                // (with none there libX11 takes the locale's, as before).
                const fs::path own_compose = fs::path(home) / ".XCompose";
                std::error_code ec;
                if (fs::is_regular_file(own_compose, ec)) pin("XCOMPOSEFILE", own_compose.string());
                ::setenv("HOME", "/nonexistent", 1);
                state().changed = true;
                out.push_back(said(drirc, kind,
                                   "the OpenGL driver (Mesa) is kept from it (it would wait on it for ever), and "
                                   "the settings it would hold are not used"));
            }
        }
    });
    return out;
}

std::string home_folder() {
    if (state().known) return state().home;
    const char* home = env("HOME");
    return home ? home : "";
}

std::string home_for_children() { return state().changed ? "HOME=" + state().home : std::string(); }

void give_back_home() {
    if (!state().changed) return;
    ::setenv("HOME", state().home.c_str(), 1);
    state().changed = false;
}

}  // namespace psx
