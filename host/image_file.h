// Pictures the host shows beside the game (the window icon, bezel artwork):
// a PNG or JPEG file read whole and decoded to 8-bit RGBA.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// False with *error set ("larger than N bytes", the system's text, or the
// decoder's reason) when the file cannot be read or decoded; files above
// 64 MiB and pictures wider or taller than 16384 pixels are refused.
bool host_read_image_rgba(const std::filesystem::path& path, std::vector<uint8_t>* rgba, int* width, int* height,
                          std::string* error);
