// Stand-in for the GTE until the real coprocessor is built: any use halts
// with a message that names the missing piece.
#include "psx_fatal.h"
#include "psx_gte.h"

extern "C" void gte_execute(CPUState* cpu, uint32_t command) {
    psx_fatal_haltf("GTE not built: command 0x%07X reached the GTE placeholder", command);
}
extern "C" uint32_t gte_read_data(CPUState* cpu, uint32_t reg) {
    psx_fatal_haltf("GTE not built: read of data register %u reached the GTE placeholder", reg);
}
extern "C" uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) {
    psx_fatal_haltf("GTE not built: read of control register %u reached the GTE placeholder", reg);
}
extern "C" void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value) {
    psx_fatal_haltf("GTE not built: write of data register %u reached the GTE placeholder", reg);
}
extern "C" void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value) {
    psx_fatal_haltf("GTE not built: write of control register %u reached the GTE placeholder", reg);
}
extern "C" void gte_precision_store_word(uint32_t addr, uint32_t reg) {
    psx_fatal_haltf("GTE not built: SWC2 of register %u reached the GTE placeholder", reg);
}
