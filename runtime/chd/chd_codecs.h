// Hunk decompressors of the CHD CD codecs. Internal to the CHD reader.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace psx::chd {

class HunkCodec {
public:
    virtual ~HunkCodec() = default;
    // Decodes src into exactly destlen bytes; false with err set on bad data.
    // With ecc_pending ((frames + 7) / 8 bytes), frames whose sync and ECC the
    // coder stripped get their sync back but not their ECC, and their bits are
    // set there (the bitmap is cleared first); without it the ECC is rebuilt.
    virtual bool decompress(const uint8_t* src, uint32_t srclen, uint8_t* dest, uint32_t destlen, std::string& err,
                            uint8_t* ecc_pending) = 0;
};

// Null for a codec this reader does not know.
std::unique_ptr<HunkCodec> make_codec(uint32_t tag, uint32_t hunkbytes);

// CRC-16/CCITT (polynomial 0x1021, initial 0xFFFF), as the map and hunks use.
uint16_t crc16(const uint8_t* data, size_t len);

}  // namespace psx::chd
