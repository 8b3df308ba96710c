// The platform's own opening of a file to write or append to it, for the
// files that are not replaced whole by atomic_write_file (logs, traces,
// reports made once, dumps, pictures): the name must hold a regular file or
// nothing. A FIFO is never waited on, a device or a folder is never written
// into, and a symbolic link at the name is never written through: each is
// refused with its reason, and so is a file the player made read-only
// (platform/read_only.h: "the file is read-only (mode 0444)").
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/regular_file.h"

namespace psx {

enum class WriteMode {
    Replace,    // the file made or, when there is one, emptied once it is known to be a regular file
    Append,     // the file made, or written at its end
    CreateNew,  // only a file made now: an existing name fails with "File exists"
};

// Opens path to write it (see above); on failure the handle is empty and
// *why (when given) says why: "not a regular file" (a FIFO, a device, a
// link), the system's text for a folder ("Is a directory") or its error.
// perms are the bits of a file made (before the umask).
FileHandle open_for_writing(const std::filesystem::path& path, WriteMode mode, std::string* why = nullptr,
                            unsigned perms = 0644);

// A folder opened (to sync it); *why says why not ("not a folder", or the
// system's text).
FileHandle open_folder(const std::filesystem::path& path, std::string* why = nullptr);

// Makes a folder's entries lasting (fsync of the folder).
void sync_folder(const std::filesystem::path& folder);

// Writes all of data at the handle's position, retrying short writes; false
// (errno set, EIO for a write that took nothing) on an error. Only system
// calls: the crash reports write through it too.
bool write_all(int fd, std::string_view data);

// A stdio stream over a handle the calls above opened (mode "w" or "a"); the
// stream owns the descriptor from then on. Null (the handle closed) when the
// handle is empty or the stream cannot be made.
std::FILE* stdio_stream(FileHandle&& fd, const char* mode);

// open_for_writing and stdio_stream at once, for writers that print.
std::FILE* open_stream_for_writing(const std::filesystem::path& path, WriteMode mode, std::string* why = nullptr);

}  // namespace psx
