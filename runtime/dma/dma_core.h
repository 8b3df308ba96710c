// Execution-core headers every device file uses.
#pragma once
#include "psx_bus.h"
#include "psx_code_integrity.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_irq.h"
#include "psx_mmio.h"
#include "psx_mod_arena.h"
