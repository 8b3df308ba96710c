// What the sound and movie devices need from the execution core: the guest
// clock and the interrupt controller.
#pragma once

#include <stdint.h>

extern "C" {
uint64_t psx_get_cycle_count(void);
void psx_irq_raise(uint32_t line, uint32_t source);
}
