#include "platform/library_files.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>

#include "platform/move_aside.h"
#include "platform/regular_file.h"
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

// The largest configuration file of a library's that the start lets it read
// (far above any written by hand; a larger one would hold the start for as
// long as the library takes to read it).
constexpr uint64_t kLibraryFileMax = 4u << 20;

// What stands at path when a library must not open it (looked at through
// the file door, never opened for longer than a look): "a FIFO, not a
// regular file", "larger than N bytes"; empty for a regular file within the
// bound or nothing at all. *text gets the file's text when given.
std::string unusable(const fs::path& path, std::string* text = nullptr) {
    OpenedFile f = open_file(path, kLibraryFileMax);
    if (f.status == OpenedFile::Missing) return {};
    if (f.status == OpenedFile::TooLarge) return "larger than " + std::to_string(kLibraryFileMax) + " bytes";
    if (f.status == OpenedFile::Refused) {
        const std::string kind = not_a_file(path);
        return kind.empty() ? std::string() : kind + ", not a regular file";
    }
    if (text && !read_opened_file(f, *text)) text->clear();
    return {};
}

std::string said_of(const fs::path& path, const std::string& verdict, const std::string& what) {
    return path.string() + " is " + verdict + ": " + what;
}

// The first file a compose file includes (itself, or through a file it
// includes) that libX11 must not read, and what stands there; empty when
// none. The locale's and the system's own tables (%L, %S) are the system's.
std::pair<fs::path, std::string> unusable_compose(const fs::path& file, const char* home, std::set<std::string>& seen,
                                                  int depth = 0) {
    std::string text;
    if (const std::string verdict = unusable(file, &text); !verdict.empty()) return {file, verdict};
    if (depth >= 8 || !seen.insert(file.lexically_normal().string()).second) return {};
    static const std::regex include(R"re(^[ \t]*include[ \t]+"([^"]*)")re");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::smatch m;
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!std::regex_search(line, m, include)) continue;
        std::string name = m[1].str();
        if (name.find("%L") != std::string::npos || name.find("%S") != std::string::npos) continue;
        for (size_t h = name.find("%H"); h != std::string::npos; h = name.find("%H", h))
            name.replace(h, 2, home ? home : "");
        if (name.empty()) continue;
        const fs::path inner = fs::path(name).is_absolute() ? fs::path(name) : file.parent_path() / name;
        if (auto found = unusable_compose(inner, home, seen, depth + 1); !found.first.empty()) return found;
    }
    return {};
}

// libasound's own configuration with the player's files that it must not
// read left out: the system's top file (alsa.conf), each such entry of its
// pre-loading hook replaced by an empty file of the program's own. Empty
// when the system's file does not hold the entries as Debian's does.
std::string alsa_config_without(bool home_file, bool config_file) {
    const char* dir = env("ALSA_CONFIG_DIR");
    const fs::path top = fs::path(dir ? dir : "/usr/share/alsa") / "alsa.conf";
    std::string text;
    if (!unusable(top, &text).empty() || text.empty()) return {};
    const int empty = ::memfd_create("kestrune-asoundrc", 0);
    if (empty < 0) return {};
    const std::string none = "\"/proc/self/fd/" + std::to_string(empty) + "\"";
    if (home_file) {
        const size_t at = text.find("\"~/.asoundrc\"");
        if (at == std::string::npos) return {};
        text.replace(at, std::string("\"~/.asoundrc\"").size(), none);
    }
    if (config_file) {
        // The entry made of XDG_CONFIG_HOME (or ~/.config) and
        // "/alsa/asoundrc": the braces around its concat.
        const size_t name = text.find("\"/alsa/asoundrc\"");
        const size_t concat = name == std::string::npos ? name : text.rfind("@func concat", name);
        const size_t open = concat == std::string::npos ? concat : text.rfind('{', concat);
        if (open == std::string::npos) return {};
        int level = 0;
        size_t close = open;
        for (; close < text.size(); ++close) {
            if (text[close] == '{') ++level;
            if (text[close] == '}' && --level == 0) break;
        }
        if (close >= text.size() || close < name) return {};
        text.replace(open, close + 1 - open, none);
    }
    const int fd = ::memfd_create("kestrune-alsa-conf", 0);
    if (fd < 0) return {};
    if (!write_all(fd, text)) {
        ::close(fd);
        return {};
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

// Whether a folder (to a depth of three, as Mesa lays out its shader cache)
// holds something a library reading it must not open: the first such
// entry and what it is.
std::pair<fs::path, std::string> unusable_below(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        if (const std::string kind = not_a_file(folder); !kind.empty() && kind != "a folder")
            return {folder, kind + ", not a folder"};
        return {};
    }
    int looked = 0;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end && looked < 100000; it.increment(ec), ++looked) {
        if (it.depth() >= 3) it.disable_recursion_pending();
        std::error_code st_ec;
        const fs::file_status st = fs::status(it->path(), st_ec);
        if (st_ec || fs::is_directory(st) || fs::is_regular_file(st)) continue;
        return {it->path(), not_a_file(it->path()) + ", not a regular file"};
    }
    return {};
}

}  // namespace

std::vector<std::string> keep_libraries_from_unusable_files() {
    static std::once_flag once;
    std::vector<std::string> out;
    std::call_once(once, [&] {
        const char* home = env("HOME");
        state().home = home ? home : "";
        state().known = true;
        // libX11's compose file: the one XCOMPOSEFILE names, else the home's,
        // and every file it includes.
        const char* named = env("XCOMPOSEFILE");
        const fs::path compose = named ? fs::path(named) : home ? fs::path(home) / ".XCompose" : fs::path();
        std::set<std::string> seen;
        if (const auto [bad, verdict] = compose.empty() ? std::pair<fs::path, std::string>{}
                                                         : unusable_compose(compose, home, seen);
            !bad.empty()) {
            const std::string own = locale_compose_file();
            ::setenv("XCOMPOSEFILE", own.empty() ? "/nonexistent/.XCompose" : own.c_str(), 1);
            const std::string what =
                "the keyboard's compose file is not read from it (libX11 would wait on it, or read it, for ever)"
                "; the locale's own compose table is used";
            out.push_back(bad == compose ? said_of(compose, verdict, what)
                                         : said_of(bad, verdict, compose.string() + " includes it, so " + what));
        }
        // libasound's files of the player's (read when the windowing library
        // looks for a sound device): ~/.asoundrc and
        // $XDG_CONFIG_HOME/alsa/asoundrc (~/.config without it).
        if (home && !env("ALSA_CONFIG_PATH")) {
            const char* config = env("XDG_CONFIG_HOME");
            const fs::path rc = fs::path(home) / ".asoundrc";
            const fs::path xdg_rc = (config ? fs::path(config) : fs::path(home) / ".config") / "alsa" / "asoundrc";
            const std::string rc_verdict = unusable(rc), xdg_verdict = unusable(xdg_rc);
            if (!rc_verdict.empty() || !xdg_verdict.empty()) {
                const std::string top = alsa_config_without(!rc_verdict.empty(), !xdg_verdict.empty());
                if (!top.empty()) ::setenv("ALSA_CONFIG_PATH", top.c_str(), 1);
                const std::string what = top.empty()
                                             ? "the sound library (ALSA) could not be kept from it and may wait on it"
                                             : "the sound library (ALSA) is kept from it (it would wait on it, or read "
                                               "it, for ever), and the settings it would hold are not used";
                if (!rc_verdict.empty()) out.push_back(said_of(rc, rc_verdict, what));
                if (!xdg_verdict.empty()) out.push_back(said_of(xdg_rc, xdg_verdict, what));
            }
        }
        // Mesa's shader cache: MESA_SHADER_CACHE_DIR, else
        // $XDG_CACHE_HOME/mesa_shader_cache (~/.cache without it). Mesa opens
        // its entries by name and reads them whole: with one of them no
        // regular file the cache is not used at all.
        if (!env("MESA_SHADER_CACHE_DISABLE")) {
            const char* dir = env("MESA_SHADER_CACHE_DIR");
            const char* cache = env("XDG_CACHE_HOME");
            const fs::path folder = dir ? fs::path(dir)
                                    : cache ? fs::path(cache) / "mesa_shader_cache"
                                    : home  ? fs::path(home) / ".cache" / "mesa_shader_cache"
                                            : fs::path();
            if (const auto [bad, verdict] = folder.empty() ? std::pair<fs::path, std::string>{} : unusable_below(folder);
                !bad.empty()) {
                ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
                out.push_back(said_of(bad, verdict,
                                      "the OpenGL driver's shader cache (Mesa's, in " + folder.string() +
                                          ") is not used (the driver would wait on it for ever)"));
            }
        }
        // Mesa's drirc, in the home folder alone.
        if (home) {
            const fs::path drirc = fs::path(home) / ".drirc";
            if (const std::string verdict = unusable(drirc); !verdict.empty()) {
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
                out.push_back(said_of(drirc, verdict,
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
