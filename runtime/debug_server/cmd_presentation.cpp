#include "psx_debug_server.h"
extern const DebugCommand kDebugCommandsPresentation[] = {{nullptr, nullptr}};
