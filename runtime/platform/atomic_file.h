// Files that hold state are replaced atomically: readers see the old file or
// the complete new one, never a mix, even if the writer dies midway.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace psx {

// Writes data to "<target>.<pid>.tmp" beside the target, syncs it, renames it
// over the target and syncs the folder. On failure the target is untouched,
// no temporary file is left, and *error (when given) receives
// "destination has no filename", or "temporary write failed" or "atomic
// replace failed" followed by ": " and the system's reason.
bool atomic_write_file(const std::filesystem::path& target, std::string_view data, std::string* error);

struct AtomicWriteOptions {
    // A symbolic link at the target stays a link: the file it names is
    // replaced (a dangling link names the file to create).
    bool follow_link = false;
    // The new file gets the permission bits of the file it replaces.
    bool keep_mode = false;
    // An existing file is never replaced: the write fails with "target exists".
    bool no_replace = false;
    // When given, the new file is locked (flock, exclusive) before it is moved
    // into place and stays open; its descriptor is stored here. The file at
    // the target path is so never without its lock, not even for an instant.
    int* locked_fd = nullptr;
};
bool atomic_write_file(const std::filesystem::path& target, std::string_view data, std::string* error,
                       const AtomicWriteOptions& options);

// The file a path names once symbolic links in its last component are
// followed (the path itself when it is no link); empty when the links loop.
std::filesystem::path resolve_link_target(const std::filesystem::path& path);

// Temporary files that atomic writes of this target left behind when the
// writer was killed before it could rename them (regular files named like
// the writes' temporaries, whatever the process id).
std::vector<std::filesystem::path> atomic_temporaries_of(const std::filesystem::path& target);

// Removes from folder the temporary files of atomic writes (named
// "<file>.<pid>.tmp") whose process no longer runs: a write killed before
// its rename. Those of running processes, this one included, stay. Each
// removal is reported on stderr; returns the paths removed.
std::vector<std::filesystem::path> remove_dead_temporaries(const std::filesystem::path& folder);

// Reads a whole regular file; false when it cannot be opened or read, or is
// not a regular file (a FIFO or device in its place is never opened blocking).
bool read_file(const std::filesystem::path& path, std::string& out);

}  // namespace psx
