/*
 * Holds the renderer, texture and staging pixels of the software present and grows them on demand.
 * ensure_sw_sdl_present() makes the renderer first, since the texture is created from it. Two
 * pixel buffers trade places at each hand-off, so one picture can be uploaded while the next is
 * filled. Replacing the texture, changing the logical size and releasing everything wait for the
 * present worker first, as it may still be using them.
 */
#include "host/present_resources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/frame_state.h"
#include "host/present_cadence.h"
#include "host/present_worker.h"
#include "host/video_config.h"
#include "platform/display_loss.h"

SDL_Window* sdl_window = nullptr;
SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;
int sdl_texture_width = 0, sdl_texture_height = 0;
uint32_t sdl_texture_serial = 0;
uint32_t* sdl_pixel_buf = nullptr;
size_t sdl_pixel_buf_capacity = 0;
int g_logical_w = 640;
int g_gl_active = 0;
int g_video_hidpi_window = 0;
int g_video_scale_applies = 1;
bool g_present_without_gl = false;
bool g_present_without_vsync = false;

namespace {
// The picture the presenting thread uploads while the emulation thread fills
// sdl_pixel_buf with the next one.
uint32_t* s_present_pixels = nullptr;
size_t s_present_pixels_capacity = 0;
}  // namespace

SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int flags, unsigned) {
    SDL_Renderer* r = g_present_without_gl ? host_sdl_create_software_renderer(window) : nullptr;
    if (!r) {
        host_sdl_set_hint("SDL_RENDER_DRIVER", "opengl");
        r = host_sdl_create_renderer(window, flags >= 2, false);
        if (!r) r = host_sdl_create_renderer(window, false, true);
    }
    // Asked of the renderer actually obtained rather than of the one wished for; the cadence
    // decision then treats vsync as off.
    g_present_without_vsync = host_sdl_renderer_is_software(r);
    return r;
}

int ensure_sdl_present_texture(int w, int h) {
    present_worker_join();
    if (sdl_texture && sdl_texture_width >= w && sdl_texture_height >= h) return 0;
    // Each side keeps its larger value: a 640x576 texture asked for 1280x480 becomes 1280x576, so
    // alternating sizes do not recreate it every time.
    const int nw = w > sdl_texture_width ? w : sdl_texture_width;
    const int nh = h > sdl_texture_height ? h : sdl_texture_height;
    SDL_Texture* t = host_sdl_create_picture_texture(sdl_renderer, nw, nh, g_video_aa != 0);
    if (!t) {
        std::fprintf(stderr, "kestrune: SDL_CreateTexture %dx%d failed: %s\n", nw, nh, host_sdl_error());
        return -1;
    }
    // The old texture goes only once the new one exists, so a failed creation leaves the previous
    // one usable.
    host_sdl_destroy_texture(sdl_texture);
    sdl_texture = t;
    ++sdl_texture_serial;
    sdl_texture_width = nw;
    sdl_texture_height = nh;
    return 0;
}

bool ensure_sdl_pixel_buf_capacity(size_t pixels) {
    // No join is needed here: the worker reads the buffer handed off earlier, not this one.
    if (sdl_pixel_buf_capacity >= pixels) return true;
    void* p = std::realloc(sdl_pixel_buf, pixels * 4);
    if (!p) {
        std::fprintf(stderr, "kestrune: failed to allocate %zu present pixels\n", pixels);
        return false;
    }
    sdl_pixel_buf = static_cast<uint32_t*>(p);
    sdl_pixel_buf_capacity = pixels;
    return true;
}

uint32_t* present_pixels_hand_off() {
    // The worker must be idle by now, since growing this buffer can move the picture it was
    // reading.
    if (s_present_pixels_capacity < sdl_pixel_buf_capacity) {
        void* p = std::realloc(s_present_pixels, sdl_pixel_buf_capacity * 4);
        if (!p) return nullptr;
        s_present_pixels = static_cast<uint32_t*>(p);
        s_present_pixels_capacity = sdl_pixel_buf_capacity;
    }
    // Pointers and capacities are swapped together. The new sdl_pixel_buf holds an older picture
    // or uninitialised memory, so the next picture must overwrite all it shows.
    uint32_t* const picture = sdl_pixel_buf;
    sdl_pixel_buf = s_present_pixels;
    s_present_pixels = picture;
    const size_t capacity = sdl_pixel_buf_capacity;
    sdl_pixel_buf_capacity = s_present_pixels_capacity;
    s_present_pixels_capacity = capacity;
    return picture;
}

void present_set_logical_size(int scale) {
    present_worker_join();
    const int h = 480 * scale;
    // Whole-number division: 16:9 at scale 1 gives 853x480. Without a usable aspect the width
    // falls back to 640 x scale.
    int w = g_video_aspect_den > 0 ? g_video_aspect_num * h / g_video_aspect_den : 0;
    if (w <= 0) w = 640 * scale;
    g_logical_w = w;
    host_sdl_renderer_set_logical_size(sdl_renderer, w, h);
}

int ensure_sw_sdl_present() {
    if (!sdl_window) return -1;
    present_worker_join();
    const int s = g_video_scale < 1 ? 1 : g_video_scale > 4 ? 4 : g_video_scale;
    if (!sdl_renderer) {
        sdl_renderer = psx_sdl_create_renderer(sdl_window, present_effective_swap_interval() ? 3 : 1);
        if (!sdl_renderer) {
            std::fprintf(stderr, "kestrune: netplay SW present: SDL_CreateRenderer failed: %s\n", host_sdl_error());
            return -1;
        }
        present_set_logical_size(g_video_scale < 1 ? 1 : g_video_scale);
    }
    if (ensure_sdl_present_texture(640 * s, 576 * s) != 0) return -1;
    // 0x5A000 is 640 x 576, so the staging buffer holds as many pixels as the texture requested
    // above; scale 2 needs four times as many.
    if (!ensure_sdl_pixel_buf_capacity(size_t(0x5A000) * size_t(s * s))) {
        std::fprintf(stderr, "kestrune: netplay SW present: staging alloc failed\n");
        return -1;
    }
    return 0;
}

void present_resources_release() {
    present_worker_stop();
    // After a loss the renderer is left to the process's end: destroying it
    // draws through the driver on a connection that is gone.
    if (!psx_display_lost()) {
        host_sdl_destroy_texture(sdl_texture);
        host_sdl_destroy_renderer(sdl_renderer);
    }
    sdl_texture = nullptr;
    // The serial also moves on release, so a remembered serial cannot match a texture created
    // later at the same address.
    ++sdl_texture_serial;
    sdl_texture_width = sdl_texture_height = 0;
    sdl_renderer = nullptr;
    std::free(sdl_pixel_buf);
    sdl_pixel_buf = nullptr;
    sdl_pixel_buf_capacity = 0;
    std::free(s_present_pixels);
    s_present_pixels = nullptr;
    s_present_pixels_capacity = 0;
}
