// The unit tests carry no translated BIOS: an empty built-in registry.
#include "psx_dispatch.h"

extern "C" {
const PsxBiosBackend* const psx_bios_builtin_registry[] = {nullptr};
const uint32_t psx_bios_builtin_registry_count = 0;
}
