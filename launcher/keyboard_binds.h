// The keyboard bindings of five players (primary and alternate input per
// pad button), kept in keybinds.ini.
#pragma once
#include <cstdint>

void rui_psx_binds_init(const char* path);
uint32_t rui_psx_binds_get_slot(const char* path, int player, int button, int slot);
int rui_psx_binds_set_slot(const char* path, int player, int button, int slot, uint32_t code);
int rui_psx_binds_save(const char* path);
void rui_psx_binds_reset(const char* path, int player);
int psx_kb_write_ini(const char* path);
uint32_t psx_kb_name_to_scancode(const char* name);
const char* psx_kb_scancode_to_name(uint32_t code);
extern const char* const kPsxKbKeyName[24];
