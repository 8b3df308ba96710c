// The package archive reader: a single-disk ZIP without Zip64 or
// encryption, entries stored or deflated. Every record is bounds-checked in
// 64-bit arithmetic and every entry's data is checked against its CRC-32.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_package.h"

namespace KestruneV4 {

struct ZipEntry {
    std::string name;  // as stored, backslashes made slashes
    std::string path;  // the normalised relative path it is extracted to
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    uint64_t data_start = 0;  // set by zip_locate_data
    bool directory = false;
    bool symlink = false;  // never extracted
};

// The central directory: every check that needs no disk. False with the
// user-facing sentence in err.
bool zip_read_directory(const ModBytes& archive, std::vector<ZipEntry>& entries, std::string& err);
// Finds each file entry's data through its local header and refuses entries
// whose data lies outside the archive or overlaps another entry's.
bool zip_locate_data(const ModBytes& archive, std::vector<ZipEntry>& entries, std::string& err);
// The content of one file entry, inflated when deflated, CRC-checked.
bool zip_entry_content(const ModBytes& archive, const ZipEntry& entry, ModBytes& content, std::string& err);

}  // namespace KestruneV4
