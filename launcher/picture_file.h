// The pictures the launcher draws (its own beside the program, the disc's
// covers, the flag sheet), read through the programs' one way in for files
// read at start.
#pragma once
#include <cstdint>
#include <string>

// The covers' own bound; the launcher's pictures are far smaller.
inline constexpr uint64_t kLauncherMaxPictureBytes = uint64_t(32) << 20;

// The bytes of the picture at path, when it is one the launcher can decode.
// Something that cannot be read, a file larger than any picture the launcher
// draws, or one that is no picture, is named once where the player looks and
// left as it is (a file the program ships): false then, and the launcher
// draws without it. Nothing at the name is said nothing.
bool launcher_read_picture(const char* path, std::string& bytes);

// Its pixels (RGBA, freed with stbi_image_free), decoded from the bytes
// launcher_read_picture gave; a picture that does not decode is named as
// that would have. Null then.
unsigned char* launcher_decode_picture(const char* path, const std::string& bytes, int* width, int* height);
