// The frame diagnostics' stack profile (host/frame_diag.cpp): nothing written.
#include "host/frame_diag.h"

int stack_profile_json(char*, int) { return 0; }
