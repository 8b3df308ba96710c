// Helpers shared inside the HD texture folder.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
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

}  // namespace hdtex
