// The renderer a session starts with when nobody chose one: OpenGL, except
// where the only OpenGL is a software rasteriser, which is slower than our
// own software renderer.
#pragma once

struct HostSession;

// True for the GL_RENDERER names of Mesa's software rasterisers.
bool renderer_name_is_software_rasteriser(const char* gl_renderer);
// Probes the OpenGL a window would get (not headless) and, on a software
// rasteriser, marks software as the recommended renderer and makes it the
// default unless the player (settings, command line) or the game
// configuration chose one; the log says why.
void host_recommend_renderer(HostSession& s);
