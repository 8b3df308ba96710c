// The binding tables behind psx_keybinds.h, indexed [player - 1][button]:
// the primary controls, the alternates and the default column.
#pragma once
#include "psx_keybinds.h"

namespace psx::keybinds {
extern int s_default_binds[PSX_KEYBINDS_BUTTONS];
extern int s_binds[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_BUTTONS];
extern int s_alt_binds[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_BUTTONS];
}  // namespace psx::keybinds
