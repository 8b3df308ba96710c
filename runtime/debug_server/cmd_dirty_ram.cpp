#include "psx_debug_server.h"
extern const DebugCommand kDebugCommandsDirtyRam[] = {{nullptr, nullptr}};
