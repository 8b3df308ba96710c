// What the sound device needs from the execution core: the guest clock and
// the interrupt controller.
#pragma once

#include "psx_cycles.h"
#include "psx_irq.h"
