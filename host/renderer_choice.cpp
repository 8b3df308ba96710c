#include "host/renderer_choice.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "gpu_gl/gl_platform.h"
#include "host/host_session.h"
#include "platform/host_paths.h"

bool renderer_name_is_software_rasteriser(const char* gl_renderer) {
    if (!gl_renderer) return false;
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (std::strstr(gl_renderer, name)) return true;
    return false;
}

void host_recommend_renderer(HostSession& s) {
    if (g_headless) return;
    char name[256];
    const int probed = gl_platform_probe_renderer(name, sizeof name);
    if (probed == 0) return;
    // An OpenGL that never answers is no OpenGL to draw the game with: the
    // window the game would open on it would wait as the probe did.
    const std::string why =
        probed < 0 ? "OpenGL gave no answer here within " + std::to_string(kGlProbeBoundMs / 1000) +
                         " s (its driver or the display hangs)"
                   : std::string("the only OpenGL here is a software rasteriser (") + name + ")";
    if (probed > 0 && !renderer_name_is_software_rasteriser(name)) return;
    s.software_renderer_recommended = true;
    const bool chosen = s.settings_has_renderer || s.cli.renderer >= 0 || s.game_fixes_renderer;
    if (chosen) {
        std::printf("kestrune: %s; the software renderer is recommended, the chosen renderer is kept\n", why.c_str());
        return;
    }
    s.renderer = 0;
    std::printf("kestrune: %s%s: the software renderer is the default\n", why.c_str(),
                probed < 0 ? "" : ", slower than the software renderer");
}
