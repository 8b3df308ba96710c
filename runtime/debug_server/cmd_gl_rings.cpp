#include "psx_debug_server.h"
extern const DebugCommand kDebugCommandsGlRings[] = {{nullptr, nullptr}};
