// The host's pause stack (host/menu/pause_stack.cpp): never paused.
#include "host/menu/pause_stack.h"

int psx_host_pause_push(const char*) { return 0; }
void psx_host_pause_pop() {}
int psx_host_pause_depth() { return 0; }
