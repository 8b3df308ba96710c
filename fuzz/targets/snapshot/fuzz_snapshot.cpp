// The snapshot loader on arbitrary bytes: the header check, the framing and
// inflation of every section, the length and content checks, and applying a
// snapshot that passes them, on a machine brought up once. The word-sum and
// entry pc are taken from the input so that inputs reach past the header.
#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/machine_start.h"
#include "psx_boot_state.h"
#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_irq.h"
#include "tests/support/core_memory.h"

namespace {

CPUState* machine() {
    static CPUState cpu;
    static bool up = false;
    if (!up) {
        static std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0);
        memory_init_from_buffer(rom.data(), rom.size());
        psx_cycles_reset_for_boot();
        psx_machine_start(PsxMachineStart{});
        psx_cpu_state_init(&cpu);
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        up = true;
    }
    return &cpu;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CPUState* cpu = machine();
    uint32_t bios = 0, entry = 0;
    if (size >= 16) {
        std::memcpy(&bios, data + 8, 4);
        std::memcpy(&entry, data + 12, 4);
    }
    char reason[256];
    boot_state_check_buffer(data, size, bios, entry, reason, sizeof reason);
    uint32_t pc = 0;
    boot_state_peek_pc(data, size, &pc);
    boot_state_load_buffer_atomic(data, size, bios, entry, cpu);
    return 0;
}
