// The widescreen sprite tag (runtime/gpu/gpu_ws_tags.cpp): nothing tagged.
#include "psx_ws.h"

void psx_ws_sprite_tag(CPUState*) {}
