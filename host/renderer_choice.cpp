#include "host/renderer_choice.h"

#include <cstdio>
#include <cstring>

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
    if (!gl_platform_probe_renderer(name, sizeof name)) return;
    if (!renderer_name_is_software_rasteriser(name)) return;
    s.software_renderer_recommended = true;
    const bool chosen = s.settings_has_renderer || s.cli.renderer >= 0 || s.game_fixes_renderer;
    if (chosen) {
        std::printf("kestrune: the only OpenGL here is a software rasteriser (%s); the software renderer is "
                    "recommended, the chosen renderer is kept\n",
                    name);
        return;
    }
    s.renderer = 0;
    std::printf("kestrune: the only OpenGL here is a software rasteriser (%s), slower than the software renderer: "
                "the software renderer is the default\n",
                name);
}
