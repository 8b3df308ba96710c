// Frame generation is not part of this renderer: every hook answers "off".
#include "gpu_gl/gl_fg_hooks.h"

namespace glr {

bool fg_on() { return false; }
void fg_reset() {}
void fg_capture(const RtCmdHeader*, const void*) {}
void fg_on_present(uint16_t, const int32_t*, uint32_t) {}
void fg_break() {}
uint64_t fg_tick(void*, uint64_t) { return 0; }
bool fg_capture_real() { return false; }
bool fg_presenting() { return false; }
uint64_t fg_flips() { return 0; }

}  // namespace glr
