// The retail BIOS images the host knows by size and CRC-32.
#pragma once
#include <cstdint>

struct PsxKnownBiosImage {
    const char* token;         // file stem of the module ("SCPH1001")
    const char* display_name;  // model id ("SCPH-1001")
    uint32_t crc32;
    uint32_t size;
};
extern const PsxKnownBiosImage psx_known_bios_images[4];

// The CRC-32 of the known image with this stem, 0 when none.
uint32_t psx_known_bios_crc(const char* stem);
// CRC-32 and size of a file of 1 byte to 8 MiB; false otherwise.
bool psx_bios_file_identity(const char* path, uint32_t* crc, uint64_t* size);
