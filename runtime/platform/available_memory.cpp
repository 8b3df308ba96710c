/*
 * Scans /proc/meminfo for its MemAvailable line, whose figure is in kB, and multiplies by 1024:
 * 2048 kB gives 2097152 bytes.
 */
#include "platform/available_memory.h"

#include <cinttypes>
#include <cstdio>

namespace psx {

uint64_t available_memory_bytes() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    uint64_t kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "MemAvailable: %" SCNu64 " kB", &kib) == 1) break;
    std::fclose(f);
    return kib * 1024;
}

}  // namespace psx
