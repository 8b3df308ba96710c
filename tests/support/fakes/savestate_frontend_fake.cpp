// The frame loop's side of savestates (host/menu/savestate_frontend.cpp): nothing to tell.
#include "host/menu/savestate_frontend.h"

void psx_frontend_on_savestate_notify(int, int, int) {}
void psx_frontend_on_savestate_refused(int, int, const char*) {}
void psx_frontend_on_savestate_loaded() {}
void psx_frontend_on_rb_snap_loaded() {}
