// Text translation: tables loaded from the game folder's "translations"
// folder, applied to the texts guest functions are handed, to fixed places
// of guest RAM and to pre-drawn text in VRAM.
#pragma once
#include "psx_cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void text_xlate_init(const char* game_folder, const char* language);
void text_xlate_set_language(const char* language);
void text_xlate_on_dispatch(CPUState* cpu, unsigned pc);
void text_xlate_vram_upload(int x, int y, int w, int h);
int text_xlate_debug_json(const char* command, char* buf, int size);

#ifdef __cplusplus
}
#endif
