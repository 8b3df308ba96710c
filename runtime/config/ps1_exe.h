// PS-X EXE files: the 2048-byte header checked against the console's memory
// map, the code bytes behind it, and the analysis-guard tag.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Kestrune {

namespace exe_tag {
inline constexpr char kGuardMagic[9] = "KSTRGRD1";  // 8 bytes at header offset 0x7E0
inline constexpr uint32_t kGuardMagicOffset = 0x7E0;
inline constexpr uint32_t kGuardSizeOffset = 0x7E8;
}  // namespace exe_tag

// The first 2048 bytes of the file as they are; numbers are little-endian.
struct PS1ExeHeader {
    static constexpr uint32_t kSize = 2048;
    std::array<uint8_t, kSize> bytes{};

    uint32_t word(uint32_t offset) const {
        return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
               uint32_t(bytes[offset + 3]) << 24;
    }
    void set_word(uint32_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(v >> (8 * i));
    }

    uint32_t entry_pc() const { return word(0x10); }
    uint32_t gp() const { return word(0x14); }
    uint32_t load_address() const { return word(0x18); }
    uint32_t text_size() const { return word(0x1C); }
    uint32_t bss_address() const { return word(0x28); }
    uint32_t bss_size() const { return word(0x2C); }
    uint32_t stack_base() const { return word(0x30); }
};

struct PS1Executable {
    PS1ExeHeader header;
    std::vector<uint8_t> code;          // exactly header.text_size() bytes
    uint32_t analysis_guard_bytes = 0;  // 0 when no valid tag

    // Header checks plus code length and BSS placement.
    bool validate(std::string& error) const;
};

class PS1ExeParser {
public:
    static std::optional<PS1Executable> parse_file(const std::filesystem::path& path, std::string& error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t>& data, std::string& error);
    // May return true with a warning left in error (entry point outside the
    // loaded range).
    static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

// Guard bytes carried by a tagged header; 0 when the tag is absent or invalid.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t code_size);

// Cuts an executable to a configured text size for static analysis.
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t text_size, std::string& error);

}  // namespace Kestrune
