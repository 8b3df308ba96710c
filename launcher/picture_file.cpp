/*
 * Loads a picture in two steps: the first reads the file and checks its header, the second turns
 * the same bytes into pixels. The caller holds the bytes in between, so the file is read once.
 * Both steps report a bad picture in the same words.
 */
#include "launcher/picture_file.h"

#include <cstdint>
#include <stb/stb_image.h>

#include "platform/start_file.h"

namespace {

constexpr const char* kNoPicture = "it is no picture the launcher can read (PNG, JPEG or TGA)";
constexpr const char* kWithout = "the launcher draws without it";

}  // namespace

bool launcher_read_picture(const char* path, std::string& bytes) {
    bytes.clear();
    if (!path || !*path) return false;
    if (!psx::read_shipped_file(path, kLauncherMaxPictureBytes, "a picture", kWithout, bytes)) return false;
    int w = 0, h = 0, n = 0;
    // Only the header is parsed here, so a picture cut off further down passes and fails at
    // decoding. The size limit, 32 << 20 = 33554432 bytes, fits an int, which the casts rely on.
    if (bytes.empty() || !stbi_info_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                                &w, &h, &n) ||
        w < 1 || h < 1) {
        psx::report_unusable_shipped_file(path, "Damaged File Not Used", kNoPicture, kWithout, psx::kShippedFilesWayBack);
        bytes.clear();
        return false;
    }
    return true;
}

unsigned char* launcher_decode_picture(const char* path, const std::string& bytes, int* width, int* height) {
    int n = 0;
    // The final 4 forces four channels whatever the file has; n receives the file's own count and
    // goes unused.
    unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                              width, height, &n, 4);
    if (px && *width > 0 && *height > 0) return px;
    if (px) stbi_image_free(px);
    psx::report_unusable_shipped_file(path, "Damaged File Not Used", kNoPicture, kWithout, psx::kShippedFilesWayBack);
    return nullptr;
}
