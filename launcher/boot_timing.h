// Start-up timing marks on stderr, when PSX_LAUNCHER_BOOT_TIMING (or
// ZOV_BOOT_TIMING) asks for them.
#pragma once

void launcher_boot_timing_mark(const char* label);
