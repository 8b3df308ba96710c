/* Keyboard and mouse bindings of up to five emulated pads (keybinds.ini).
 * A host control is 0 none, 1..511 an SDL scancode, 513..517 mouse buttons
 * 1..5. Players are numbered 1..5. A key state is the 512-entry SDL keyboard
 * state, non-zero while a key is down. */
#ifndef PSX_KEYBINDS_H
#define PSX_KEYBINDS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_KEYBINDS_PLAYERS = 5, PSX_KEYBINDS_BUTTONS = 24, PSX_KEYBINDS_CONTROLS = 518 };

/* Loads keybinds.ini from the folder of path (a folder, or a file inside it;
 * null: the current folder), writing a default file when it is missing. */
int psx_keybinds_init(const char* path);
const int (*psx_keybinds_get(void))[PSX_KEYBINDS_BUTTONS];

int psx_keybinds_get_button(unsigned player, unsigned index);
int psx_keybinds_get_button_alt(unsigned player, unsigned index);

void psx_keybinds_suppress_control(unsigned player, unsigned control);
void psx_keybinds_release_control(unsigned player, unsigned control);
bool psx_keybinds_control_suppressed(unsigned player, unsigned control);

uint16_t psx_keybinds_pad_word(const bool* keys, unsigned player);
void psx_keybinds_sticks(const bool* keys, unsigned player, uint8_t out[4]);
bool psx_keybinds_dpad_active(const bool* keys, unsigned player);
void psx_keybinds_host_keys(const bool* keys, bool* out);

#ifdef __cplusplus
}
#endif

#endif
