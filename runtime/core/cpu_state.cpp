// CPUState set-up in the documented order.
#include <cstring>

#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_icache.h"

// Zeroes the whole guest CPU state and then fills in the memory hooks, start address and status
// register, so the memset has to stay first or it would wipe them.
extern "C" void psx_cpu_state_init(CPUState* cpu) {
    std::memset(cpu, 0, sizeof *cpu);
    cpu->ld_pending = PSX_LD_NONE;
    psx_icache_reset();
    cpu->read_word = psx_read_word;
    cpu->write_word = psx_write_word;
    cpu->read_half = psx_read_half;
    cpu->write_half = psx_write_half;
    cpu->read_byte = psx_read_byte;
    cpu->write_byte = psx_write_byte;
    cpu->pc = 0xBFC00000u;
    cpu->cop0[PSX_COP0_SR] = 0x00400000u;
}
