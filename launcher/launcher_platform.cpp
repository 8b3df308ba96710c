/*
 * Opens the launcher's SDL window with an OpenGL 3.3 core context, fits it to the display,
 * presents its frames and turns picture files into textures, icons or raw pixels. Opening goes
 * through display checks, SDL, window, context, metrics, a second fitting and only then showing; a
 * step that fails leaves its reason in a static buffer for the caller to read. The size is fitted
 * twice because borders and scale are known only once the window exists. Textures are made and
 * freed with that context current, so they must go before the platform is closed.
 */
#include "launcher/launcher_platform.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stb/stb_image.h>
#include <string>

#include "launcher/boot_timing.h"
#include "launcher/launcher_relaunch.h"
#include "launcher/picture_file.h"
#include "platform/display.h"
#include "platform/start_file.h"
#include "platform/display_loss.h"

namespace {

// Taken and cleared by the next present, so a hook runs once for each time it is set.
void (*s_after_first_present)() = nullptr;

// SDL's words for the last open that failed.
char s_open_error[512];

void open_failed(const char* what, const char* why) {
    std::snprintf(s_open_error, sizeof s_open_error, "%s: %s", what, why && *why ? why : "no reason given");
    std::fprintf(stderr, "[launcher] %s\n", s_open_error);
}

bool present(const char* name) { return std::getenv(name) != nullptr; }

// ZOV_FORCE_USABLE_BOUNDS ("WxH", both above 0) stands in for the display.
bool forced_bounds(SDL_Rect& r) {
    const char* v = std::getenv("ZOV_FORCE_USABLE_BOUNDS");
    int w = 0, h = 0;
    if (!v || !*v || std::sscanf(v, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
    r = SDL_Rect{0, 0, w, h};
    return true;
}

// Shrinks the wanted size in proportion until it fits display 0 less 64 each way, then lifts it to
// 820 by 600 where the display has room (884 is 820 + 64, 664 is 600 + 64). The lift may change
// the proportions: in a 1064x800 area, 2000x1000 is halved to 1000x500 and then raised to
// 1000x600. Without usable bounds the size stays as asked.
void prefit(int& w, int& h) {
    SDL_Rect usable;
    if (!forced_bounds(usable) && SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
    if (usable.w <= 0 || usable.h <= 0 || usable.w < 65 || usable.h < 65) return;
    const int aw = usable.w - 64, ah = usable.h - 64;
    if (w <= aw && h <= ah) return;
    const float s = std::min(float(aw) / float(w), float(ah) / float(h));
    if (s <= 0 || s >= 1) return;
    int nw = int(float(w) * s), nh = int(float(h) * s);
    if (nw < 820 && usable.w >= 884) nw = 820;
    if (nh < 600 && usable.h >= 664) nh = 600;
    nw = std::min(nw, aw);
    nh = std::min(nh, ah);
    if (nw > 0) w = nw;
    if (nh > 0) h = nh;
}

// Works from the size first asked for, not the one prefit gave, since the window's own display,
// borders and content scale can be read by now.
void postfit(LauncherPlatform* p, int w, int h) {
    const float c = p->content_scale > 0 ? p->content_scale : 1.0f;
    int tw = int(float(w) * c), th = int(float(h) * c);
    SDL_Rect b;
    bool have = forced_bounds(b);
    if (!have) {
        const int d = SDL_GetWindowDisplayIndex(p->window);
        have = d >= 0 && SDL_GetDisplayUsableBounds(d, &b) == 0 && b.w > 0 && b.h > 0;
    }
    // With no bounds to fit into, only the content scale is applied; at a scale of 1 the window
    // stays as it was created.
    if (!have) {
        if (c != 1.0f) {
            SDL_SetWindowSize(p->window, tw, th);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            launcher_platform_refresh_metrics(p);
        }
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    const int margin = 2 * int(16 * c);
    const int aw = b.w - margin - left - right, ah = b.h - margin - top - bottom;
    // Each side is clamped by itself here, so proportions may change. A window that had to shrink
    // is also maximised below, and the clamped size is what it has to go back to.
    const bool shrink = aw > 0 && ah > 0 && (tw > aw || th > ah);
    const int sw = shrink ? std::min(tw, aw) : tw, sh = shrink ? std::min(th, ah) : th;
    SDL_SetWindowSize(p->window, sw, sh);
    // The position is that of the client area, so the left and top borders are added. On a 1920
    // wide area with borders of 8 and a width of 1100, x is 8 + (1920 - 1116) / 2 = 410. The max
    // keeps the title bar from rising above the usable area.
    int x = b.x + left + std::max(0, (b.w - (sw + left + right)) / 2);
    int y = std::max(b.y + top, b.y + top + (b.h - (sh + top + bottom)) / 2);
    SDL_SetWindowPosition(p->window, x, y);
    if (shrink) SDL_MaximizeWindow(p->window);
    launcher_platform_refresh_metrics(p);
}

// On every early return the texture stays zeroed, so a gl_name of 0 means there is no picture. The
// zeroing deletes nothing: a texture already held must be freed first. A negative tolerance turns
// colour keying off.
LauncherTexture* load_texture(LauncherTexture* t, const char* path, int tolerance) {
    if (!t) return t;
    std::memset(t, 0, sizeof *t);
    std::string bytes;
    if (!launcher_read_picture(path, bytes)) return t;
    int w = 0, h = 0, n = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // Reads only the header, so a picture above 4096 * 4096 pixels is refused before memory is
    // spent on decoding it. The product is taken in 64 bits and cannot overflow.
    if (!stbi_info_from_memory(data, int(bytes.size()), &w, &h, &n) || int64_t(w) * h > 16777216) return t;
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (max_size > 0 && (w > max_size || h > max_size)) return t;
    unsigned char* px = launcher_decode_picture(path, bytes, &w, &h);
    if (!px) return t;
    // The top left pixel gives the key colour, and pixels close to it in all three channels become
    // transparent. With a key red of 200 and a tolerance of 10, reds from 190 to 210 match.
    if (tolerance >= 0) {
        const unsigned char* key = px;
        const int kr = key[0], kg = key[1], kb = key[2];
        for (int64_t i = 0; i < int64_t(w) * h; ++i) {
            unsigned char* q = px + i * 4;
            if (std::abs(q[0] - kr) <= tolerance && std::abs(q[1] - kg) <= tolerance && std::abs(q[2] - kb) <= tolerance)
                q[3] = 0;
        }
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // No mipmaps are uploaded, and OpenGL's default minifying filter would need them for the
    // texture to be usable.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindTexture(GL_TEXTURE_2D, 0);
    // glTexImage2D has copied the pixels by now.
    stbi_image_free(px);
    t->gl_name = name;
    t->width = w;
    t->height = h;
    return t;
}

}  // namespace

// Clears the structure first, so one that is already open must be closed before it is passed
// again. After a failure its window and context are null.
bool launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
    if (!p) return false;
    std::memset(p, 0, sizeof *p);
    s_open_error[0] = 0;
    launcher_boot_timing_mark("rui:platform_open:begin");
    // A driver asked for that shows nothing (offscreen, dummy) would hide a
    // launcher waiting for a choice nobody can make.
    if (psx_video_asked_for_no_display()) {
        open_failed("no window", "SDL_VIDEODRIVER names a driver that shows nothing");
        return false;
    }
    // Tells SDL that the program has its own main; it must come before SDL_Init.
    SDL_SetMainReady();
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        open_failed("SDL_Init failed", SDL_GetError());
        return false;
    }
    // A launcher nobody sees would wait for a choice for ever.
    if (const char* driver = nullptr; !psx_video_reaches_display(&driver)) {
        std::fprintf(stderr, "[launcher] no display (video driver %s)\n", driver);
        open_failed("no display", psx_video_display_error().c_str());
        psx_sdl_quit();
        return false;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
    // These attributes must be set before the window is created, because its pixel format is
    // chosen from them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    // Shown once its OpenGL context is made: the driver's context set-up
    // does not survive the display going away in the middle of it (a
    // player's force-quit of a window just shown).
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    // Both variables have to be present; their values are not looked at here.
    const bool hidden = present("ZOV_SCRIPT") && present("ZOV_TEST_HIDDEN");
    int w = width, h = height;
    // A width or height of 0 or less skips both fittings and opens at 1100x880.
    const bool fit = width > 0 && height > 0;
    if (fit) prefit(w, h);
    // A display lost inside these calls ends the program there: SDL and the
    // driver would wait or size the context by what a dead connection
    // leaves them.
    PsxDisplayCall call;
    // (None on a display that is gone: the door refuses it, and a start
    // with no window open goes no further.)
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 fit ? w : 1100, fit ? h : 880, flags);
    if (!p->window) {
        open_failed("SDL_CreateWindow failed", SDL_GetError());
        if (launcher_platform_quit_sdl()) psx_sdl_quit();
        return false;
    }
    psx_display_loss_watch(p->window);
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        open_failed("SDL_GL_CreateContext failed", SDL_GetError());
        psx_sdl_destroy_window(p->window);
        p->window = nullptr;
        if (launcher_platform_quit_sdl()) psx_sdl_quit();
        return false;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    // The metrics come before postfit, which multiplies by the content scale they set.
    launcher_platform_refresh_metrics(p);
    if (fit) postfit(p, width, height);
    if (!hidden) SDL_ShowWindow(p->window);
    launcher_boot_timing_mark("rui:platform_open:window+gl_ready");
    return true;
}

// Points into the static buffer, which the next open clears; it is empty after an open that
// succeeded.
const char* launcher_platform_open_error() { return s_open_error; }

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
    if (!p || !p->window) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    SDL_GL_GetDrawableSize(p->window, &p->pixel_width, &p->pixel_height);
    // SDL 2 reports no display scale: the drawable-to-window ratio stands in.
    float d = w > 0 ? float(p->pixel_width) / float(w) : 1.0f;
    if (d <= 0) d = 1.0f;
    if (const char* f = std::getenv("ZOV_FORCE_SCALE"); f && *f) {
        const float forced = std::strtof(f, nullptr);
        // Values outside this range, or text that is no number, leave the measured ratio in place.
        if (forced > 1.0f && forced <= 4.0f) d = forced;
    }
    p->logical_width = w;
    p->logical_height = h;
    p->display_scale = d;
    p->content_scale = 1.0f;
    if (d > 1.0f && w > 0 && p->pixel_width == w) {
        const int lw = int(float(w) / d), lh = int(float(p->pixel_height) / d);
        p->logical_width = lw;
        p->logical_height = lh;
        if (lw > 0) p->content_scale = float(w) / float(lw);
    }
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* path) {
    if (!p || !p->window || !path || !*path) return;
    int w = 0, h = 0;
    unsigned char* px = launcher_image_load_rgba(path, &w, &h);
    if (!px) return;
    // The surface borrows the pixels rather than copying them, so they are freed only after it.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (s) {
        SDL_SetWindowIcon(p->window, s);
        SDL_FreeSurface(s);
    }
    launcher_image_free(px);
}

void launcher_platform_present(LauncherPlatform* p) {
    if (!p || !p->window) return;
    // Nothing is drawn once the display is gone (the driver would size the
    // window's buffers by what a dead connection leaves it).
    if (!psx_display_lost()) SDL_GL_SwapWindow(p->window);
    if (void (*shown)() = s_after_first_present) {
        // Cleared before the call, so that the hook may set another one for the next present. It
        // runs even when the swap was skipped for a lost display.
        s_after_first_present = nullptr;
        shown();
    }
}

void launcher_platform_after_first_present(void (*shown)()) { s_after_first_present = shown; }

// The context is deleted before its window, and both pointers are cleared so that a later present
// or metrics call does nothing.
void launcher_platform_close(LauncherPlatform* p) {
    if (!p) return;
    // After a loss the context is left to the process's end with its window.
    if (p->gl_context && !psx_display_lost()) SDL_GL_DeleteContext(p->gl_context);
    psx_sdl_destroy_window(p->window);
    p->gl_context = nullptr;
    p->window = nullptr;
    if (launcher_platform_quit_sdl()) psx_sdl_quit();
}

// Returns four bytes per pixel, which the caller releases with launcher_image_free, or null when
// the picture cannot be read or decoded.
unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height) {
    if (!path || !*path || !width || !height) return nullptr;
    std::string bytes;
    return launcher_read_picture(path, bytes) ? launcher_decode_picture(path, bytes, width, height) : nullptr;
}

bool launcher_image_readable(const char* path) {
    // Through the one way in, without setting anything aside: the covers'
    // catalogue does that itself.
    const psx::StartFile f = psx::read_start_file(path ? path : "", kLauncherMaxPictureBytes);
    int w = 0, h = 0, n = 0;
    // The header must name a known format and a size above 0; the pixels themselves are not
    // decoded.
    return f && stbi_info_from_memory(reinterpret_cast<const unsigned char*>(f.text.data()), int(f.text.size()), &w,
                                      &h, &n) &&
           w > 0 && h > 0;
}

void launcher_image_free(unsigned char* pixels) {
    if (pixels) stbi_image_free(pixels);
}

LauncherTexture* launcher_texture_load(LauncherTexture* t, const char* path) { return load_texture(t, path, -1); }

LauncherTexture* launcher_texture_load_colorkey(LauncherTexture* t, const char* path, int tolerance) {
    // A negative tolerance would mean no keying, so it is raised to 0, which matches the key
    // colour exactly.
    return load_texture(t, path, tolerance < 0 ? 0 : tolerance);
}

// Clearing the name makes a second call harmless; width and height keep their old values.
void launcher_texture_free(LauncherTexture* t) {
    if (!t || !t->gl_name) return;
    GLuint name = t->gl_name;
    glDeleteTextures(1, &name);
    t->gl_name = 0;
}
