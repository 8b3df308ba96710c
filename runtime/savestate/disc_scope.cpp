/*
 * Holds the process-wide savestate disc scope; negative numbers are stored as 0.
 */
#include "psx_savestate_scope.h"

namespace {
int s_disc_scope = 0;
}

extern "C" void savestate_set_disc_scope(int disc) { s_disc_scope = disc > 0 ? disc : 0; }
extern "C" int savestate_disc_scope(void) { return s_disc_scope; }
