// The one write into game.toml: a boolean key of its [controller] table,
// edited as text so every other line, comment and blank line stays.
#pragma once
#include <filesystem>

namespace KestruneV4 {

// True when the file was replaced completely (atomically). False, with the
// file untouched, for an empty key, an unreadable file, a failed write, or an
// edit that would not leave the key defined exactly once.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value);

}  // namespace KestruneV4
