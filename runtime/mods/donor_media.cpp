/*
 * Loads a donor file or disc image into memory and hands it out only once its bytes pass every
 * check. load_mod_media picks a loader from the format string, hashes what it returns and
 * publishes the result through a shared pointer to const data. The helpers fail by throwing
 * MediaError, and the one catch in load_mod_media turns that, or another standard exception such
 * as a failed allocation, into false plus a message. Hashing comes after reordering or sector
 * extraction, so the digest does not depend on the dump's layout.
 */
#include "mods/donor_media.h"

#include <cstring>
#include <stdexcept>

#include "disc/iso_reader.h"
#include "mods/mod_helpers.h"
#include "platform/regular_file.h"

namespace KestruneV4 {
namespace {

struct MediaError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void read_disc_sector(PS1::ISOReader& reader, uint32_t lba, uint8_t* out) {
    uint8_t raw[2352];
    if (reader.ReadRawSector(lba, raw)) {
        // Byte 15 is the sector mode, after 12 sync and 3 address bytes. Mode 1 data starts at 16;
        // Mode 2 puts an 8-byte subheader first, so its data starts at 24.
        if (raw[15] == 1) std::memcpy(out, raw + 16, 2048);
        else if (raw[15] == 2) std::memcpy(out, raw + 24, 2048);
        else throw MediaError("donor volume contains a non-data sector");
        return;
    }
    if (!reader.ReadSector(lba, out)) throw MediaError("cannot read donor volume sector");
}

// Each byte is widened before its shift, since p[3] << 24 as a plain int could reach the sign bit.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24; }

ModBytes load_file(const std::filesystem::path& path, const std::string& format, uint64_t size) {
    std::string why;
    uint64_t actual = 0;
    psx::FileHandle fd = psx::open_regular_file(path, &why, &actual);
    if (!fd) throw MediaError(why);
    if (actual != size) throw MediaError("donor file size does not match");
    // The multiple of 4 keeps b[i + 3] in the swap loops inside the buffer.
    if (format == "n64-rom" && (size < 64 || size > 67108864 || size % 4)) throw MediaError("invalid N64 ROM size");
    ModBytes b(size);
    uint8_t extra;
    // The extra read at offset size must return 0, which proves the file ends there and has not
    // grown since it was opened.
    if (psx::read_at(fd.get(), b.data(), size, 0) != int64_t(size) || psx::read_at(fd.get(), &extra, 1, size) != 0)
        throw MediaError("cannot read complete donor file");
    if (format == "n64-rom") {
        const uint8_t* h = b.data();
        if (h[0] == 0x80 && h[1] == 0x37 && h[2] == 0x12 && h[3] == 0x40) {
        } else if (h[0] == 0x37 && h[1] == 0x80 && h[2] == 0x40 && h[3] == 0x12) {
            for (size_t i = 0; i < b.size(); i += 2) std::swap(b[i], b[i + 1]);
        } else if (h[0] == 0x40 && h[1] == 0x12 && h[2] == 0x37 && h[3] == 0x80) {
            // Reverses each 4-byte word: 40 12 37 80 becomes 80 12 37 40 after the first swap and
            // 80 37 12 40 after the second.
            for (size_t i = 0; i < b.size(); i += 4) {
                std::swap(b[i], b[i + 3]);
                std::swap(b[i + 1], b[i + 2]);
            }
        } else {
            throw MediaError("unrecognized N64 ROM byte order");
        }
    }
    return b;
}

ModBytes load_disc(const std::filesystem::path& path, uint64_t size) {
    PS1::ISOReader reader;
    if (!reader.Open(path.string())) throw MediaError("cannot open donor disc");
    uint8_t pvd[2048];
    read_disc_sector(reader, 16, pvd);
    static const uint8_t block[4] = {0x00, 0x08, 0x08, 0x00};
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0 || pvd[6] != 1 || std::memcmp(pvd + 128, block, 4) != 0)
        throw MediaError("donor disc is not a 2048-byte ISO9660 volume");
    const uint32_t n = reader.TrackCount() >= 2 ? reader.TrackPregapLBA(2) : reader.GetSectorCount();
    const uint32_t volume = le32(pvd + 80);
    // The volume size is stored in both byte orders, which must agree. The product is taken in 64
    // bits because n * 2048 would wrap in 32 bits from n = 2097152.
    if (reader.TrackIsAudio(1) || reader.TrackStartLBA(1) != 0 || volume != be32(pvd + 84) || volume < n || n < 17 ||
        uint64_t(n) * 2048 != size)
        throw MediaError("donor data-track size does not match");
    ModBytes b(size_t(n) * 2048);
    for (uint32_t lba = 0; lba < n; ++lba) read_disc_sector(reader, lba, b.data() + size_t(lba) * 2048);
    return b;
}

}  // namespace

bool load_mod_media(const std::filesystem::path& path, const std::string& format, uint64_t size,
                    const std::string& sha256, std::shared_ptr<const ModBytes>& bytes, std::string* err) {
    bytes.reset();
    if (err) err->clear();
    try {
        if (size == 0 || size > 536870912 || !is_lower_sha256(sha256)) throw MediaError("invalid donor size or SHA-256");
        ModBytes content;
        if (format == "file" || format == "n64-rom") content = load_file(path, format, size);
        else if (format == "psx-disc") content = load_disc(path, size);
        else throw MediaError("unsupported donor media format");
        const std::string_view view(reinterpret_cast<const char*>(content.data()), content.size());
        if (fingerprint_text(view) != sha256) throw MediaError("donor SHA-256 does not match");
        bytes = std::make_shared<const ModBytes>(std::move(content));
        return true;
    } catch (const std::exception& e) {
        if (err) *err = e.what();
        return false;
    }
}

}  // namespace KestruneV4
