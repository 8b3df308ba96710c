#include "host/renderer_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "config/game_config.h"
#include "config/user_settings.h"
#include "gpu_gl/gl_platform.h"
#include "host/host_session.h"
#include "platform/display_hold.h"
#include "platform/host_paths.h"

namespace {

// The renderer the player, the game or a mod chose, as named (2 Vulkan).
int named_renderer(const HostRendererAsked& a) {
    int r = a.game;
    // A Vulkan the game does not offer is OpenGL (said where the settings
    // are read).
    if (a.settings >= 0) r = a.settings == 2 && !a.offer_vulkan ? 1 : a.settings;
    const bool chosen = a.game_given || a.settings >= 0 || a.command_line >= 0;
    // Nobody chose: the software renderer where no OpenGL of a graphics
    // device was found to draw with.
    if (!chosen && (a.opengl == HostOpenGlHere::kSoftwareOnly || a.opengl == HostOpenGlHere::kNoAnswer ||
                    a.opengl == HostOpenGlHere::kNone || a.opengl == HostOpenGlHere::kNoDisplay))
        r = 0;
    if (a.command_line >= 0) r = a.command_line;
    if (a.mod_needs_opengl && r != 2) r = 1;
    return r;
}

}  // namespace

bool host_renderer_asks_vulkan(const HostRendererAsked& a) { return named_renderer(a) == 2; }

int host_renderer_of(const HostRendererAsked& a) {
    int r = named_renderer(a);
    // This program has no Vulkan renderer.
    if (r == 2) r = 1;
    if (a.headless) return a.headless_opengl ? 1 : 0;
    // A window with no OpenGL to draw with gets the software renderer,
    // whatever was chosen.
    if (a.opengl == HostOpenGlHere::kNone) return 0;
    return r == 0 ? 0 : 1;
}

bool renderer_name_is_software_rasteriser(const char* gl_renderer) {
    if (!gl_renderer) return false;
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (std::strstr(gl_renderer, name)) return true;
    return false;
}

namespace {

// What the probe finds, and the renderer's name.
HostOpenGlHere probe_opengl(char* name, int size) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!psx_display_hold_open() && !(wayland && *wayland)) return HostOpenGlHere::kNoDisplay;
    const int probed = gl_platform_probe_renderer(name, size);
    if (probed < 0) return HostOpenGlHere::kNoAnswer;
    if (probed == 0) return HostOpenGlHere::kNone;
    return renderer_name_is_software_rasteriser(name) ? HostOpenGlHere::kSoftwareOnly : HostOpenGlHere::kHardware;
}

}  // namespace

void host_recommend_renderer(HostSession& s) {
    // (The command line joins the choice after the launcher, which shows
    // and keeps the settings' renderer.)
    HostRendererAsked& a = s.renderer_asked;
    if (g_headless) return;
    char name[256];
    a.opengl = probe_opengl(name, sizeof name);
    s.renderer = host_renderer_of(a);
    if (a.opengl == HostOpenGlHere::kHardware) return;
    // (Without a display the window says so as it fails to open.)
    if (a.opengl == HostOpenGlHere::kNoDisplay) return;
    // An OpenGL that never answers is no OpenGL to draw the game with: the
    // window the game would open on it would wait as the probe did.
    const std::string why =
        a.opengl == HostOpenGlHere::kNoAnswer
            ? "OpenGL gave no answer here within " + std::to_string(kGlProbeBoundMs / 1000) +
                  " s (its driver or the display hangs)"
            : std::string("the only OpenGL here is a software rasteriser (") + name + ")";
    s.software_renderer_recommended = true;
    if (a.opengl == HostOpenGlHere::kNone) {
        std::printf("kestrune: no OpenGL context can be made here: the software renderer draws\n");
        return;
    }
    const bool chosen = a.game_given || a.settings >= 0 || s.cli.renderer >= 0;
    if (chosen) {
        std::printf("kestrune: %s; the software renderer is recommended, the chosen renderer is kept\n", why.c_str());
        return;
    }
    std::printf("kestrune: %s%s: the software renderer is the default\n", why.c_str(),
                a.opengl == HostOpenGlHere::kNoAnswer ? "" : ", slower than the software renderer");
}

int host_renderer_for_listing(int argc, char** argv, const HostVariant& variant) {
    HostCommandLine cli;
    host_parse_command_line(argc, argv, cli, variant.codegen_host);
    HostRendererAsked a;
    a.command_line = cli.renderer;
    a.headless = g_headless, a.headless_opengl = g_headless_opengl;
    const std::string config = host_game_config_path(cli, variant, argc > 0 ? argv[0] : nullptr);
    if (!config.empty()) {
        try {
            const KestruneV4::GameConfig cfg = KestruneV4::load_game_config(std::filesystem::u8path(config));
            a.game = cfg.runtime.renderer;
            a.game_given = cfg.runtime.renderer_given;
            a.offer_vulkan = cfg.runtime.offer_vulkan || cfg.offer_vulkan;
        } catch (const std::exception&) {
            // A run with this configuration ends at its start: the default
            // stands for the listing.
        }
    }
    const std::filesystem::path dir = exe_dir_from_argv(argc > 0 ? argv[0] : nullptr);
    const KestruneV4::UserSettings st =
        KestruneV4::load_user_settings(dir / (variant.settings_name ? variant.settings_name : "settings.toml"));
    if (st.has_renderer) a.settings = st.renderer;
    char name[256];
    if (!a.headless) a.opengl = probe_opengl(name, sizeof name);
    return host_renderer_of(a);
}
