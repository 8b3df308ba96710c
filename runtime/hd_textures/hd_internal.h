// Helpers shared inside the HD texture folder.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "hd_textures/hd_texture_types.h"

namespace hdtex {

// RGBA8 pixels shared by a cache and the leases handed out.
struct Image {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
};

// What HdTexturePixels.lease points to: one reference to the image.
struct PixelLease {
    std::shared_ptr<const Image> ref;
};

// Fills px with a lease on img; false when the lease cannot be allocated.
inline bool lease_pixels(const std::shared_ptr<const Image>& img, HdTexturePixels* px) {
    PixelLease* l = new (std::nothrow) PixelLease{img};
    if (!l) return false;
    px->pixels = img->rgba.data();
    px->width = img->width, px->height = img->height, px->stride = img->width * 4;
    px->lease = l;
    return true;
}

inline void release_pixels(HdTexturePixels* px) {
    if (!px) return;
    delete static_cast<PixelLease*>(px->lease);
    *px = HdTexturePixels{};
}

// Copies text into a caller buffer, truncated and terminated.
inline void error_text(char* buf, size_t size, const char* text) {
    if (buf && size) std::snprintf(buf, size, "%s", text);
}

// Hexadecimal digits only (either case), at most max_digits of them, none
// empty: the names texture files carry.
inline bool parse_hex(const std::string& s, size_t max_digits, uint64_t& out) {
    if (s.empty() || s.size() > max_digits || max_digits > 16) return false;
    uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v << 4 | uint64_t(d);
    }
    out = v;
    return true;
}

}  // namespace hdtex
