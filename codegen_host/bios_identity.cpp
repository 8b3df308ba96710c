/*
 * Identifies BIOS images by content: a table pairs four module stems with a CRC-32 and size, and a
 * file is reduced to the same two values so a caller can compare them.
 */
#include "codegen_host/bios_identity.h"

#include <cstring>
#include <string>

#include "platform/regular_file.h"
#include "psx_checksum.h"

const PsxKnownBiosImage psx_known_bios_images[4] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, 524288u},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, 524288u},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, 524288u},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, 524288u},
};

uint32_t psx_known_bios_crc(const char* stem) {
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (std::strcmp(k.token, stem) == 0) return k.crc32;
    return 0;
}

// Leaves crc and size unwritten on failure, so callers test the result before using either.
bool psx_bios_file_identity(const char* path, uint32_t* crc, uint64_t* size) {
    // No BIOS image is larger than 8 MiB: a larger file is not read.
    std::string data;
    if (!path || !psx::read_regular_file(path, data, 8 * 1024 * 1024) || data.empty()) return false;
    *crc = crc32_compute(data.data(), data.size());
    *size = uint64_t(data.size());
    return true;
}
