// The command families, in lookup order. A family is one file defining a
// null-terminated DebugCommand array; adding one is a declaration and a row
// here.
#include "debug_server/server_state.h"

extern const DebugCommand kDebugCommandsCore[];

const DebugCommand* const kDebugCommandFamilies[] = {
    kDebugCommandsCore,
};
const unsigned kDebugCommandFamilyCount = sizeof kDebugCommandFamilies / sizeof kDebugCommandFamilies[0];
