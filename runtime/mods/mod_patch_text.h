// Texts of the manifest's patch tables: hex bytes, value encodings,
// comparison operators, and the guard shape of a MIPS LUI/ORI pair.
#pragma once
#include <cstdint>
#include <string>

#include "mods/mod_package.h"

namespace KestruneV4 {

// '_' and blanks are ignored; an even count of hex digits is required.
bool parse_hex_bytes(const std::string& text, ModBytes& out);
bool parse_value_encoding(const std::string& text, ModValueEncoding& out);
bool parse_integer_predicate_op(const std::string& text, ModIntegerPredicateOp& out);
// Eight guard bytes: LUI r,hi followed by ORI r,r,lo (r not zero).
bool linked_lui_ori(const uint8_t* bytes);
// Whether [address, address + length) lies in main RAM through one segment.
bool guest_ram_range(uint64_t address, uint64_t length);

}  // namespace KestruneV4
