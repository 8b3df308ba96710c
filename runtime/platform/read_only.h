// A regular file that nobody may write (no write bit in its mode) is one the
// player made read-only, and is theirs to keep: the platform replaces,
// writes into, renames over and removes none of them, whoever asks (the
// program runs as root in some set-ups, where the mode alone refuses
// nothing), and says so when the caller takes no reason.
#pragma once
#include <filesystem>
#include <string>

namespace psx {

// True when path names such a file (a symbolic link is not followed: a link
// is no regular file); *why (when given) then gets "the file is read-only
// (mode 0444)".
bool kept_read_only(const std::filesystem::path& path, std::string* why = nullptr);

// The same test by system calls alone (for the crash reports' writers):
// the name below the folder descriptor dir (AT_FDCWD: the working folder).
bool read_only_file_at(int dir, const char* name);

// The refusal of a caller that takes no reason, on stderr: "kestrune:
// <path> <what>: <why>; it is kept as it is" (what: "is not replaced",
// "is not removed", "is not written").
void say_kept_read_only(const std::filesystem::path& path, const std::string& why, const char* what);

}  // namespace psx
