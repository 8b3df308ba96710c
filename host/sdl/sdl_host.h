// The host's one door to SDL's video, event and timer side: the game window,
// its display, the software present (2D renderer and streaming texture) and
// the event queue. Nothing outside this folder includes SDL's video headers,
// so a move to another SDL version touches this folder only.
#pragma once
#include <cstddef>
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

// Start-up and shut-down of SDL's video and game-controller side.
bool host_sdl_video_was_init();
bool host_sdl_init_video(const char** error);
// Video alone (no controllers), for the hidden OpenGL window of a headless run.
bool host_sdl_init_video_only(const char** error);
void host_sdl_quit();
void host_sdl_set_hint(const char* name, const char* value, bool override_priority = false);
const char* host_sdl_error();

// Clock of the frame loop: SDL's performance counter and millisecond ticks.
uint64_t host_sdl_perf_counter();
uint64_t host_sdl_perf_frequency();
uint32_t host_sdl_ticks_ms();

// Window.
struct HostWindowSpec {
    const char* title;
    int width, height;
    bool opengl, high_density, hidden;
};
SDL_Window* host_sdl_create_window(const HostWindowSpec& spec);
// Before an OpenGL window is made: a 3.3 core context, double buffered,
// with an 8-bit stencil.
void configure_core_gl_context_attributes();
void host_sdl_destroy_window(SDL_Window* window);
void host_sdl_window_size(SDL_Window* window, int* w, int* h);
void host_sdl_window_size_in_pixels(SDL_Window* window, int* w, int* h);
void host_sdl_set_window_size(SDL_Window* window, int w, int h);
bool host_sdl_window_has_focus(SDL_Window* window);
const char* host_sdl_window_title(SDL_Window* window);
bool host_sdl_window_hidden(SDL_Window* window);
void host_sdl_set_window_title(SDL_Window* window, const char* title);
// Sets the icon from 8-bit RGBA pixels (R, G, B, A byte order).
void host_sdl_set_window_icon_rgba(SDL_Window* window, const uint8_t* rgba, int w, int h);

// Displays: the window's display index (primary when none), its current
// refresh and height in pixels, the highest refresh offered at the current
// size, and the primary display's usable bounds.
int host_sdl_window_display(SDL_Window* window);
bool host_sdl_display_mode(int display, int* w, int* h, int* refresh_hz);
int host_sdl_display_max_refresh_at(int display, int w, int h);
float host_sdl_window_pixel_density(SDL_Window* window);
bool host_sdl_usable_bounds(int display, int* x, int* y, int* w, int* h);

// Window modes: 0 windowed, 1 borderless on the window's display, 2
// exclusive at the closest mode to the desktop (or to refresh_hz when
// that mode has the desktop's size and a refresh within 0.2 %).
struct HostWindowFullscreen {
    int mode = 0;
    int x = 0, y = 0, w = 0, h = 0;
    uint8_t was_maximized = 0, bordered = 1, resizable = 1, cursor_visible = 1;
};
int host_sdl_window_fullscreen_set(SDL_Window* window, HostWindowFullscreen* state, int mode, double refresh_hz);

// Software present: renderer, streaming texture, upload, draw, read back.
struct HostRect {
    int x, y, w, h;
};
SDL_Renderer* host_sdl_create_renderer(SDL_Window* window, bool vsync, bool any_driver);
// SDL's software renderer, whose window surface is the X server's shared
// image (never an OpenGL texture of SDL's own); null when it cannot be made.
SDL_Renderer* host_sdl_create_software_renderer(SDL_Window* window);
void host_sdl_destroy_renderer(SDL_Renderer* renderer);
bool host_sdl_renderer_set_vsync(SDL_Renderer* renderer, bool on);
// True for SDL's software renderer, which has no vsync of the driver's.
bool host_sdl_renderer_is_software(SDL_Renderer* renderer);
bool host_sdl_renderer_set_logical_size(SDL_Renderer* renderer, int w, int h);
// The logical size in force (0 x 0 when none is set).
void host_sdl_renderer_logical_size(SDL_Renderer* renderer, int* w, int* h);
void host_sdl_renderer_output_size(SDL_Renderer* renderer, int* w, int* h);
SDL_Texture* host_sdl_create_streaming_texture(SDL_Renderer* renderer, int w, int h, bool linear);
// A streaming texture whose pixels are the bytes R, G, B, A in memory: the
// order the OpenGL renderers upload as it is, where 0xAARRGGBB words cost
// the driver a conversion of every pixel.
SDL_Texture* host_sdl_create_picture_texture(SDL_Renderer* renderer, int w, int h, bool linear);
// Write-only access to rect of a streaming texture; the unlock uploads it.
void host_sdl_destroy_texture(SDL_Texture* texture);
void host_sdl_texture_set_linear(SDL_Texture* texture, bool linear);
// Drawn over what is there by its alpha (blend) or replacing it.
void host_sdl_texture_set_blend(SDL_Texture* texture, bool blend);
// Pixels are 32-bit 0xAARRGGBB words.
bool host_sdl_texture_upload(SDL_Texture* texture, const HostRect& rect, const uint32_t* pixels, int pitch_bytes);
void host_sdl_clear_black(SDL_Renderer* renderer);
bool host_sdl_render_copy(SDL_Renderer* renderer, SDL_Texture* texture, const HostRect* src, const HostRect* dst);
int host_sdl_render_present(SDL_Renderer* renderer);
// Gives up the calling thread's current GL context, if it has one, so that
// another thread may present with the renderer.
void host_sdl_gl_release_current();
// The renderer's output size in pixels; false when it cannot be had.
bool host_sdl_output_size(SDL_Renderer* renderer, int* w, int* h);
// Reads the whole render target as tightly packed 24-bit RGB rows; false
// when the target cannot be read or the buffer cannot be allocated.
bool host_sdl_read_target_rgb(SDL_Renderer* renderer, int* w, int* h, uint8_t** rgb);
void host_sdl_free(void* p);

// Events.
void host_sdl_pump_events();
void host_sdl_update_gamepads();
