// Builds ZIP archives for the tests, honest or hostile: each entry's sizes,
// CRC, method, flags and file type can be set to lie.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "psx_checksum.h"

namespace modtest {

using Bytes = std::vector<uint8_t>;

// Turns a list of items into the bytes of a ZIP archive: local headers with their payloads first,
// then the central directory, then the end record. build_zip fills both headers of an item from
// the same values, so an override changes what the archive claims while the payload stays as
// given. Numbers go out low byte first through put16 and put32, so 0x04034b50 becomes 50 4B 03 04.
// The remaining helpers make a minimal manifest and put bytes on disk.
inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Raw DEFLATE through zlib (window bits -15).
inline Bytes zlib_deflate(const Bytes& in, int level = 6, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    // deflateBound gives the worst-case size, so the single Z_FINISH call has room to complete
    // without a loop.
    Bytes out(deflateBound(&z, uLong(in.size())) + 16);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Tests fill this by position, so a new field belongs at the end; inserting one would shift the
// values after it.
struct ZipItem {
    std::string name;
    Bytes data;
    bool deflate = false;
    bool symlink = false;
    std::optional<uint32_t> crc, compressed, uncompressed;  // lies
    uint16_t flags = 0;
    // 0xFFFF means no override; 0 cannot serve, being the real method number for stored data.
    uint16_t method_override = 0xFFFF;
    std::optional<uint32_t> local_offset;  // point the entry at another's data
    Bytes local_extra, central_extra;      // extra fields; archivers often write different ones
};

inline void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

inline Bytes build_zip(const std::vector<ZipItem>& items, std::optional<uint16_t> count_override = {}) {
    Bytes zip, central;
    for (const ZipItem& it : items) {
        const Bytes payload = it.deflate ? zlib_deflate(it.data) : it.data;
        // ZIP checksums cover the uncompressed data, so this uses the item's data and not the
        // payload.
        const uint32_t crc = it.crc.value_or(crc32_compute(it.data.data(), it.data.size()));
        const uint32_t csize = it.compressed.value_or(uint32_t(payload.size()));
        const uint32_t usize = it.uncompressed.value_or(uint32_t(it.data.size()));
        const uint16_t method = it.method_override != 0xFFFF ? it.method_override : it.deflate ? 8 : 0;
        // Taken before the header is appended, so it is where this header will start: 0 for the
        // first item.
        const uint32_t offset = it.local_offset.value_or(uint32_t(zip.size()));
        // An item with a borrowed offset adds only a central record; its data bytes are never
        // written.
        if (!it.local_offset) {
            put32(zip, 0x04034b50);
            put16(zip, 20);
            put16(zip, it.flags);
            put16(zip, method);
            put32(zip, 0);
            put32(zip, crc);
            put32(zip, csize);
            put32(zip, usize);
            put16(zip, uint16_t(it.name.size()));
            put16(zip, uint16_t(it.local_extra.size()));
            zip.insert(zip.end(), it.name.begin(), it.name.end());
            zip.insert(zip.end(), it.local_extra.begin(), it.local_extra.end());
            zip.insert(zip.end(), payload.begin(), payload.end());
        }
        put32(central, 0x02014b50);
        // The high byte 3 marks the entry as made on Unix, which tells readers to look for a file
        // mode in the external attributes.
        put16(central, it.symlink ? (3 << 8 | 20) : 20);
        put16(central, 20);
        put16(central, it.flags);
        put16(central, method);
        put32(central, 0);
        put32(central, crc);
        put32(central, csize);
        put32(central, usize);
        put16(central, uint16_t(it.name.size()));
        put16(central, uint16_t(it.central_extra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // 0xA1FF is the Unix mode of a symbolic link with permissions 0777, placed in the upper 16
        // bits. The u suffix keeps the shift out of signed overflow.
        put32(central, it.symlink ? 0xA1FFu << 16 : 0);
        put32(central, offset);
        central.insert(central.end(), it.name.begin(), it.name.end());
        central.insert(central.end(), it.central_extra.begin(), it.central_extra.end());
    }
    const uint32_t cd_offset = uint32_t(zip.size());
    zip.insert(zip.end(), central.begin(), central.end());
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    // The entry count appears twice, for this disk and in total; an override changes both alike.
    put16(zip, count_override.value_or(uint16_t(items.size())));
    put16(zip, count_override.value_or(uint16_t(items.size())));
    put32(zip, uint32_t(central.size()));
    put32(zip, cd_offset);
    // The comment length, the last two bytes of the archive; a test that adds a comment patches
    // them there.
    put16(zip, 0);
    return zip;
}

inline void write_bytes(const std::filesystem::path& p, const Bytes& b) {
    std::filesystem::create_directories(p.parent_path());
    // Binary mode prevents newline translation, and truncation leaves no tail when a shorter
    // archive replaces a longer one.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline std::string simple_manifest(const std::string& id, const std::string& version) {
    return "format_version = 11\nid = \"" + id + "\"\nversion = \"" + version +
           "\"\nname = \"Test\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n";
}

}  // namespace modtest
