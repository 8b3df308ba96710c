// Files the debug commands write (screenshots, captures, dumps) go below the
// diagnostics folder: a relative name without "..", never through a link.
#pragma once
#include <cstdint>
#include <cstdio>

// Opens name for raw-byte writing below the diagnostics folder; null when
// the name is refused or the file cannot be created.
std::FILE* debug_capture_open(const char* name);
// The same, written whole as a PNG of tightly packed RGB rows; 0 when the
// file cannot be opened, -1 when encoding fails.
int debug_capture_png(const char* name, const uint8_t* rgb, unsigned width, unsigned height);
// write_wide_png (the displayed frame with its widescreen extension as a
// PNG) is declared with the debug hooks.
#include "psx_debug_hooks.h"
