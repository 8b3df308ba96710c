// The mod controller sources (host/input/pad_ext.cpp): none present.
#include "host/input/pad_ext.h"

int mod_controller_source_present(int) { return 0; }
