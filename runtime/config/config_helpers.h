// Operations shared by every configuration reader.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace KestruneV4 {

// Unsigned base-16 conversion as the C library does it (leading blanks, a
// sign and a 0x prefix accepted; stops at the first non-digit). Throws
// std::runtime_error "config field '<label>': expected hex string, got
// '<text>' (<reason>)" when no digit converts or the value passes 32 bits.
uint32_t parse_hex(const std::string& text, const std::string& label);

// The default output stem of a generated unit: drops a ".bin" or ".exe"
// ending (any letter case) from names longer than three characters.
std::string derive_out_stem(const std::string& name);

// The folder against which a configuration file's relative paths resolve.
std::filesystem::path find_project_root(const std::filesystem::path& path);

}  // namespace KestruneV4
