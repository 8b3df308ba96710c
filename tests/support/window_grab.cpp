#include "tests/support/window_grab.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "tests/support/x11_windows.h"

namespace psx_test {

namespace {

// 0..255 from the channel's bits of an X pixel.
unsigned char channel(unsigned long pixel, unsigned long mask) {
    return mask ? static_cast<unsigned char>((pixel & mask) * 255 / mask) : 0;
}

// A window that its program destroys while it is read answers BadWindow or
// BadMatch; Xlib's default handler would end the reading process for it.
int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

unsigned long shown_x_window_of(long pid, unsigned long except) { return shown_window_of(pid, except); }

bool read_x_window(unsigned long window, std::vector<unsigned char>& rgb, int& width, int& height) {
    Display* d = psx_test::open_x_display();
    if (!d) return false;
    XErrorHandler previous = XSetErrorHandler(ignore_error);
    XWindowAttributes a{};
    bool ok = false;
    if (XGetWindowAttributes(d, Window(window), &a) && a.width > 0 && a.height > 0) {
        if (XImage* img = XGetImage(d, Window(window), 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)) {
            width = a.width, height = a.height;
            rgb.resize(size_t(width) * size_t(height) * 3);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const unsigned long p = XGetPixel(img, x, y);
                    unsigned char* o = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
                    o[0] = channel(p, img->red_mask), o[1] = channel(p, img->green_mask), o[2] = channel(p, img->blue_mask);
                }
            XDestroyImage(img);
            ok = true;
        }
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    psx_test::close_x_display(d);
    return ok;
}

unsigned long x11_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

bool resize_window_from_outside(SDL_Window* window, int width, int height) {
    const unsigned long w = x11_window(window);
    return w && resize_x_window(w, width, height);
}

bool resize_x_window(unsigned long w, int width, int height) {
    Display* d = psx_test::open_x_display();
    if (!d) return false;
    // To the screen's corner as well, so that the larger window stays on
    // the screen (the X server reads back only what is on it).
    XMoveResizeWindow(d, Window(w), 0, 0, unsigned(width), unsigned(height));
    XSync(d, False);
    psx_test::close_x_display(d);
    return true;
}

std::vector<unsigned char> grab_window_png(SDL_Window* window, const std::string& path) {
    const unsigned long x = x11_window(window);
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    if (!x || !read_x_window(x, rgb, w, h)) {
        std::printf("window test: the window could not be read for %s\n", path.c_str());
        return {};
    }
    stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3);
    return rgb;
}

}  // namespace psx_test
