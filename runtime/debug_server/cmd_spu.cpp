#include "psx_debug_server.h"
extern const DebugCommand kDebugCommandsSpu[] = {{nullptr, nullptr}};
