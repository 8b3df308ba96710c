// How full the BIOS backend registry is, and whether the built-in backends
// have been entered (done once, on first use).
#pragma once
#include <cstdint>

namespace psx_bios_registry {
extern uint32_t s_registry_count;
extern bool s_registry_seeded;
}  // namespace psx_bios_registry
