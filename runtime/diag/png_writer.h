// A small PNG writer: 8-bit RGB, one IDAT of stored (uncompressed) deflate
// blocks. Byte-exact and dependency-free, for screenshots and captures.
#pragma once
#include <cstdint>
#include <cstdio>

// One chunk: big-endian length, type, data, CRC-32 of type and data.
bool png_chunk(std::FILE* f, const char type[4], const uint8_t* data, uint32_t length);
// Writes width x height tightly packed RGB rows; false on any write error.
bool png_write_rgb(const char* path, const uint8_t* rgb, int width, int height);
