// Files that hold state are replaced atomically: readers see the old file or
// the complete new one, never a mix, even if the writer dies midway.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace psx {

// Writes data to "<target>.<pid>.tmp" beside the target, syncs it, renames it
// over the target and syncs the folder. On failure the target is untouched,
// no temporary file is left, and *error (when given) receives
// "destination has no filename", "temporary write failed" or
// "atomic replace failed".
bool atomic_write_file(const std::filesystem::path& target, std::string_view data, std::string* error);

// Reads a whole file; false when it cannot be opened or read.
bool read_file(const std::filesystem::path& path, std::string& out);

}  // namespace psx
