// The starvation watchdog's heartbeat (runtime/diag/starvation_hooks.cpp): no watchdog.
#include "psx_starvation.h"

void starvation_watchdog_heartbeat(void) {}
