// Persistent game options: fields of guest RAM named by game_options.toml,
// kept in a small values file across runs.
#pragma once

#include "psx_exported.h"

#ifdef __cplusplus
extern "C" {
#endif

int game_options_configure(const char* path, const unsigned* addrs, const unsigned char* sizes,
                           const char* const* names, const int* mins, const int* maxs, int count);
void game_options_save_now(void);
PSX_EXPORTED unsigned psx_game_option_store(unsigned address, unsigned value);
int game_options_debug_json(char* buf, int size);

#ifdef __cplusplus
}
#endif
