// Moving a broken file out of the way without ever replacing another file:
// the first free name of "<base>", "<base>.1", "<base>.2", ... is taken.
#pragma once
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace psx {

// What a file was when it was read: a file put in its place since then is a
// different file.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t mtime_ns = 0;
    bool known = false;
};

// The identity of the file at path (links followed); known is false when
// it cannot be queried.
FileIdentity file_identity(const std::filesystem::path& path);

// Renames from to the first free name of base, base.1, ... base.<limit>,
// never over an existing file, and only while from is still the file
// described by expected (when that is known). Returns the new path, or an
// empty path with ec set (std::errc::file_exists when every name is taken,
// std::errc::no_such_file_or_directory when from is gone or was replaced).
std::filesystem::path move_aside_numbered(const std::filesystem::path& from, const std::filesystem::path& base,
                                          const FileIdentity& expected, std::error_code& ec, int limit = 999);

// A file the program cannot use at all (what is another matter: it says
// so in why) goes to the first free name of "<file>.bad", "<file>.bad.1",
// ..., with a line on stderr; the caller then writes its defaults in its
// place. Returns the new path, empty when the file stayed.
std::filesystem::path move_aside_unusable(const std::filesystem::path& path, const FileIdentity& expected,
                                          const char* why);

}  // namespace psx
