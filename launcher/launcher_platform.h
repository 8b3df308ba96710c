// The launcher's window: SDL with an OpenGL 3.3 core context fitted to the
// display, its sizes and scales in one record, frame presentation, the
// window icon and artwork textures.
#pragma once
#include <cstdint>

struct SDL_Window;

struct LauncherPlatform {
    SDL_Window* window;
    void* gl_context;
    int32_t logical_width, logical_height;
    int32_t pixel_width, pixel_height;
    float display_scale;
    float content_scale;
    uint8_t quit_requested;
};

struct LauncherTexture {
    uint32_t gl_name;
    int32_t width, height;
};

bool launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height);
// Why the last launcher_platform_open failed, in SDL's words; empty after
// one that opened.
const char* launcher_platform_open_error();
void launcher_platform_refresh_metrics(LauncherPlatform* p);
void launcher_platform_set_icon(LauncherPlatform* p, const char* path);
void launcher_platform_present(LauncherPlatform* p);
// Called once, right after the next launcher window's first frame is on the
// screen (a game window that says the launcher is on its way goes then).
void launcher_platform_after_first_present(void (*shown)());
void launcher_platform_close(LauncherPlatform* p);
unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(unsigned char* pixels);
// True when the file is a picture the decoder reads (its header is checked,
// nothing is decoded).
bool launcher_image_readable(const char* path);
LauncherTexture* launcher_texture_load(LauncherTexture* t, const char* path);
LauncherTexture* launcher_texture_load_colorkey(LauncherTexture* t, const char* path, int tolerance);
void launcher_texture_free(LauncherTexture* t);
