// Moving a broken file out of the way without ever replacing another file:
// the first free name of "<base>", "<base>.1", "<base>.2", ... is taken.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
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

// How the player is told about a file set aside or left unread (the log
// line is written here whatever it does): the program shows a box.
using UnusableFileReporter = void (*)(const char* title, const char* text);
void set_unusable_file_reporter(UnusableFileReporter report);

// A file the program reads at start and cannot use at all (what is wrong
// with it: why, said after its path) goes to the first free name of
// "<file>.bad", "<file>.bad.1", ..., never over another file; the log and
// the player are told which file, why and where it went. The caller then
// uses its defaults (and may write them in its place). Returns the new path,
// empty when the file stayed (another start moved it first: nothing is said
// then).
std::filesystem::path move_aside_unusable(const std::filesystem::path& path, const FileIdentity& expected,
                                          const std::string& why);

// Something at a file's name that cannot be read at all (a folder, a file
// without read permission): nothing is known of what it holds, so it stays
// where it is; the log and the player are told, with what is used in its
// place (instead, e.g. "the default keys are used"). A folder or the like
// is named as such in place of the system's text why. Said once a run for
// each path, however many readers meet it.
void report_unreadable(const std::filesystem::path& path, const std::string& why, const std::string& instead);

// What stands at path when it is there but is no regular file ("a folder",
// "a FIFO", "a device", "not a regular file"); empty when it is a regular
// file (links followed) or nothing is there.
std::string not_a_file(const std::filesystem::path& path);

// The box of a file set aside or left unread, through the reporter (the log
// line is the caller's).
void tell_player(const char* title, const std::string& text);

// True the first time a run reports the file at path (by its absolute
// name): the launcher and the game may each meet it.
bool first_report_of(const std::filesystem::path& path);

}  // namespace psx
