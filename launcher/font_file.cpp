/*
 * Reads a font file whole and hands its bytes out only after its header and table directory have
 * been checked against the file's size. launcher_read_font chooses the reader by whether the font
 * is shipped, then is_font finds the directory, directly or through a collection header, and
 * directory_holds walks its entries. Every failure leaves bytes empty.
 */
#include "launcher/font_file.h"

#include <cstdint>

#include "platform/start_file.h"

namespace {

// The system's CJK collection is some 20 MiB.
constexpr uint64_t kMaxFontBytes = uint64_t(64) << 20;

// Does no bounds check: callers make sure that four bytes follow. The uint8_t casts keep bytes
// from 0x80 up from being sign-extended.
uint32_t be32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}

// The font's table directory at offset: its tag, and every table inside the file.
bool directory_holds(const std::string& b, uint64_t offset) {
    // The offset can come from the file, so it is held in 64 bits, where adding to it cannot wrap.
    if (offset + 12 > b.size()) return false;
    const uint32_t tag = be32(b, size_t(offset));
    if (tag != 0x00010000u && tag != 0x74727565u /* true */ && tag != 0x4F54544Fu /* OTTO */) return false;
    const uint64_t tables = uint64_t(uint8_t(b[size_t(offset) + 4])) << 8 | uint8_t(b[size_t(offset) + 5]);
    // Twelve header bytes and sixteen for each table: ten tables at offset 0 need 172 bytes.
    if (tables == 0 || offset + 12 + tables * 16 > b.size()) return false;
    for (uint64_t i = 0; i < tables; ++i) {
        const size_t entry = size_t(offset + 12 + i * 16);
        // Table offsets count from the start of the file, in a collection too. The sum is 64-bit,
        // since 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass.
        if (uint64_t(be32(b, entry + 8)) + be32(b, entry + 12) > b.size()) return false;
    }
    return true;
}

bool is_font(const std::string& b) {
    // Byte 12 of a collection holds the offset of its first font, whose directory is the one
    // checked.
    if (b.size() >= 16 && be32(b, 0) == 0x74746366u /* ttcf */) return directory_holds(b, be32(b, 12));
    return directory_holds(b, 0);
}

}  // namespace

bool launcher_read_font(const std::string& path, bool shipped, std::string& bytes) {
    bytes.clear();
    if (path.empty()) return false;
    if (!shipped) {
        psx::StartFile f = psx::read_start_file(path, kMaxFontBytes);
        if (!f || !is_font(f.text)) return false;
        bytes = std::move(f.text);
        return true;
    }
    constexpr const char* kThen = "the launcher draws its text with another font";
    if (!psx::read_shipped_file(path, kMaxFontBytes, "a font", kThen, bytes)) return false;
    if (!is_font(bytes)) {
        psx::report_unusable_shipped_file(path, "Damaged File Not Used",
                                          "it is no font the launcher can read (TrueType or OpenType)", kThen,
                                          psx::kShippedFilesWayBack);
        bytes.clear();
        return false;
    }
    return true;
}
