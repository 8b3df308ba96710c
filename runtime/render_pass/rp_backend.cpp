// The renderer that runs render passes, the mod's netplay permission that
// its availability consults, the flip mode its pass pictures follow, and
// the freshness rule of published stereo pairs that its present path
// applies.
#include "psx_render_pass.h"

namespace {
const RenderPassBackend* s_backend = nullptr;
bool s_netplay_allowed = false;
// Kept here as well as in the renderer: plugins ask for it while the
// selected mods are applied, before the renderer comes up.
bool s_flip_shown = false;
}

extern "C" int psx_mod_set_render_pass_netplay(int allow) {
    s_netplay_allowed = allow != 0;
    return 1;
}
extern "C" int render_pass_netplay_enabled(void) { return s_netplay_allowed ? 1 : 0; }

extern "C" int psx_mod_set_render_pass_flip(uint32_t mode) {
    if (mode > 1) return 0;
    s_flip_shown = mode == 1;
    if (s_backend && s_backend->set_flip_shown) s_backend->set_flip_shown(s_flip_shown);
    return 1;
}

extern "C" void render_pass_set_backend(const RenderPassBackend* backend) {
    s_backend = backend;
    if (!backend) return;
    // A renderer that comes up starts from the session's pass state, which
    // the session's reset and its plugins set before it existed.
    if (backend->stereo_reset) backend->stereo_reset();
    if (backend->set_flip_shown) backend->set_flip_shown(s_flip_shown);
}
extern "C" const RenderPassBackend* render_pass_backend(void) { return s_backend; }

extern "C" int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle, uint64_t frame_cycles) {
    return now_cycle >= pair_cycle && now_cycle - pair_cycle <= 24 * frame_cycles;
}
