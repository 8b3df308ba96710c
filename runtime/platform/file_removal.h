// The platform's own removal and renaming of files by name. A state file the
// player made read-only (platform/read_only.h) is neither removed nor
// renamed over: the rule that keeps it lives here, and the build checks that
// no code of the programs removes or renames a file past it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/removed_trees.h"

namespace psx {

// Removes the file, link or empty folder at path. True when nothing is
// there afterwards (removed, or there was nothing); false with *why (when
// given) when it stays: "the file is read-only (mode 0444)" for one the
// player made read-only (said on stderr when no *why is taken), else the
// system's text.
bool remove_file(const std::filesystem::path& path, std::string* why = nullptr);

enum class RenameMode {
    Replace,  // what is at `to` is replaced, unless the player made it read-only
    Never,    // an existing name at `to` is never replaced: "target exists"
};

// Renames from (a file or a folder) to to, in one step. Never: the rename
// fails with "target exists" when anything is at `to` (renameat2 with
// RENAME_NOREPLACE; on a file system without it a hard link, where there are
// none a rename once the name is seen free). False with *why otherwise:
// "the file is read-only (mode 0444)" for a file at `to` the player made
// read-only (said on stderr when no *why is taken), else the system's text.
bool rename_file(const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode,
                 std::string* why = nullptr);

// Removes a tree of the programs' list (platform/removed_trees.h) file by
// file, links not followed: what the program put there (the row's names,
// the names the tree's made-record lists, and also_made: paths below the
// tree the caller wrote itself) goes; a read-only file and any file the
// program did not make stay, with the folders that hold them, and the
// removal says once, on stderr, what it kept and where. The count removed;
// ec is the first made file that could not be removed (it stays, and is said
// with the rest); *kept (when given) gets what stayed. Keeping a file is no
// failure.
std::uintmax_t remove_tree(const std::filesystem::path& folder, RemovedTree tree, std::error_code& ec,
                           const std::vector<std::string>* also_made = nullptr, std::vector<KeptEntry>* kept = nullptr);

}  // namespace psx
