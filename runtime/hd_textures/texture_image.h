// Probe and decode of replacement images (PNG, JPEG, still WebP) held in
// memory. Every size is checked from the header before pixels are
// allocated, so hostile files cost nothing but a message.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TextureImageProbe {
    uint32_t width = 0, height = 0;
    int32_t kind = 0;  // 0 PNG, 1 JPEG, 2 WebP
};

struct DecodedTextureImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // RGBA8, rows top to bottom
};

bool texture_image_probe(const uint8_t* data, uint64_t size, uint64_t budget, TextureImageProbe& probe,
                         std::string& error);
bool texture_image_decode(const uint8_t* data, uint64_t size, uint64_t budget, DecodedTextureImage& image,
                          std::string& error);
// False for a PNG that would make a decoder allocate more than its data or a
// texture's size warrant: a chunk whose declared length runs past the data,
// a header beyond 8192 pixels a side or 16 Mi pixels, image data that
// inflates to more than the header's scanlines. True for anything else.
bool texture_png_fits(const uint8_t* data, uint64_t size);
// Reads a whole replacement file of 1 byte to 64 MiB; false otherwise.
bool texture_file_read(const std::string& path, std::vector<uint8_t>& out);
