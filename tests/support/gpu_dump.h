// PNG dumps for test runners: the whole VRAM (1024x512, 15-bit widened to
// 8 bits) and the displayed picture. 1 on success.
#pragma once

int gpu_dump_vram_png(const char* path);
int gpu_dump_display_png(const char* path);
