/*
 * Looks for the icon image on disk and sets it on an SDL window; when no image is found or it
 * cannot be read, the window keeps the icon it had.
 */
#include "host/window_icon.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/image_file.h"
#include "host/sdl/sdl_host.h"

namespace fs = std::filesystem;

// The first call settles the answer, even an empty one, so a later argv0 changes nothing; the
// pointer stays valid because the string is static.
const char* psx_window_icon_path(const char* argv0) {
    static std::string cache;
    static bool done = false;
    if (done) return cache.c_str();
    done = true;
    std::error_code ec;
    fs::path base = fs::read_symlink("/proc/self/exe", ec).parent_path();
    // Without a readable link the folder comes from APPIMAGE, then argv0, then the working
    // directory.
    if (ec || base.empty()) {
        if (const char* app = std::getenv("APPIMAGE"); app && *app)
            base = fs::absolute(app, ec).parent_path();
        else if (argv0 && *argv0)
            base = fs::absolute(argv0, ec).parent_path();
        else
            base = ".";
    }
    cache = window_icon_find(base);
    return cache.c_str();
}

std::string window_icon_find(const fs::path& base) {
    std::error_code ec;
    // With the error_code overload, a candidate that cannot be examined is passed over instead of
    // throwing.
    for (const fs::path& p : {base / "assets" / "kestrune.png", base / "kestrune.png",
                              base / ".." / "assets" / "kestrune.png"})
        if (fs::is_regular_file(p, ec)) return p.string();
    return {};
}

void psx_apply_window_icon(SDL_Window* window, const char* argv0) {
    const char* path = psx_window_icon_path(argv0);
    if (!window || !path || !*path) return;
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (host_read_image_rgba(path, &rgba, &w, &h, nullptr)) host_sdl_set_window_icon_rgba(window, rgba.data(), w, h);
}
