#include "host/not_built.h"


void freeze_heartbeat_start(const char*) {}
