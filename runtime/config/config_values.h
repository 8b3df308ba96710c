// Typed value readers shared by the configuration readers. Wrong TOML types,
// missing required keys and lookups in non-tables raise toml11's own errors;
// hexadecimal texts go through parse_hex with a dotted field label.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <toml.hpp>

#include "platform/start_file.h"

namespace KestruneV4::cfg {

// Present means held by the table, whatever its type; toml11 raises
// "toml::value::contains(key): ..." when t is not a table.
inline bool has(const toml::value& t, const std::string& key) { return t.contains(key); }
inline const toml::value& at(const toml::value& t, const std::string& key) { return toml::find(t, key); }

std::string get_string(const toml::value& t, const std::string& key);
bool get_bool(const toml::value& t, const std::string& key);
int64_t get_int(const toml::value& t, const std::string& key);
uint32_t get_hex(const toml::value& t, const std::string& key, const std::string& label);
std::vector<std::string> get_string_list(const toml::value& t, const std::string& key);
// Appends every hexadecimal string of the array at key (which must exist).
void append_hex_list(const toml::value& t, const std::string& key, const std::string& label,
                     std::vector<uint32_t>& out);

std::string ascii_lower(std::string s);

// A configuration file (TOML) is read through the programs' one way in for
// files read at start, and never larger than this: the largest the program
// writes (a game configuration with its disc list, the mods' choices) is a
// few KiB.
inline constexpr uint64_t kMaxTomlFileBytes = uint64_t(1) << 20;

// The error for a file that could not be read at all (missing, no regular
// file, no permission, larger than the reader takes): nothing is known of
// what it holds, as against a file whose text is no TOML the reader takes.
struct TomlFileUnreadable : std::runtime_error {
    TomlFileUnreadable(const std::string& text, psx::StartFile found)
        : std::runtime_error(text), status(found.status), why(std::move(found.why)), identity(found.identity) {}
    psx::StartFile::Status status;
    std::string why;  // as psx::StartFile says it
    psx::FileIdentity identity;
};

// Parses a whole file; a syntax error becomes "TOML syntax error in <label>:
// <toml11's text>", a file that cannot be read a TomlFileUnreadable "<label>:
// cannot read the file (<why>)".
toml::value parse_toml_file(const std::filesystem::path& path, const std::string& label,
                            uint64_t max_bytes = kMaxTomlFileBytes);
// The same for text in memory.
toml::value parse_toml_text(const std::string& text, const std::string& label);

// A reader's error on one line: its first line (toml11 names the missing or
// wrong key there) and the line of the file it points at, as
// "... (line N: text)".
std::string toml_error_line(const std::string& error);
// That line for the player, after the file's name: the file's own name left
// out where the reader put it first, the reader's "[error]" marks too, and
// the quoted line when it holds nothing to see or no text.
std::string toml_error_for(const std::string& error, const std::filesystem::path& file);

// toml11 recurses once per level of nested arrays and inline tables and slows
// down badly on very long dotted keys, so hostile text could overflow the
// stack or stall the reader. Real configuration files stay far below these
// limits; the reason is empty when the text is within them.
inline constexpr int kMaxTomlNesting = 64;
inline constexpr int kMaxTomlDotsPerLine = 64;
// toml11's cost per value grows with the length of the value's line (a
// 64 KiB line of inline-table keys took 18 s). Lines that stay longer than
// this once array elements are put on lines of their own are refused.
inline constexpr size_t kMaxTomlLine = 4096;

// The widescreen table readers.
void read_hex_address_list(const toml::value& t, const std::string& key, std::vector<uint32_t>& out);
void read_nonnegative_triple(const toml::value& t, const std::string& file, const std::string& key,
                             std::array<uint32_t, 3>& out);
void read_hex_triple(const toml::value& t, const std::string& file, const std::string& key,
                     std::array<uint32_t, 3>& out);
uint32_t read_register_index(const toml::value& t, const std::string& file, const std::string& key, int64_t def);
uint32_t read_optional_hex(const toml::value& t, const std::string& key);
uint32_t read_positive_u32(const toml::value& t, const std::string& key, uint32_t def);
std::runtime_error sxy_site_error(const std::string& file, const std::string& message);

}  // namespace KestruneV4::cfg
