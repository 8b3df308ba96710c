/*
 * Reads a whole file into memory, has stb_image decode it from there and copies the pixels into
 * the caller's vector. The picture outputs are written only on success.
 */
#include "host/image_file.h"

#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>

#include "platform/regular_file.h"

bool host_read_image_rgba(const std::filesystem::path& path, std::vector<uint8_t>* rgba, int* width, int* height,
                          std::string* error) {
    std::string bytes, why;
    if (!psx::read_regular_file(path, bytes, uint64_t(64) << 20, &why)) {
        if (error) *error = why.empty() ? "read error" : why;
        return false;
    }
    int w = 0, h = 0, n = 0;
    // The final 4 forces four channels whatever the file holds, so a 2x2 RGB picture still gives
    // 16 bytes. The 64 MiB limit keeps the size within int.
    unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                              &w, &h, &n, 4);
    if (!px || w <= 0 || h <= 0) {
        if (error) *error = stbi_failure_reason() ? stbi_failure_reason() : "not a picture";
        if (px) stbi_image_free(px);
        return false;
    }
    rgba->assign(px, px + size_t(w) * size_t(h) * 4);
    stbi_image_free(px);
    *width = w;
    *height = h;
    return true;
}
