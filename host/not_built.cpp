#include "host/not_built.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>

// The launcher window is a later subsystem; programs that carry a window of
// their own (the tests' set-up driver) define it.
__attribute__((weak)) int recomp_launcher_run_window(const char*) { return 2; }

