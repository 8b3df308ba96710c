// The guest function being executed (runtime/exec/dispatch.cpp): none.
#include "gpu/gpu_services.h"

uint32_t g_debug_current_func_addr = 0;
