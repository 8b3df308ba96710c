#include "gpu_gl/gl_platform.h"

#include <SDL.h>

#include "platform/display_loss.h"

void gl_platform_request_core_context() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

void* gl_platform_create_context(SDL_Window* window) {
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    if (psx_display_lost()) return nullptr;
    // The driver's context set-up does not survive the connection going in
    // the middle of it (Xlib asserts on the replies it then reads).
    PsxDisplayCall call;
    void* ctx = SDL_GL_CreateContext(window);
    if (ctx) psx_display_loss_thread_draws(true);
    return ctx;
}

void gl_platform_thread_done() { SDL_TLSCleanup(); }

namespace {

// Ends with its thread: see gl_platform_thread_done.
struct ThreadDone {
    ~ThreadDone() { gl_platform_thread_done(); }
};

}  // namespace

int gl_platform_make_current(SDL_Window* window, void* context) {
    // Any thread that makes a context current (the render and present
    // threads, tests' threads) hands SDL's record of it back as it ends.
    static thread_local ThreadDone done;
    (void)done;
    // A context bound once the display is gone would be bound to a window
    // whose size the driver can no longer learn.
    if (context && psx_display_lost()) return 0;
    int ok = 0;
    {
        PsxDisplayCall call;
        ok = SDL_GL_MakeCurrent(window, SDL_GLContext(context)) == 0 ? 1 : 0;
    }
    psx_display_loss_thread_draws(context && ok);
    return ok;
}

int gl_platform_window_lost() { return psx_display_lost() ? 1 : 0; }

void gl_platform_delete_context(void* context) {
    if (context && !psx_display_lost()) SDL_GL_DeleteContext(SDL_GLContext(context));
}

int gl_platform_set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0 ? 1 : 0; }

int gl_platform_get_swap_interval(int* interval) {
    // SDL2 answers 0 when no context is current on the calling thread.
    if (!SDL_GL_GetCurrentContext()) return 0;
    *interval = SDL_GL_GetSwapInterval();
    return 1;
}

void gl_platform_drawable_size(SDL_Window* window, int* w, int* h) { SDL_GL_GetDrawableSize(window, w, h); }

void gl_platform_swap(SDL_Window* window) {
    if (!psx_display_lost()) SDL_GL_SwapWindow(window);
}

const char* gl_platform_error() { return SDL_GetError(); }

void* gl_platform_create_shared_context(SDL_Window* window) {
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    void* ctx = nullptr;
    if (!psx_display_lost()) {
        PsxDisplayCall call;
        ctx = SDL_GL_CreateContext(window);
    }
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (ctx) psx_display_loss_thread_draws(true);
    return ctx;
}

void gl_platform_async_dispatch_hint() { SDL_SetHint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1"); }

int gl_platform_probe_renderer(char* out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = '\0';
    // Before the launcher SDL is not up yet: it is started for the probe and
    // ended again whole, as the launcher ends it, so the start-up after it is
    // the same as without the probe.
    const bool started = SDL_WasInit(0) == 0;
    if (started && SDL_Init(SDL_INIT_VIDEO) != 0) return 0;
    gl_platform_request_core_context();
    int ok = 0;
    PsxDisplayCall call;
    if (SDL_Window* w = psx_display_lost() ? nullptr
                                           : SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN)) {
        psx_display_loss_watch(w);
        if (SDL_GLContext ctx = SDL_GL_CreateContext(w)) {
            using GetString = const unsigned char* (*)(unsigned int);
            auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
            const unsigned kRenderer = 0x1F01;  // GL_RENDERER
            if (const unsigned char* text = get ? get(kRenderer) : nullptr) {
                SDL_strlcpy(out, reinterpret_cast<const char*>(text), size_t(size));
                ok = 1;
            }
            SDL_GL_MakeCurrent(w, nullptr);
            SDL_GL_DeleteContext(ctx);
        }
        psx_sdl_destroy_window(w);
    }
    if (started) psx_sdl_quit();
    return ok;
}
