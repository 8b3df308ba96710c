/*
 * Reads a PS-X EXE into its 2048-byte header and the code bytes behind it, and refuses an image
 * whose header does not fit the console's main RAM. The file reader checks the header against the
 * file size before it loads the rest, then hands the whole buffer to the buffer reader, which
 * repeats the checks, decodes the guard size and tests the BSS placement. Cutting to a configured
 * text size is a separate step on an executable that is already parsed. Refusals are told by the
 * return value, with the reason in the error string.
 */
#include "config/ps1_exe.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "platform/regular_file.h"
#include "platform/shown_text.h"
#include "platform/move_aside.h"

namespace Kestrune {
namespace {

constexpr uint32_t kHeader = PS1ExeHeader::kSize;
// 8 MiB, the span from offset 0 to 0x7FFFFF that main RAM may be addressed through in a segment.
constexpr uint32_t kRamWindow = 0x800000;

uint32_t segment_bits(uint32_t a) { return a >> 29; }

// The top three bits pick the segment and the next six must be zero, which keeps the offset below
// 8 MiB. 0x80010000 gives segment 4 and passes; 0x80800000 has bit 23 set and fails.
bool in_main_ram(uint32_t a) {
    const uint32_t seg = segment_bits(a);
    if (seg != 0 && seg != 4 && seg != 5) return false;
    return (a & 0x1F800000u) == 0;  // bits 23..28
}

const char* segment_name(uint32_t a) {
    switch (segment_bits(a)) {
        case 0: return "KUSEG";
        case 4: return "KSEG0";
        case 5: return "KSEG1";
        default: return "?";
    }
}

// The magic field as the player is shown it: at most 8 bytes, stopping at a
// NUL, quoted when they are text, else as hex bytes (a file that is no
// program holds anything there, escape sequences included).
std::string magic_text(const PS1ExeHeader& h) {
    const auto* p = reinterpret_cast<const char*>(h.bytes.data());
    const std::string_view magic(p, strnlen(p, 8));
    if (psx::printable_ascii(magic)) return "'" + std::string(magic) + "'";
    // The hex form shows the full 8 bytes, also those behind a NUL.
    return "the bytes " + psx::hex_bytes(std::string_view(p, 8));
}

}  // namespace

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path, std::string& error) {
    // Only a regular file is opened (a FIFO would block, a folder has no size).
    std::string why;
    uint64_t size = 0;
    const psx::FileHandle in = psx::open_regular_file(path, &why, &size);
    if (!in) {
        // Something that is no file is said for what it is.
        const std::string kind = psx::not_a_file(path);
        error = why == "not a regular file" ? "Failed to read file: it is " + (kind.empty() ? why : kind)
                                            : fmt::format("Failed to open file: {}", path.string());
        return std::nullopt;
    }
    // The smallest accepted file is the 2048-byte header plus one 4-byte instruction, 2052 bytes.
    if (size <= 2051) {
        error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", size);
        return std::nullopt;
    }
    // The header decides how many bytes may follow, so an oversized file is
    // refused before it is read into memory (with the message a whole read
    // would have given).
    std::vector<uint8_t> data(kHeader);
    // A short read counts as a failure too, since the header checks need the full 2048 bytes.
    if (psx::read_at(in.get(), data.data(), kHeader, 0) != int64_t(kHeader)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    PS1ExeHeader header;
    std::memcpy(header.bytes.data(), data.data(), kHeader);
    // Must pass before text_size() is used below: it limits the code to 8 MiB, and with it the
    // buffer that is allocated.
    if (!validate_header(header, error)) return std::nullopt;
    const uint64_t expected = uint64_t(kHeader) + header.text_size();
    if (size != expected) {
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}", expected,
                            header.text_size(), size);
        return std::nullopt;
    }
    // Growing the vector keeps the header in its first 2048 bytes, so the second read only appends
    // the code and the buffer ends up as the whole file.
    data.resize(size_t(size));
    if (psx::read_at(in.get(), data.data() + kHeader, size - kHeader, kHeader) != int64_t(size - kHeader)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    return parse_buffer(data, error);
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t>& data, std::string& error) {
    if (data.size() <= 2051) {
        error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", data.size());
        return std::nullopt;
    }
    PS1Executable exe;
    std::memcpy(exe.header.bytes.data(), data.data(), kHeader);
    if (!validate_header(exe.header, error)) return std::nullopt;
    const uint32_t text = exe.header.text_size();
    if (data.size() != uint64_t(kHeader) + text) {
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                            uint64_t(kHeader) + text, text, data.size());
        return std::nullopt;
    }
    exe.code.assign(data.begin() + kHeader, data.end());
    // The guard is decoded against the full text size, before any later cut.
    exe.analysis_guard_bytes = decode_analysis_guard_bytes(exe.header, text);
    // Runs the header checks again and adds those that need the code bytes.
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

// The error string is not cleared on success and may hold the entry point warning, so callers must
// decide by the return value alone.
bool PS1ExeParser::validate_header(const PS1ExeHeader& h, std::string& error) {
    if (std::memcmp(h.bytes.data(), "PS-X EXE", 8) != 0) {
        error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got {}", magic_text(h));
        return false;
    }
    const uint32_t load = h.load_address(), text = h.text_size(), entry = h.entry_pc();
    if (!in_main_ram(load)) {
        error = fmt::format(
            "Invalid load address 0x{:08X}. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
            "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
            load);
        return false;
    }
    if (text == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (text > kRamWindow) {
        error = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", text);
        return false;
    }
    // The offset in the window plus the size may reach the end exactly. Load 0x80010000 with
    // 0x7F0000 bytes gives 0x800000 and passes; four bytes more are refused.
    if (uint64_t(text) + (load & 0x7FFFFF) > kRamWindow) {
        error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", load, load + text,
                            (load & 0xE0000000u) + kRamWindow);
        return false;
    }
    if (!in_main_ram(entry)) {
        error = fmt::format("Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", entry);
        return false;
    }
    if (segment_bits(entry) != segment_bits(load)) {
        error = fmt::format(
            "Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different segments; an image has "
            "one link segment",
            entry, segment_name(entry), load, segment_name(load));
        return false;
    }
    // Only a warning: the entry may lie in code that is loaded later, so control falls through to
    // the accepting return.
    if (!(load <= entry && uint64_t(entry) < uint64_t(load) + text)) {
        error = fmt::format(
            "Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). This may indicate "
            "overlay-based loading.",
            entry, load, load + text);
    }
    return true;
}

bool PS1Executable::validate(std::string& error) const {
    if (!PS1ExeParser::validate_header(header, error)) return false;
    const uint32_t text = header.text_size(), load = header.load_address();
    if (code.size() != text) {
        error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}", text, code.size());
        return false;
    }
    const uint32_t bss = header.bss_address(), bss_size = header.bss_size();
    if (bss_size == 0) return true;
    // Segment bits are dropped on both sides, so a BSS given through KSEG1 compares correctly with
    // code loaded through KSEG0.
    const uint64_t bss_phys = bss & 0x1FFFFFFFu, load_phys = load & 0x1FFFFFFFu;
    const uint64_t end_phys = load_phys + text;
    // BSS that starts at or behind the end of the code shares no byte with it.
    if (bss_phys >= end_phys) return true;
    if (bss_phys >= load_phys) {
        // Overlap is accepted when the code is zero from the BSS start to its end. With load
        // 0x80010000, text 0x2000 and BSS at 0x80011800, the last 0x800 bytes must be zero.
        const auto first = code.begin() + (bss_phys - load_phys);
        if (std::all_of(first, code.end(), [](uint8_t b) { return b == 0; })) return true;
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})", bss,
                            bss + bss_size, load, load + text);
        return false;
    }
    error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})", bss,
                        bss + bss_size, load, load + text);
    return false;
}

uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t code_size) {
    if (std::memcmp(header.bytes.data() + exe_tag::kGuardMagicOffset, exe_tag::kGuardMagic, 8) != 0) return 0;
    const uint32_t g = header.word(exe_tag::kGuardSizeOffset);
    // A usable guard is 4 to 4096 bytes in whole instructions; other sizes count as no tag, not as
    // an error.
    if (g == 0 || g > 4096 || g % 4 != 0) return 0;
    if (uint64_t(code_size) < uint64_t(g) + 4) return 0;  // one instruction must stay outside the guard
    return g;
}

bool apply_static_analysis_bound(PS1Executable& exe, uint32_t text_size, std::string& error) {
    const uint32_t load = exe.header.load_address(), header_size = exe.header.text_size();
    const uint32_t entry = exe.header.entry_pc();
    if (text_size == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (text_size % 4 != 0) {
        error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", text_size);
        return false;
    }
    if (uint64_t(load & 0x1FFFFFFFu) + text_size > kRamWindow) {
        error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", text_size);
        return false;
    }
    // The entry must lie in both the configured and the real code, hence the smaller of the two
    // sizes.
    if (!(entry >= load && uint64_t(entry) < uint64_t(load) + std::min(text_size, header_size))) {
        error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", text_size, entry);
        return false;
    }
    if (text_size > header_size) {
        // A larger size is accepted only as the header size rounded up to 4 KiB, and the
        // executable then stays unchanged. A header size of 0x1234 allows 0x2000 and nothing else
        // above it.
        const uint64_t page_rounded = (uint64_t(header_size) + 4095) & ~uint64_t(4095);
        if (text_size == page_rounded) return true;
        error = fmt::format(
            "game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical page-rounded reservation",
            text_size, header_size);
        return false;
    }
    if (text_size == header_size) return true;
    if (text_size % 4096 != 0) {
        error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", text_size);
        return false;
    }
    // Makes sure that the resize below only shortens; otherwise it could fill missing code with
    // zeros.
    if (exe.code.size() < header_size) {
        error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}", exe.code.size(),
                            header_size);
        return false;
    }
    // Header size and code length change together, because validate() refuses an executable where
    // they differ.
    exe.header.set_word(0x1C, text_size);
    exe.code.resize(text_size);
    // The guard was worked out for the uncut size, so it no longer applies.
    exe.analysis_guard_bytes = 0;
    return true;
}

}  // namespace Kestrune
