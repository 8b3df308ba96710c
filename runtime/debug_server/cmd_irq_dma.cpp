#include "psx_debug_server.h"
extern const DebugCommand kDebugCommandsIrqDma[] = {{nullptr, nullptr}};
