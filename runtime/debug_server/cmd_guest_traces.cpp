#include "psx_debug_server.h"
extern const DebugCommand kDebugCommandsGuestTraces[] = {{nullptr, nullptr}};
