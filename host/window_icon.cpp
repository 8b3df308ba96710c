#include "host/window_icon.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "host/sdl/sdl_host.h"

namespace fs = std::filesystem;

const char* psx_window_icon_path(const char* argv0) {
    static std::string cache;
    static bool done = false;
    if (done) return cache.c_str();
    done = true;
    std::error_code ec;
    fs::path base = fs::read_symlink("/proc/self/exe", ec).parent_path();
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
    for (const fs::path& p : {base / "assets" / "kestrune.png", base / "kestrune.png",
                              base / ".." / "assets" / "kestrune.png"})
        if (fs::is_regular_file(p, ec)) return p.string();
    return {};
}

void psx_apply_window_icon(SDL_Window* window, const char* argv0) {
    const char* path = psx_window_icon_path(argv0);
    if (!window || !path || !*path) return;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return;
    std::vector<unsigned char> bytes;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
        bytes.resize(size_t(size));
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    }
    std::fclose(f);
    if (bytes.empty()) return;
    int w = 0, h = 0, n = 0;
    unsigned char* rgba = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 4);
    if (!rgba) return;
    if (w > 0 && h > 0) host_sdl_set_window_icon_rgba(window, rgba, w, h);
    stbi_image_free(rgba);
}
