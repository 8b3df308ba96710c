// The savestate self-check (runtime/savestate/selfcheck.cpp): never resimulating.
#include "psx_selfcheck.h"

int psx_selfcheck_resim_active(void) { return 0; }
