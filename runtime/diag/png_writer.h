// A small PNG writer: 8-bit RGB, one IDAT of stored (uncompressed) deflate
// blocks. Byte-exact and dependency-free, for screenshots and captures.
#pragma once
#include <cstdint>
#include <cstdio>

// One chunk: big-endian length, type, data, CRC-32 of type and data.
bool png_chunk(std::FILE* f, const char type[4], const uint8_t* data, uint32_t length);
// Writes a whole PNG of width x height tightly packed RGB rows to a stream
// the caller opened for raw bytes; 1 when the stream reports no error, 0 when
// a work buffer cannot be had, the size is zero or a write failed.
int png_write_rgb(std::FILE* f, const uint8_t* rgb, unsigned width, unsigned height);
// The same into a new file at path; false on any error.
bool png_write_rgb_file(const char* path, const uint8_t* rgb, int width, int height);
// The same into a file a debug command asked for: relative to the state
// folder, without "..", never through a link (psx_report_create_below).
bool png_write_rgb_below(const char* relative_path, const uint8_t* rgb, int width, int height);
