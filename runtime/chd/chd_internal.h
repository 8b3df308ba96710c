// The open CHD file as the reader keeps it: the header, the decoded hunk
// map, the metadata index and the codecs of the compressor slots.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chd/chd_codecs.h"
#include "chd/chd_reader.h"

namespace psx::chd_store {

// Map entry kinds of a compressed v5 map.
enum : uint8_t {
    kTypeCodec0 = 0,  // 0..3: compressed with compressor slot n
    kTypeNone = 4,    // stored uncompressed
    kTypeSelf = 5,    // same data as an earlier hunk
    kTypeParent = 6,  // data from the parent CHD
    kTypeRleSmall = 7,
    kTypeRleLarge = 8,
    kTypeSelf0 = 9,
    kTypeSelf1 = 10,
    kTypeParentSelf = 11,
    kTypeParent0 = 12,
    kTypeParent1 = 13,
    kTypeZero = 0xFE,  // unallocated hunk of a raw map: reads as zeros
};

constexpr size_t kReadAhead = 128 * 1024;  // a 2352-byte sector and its 96 bytes of subcode

struct MapEntry {
    uint64_t offset = 0;
    uint32_t length = 0;
    uint16_t crc = 0;
    uint8_t type = kTypeZero;
    bool has_crc = false;
};

struct MetaEntry {
    uint32_t tag;
    uint8_t flags;
    uint32_t length;
    uint64_t data_offset;
};

}  // namespace psx::chd_store

struct chd_file {
    int fd = -1;
    uint64_t file_size = 0;
    chd_header header;
    std::vector<psx::chd_store::MapEntry> map;
    std::vector<psx::chd_store::MetaEntry> meta;
    std::unique_ptr<psx::chd::HunkCodec> codecs[4];
    // File bytes read ahead: compressed hunks lie one after another in the
    // file, so one read serves many of them and the codec decodes them where
    // they lie.
    std::vector<uint8_t> compressed;
    uint64_t ahead_offset = 0;
    size_t ahead_len = 0;
    std::string last_error;

    ~chd_file() {
        if (fd >= 0) ::close(fd);
    }

    // The stored bytes [offset, offset + len), null when the file cannot
    // give them. Valid until the next call.
    const uint8_t* stored(uint64_t offset, size_t len) {
        if (offset >= ahead_offset && offset - ahead_offset <= ahead_len && len <= ahead_len - (offset - ahead_offset))
            return compressed.data() + (offset - ahead_offset);
        if (offset > file_size || len > file_size - offset) return nullptr;
        const size_t want = size_t(std::min<uint64_t>(std::max<size_t>(len, psx::chd_store::kReadAhead), file_size - offset));
        if (compressed.size() < want) compressed.resize(want);
        ahead_len = 0;
        if (!read_at(offset, compressed.data(), want)) return nullptr;
        ahead_offset = offset;
        ahead_len = want;
        return compressed.data();
    }

    bool read_at(uint64_t offset, void* dst, size_t len) {
        if (offset > file_size || len > file_size - offset) return false;
        uint8_t* p = static_cast<uint8_t*>(dst);
        while (len) {
            ssize_t got = ::pread(fd, p, len, off_t(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got;
            len -= size_t(got);
            offset += uint64_t(got);
        }
        return true;
    }
};
