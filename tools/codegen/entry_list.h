// Entry list files: one hexadecimal word address per line (with or without
// 0x), optionally followed by its kind; '#' starts a comment.
#ifndef PSX_CODEGEN_ENTRY_LIST_H
#define PSX_CODEGEN_ENTRY_LIST_H

#include <cstdint>
#include <string>
#include <vector>

namespace psx_codegen {

struct EntryList {
    std::vector<uint32_t> entries;  // no kind: a function entry
    std::vector<uint32_t> labels;   // "label": a resume label inside a function (BIOS regions)
    std::vector<uint32_t> aliases;  // "alias": an alias entry of the function that holds it (game code)
};

enum EntryKinds : unsigned { kEntryLabels = 1, kEntryAliases = 2 };

// False with a message naming the file and line on a bad address, or on a
// kind outside `kinds`.
bool read_entry_list(const std::string& path, unsigned kinds, EntryList& out, std::string& err);

}  // namespace psx_codegen

#endif
