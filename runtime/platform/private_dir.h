// Folders that hold code the program loads (game modules, BIOS modules,
// overlay shards): real folders (no symbolic link) owned by this user that
// no one else may enter or write, mode 0700. Anyone who could write there
// could put code in the program's place.
#pragma once
#include <string>

namespace psx {

bool private_folder(const std::string& path, std::string* why);
// Every folder from `root` down to `folder`, both included, is private;
// `folder` must be `root` or lie below it.
bool private_folder_chain(const std::string& root, const std::string& folder, std::string* why);
// Creates the missing folders from `root` down to `dir` with mode 0700 and
// narrows the existing ones this user owns to 0700; true when the chain is
// private afterwards. Without a root, only the missing folders of `dir` are
// created (mode 0700) and true means `dir` is a folder.
bool make_private_folders(const std::string& root, const std::string& dir, std::string* why);

}  // namespace psx
