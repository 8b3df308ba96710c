#include "psx_debug_server.h"
extern const DebugCommand kDebugCommandsRenderSettings[] = {{nullptr, nullptr}};
