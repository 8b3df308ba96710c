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
// replace failed" followed by ": " and the system's reason. A file at the
// target that the player made read-only (platform/read_only.h) is never
// replaced, whoever writes: the write fails with "atomic replace failed: the
// file is read-only (mode 0444)", as a rename over an immutable file does,
// and a caller that takes no reason has it said on stderr.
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

// Whether atomic_write_file (with these options) could replace or create
// the file at target now: the temporary beside it is made and removed, and
// the rename over a file that is there is checked against the rules that
// refuse it (a read-only file among them). False with *error in the write's
// own words when not ("temporary write failed: Permission denied"); nothing
// is said here.
bool atomic_write_possible(const std::filesystem::path& target, std::string* error,
                           const AtomicWriteOptions& options = {});

// The file a path names once symbolic links in its last component are
// followed (the path itself when it is no link); empty when the links loop.
std::filesystem::path resolve_link_target(const std::filesystem::path& path);

// Temporary files that atomic writes of this target left behind when the
// writer was killed before it could rename them (regular files named like
// the writes' temporaries, whatever the process id).
std::vector<std::filesystem::path> atomic_temporaries_of(const std::filesystem::path& target);

// A writer holds an exclusive flock on its temporary file from the moment
// the name exists until it is renamed away or removed. Opens the temporary
// and takes that lock itself (never waiting): when it gets the lock and the
// name still names the file locked, the writer has provably ended, in this
// PID namespace or any other. Removes it then, when it is a regular file
// owned by the user running this program; true when removed.
bool remove_ended_temporary(const std::filesystem::path& temporary);

// Removes from folder the temporary files ("<file>.<pid>.tmp") of atomic
// writes whose writer has ended (see remove_ended_temporary), for the file
// names ours accepts: the names this program writes in that folder. Each
// removal is reported on stderr; returns the paths removed.
using WrittenName = bool (*)(std::string_view file_name);
std::vector<std::filesystem::path> remove_dead_temporaries(const std::filesystem::path& folder, WrittenName ours);

// A file as it stood before a change that may have to be undone: its text,
// or that it was not there, or that what stood there could not be read (no
// regular file, no permission, larger than any file the set-up keeps).
struct KeptFile {
    std::filesystem::path path;
    bool existed = false;
    bool unread = false;
    std::string text;
};
KeptFile keep_file(const std::filesystem::path& path);
// Puts a kept file back exactly: its text (replaced atomically), or no file
// when there was none. What could not be read is neither replaced nor
// removed.
void put_back(const KeptFile& kept);

// Reads a whole regular file; false when it cannot be opened or read, or is
// not a regular file (a FIFO or device in its place is never opened blocking).
bool read_file(const std::filesystem::path& path, std::string& out);

}  // namespace psx
