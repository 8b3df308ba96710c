// The command families, in lookup order. A family is one file defining a
// null-terminated DebugCommand array; adding one is a declaration and a row
// here.
#include "debug_server/server_state.h"

extern const DebugCommand kDebugCommandsCore[];

namespace {

const DebugCommand* const kFamilies[] = {
    kDebugCommandsCore,
};

}  // namespace

void debug_server_add_builtin_commands() {
    static bool added = false;
    if (added) return;
    added = true;
    for (const DebugCommand* family : kFamilies) debug_server_add_commands(family);
}
