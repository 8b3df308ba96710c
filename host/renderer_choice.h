// The renderer a run draws with: one choice from everything that can name
// it, made by one function for the start and for --list-menus (which gives
// each surface's keys as that renderer draws them), so the two never
// disagree. When nobody chose one it is OpenGL, except where the only
// OpenGL is a software rasteriser, which is slower than our own software
// renderer, where the OpenGL probe never answered, or where there is no
// OpenGL to draw with at all.
#pragma once

struct HostSession;
struct HostVariant;

// What a probe of the OpenGL a window would get found.
enum class HostOpenGlHere {
    kNotProbed,     // headless, or not asked yet
    kHardware,      // an OpenGL of a graphics device
    kSoftwareOnly,  // only a software rasteriser (llvmpipe and the like)
    kNoAnswer,      // the probe gave no answer in its time (a driver or display that hangs)
    kNone,          // a display, but no OpenGL context could be made on it
    kNoDisplay,     // no display to ask (a window cannot open at all)
};

// Everything that weighs in the choice, in the order the start weighs it:
// the game configuration, the settings file (which the launcher writes),
// the probe (only for a run where nobody chose), the command line, a mod
// that draws through OpenGL, and the headless switches.
struct HostRendererAsked {
    int game = 1;  // game.toml [video] renderer, its default when it names none
    bool game_given = false;
    int settings = -1;  // settings.toml [video] renderer; -1 none
    bool offer_vulkan = false;  // the game offers Vulkan in the launcher
    HostOpenGlHere opengl = HostOpenGlHere::kNotProbed;
    int command_line = -1;  // --renderer; -1 none
    bool mod_needs_opengl = false;
    bool headless = false, headless_opengl = false;
};

// The renderer the run's window draws with: 0 software, 1 OpenGL.
int host_renderer_of(const HostRendererAsked& a);
// Whether the choice that holds names Vulkan (which this program draws
// with OpenGL).
bool host_renderer_asks_vulkan(const HostRendererAsked& a);
// True for the GL_RENDERER names of Mesa's software rasterisers.
bool renderer_name_is_software_rasteriser(const char* gl_renderer);
// Probes the OpenGL a window would get (not headless) and takes what it
// found into the session's choice: on a software rasteriser the software
// renderer is recommended, and the default unless the player (settings,
// command line) or the game configuration chose one; without any OpenGL
// the software renderer draws. The log says why.
void host_recommend_renderer(HostSession& s);
// The renderer a run with this command line would draw with, from the same
// files the start reads (the game configuration, the settings beside the
// program) and the same probe. A mod's need of OpenGL is known only once
// the session activates its plugins: it is not weighed here.
int host_renderer_for_listing(int argc, char** argv, const HostVariant& variant);
