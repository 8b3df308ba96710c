// The one way from the programs into the windowing library's functions that
// talk to the display (its video, windows, events, clipboard, text input,
// OpenGL contexts and 2D renderer). Each is defined here under the library's
// own name, so that every call of the programs' code binds to it, and goes on
// to the library's own only while the display is there: once the connection
// is lost nothing of ours reads it again, on any thread, and the library
// never meets the empty answers a dead connection gives (it reads some of
// them without looking). The library's calls among its own functions do not
// come here. A use that would open something on the display after a loss
// (its video, a window) is where a start with no window of the program's
// open takes the stop (see psx_display_loss_refuse_opening).
//
// The build's door check (tests/host/display_door_test.sh) reads the shipped
// programs: every function of the library they still import from it must be
// one that never reaches the display.
#include <SDL.h>
#include <dlfcn.h>

#include "platform/display_hold.h"
#include "platform/display_loss.h"

namespace {

// The library's own definition of the function named.
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
#define PSX_REAL(fn) ([] {                                           \
    static const auto real = next<decltype(&fn)>(#fn);                \
    return real;                                                     \
}())

// Whether the call is refused: the display is gone.
bool refused() {
    if (!psx_display_lost()) return false;
    SDL_SetError("the display connection was lost");
    return true;
}

// The same for a call that opens something on the display, which first
// asks the program's own connection: once the display's server ended, the
// next X server of the machine can take its number, and the call would open
// its video or window there.
bool opening_refused() {
    if (!psx_display_hold_gone()) return false;
    psx_display_loss_refuse_opening();
    SDL_SetError("the display connection was lost");
    return true;
}

constexpr Uint32 kVideo = SDL_INIT_VIDEO;

}  // namespace

// Named by the display's loss (display_loss.cpp), so that every program that
// watches a display links the door, wherever the library comes on its link
// line.
void psx_sdl_display_door() {}

extern "C" {

// Start and end of the library's video. After a loss the video stays as it
// is to the process's end (its windows with it); the other parts end as
// asked.
int SDL_Init(Uint32 flags) {
    if ((flags & kVideo) && opening_refused()) return -1;
    return PSX_REAL(SDL_Init)(flags);
}
int SDL_InitSubSystem(Uint32 flags) {
    if ((flags & kVideo) && opening_refused()) return -1;
    return PSX_REAL(SDL_InitSubSystem)(flags);
}
void SDL_QuitSubSystem(Uint32 flags) {
    if (psx_display_lost()) flags &= ~kVideo;
    PSX_REAL(SDL_QuitSubSystem)(flags);
}
void SDL_Quit(void) {
    if (!psx_display_lost()) return PSX_REAL(SDL_Quit)();
    PSX_REAL(SDL_QuitSubSystem)(SDL_INIT_EVERYTHING & ~kVideo);
    // What was queued for the parts that ended is nobody's now.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}
int SDL_VideoInit(const char* driver) {
    if (opening_refused()) return -1;
    return PSX_REAL(SDL_VideoInit)(driver);
}
void SDL_VideoQuit(void) {
    if (!psx_display_lost()) PSX_REAL(SDL_VideoQuit)();
}

// Windows.
SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    if (opening_refused()) return nullptr;
    return PSX_REAL(SDL_CreateWindow)(title, x, y, w, h, flags);
}
void SDL_DestroyWindow(SDL_Window* window) {
    if (!refused()) PSX_REAL(SDL_DestroyWindow)(window);
}
void SDL_ShowWindow(SDL_Window* window) {
    if (!refused()) PSX_REAL(SDL_ShowWindow)(window);
}
void SDL_MaximizeWindow(SDL_Window* window) {
    if (!refused()) PSX_REAL(SDL_MaximizeWindow)(window);
}
void SDL_RestoreWindow(SDL_Window* window) {
    if (!refused()) PSX_REAL(SDL_RestoreWindow)(window);
}
void SDL_SetWindowBordered(SDL_Window* window, SDL_bool bordered) {
    if (!refused()) PSX_REAL(SDL_SetWindowBordered)(window, bordered);
}
void SDL_SetWindowResizable(SDL_Window* window, SDL_bool resizable) {
    if (!refused()) PSX_REAL(SDL_SetWindowResizable)(window, resizable);
}
int SDL_SetWindowDisplayMode(SDL_Window* window, const SDL_DisplayMode* mode) {
    return refused() ? -1 : PSX_REAL(SDL_SetWindowDisplayMode)(window, mode);
}
int SDL_SetWindowFullscreen(SDL_Window* window, Uint32 flags) {
    return refused() ? -1 : PSX_REAL(SDL_SetWindowFullscreen)(window, flags);
}
void SDL_SetWindowIcon(SDL_Window* window, SDL_Surface* icon) {
    if (!refused()) PSX_REAL(SDL_SetWindowIcon)(window, icon);
}
void SDL_SetWindowPosition(SDL_Window* window, int x, int y) {
    if (!refused()) PSX_REAL(SDL_SetWindowPosition)(window, x, y);
}
void SDL_SetWindowSize(SDL_Window* window, int w, int h) {
    if (!refused()) PSX_REAL(SDL_SetWindowSize)(window, w, h);
}
void SDL_SetWindowTitle(SDL_Window* window, const char* title) {
    if (!refused()) PSX_REAL(SDL_SetWindowTitle)(window, title);
}
int SDL_GetWindowBordersSize(SDL_Window* window, int* top, int* left, int* bottom, int* right) {
    if (refused()) {
        for (int* side : {top, left, bottom, right})
            if (side) *side = 0;
        return -1;
    }
    return PSX_REAL(SDL_GetWindowBordersSize)(window, top, left, bottom, right);
}

// The pointer.
void SDL_WarpMouseInWindow(SDL_Window* window, int x, int y) {
    if (!refused()) PSX_REAL(SDL_WarpMouseInWindow)(window, x, y);
}
int SDL_SetRelativeMouseMode(SDL_bool enabled) {
    return refused() ? -1 : PSX_REAL(SDL_SetRelativeMouseMode)(enabled);
}
int SDL_ShowCursor(int toggle) { return refused() ? 0 : PSX_REAL(SDL_ShowCursor)(toggle); }

// Displays (their modes and work areas are asked of the server).
int SDL_GetDisplayUsableBounds(int display, SDL_Rect* rect) {
    return refused() ? -1 : PSX_REAL(SDL_GetDisplayUsableBounds)(display, rect);
}
int SDL_GetNumDisplayModes(int display) { return refused() ? -1 : PSX_REAL(SDL_GetNumDisplayModes)(display); }
int SDL_GetDisplayMode(int display, int index, SDL_DisplayMode* mode) {
    return refused() ? -1 : PSX_REAL(SDL_GetDisplayMode)(display, index, mode);
}
SDL_DisplayMode* SDL_GetClosestDisplayMode(int display, const SDL_DisplayMode* mode, SDL_DisplayMode* closest) {
    return refused() ? nullptr : PSX_REAL(SDL_GetClosestDisplayMode)(display, mode, closest);
}

// Events: none come from a display that is gone.
void SDL_PumpEvents(void) {
    if (!psx_display_lost()) PSX_REAL(SDL_PumpEvents)();
}
int SDL_PollEvent(SDL_Event* event) {
    if (!psx_display_lost()) return PSX_REAL(SDL_PollEvent)(event);
    // What was queued before the loss (or pushed since) still comes.
    return SDL_PeepEvents(event, 1, event ? SDL_GETEVENT : SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}
int SDL_WaitEventTimeout(SDL_Event* event, int timeout) {
    if (!psx_display_lost()) return PSX_REAL(SDL_WaitEventTimeout)(event, timeout);
    if (SDL_PollEvent(event)) return 1;
    if (timeout > 0) SDL_Delay(Uint32(timeout));
    return 0;
}

// Clipboard and text input (the server holds the one and the input method
// the other).
char* SDL_GetClipboardText(void) { return refused() ? SDL_strdup("") : PSX_REAL(SDL_GetClipboardText)(); }
int SDL_SetClipboardText(const char* text) { return refused() ? -1 : PSX_REAL(SDL_SetClipboardText)(text); }
void SDL_StartTextInput(void) {
    if (!refused()) PSX_REAL(SDL_StartTextInput)();
}
void SDL_StopTextInput(void) {
    if (!refused()) PSX_REAL(SDL_StopTextInput)();
}

// OpenGL contexts: the driver reads the connection too.
SDL_GLContext SDL_GL_CreateContext(SDL_Window* window) {
    return refused() ? nullptr : PSX_REAL(SDL_GL_CreateContext)(window);
}
void SDL_GL_DeleteContext(SDL_GLContext context) {
    if (!refused()) PSX_REAL(SDL_GL_DeleteContext)(context);
}
int SDL_GL_MakeCurrent(SDL_Window* window, SDL_GLContext context) {
    // Letting go of a context asks nothing of the server's.
    if (context && refused()) return -1;
    if (!context && psx_display_lost()) return 0;
    return PSX_REAL(SDL_GL_MakeCurrent)(window, context);
}
void SDL_GL_SwapWindow(SDL_Window* window) {
    if (!refused()) PSX_REAL(SDL_GL_SwapWindow)(window);
}
int SDL_GL_SetSwapInterval(int interval) { return refused() ? -1 : PSX_REAL(SDL_GL_SetSwapInterval)(interval); }
int SDL_GL_GetSwapInterval(void) { return refused() ? 0 : PSX_REAL(SDL_GL_GetSwapInterval)(); }

// The 2D renderer: its software form puts its pictures on the server, its
// OpenGL form draws through the driver.
SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags) {
    return refused() ? nullptr : PSX_REAL(SDL_CreateRenderer)(window, index, flags);
}
void SDL_DestroyRenderer(SDL_Renderer* renderer) {
    if (!refused()) PSX_REAL(SDL_DestroyRenderer)(renderer);
}
SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
    return refused() ? nullptr : PSX_REAL(SDL_CreateTexture)(renderer, format, access, w, h);
}
void SDL_DestroyTexture(SDL_Texture* texture) {
    if (!refused()) PSX_REAL(SDL_DestroyTexture)(texture);
}
int SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch) {
    return refused() ? -1 : PSX_REAL(SDL_UpdateTexture)(texture, rect, pixels, pitch);
}
int SDL_SetTextureBlendMode(SDL_Texture* texture, SDL_BlendMode mode) {
    return refused() ? -1 : PSX_REAL(SDL_SetTextureBlendMode)(texture, mode);
}
int SDL_SetTextureScaleMode(SDL_Texture* texture, SDL_ScaleMode mode) {
    return refused() ? -1 : PSX_REAL(SDL_SetTextureScaleMode)(texture, mode);
}
int SDL_RenderClear(SDL_Renderer* renderer) { return refused() ? -1 : PSX_REAL(SDL_RenderClear)(renderer); }
int SDL_RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src, const SDL_Rect* dst) {
    return refused() ? -1 : PSX_REAL(SDL_RenderCopy)(renderer, texture, src, dst);
}
void SDL_RenderPresent(SDL_Renderer* renderer) {
    if (!refused()) PSX_REAL(SDL_RenderPresent)(renderer);
}
int SDL_RenderReadPixels(SDL_Renderer* renderer, const SDL_Rect* rect, Uint32 format, void* pixels, int pitch) {
    return refused() ? -1 : PSX_REAL(SDL_RenderReadPixels)(renderer, rect, format, pixels, pitch);
}
int SDL_RenderSetVSync(SDL_Renderer* renderer, int vsync) {
    return refused() ? -1 : PSX_REAL(SDL_RenderSetVSync)(renderer, vsync);
}
int SDL_RenderSetLogicalSize(SDL_Renderer* renderer, int w, int h) {
    return refused() ? -1 : PSX_REAL(SDL_RenderSetLogicalSize)(renderer, w, h);
}

// A box (shown by a process of the program's own, see message_box.cpp).
int SDL_ShowSimpleMessageBox(Uint32 flags, const char* title, const char* message, SDL_Window* window) {
    return opening_refused() ? -1 : PSX_REAL(SDL_ShowSimpleMessageBox)(flags, title, message, window);
}

}  // extern "C"
