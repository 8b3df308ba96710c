// Verified media: a resource whose canonical content must match a declared
// size and SHA-256. A PlayStation disc is reduced to its data track's
// 2048-byte user data (so .cue/.bin, .chd and .iso dumps verify alike); a
// Nintendo 64 ROM is brought into big-endian order.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "mods/mod_package.h"

namespace KestruneV4 {

bool load_mod_media(const std::filesystem::path& path, const std::string& format, uint64_t size,
                    const std::string& sha256, std::shared_ptr<const ModBytes>& bytes, std::string* err);

}  // namespace KestruneV4
