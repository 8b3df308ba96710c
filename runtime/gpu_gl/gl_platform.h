// The window-system side of the OpenGL back end: context attributes, context
// creation, swap interval, drawable size and entry-point lookup. The only
// file of the renderer that calls SDL.
#pragma once

struct SDL_Window;

// Asks for an OpenGL 3.3 core context, double buffering and 8-bit stencil;
// call before the window is created.
void gl_platform_request_core_context();
// Creates a context on the window and makes it current; null on failure
// (the error text then comes from gl_platform_error).
void* gl_platform_create_context(SDL_Window* window);
// Binds context (null: none) on the calling thread; 0 when it was not bound.
// Once the display is lost no context is bound any more.
int gl_platform_make_current(SDL_Window* window, void* context);
// 1 once the window's display connection is lost: from then on nothing is
// drawn into the window (see platform/display_loss.h for why).
int gl_platform_window_lost();
// Frees what SDL keeps for the calling thread (its current window and
// context, its error text): SDL frees it itself only for threads it started,
// so a thread of ours that used SDL calls this as it ends. A thread that made
// a context current through gl_platform_make_current does so by itself.
void gl_platform_thread_done();
void gl_platform_delete_context(void* context);
// 1 when the driver took the interval.
int gl_platform_set_swap_interval(int interval);
// The current context's interval; 0 when no context is current here.
int gl_platform_get_swap_interval(int* interval);
void gl_platform_drawable_size(SDL_Window* window, int* w, int* h);
void gl_platform_swap(SDL_Window* window);
const char* gl_platform_error();
// A second context for the window sharing objects with the current one;
// it is current on the calling thread afterwards. Null on failure.
void* gl_platform_create_shared_context(SDL_Window* window);
// Lets the platform dispatch OpenGL calls off the main thread where it
// needs telling (macOS); harmless elsewhere.
void gl_platform_async_dispatch_hint();
// The name of the OpenGL renderer a window would get here (GL_RENDERER of a
// hidden 3.3 core context) into out: 1. 0 when no context could be made;
// -1 when the probe gave no answer within kGlProbeBoundMs (its driver or
// the display hangs: it was ended).
constexpr int kGlProbeBoundMs = 60000;
int gl_platform_probe_renderer(char* out, int size);
