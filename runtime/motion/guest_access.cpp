/*
 * Passes guest memory accesses on to the bus; half-words are cut to 16 bits without sign
 * extension, which callers must do themselves.
 */
#include "motion/psx_motion.h"
#include "psx_bus.h"

extern "C" {
uint32_t psx_mod_read_half(uint32_t address) { return psx_read_half(address) & 0xFFFFu; }
uint32_t psx_mod_read_word(uint32_t address) { return psx_read_word(address); }
void psx_mod_write_half(uint32_t address, uint32_t value) { psx_host_write_half(address, value & 0xFFFFu); }
void psx_mod_write_word(uint32_t address, uint32_t value) { psx_host_write_word(address, value); }
}
