// The disc set of a game with several discs, recorded in its game.toml:
// the [game] table's `discs` list, edited as text so every other line stays.
#ifndef PSX_CODEGEN_DISC_SET_H
#define PSX_CODEGEN_DISC_SET_H

#include <string>
#include <vector>

namespace psx_codegen {

// False with the reason, the file untouched, when it cannot be read, is not
// valid TOML, has no [game] table, or would not read back as this list.
bool record_disc_set(const std::string& game_toml, const std::vector<std::string>& discs, std::string& err);

}  // namespace psx_codegen

#endif
