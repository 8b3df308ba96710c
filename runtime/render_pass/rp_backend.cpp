// The renderer that runs render passes, the mod's netplay permission that
// its availability consults, and the freshness rule of published stereo
// pairs that its present path applies.
#include "psx_render_pass.h"

namespace {
const RenderPassBackend* s_backend = nullptr;
bool s_netplay_allowed = false;
}

extern "C" int psx_mod_set_render_pass_netplay(int allow) {
    s_netplay_allowed = allow != 0;
    return 1;
}
extern "C" int render_pass_netplay_enabled(void) { return s_netplay_allowed ? 1 : 0; }

extern "C" void render_pass_set_backend(const RenderPassBackend* backend) { s_backend = backend; }
extern "C" const RenderPassBackend* render_pass_backend(void) { return s_backend; }

extern "C" int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle, uint64_t frame_cycles) {
    return now_cycle >= pair_cycle && now_cycle - pair_cycle <= 24 * frame_cycles;
}
