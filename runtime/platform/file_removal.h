// The platform's own removal and renaming of files by name. A state file the
// player made read-only (platform/read_only.h) is neither removed nor
// renamed over: the rule that keeps it lives here, and the build checks that
// no code of the programs removes or renames a file past it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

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

// Removes a folder the program made or the player asked it to remove (a
// work or staging folder, an installed package's version) with everything
// below it, links not followed: the count removed, ec as
// std::filesystem::remove_all sets it.
std::uintmax_t remove_tree(const std::filesystem::path& folder, std::error_code& ec);

}  // namespace psx
