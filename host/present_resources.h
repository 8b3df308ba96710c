// The software present path's resources: the SDL renderer with its
// letterboxed logical size, the streaming texture and the staging pixels.
// They only grow.
#pragma once
#include <cstddef>
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;

// Set where the only OpenGL is a software rasteriser: the picture then
// reaches the window without OpenGL (SDL's software renderer and the X
// server's shared image), as the rasteriser's worker threads would take the
// cores the emulation needs and draw nothing the software renderer has not.
extern bool g_present_without_gl;
// The software present's renderer is SDL's own software one: it has no
// driver vsync, so the program's clock alone paces the frames.
extern bool g_present_without_vsync;
// The software present's renderer: OpenGL unless g_present_without_gl is
// set (any driver when neither can be had). flags 1 plain, 3 with vsync
// (vsync when flags >= 2).
SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int flags, unsigned reserved = 0);
int ensure_sdl_present_texture(int w, int h);
bool ensure_sdl_pixel_buf_capacity(size_t pixels);
// Swaps sdl_pixel_buf, which holds a finished picture, with the second
// buffer (grown to the same capacity) and gives the picture's buffer: the
// presenting thread reads it until the next join while the emulation thread
// fills the other. Null, with nothing swapped, when the second buffer
// cannot be grown.
uint32_t* present_pixels_hand_off();
// Creates the renderer, its logical size, texture and staging buffer on
// demand; 0 on success.
int ensure_sw_sdl_present();
// Sets the logical presentation: 480 x scale lines, as wide as the aspect.
void present_set_logical_size(int scale);
// Releases the texture, renderer and staging buffer (shut-down).
void present_resources_release();
