#include "launcher/picture_file.h"

#include <cstdint>
#include <stb/stb_image.h>

#include "platform/start_file.h"

namespace {

constexpr const char* kNoPicture = "is no picture the launcher can read (PNG, JPEG or TGA)";

}  // namespace

bool launcher_read_picture(const char* path, std::string& bytes) {
    bytes.clear();
    if (!path || !*path) return false;
    psx::FileIdentity read_from;
    if (!psx::read_player_record(path, kLauncherMaxPictureBytes, "a picture", "the launcher draws without it", bytes, &read_from))
        return false;
    int w = 0, h = 0, n = 0;
    if (bytes.empty() || !stbi_info_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                                &w, &h, &n) ||
        w < 1 || h < 1) {
        psx::move_aside_unusable(path, read_from, kNoPicture);
        bytes.clear();
        return false;
    }
    return true;
}

unsigned char* launcher_decode_picture(const char* path, const std::string& bytes, int* width, int* height) {
    int n = 0;
    unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                              width, height, &n, 4);
    if (px && *width > 0 && *height > 0) return px;
    if (px) stbi_image_free(px);
    psx::move_aside_unusable(path, psx::file_identity(path), kNoPicture);
    return nullptr;
}
