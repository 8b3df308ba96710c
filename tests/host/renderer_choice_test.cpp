// The renderer a run draws with, and whether the choice that holds names
// Vulkan (this program has none: it draws with OpenGL then and says so), by
// everything that weighs in: the game configuration, settings.toml, the
// OpenGL probe, the command line, a mod and the headless switches. A Vulkan
// the game does not offer in its launcher is no Vulkan choice of the
// settings' (the settings' reader says so and takes OpenGL); the command
// line's is, whatever the game offers.
#include <gtest/gtest.h>

#include "host/renderer_choice.h"

namespace {

struct Choice {
    const char* name;
    HostRendererAsked asked;
    int renderer;  // 0 software, 1 OpenGL
    bool vulkan;   // the choice that holds names Vulkan
};

HostRendererAsked asked(int settings, bool offer_vulkan, int command_line = -1,
                        HostOpenGlHere opengl = HostOpenGlHere::kHardware) {
    HostRendererAsked a;
    a.settings = settings;
    a.offer_vulkan = offer_vulkan;
    a.command_line = command_line;
    a.opengl = opengl;
    return a;
}

HostRendererAsked with_game(int game, int settings) {
    HostRendererAsked a = asked(settings, false);
    a.game = game;
    a.game_given = true;
    return a;
}

HostRendererAsked with_mod(HostRendererAsked a) {
    a.mod_needs_opengl = true;
    return a;
}

HostRendererAsked headless(HostRendererAsked a, bool opengl) {
    a.headless = true;
    a.headless_opengl = opengl;
    return a;
}

const Choice kChoices[] = {
    {"the settings' Vulkan, not offered by the game", asked(2, false), 1, false},
    {"the settings' Vulkan, offered by the game", asked(2, true), 1, true},
    {"the settings' Vulkan, not offered, on a software rasteriser", asked(2, false, -1, HostOpenGlHere::kSoftwareOnly),
     1, false},
    {"the settings' Vulkan, not offered, headless", headless(asked(2, false), false), 0, false},
    {"the settings' Vulkan, not offered, over the game's software renderer", with_game(0, 2), 1, false},
    {"the settings' Vulkan, not offered, with a mod that draws through OpenGL", with_mod(asked(2, false)), 1, false},
    {"the command line's Vulkan, not offered by the game", asked(-1, false, 2), 1, true},
    {"the command line's Vulkan over the settings' software renderer", asked(0, false, 2), 1, true},
    {"the command line's software renderer over the settings' Vulkan", asked(2, true, 0), 0, false},
    {"the settings' software renderer", asked(0, false), 0, false},
    {"the settings' OpenGL", asked(1, false), 1, false},
    {"the settings' OpenGL, headless with a hidden context", headless(asked(1, false), true), 1, false},
    {"nobody chose, on hardware OpenGL", asked(-1, false), 1, false},
    {"nobody chose, on a software rasteriser", asked(-1, false, -1, HostOpenGlHere::kSoftwareOnly), 0, false},
    {"nobody chose, OpenGL gave no answer", asked(-1, false, -1, HostOpenGlHere::kNoAnswer), 0, false},
    {"the settings' OpenGL where no context can be made", asked(1, false, -1, HostOpenGlHere::kNone), 0, false},
    {"the game's software renderer", with_game(0, -1), 0, false},
    {"the settings' OpenGL over the game's software renderer", with_game(0, 1), 1, false},
};

}  // namespace

TEST(RendererChoice, ByItsInputs) {
    for (const Choice& c : kChoices) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host_renderer_of(c.asked), c.renderer);
        EXPECT_EQ(host_renderer_asks_vulkan(c.asked), c.vulkan);
    }
}
