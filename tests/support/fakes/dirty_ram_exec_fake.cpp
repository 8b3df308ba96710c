// The executor's phase (runtime/exec/dirty_ram_exec.cpp).
#include "gpu/gpu_services.h"

int32_t g_exec_phase = 0;
