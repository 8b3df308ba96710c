// The freeze watchdog's fatal dump (runtime/freeze/freeze_watchdog.cpp): nothing dumped.
#include "psx_freeze.h"

extern "C" void freeze_heartbeat_fatal_dump(const char*) {}
