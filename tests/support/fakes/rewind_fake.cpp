// The rewind strip's slide (runtime/savestate/rewind.cpp): at rest.
#include "psx_rewind.h"

float psx_rewind_slide(void) { return 0.0f; }
