// Copies of files and folders through the platform's doors: each file read
// only as a regular file (never a FIFO or a device) and written as a new
// file (never through a link or into a device).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace psx {

// Copies the regular file from (of at most max_bytes bytes) to a new file
// to, with from's permission bits; false with *why ("<file>: <reason>")
// otherwise, and nothing left at to.
bool copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to, uint64_t max_bytes,
                       std::string* why = nullptr);

// Copies the folder from and everything below it into to (made when
// missing): folders are made, regular files copied as copy_regular_file
// does, and symbolic links copied as links; anything else (a FIFO, a
// device), a folder or file it cannot read, or a from that is missing or no
// folder ends the copy with its reason ("<name>: <reason>"), and what the
// copy made is removed again (what stood in to before it stays).
bool copy_folder_tree(const std::filesystem::path& from, const std::filesystem::path& to, uint64_t max_file_bytes,
                      std::string* why = nullptr);

}  // namespace psx
