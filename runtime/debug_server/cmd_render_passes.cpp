#include "psx_debug_server.h"
extern const DebugCommand kDebugCommandsRenderPasses[] = {{nullptr, nullptr}};
