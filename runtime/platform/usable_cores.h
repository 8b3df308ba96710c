// How many cores this process may run on.
#pragma once

namespace psx {

// The cores of this process's affinity set (a pinned process sees its own
// set, not the machine's); at least 1.
int usable_cores();

}  // namespace psx
