#include "psx_debug_server.h"
extern const DebugCommand kDebugCommandsSio[] = {{nullptr, nullptr}};
