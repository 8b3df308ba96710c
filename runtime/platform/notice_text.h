// Messages that name a file or folder say what happened, and why, first
// and the path last: a notice on screen holds a few lines and cuts what
// does not fit, so a path deep in the player's folders costs its own end,
// never the cause.
#pragma once
#include <string>

namespace psx {

// "<cause>. <label>: <path>", e.g. "Memory card 1 cannot be written; saves
// are lost. Folder: /home/player/games/...". Called again on its result, it
// names a second path after the first.
std::string cause_then_path(const std::string& cause, const char* label, const std::string& path);

}  // namespace psx
