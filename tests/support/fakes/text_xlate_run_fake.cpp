// The text translation's VRAM watch (runtime/mods/text_xlate_run.cpp): nothing watched.
#include "gpu/gpu_services.h"

void text_xlate_vram_upload(int, int, int, int) {}
