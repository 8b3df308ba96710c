#include "gpu_gl/gl_platform.h"

#include <SDL.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/child_process.h"
#include "platform/display_child.h"
#include "platform/display_hold.h"
#include "platform/display_loss.h"
#include "platform/host_clock.h"
#include "platform/library_files.h"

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

namespace {

// The probe itself: a hidden window and a context of its own.
int probe_here(char* out, int size) {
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

// The probe's child: this same program started again with kProbeVar set
// does the probe before main() runs, writes the renderer's name on its
// standard output and ends.
const char kProbeVar[] = "PSX_GL_PROBE_CHILD";
// What a child that never answers is given before it is ended
// (kGlProbeBoundMs: a bound on a hang, far above what a probe takes on a
// loaded machine).

int serve_probe_child() {
    if (!std::getenv(kProbeVar)) return 0;
    // Kept from the files in the home that would hold the driver's set-up
    // (the parent said which).
    psx::keep_libraries_from_unusable_files();
    // A display lost under the probe ends the child at once (it has no end
    // work): its parent then hears no answer.
    psx_display_loss_set_end_here([] { ::_exit(1); });
    char name[256];
    if (probe_here(name, sizeof name)) {
        const size_t n = std::strlen(name);
        const ssize_t rc = ::write(1, name, n);
        (void)rc;
    }
    ::_exit(0);
}
const int s_probe_child = serve_probe_child();

}  // namespace

namespace {

// While the probe runs nothing is on screen yet: a probe that has not
// answered within a few seconds (a driver that hangs takes the whole bound)
// is said once, so that the player knows what the start waits for.
constexpr int64_t kGlProbeNoticeMs = 5000;
int64_t s_probe_started_ms = 0;
int tell_a_long_probe() {
    static bool said = false;
    if (!said && psx_host_mono_ms() - s_probe_started_ms >= kGlProbeNoticeMs) {
        said = true;
        std::fprintf(stderr,
                     "kestrune: OpenGL has given no answer in %d s (its driver or the display may hang); the start "
                     "waits for it up to %d s, then plays with the software renderer\n",
                     int(kGlProbeNoticeMs / 1000), kGlProbeBoundMs / 1000);
        std::fflush(stderr);
    }
    return 0;
}

}  // namespace

int gl_platform_probe_renderer(char* out, int size) {
    (void)s_probe_child;
    if (!out || size <= 0) return 0;
    out[0] = '\0';
    // No probe on a display that is gone (the start goes no further where
    // it can).
    if (psx_display_lost()) {
        psx_display_loss_refuse_opening();
        return 0;
    }
    // In a process of its own: the driver's set-up on a display that goes in
    // the middle of it can fail inside the driver or SDL where nothing
    // notices the loss first; the program then only hears no answer (and its
    // own connection tells it of the loss). The program itself loads no
    // OpenGL driver unless it draws with one.
    psx::SpawnOptions o;
    o.capture_stdout = true;
    o.capture_stderr = true;
    o.stdin_null = true;
    o.extra_env = {std::string(kProbeVar) + "=1"};
    psx::ChildProcess child;
    std::string error;
    if (!psx_display_child_spawn({"/proc/self/exe"}, o, child, &error)) return probe_here(out, size);
    std::string name;
    int code = -1;
    // The wait watches the program's own connection: the display that goes
    // under the probe, or before a probe that found the next server on the
    // display's number, ends the start here as on any loss.
    s_probe_started_ms = psx_host_mono_ms();
    const PsxDisplayChildEnd end =
        psx_display_child_wait(child, kGlProbeBoundMs, tell_a_long_probe, &name, nullptr, &code);
    // A probe that answered nothing on a display that went meanwhile (a
    // round trip on the program's own connection tells): the start ends
    // here as on any loss.
    if (end == PsxDisplayChildEnd::DisplayWent || (name.empty() && psx_display_hold_lost())) {
        psx_display_loss_refuse_opening();
        return 0;
    }
    if (name.empty()) return end == PsxDisplayChildEnd::TimedOut ? -1 : 0;
    SDL_strlcpy(out, name.c_str(), size_t(size));
    return 1;
}
