// The code-hook layer's link to the execution core.
#pragma once

namespace KestruneV4 {

// Points the dispatcher's, the interpreter's and the dirty-RAM path's hook
// slots at the runners; they stay idle while the hook counts are 0.
void install_mod_hook_runners();

}  // namespace KestruneV4
