// The key lines the save-state menu and the rewind strip show, as they draw
// them; the host lists the same texts with the keys it takes for them.
#pragma once

inline constexpr char kSavestateMenuKeyLine[] = "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK";
inline constexpr char kRewindStripKeyLine[] = "KEYS: ARROWS SEEK  ENTER LOAD  ESC CLOSE";
