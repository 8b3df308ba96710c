// Weak stand-ins for the mod runtime's disc services, so that the disc
// library links on its own and presents the disc unchanged. The real
// definitions replace these at link time.
#include "psx_mod_disc.h"

extern "C" {

__attribute__((weak)) uint32_t mod_runtime_disc_extent_start(void) { return 0; }
__attribute__((weak)) uint32_t mod_runtime_disc_sector_count(uint32_t base) { return base; }
__attribute__((weak)) int mod_runtime_read_disc_extent(uint32_t, int, uint8_t*, uint32_t) { return 0; }
__attribute__((weak)) void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t*, uint32_t) {}
__attribute__((weak)) int mod_runtime_cdda_track_count(void) { return 0; }
__attribute__((weak)) uint32_t mod_runtime_cdda_track_start(int) { return 0; }
__attribute__((weak)) int mod_runtime_read_cdda_sector(uint32_t, uint8_t*, uint32_t, uint32_t*) { return 0; }

}
