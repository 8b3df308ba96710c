// How much memory the machine can still give without swapping.
#pragma once
#include <cstdint>

namespace psx {

// The kernel's estimate of memory available to new work (MemAvailable of
// /proc/meminfo) in bytes; 0 when it cannot be read.
uint64_t available_memory_bytes();

}  // namespace psx
