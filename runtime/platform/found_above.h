// The one way the programs look for a file in the folders above their own
// (a catalog beside the package, an env file, a game configuration, a BIOS,
// a project, a script), and the rule a file found outside the install must
// pass before it changes what a program runs, reads or where it writes.
//
// The rule is the one ssh applies to its own files and version control to a
// repository it finds above the working folder: the file, and every folder
// from it down to the program's folder, belong to the running user or to
// root, and no one else (group or others) may write them. A file that fails
// is left aside, said once in one line on the terminal (and so in the log)
// that names it, its owner and mode and why, and the look goes on as if it
// were not there.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace psx {

// Why `entry` (a file, folder or link found outside the install) may not be
// used: "" when it passes the rule. `program_folder` is the folder the
// chain of folders runs down to: the entry's folders up to the one it
// shares with program_folder, then the folders from there down to
// program_folder. An entry inside program_folder is the install's: "".
std::string found_file_refusal(const std::filesystem::path& entry, const std::filesystem::path& program_folder);

// found_file_refusal, said once a process when the entry is refused; true
// when it may be used.
bool found_file_usable(const std::filesystem::path& entry, const std::filesystem::path& program_folder);

// The look above: `look` is asked for start, then each folder above it (at
// most `above` folders above start; -1: up to the root), and answers the
// path of what it found in that folder (empty: nothing). An answer inside
// start is the install's; one above it must pass the rule (with start as the
// program's folder), or it is left aside and the look goes on. Returns the
// first answer used, or empty.
std::filesystem::path look_above(const std::filesystem::path& start, int above,
                                 const std::function<std::filesystem::path(const std::filesystem::path& folder)>& look);

// Each folder at or above start (as look_above) that holds `rel` (any kind
// of entry) and may be used, nearest first, until `take` answers true;
// returns the folder taken, or empty.
std::filesystem::path each_above(const std::filesystem::path& start, const std::filesystem::path& rel, int above,
                                 const std::function<bool(const std::filesystem::path& folder)>& take);

}  // namespace psx
