// Whether a shadow comparison is running: the GTE asks it (its statistics
// skip the comparison's second run). A library of its own, so that every
// program with a GTE links the real answer without the loader.
#include "overlay_internal.h"
#include "psx_gte_links.h"

namespace overlay {

int g_diff_running = 0;

}  // namespace overlay

extern "C" int psx_overlay_shadow_diff_active(void) { return overlay::g_diff_running; }
