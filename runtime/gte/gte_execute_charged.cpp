// The interpreter's command entry: run, then charge the command's latency
// to the cycle clock (kept apart so the GTE links without the clock).
#include "psx_cycles.h"
#include "psx_gte.h"

namespace Kestrune::GTE {
void gte_execute_impl(CPUState* cpu, uint32_t command);
}

extern "C" void gte_execute(CPUState* cpu, uint32_t command) {
  Kestrune::GTE::gte_execute_impl(cpu, command);
  psx_gte_set(cpu, psx_gte_cmd_latency(command));
}
