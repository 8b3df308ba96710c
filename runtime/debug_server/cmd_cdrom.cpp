#include "psx_debug_server.h"
extern const DebugCommand kDebugCommandsCdrom[] = {{nullptr, nullptr}};
