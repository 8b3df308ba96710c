/*
 * Wraps the SDL2 calls the host needs for start-up, windows, full screen, renderers, textures and
 * read-back in plain functions. Window functions come in the order init, create, use, destroy; a
 * renderer hangs on a window and textures hang on a renderer. Nearly all of them accept a null
 * handle and answer with a neutral value instead of calling SDL. The module keeps no state of its
 * own: what full screen must put back lives in the caller's HostWindowFullscreen, and the rest is
 * SDL's process-wide state, such as hints and GL attributes.
 */
#include "host/sdl/sdl_host.h"

#include <SDL.h>

#include "host/sdl/sdl_x11_window.h"
#include "platform/display_loss.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// SDL_WasInit returns the bits that are up, so each subsystem is tested by itself: video alone, as
// host_sdl_init_video_only leaves it, gives false here.
bool host_sdl_video_was_init() {
    return (SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) && (SDL_WasInit(SDL_INIT_GAMECONTROLLER) & SDL_INIT_GAMECONTROLLER);
}

// SDL counts each initialisation of a subsystem, so the early return keeps a repeated call from
// raising the count. On failure *error points at SDL's own message buffer, which a later SDL error
// overwrites; copy it to keep it.
bool host_sdl_init_video(const char** error) {
    if (host_sdl_video_was_init()) return true;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0) return true;
    if (error) *error = SDL_GetError();
    return false;
}

bool host_sdl_init_video_only(const char** error) {
    if (SDL_WasInit(SDL_INIT_VIDEO) || SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    if (error) *error = SDL_GetError();
    return false;
}

bool host_sdl_window_hidden(SDL_Window* window) {
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) != 0;
}

void host_sdl_quit() { psx_sdl_quit(); }

// At normal priority an environment variable of the same name wins over the value; the override
// priority replaces even that.
void host_sdl_set_hint(const char* name, const char* value, bool override_priority) {
    SDL_SetHintWithPriority(name, value, override_priority ? SDL_HINT_OVERRIDE : SDL_HINT_NORMAL);
}

const char* host_sdl_error() { return SDL_GetError(); }

uint64_t host_sdl_perf_counter() { return SDL_GetPerformanceCounter(); }
// Never returns 0, so callers can divide a counter difference by it.
uint64_t host_sdl_perf_frequency() {
    const uint64_t f = SDL_GetPerformanceFrequency();
    return f ? f : 1;
}
// The 32-bit millisecond count wraps after about 49 days; compare times by unsigned subtraction.
uint32_t host_sdl_ticks_ms() { return SDL_GetTicks(); }

SDL_Window* host_sdl_create_window(const HostWindowSpec& spec) {
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (spec.opengl) flags |= SDL_WINDOW_OPENGL;
    if (spec.high_density) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (spec.hidden) flags |= SDL_WINDOW_HIDDEN;
    // No window on a display that is gone (SDL would wait for it to be
    // mapped for ever): the door refuses it, and a start with no window
    // open goes no further.
    PsxDisplayCall call;
    SDL_Window* window =
        SDL_CreateWindow(spec.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, spec.width, spec.height, flags);
    psx_display_loss_watch(window);
    return window;
}

// SDL reads these attributes when it creates an OpenGL window and its context, so they have to be
// set before host_sdl_create_window is called with spec.opengl.
void configure_core_gl_context_attributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

void host_sdl_destroy_window(SDL_Window* window) { psx_sdl_destroy_window(window); }

void host_sdl_window_size(SDL_Window* window, int* w, int* h) {
    int a = 0, b = 0;
    if (window) SDL_GetWindowSize(window, &a, &b);
    if (w) *w = a;
    if (h) *h = b;
}

// Only an OpenGL window is asked for its drawable size. Any other window reports its ordinary
// size, even if it was created with high_density.
void host_sdl_window_size_in_pixels(SDL_Window* window, int* w, int* h) {
    int a = 0, b = 0;
    if (window) {
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)
            SDL_GL_GetDrawableSize(window, &a, &b);
        else
            SDL_GetWindowSize(window, &a, &b);
    }
    if (w) *w = a;
    if (h) *h = b;
}

void host_sdl_set_window_size(SDL_Window* window, int w, int h) {
    if (window) SDL_SetWindowSize(window, w, h);
}

bool host_sdl_window_has_focus(SDL_Window* window) {
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS);
}

const char* host_sdl_window_title(SDL_Window* window) { return window ? SDL_GetWindowTitle(window) : ""; }

void host_sdl_set_window_title(SDL_Window* window, const char* title) {
    if (window) SDL_SetWindowTitle(window, title);
}

// Expects tightly packed rows of R, G, B, A bytes: an icon 64 wide has a pitch of 256. The surface
// borrows the caller's pixels without writing to them, and SDL_SetWindowIcon takes its own copy,
// so rgba may be released once this returns.
void host_sdl_set_window_icon_rgba(SDL_Window* window, const uint8_t* rgba, int w, int h) {
    if (!window || !rgba || w <= 0 || h <= 0) return;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), w, h, 32, w * 4,
                                                        SDL_PIXELFORMAT_ABGR8888);
    if (!s) return;
    SDL_SetWindowIcon(window, s);
    SDL_FreeSurface(s);
}

// SDL answers a negative index on failure; that and a null window both become display 0, so the
// result can go straight into the display queries below.
int host_sdl_window_display(SDL_Window* window) {
    const int d = window ? SDL_GetWindowDisplayIndex(window) : 0;
    return d < 0 ? 0 : d;
}

// On failure the outputs are left as they were, unlike the window size getters, which write zeros.
bool host_sdl_display_mode(int display, int* w, int* h, int* refresh_hz) {
    SDL_DisplayMode m{};
    if (SDL_GetCurrentDisplayMode(display, &m) != 0) return false;
    if (w) *w = m.w;
    if (h) *h = m.h;
    if (refresh_hz) *refresh_hz = m.refresh_rate;
    return true;
}

// Looks for an exact size match only. With modes 1920x1080 at 60 and 144 and 2560x1440 at 165,
// asking for 1920x1080 gives 144. No match gives 0, and so does a failed query, whose negative
// count skips the loop.
int host_sdl_display_max_refresh_at(int display, int w, int h) {
    int best = 0;
    const int n = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(display, i, &m) == 0 && m.w == w && m.h == h && m.refresh_rate > best)
            best = m.refresh_rate;
    }
    return best;
}

// Pixels per window unit, taken from the widths: a window 1280 wide with a drawable of 2560 gives
// 2.0. A window that is not OpenGL gives 1.0, since both sizes then come from the same call.
float host_sdl_window_pixel_density(SDL_Window* window) {
    if (!window) return 1.0f;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window, &w, &h);
    host_sdl_window_size_in_pixels(window, &pw, &ph);
    return w > 0 && pw > 0 ? float(pw) / float(w) : 1.0f;
}

bool host_sdl_usable_bounds(int display, int* x, int* y, int* w, int* h) {
    SDL_Rect r{};
    if (SDL_GetDisplayUsableBounds(display, &r) != 0) return false;
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (w) *w = r.w;
    if (h) *h = r.h;
    return true;
}

namespace {

// Full screen is the window manager's to give: SDL takes the screen's size
// for the window at once, and the window manager makes it so. With none
// (a bare X server) the window would keep its size while both renderers
// draw for the screen's (a corner of the picture, each its own): the
// window takes the display's rectangle (the mode's size at its origin for
// an exclusive mode) itself.
void cover_display_when_unmanaged(SDL_Window* window, int display, const SDL_DisplayMode* mode) {
    if (!host_sdl_x11_unmanaged(window)) return;
    SDL_Rect b{};
    if (SDL_GetDisplayBounds(display, &b) != 0) return;
    if (mode && mode->w > 0 && mode->h > 0) b.w = mode->w, b.h = mode->h;
    host_sdl_x11_cover(window, b.x, b.y, b.w, b.h);
}

}  // namespace

// Modes are 0 windowed, 1 full screen at the desktop's mode and 2 exclusive with a display mode of
// its own. Returns 0 when done or already there, -1 on a bad argument or an SDL failure. st must
// stay with its window between calls, as it holds both the current mode and the windowed state to
// go back to.
int host_sdl_window_fullscreen_set(SDL_Window* window, HostWindowFullscreen* st, int mode, double refresh_hz) {
    if (!window || !st || mode < 0 || mode > 2) return -1;
    if (st->mode == mode) return 0;
    // Saved only on the way out of windowed mode. A switch from 1 to 2 must not store the
    // full-screen size and hidden cursor as the state to return to.
    if (st->mode == 0) {
        const Uint32 f = SDL_GetWindowFlags(window);
        st->bordered = !(f & SDL_WINDOW_BORDERLESS);
        st->resizable = (f & SDL_WINDOW_RESIZABLE) != 0;
        st->was_maximized = (f & SDL_WINDOW_MAXIMIZED) != 0;
        // Restored before the position and size are read, so that the normal rectangle is saved
        // and not the maximised one.
        if (st->was_maximized) SDL_RestoreWindow(window);
        SDL_GetWindowPosition(window, &st->x, &st->y);
        SDL_GetWindowSize(window, &st->w, &st->h);
        st->cursor_visible = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
    }
    const int display = host_sdl_window_display(window);
    SDL_DisplayMode chosen{};
    if (mode == 1) {
        SDL_Rect b{};
        if (SDL_GetDisplayBounds(display, &b) != 0) return -1;
    } else if (mode == 2) {
        SDL_DisplayMode desktop{};
        if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) return -1;
        if (!SDL_GetClosestDisplayMode(display, &desktop, &chosen)) return -1;
        // Takes the wanted rate only if the desktop's size is kept and the rate lies within 0.2
        // percent. For 59.94 the request is 60, and the gap of 0.06 is under 0.12, so it is taken;
        // for 59.8 the gap of 0.2 is too wide and the mode closest to the desktop's stays.
        if (refresh_hz >= 30 && refresh_hz <= 1000) {
            SDL_DisplayMode want = desktop, got{};
            want.refresh_rate = int(std::lround(refresh_hz));
            if (SDL_GetClosestDisplayMode(display, &want, &got) && got.w == desktop.w && got.h == desktop.h &&
                std::fabs(got.refresh_rate - refresh_hz) <= refresh_hz * 0.002)
                chosen = got;
        }
    }
    // Any full screen is left first, so that the display mode, border, size and position below are
    // applied to an ordinary window.
    if (SDL_SetWindowFullscreen(window, 0) != 0) return -1;
    if (mode == 2 && SDL_SetWindowDisplayMode(window, &chosen) != 0) return -1;
    if (mode == 1) {
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return -1;
        cover_display_when_unmanaged(window, display, nullptr);
        st->mode = 1;
        SDL_ShowCursor(SDL_DISABLE);
        return 0;
    }
    // Reached by modes 0 and 2: the saved windowed shape is put back in both cases, and mode 2
    // then goes full screen from it.
    SDL_SetWindowBordered(window, st->bordered ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window, st->resizable ? SDL_TRUE : SDL_FALSE);
    if (st->w > 0 && st->h > 0) SDL_SetWindowSize(window, st->w, st->h);
    SDL_SetWindowPosition(window, st->x, st->y);
    if (mode == 2) {
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) return -1;
        cover_display_when_unmanaged(window, display, &chosen);
    }
    // Maximised last, so that the size and position just set remain the ones a later restore
    // returns to.
    if (mode == 0 && st->was_maximized) SDL_MaximizeWindow(window);
    st->mode = mode;
    SDL_ShowCursor(mode == 0 && st->cursor_visible ? SDL_ENABLE : SDL_DISABLE);
    return 0;
}

// With any_driver no flags are passed: SDL may pick whichever driver works, a software one
// included, and vsync is ignored. A caller that still wants it can try
// host_sdl_renderer_set_vsync.
SDL_Renderer* host_sdl_create_renderer(SDL_Window* window, bool vsync, bool any_driver) {
    if (!window || psx_display_lost()) return nullptr;
    // An OpenGL renderer sets its context up here.
    PsxDisplayCall call;
    if (any_driver) return SDL_CreateRenderer(window, -1, 0);
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
}

SDL_Renderer* host_sdl_create_software_renderer(SDL_Window* window) {
    if (!window) return nullptr;
    // Without this hint SDL shows a software renderer's surface through an
    // OpenGL renderer of its own. A player's own environment still wins.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_NORMAL);
    // With index -1 SDL tries the driver named by this hint before it goes by the flags. The hint
    // is process-wide and stays set after this call.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_NORMAL);
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

void host_sdl_destroy_renderer(SDL_Renderer* renderer) {
    if (renderer) SDL_DestroyRenderer(renderer);
}

bool host_sdl_renderer_set_vsync(SDL_Renderer* renderer, bool on) {
    return renderer && SDL_RenderSetVSync(renderer, on ? 1 : 0) == 0;
}

bool host_sdl_renderer_is_software(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    return renderer && SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
}

// A size of 0 by 0 turns logical scaling off, and the getter below reports 0 by 0 while it is off.
bool host_sdl_renderer_set_logical_size(SDL_Renderer* renderer, int w, int h) {
    return renderer && SDL_RenderSetLogicalSize(renderer, w, h) == 0;
}

void host_sdl_renderer_logical_size(SDL_Renderer* renderer, int* w, int* h) {
    int a = 0, b = 0;
    if (renderer) SDL_RenderGetLogicalSize(renderer, &a, &b);
    if (w) *w = a;
    if (h) *h = b;
}

void host_sdl_renderer_output_size(SDL_Renderer* renderer, int* w, int* h) {
    int a = 0, b = 0;
    if (renderer) SDL_GetRendererOutputSize(renderer, &a, &b);
    if (w) *w = a;
    if (h) *h = b;
}

namespace {
SDL_Texture* create_streaming(SDL_Renderer* renderer, Uint32 format, int w, int h, bool linear) {
    if (!renderer) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (t) SDL_SetTextureScaleMode(t, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    return t;
}
}  // namespace

SDL_Texture* host_sdl_create_streaming_texture(SDL_Renderer* renderer, int w, int h, bool linear) {
    return create_streaming(renderer, SDL_PIXELFORMAT_ARGB8888, w, h, linear);
}

SDL_Texture* host_sdl_create_picture_texture(SDL_Renderer* renderer, int w, int h, bool linear) {
    // ABGR8888 words are the bytes R, G, B, A on this little-endian host.
    return create_streaming(renderer, SDL_PIXELFORMAT_ABGR8888, w, h, linear);
}

void host_sdl_destroy_texture(SDL_Texture* texture) {
    if (texture) SDL_DestroyTexture(texture);
}

void host_sdl_texture_set_blend(SDL_Texture* texture, bool blend) {
    if (texture) SDL_SetTextureBlendMode(texture, blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
}

void host_sdl_texture_set_linear(SDL_Texture* texture, bool linear) {
    if (texture) SDL_SetTextureScaleMode(texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

// rect is in texture pixels, while pixels points at the first pixel of the rectangle itself.
// pitch_bytes is the step between source rows and may exceed rect.w * 4 when the source is part of
// a wider picture.
bool host_sdl_texture_upload(SDL_Texture* texture, const HostRect& rect, const uint32_t* pixels, int pitch_bytes) {
    const SDL_Rect r{rect.x, rect.y, rect.w, rect.h};
    return texture && SDL_UpdateTexture(texture, &r, pixels, pitch_bytes) == 0;
}

void host_sdl_clear_black(SDL_Renderer* renderer) {
    if (!renderer) return;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
}

// A null src means the whole texture and a null dst the whole target; s and d are filled only when
// they are used.
bool host_sdl_render_copy(SDL_Renderer* renderer, SDL_Texture* texture, const HostRect* src, const HostRect* dst) {
    SDL_Rect s, d;
    if (src) s = SDL_Rect{src->x, src->y, src->w, src->h};
    if (dst) d = SDL_Rect{dst->x, dst->y, dst->w, dst->h};
    return renderer && texture && SDL_RenderCopy(renderer, texture, src ? &s : nullptr, dst ? &d : nullptr) == 0;
}

// Unlike host_sdl_renderer_output_size, this needs both pointers to be non-null and reports
// failure through its result.
bool host_sdl_output_size(SDL_Renderer* renderer, int* w, int* h) {
    *w = *h = 0;
    return renderer && SDL_GetRendererOutputSize(renderer, w, h) == 0;
}

// SDL_RenderPresent returns nothing, so 0 says only that it was called.
int host_sdl_render_present(SDL_Renderer* renderer) {
    if (!renderer) return -1;
    SDL_RenderPresent(renderer);
    return 0;
}

// A GL context can be current on one thread at a time, so the thread holding it must let go before
// another can take it. Acts on the calling thread's context only.
void host_sdl_gl_release_current() {
    if (SDL_GL_GetCurrentContext()) SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
}

// Hands back tightly packed RGB rows, 3 bytes a pixel: 640x480 takes 921600 bytes. The caller owns
// the buffer and releases it with host_sdl_free. On failure *rgb is null and the sizes are not
// written. Read before presenting, as the target's content is undefined afterwards.
bool host_sdl_read_target_rgb(SDL_Renderer* renderer, int* w, int* h, uint8_t** rgb) {
    *rgb = nullptr;
    int ow = 0, oh = 0;
    if (!renderer || SDL_GetRendererOutputSize(renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0) return false;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(size_t(ow) * size_t(oh) * 3));
    if (!buf) return false;
    // The whole target at its output size: the logical size narrows reads
    // to the letterboxed viewport, so it is lifted for the read.
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    if (lw && lh) SDL_RenderSetLogicalSize(renderer, 0, 0);
    const int rc = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, buf, ow * 3);
    // Put back before the result is checked, so a failed read keeps the logical size too.
    if (lw && lh) SDL_RenderSetLogicalSize(renderer, lw, lh);
    if (rc != 0) {
        std::free(buf);
        return false;
    }
    *w = ow;
    *h = oh;
    *rgb = buf;
    return true;
}

void host_sdl_free(void* p) { std::free(p); }

// SDL wants this on the thread that initialised video.
void host_sdl_pump_events() { SDL_PumpEvents(); }

void host_sdl_update_gamepads() { SDL_GameControllerUpdate(); }

