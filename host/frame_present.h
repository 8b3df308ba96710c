// Turning the guest's display area into a picture in the window: the
// back-end choice (OpenGL from VRAM, or the CPU picture through OpenGL or
// the SDL software present), blank frames, 24-bit movie frames, the 60 FPS
// smoothing and frame-blend filters, the present ring and screenshots.
#pragma once
#include <cstdint>
#include <vector>

#include "psx_gpu.h"

struct PresentRecord {
    uint32_t frame;
    uint16_t width, height, out_width, nw_extra;
    uint8_t kind;  // 0 blank, 1 native 4:3, 2 wide, 3 normal
    uint8_t fallback, ws_game_mode, native_43;
    int32_t tag_age;
    uint16_t prev_verts, prev_overhead;
    uint8_t bg_ext;
};

PresentRecord* present_ring_commit(int kind, int width, int height, int out_width);
uint64_t present_ring_total();
int present_ring_get(uint64_t seq, PresentRecord* out);

// The window was exposed or resized: the OpenGL present draws a still
// picture again (the software present draws every frame).
void present_window_exposed();

// Presents the blank frame or the image of the display described by info.
void present_blank_frame(const GpuDisplayInfo& info);
void present_image_frame(const GpuDisplayInfo& info);
void present_session_reset();
void depth24_cutover_tick(int depth24);
int depth24_stage_scanout(const GpuDisplayInfo& info, uint32_t* pixels, int width);

// 60 FPS smoothing: blends a new frame with the last one only when the guest
// runs below the display rate (a repeated frame was seen) and the new frame
// is not a scene cut.
struct Smooth60State {
    std::vector<uint32_t> prev;
    uint64_t hash = 0;
    int w = 0, h = 0;
    uint8_t valid = 0, repeat_seen = 0, logged = 0;
};
void smooth_60_apply(Smooth60State* st, uint32_t* pixels, int w, int h, bool enabled);
void smooth_60_present(uint32_t* pixels, int w, int h, int enabled);
uint32_t present_average_argb(uint32_t a, uint32_t b);

// Where the software picture lands in the logical presentation (480 x g
// lines, logical_w wide): 640 x g wide and centred when kept 4:3, and a
// picture of 1..239 lines kept 4:3 is letterboxed at twice its height.
struct PresentDest {
    int x, y, w, h;
};
PresentDest present_dest_rect(bool keep_43, int out_h, int g, int logical_w);

// Uploads a w x h picture of 0xAARRGGBB words to the top-left corner of a
// picture texture (host_sdl_create_picture_texture). With the picture the
// texture already holds (previous, same size and pitch), only the runs of
// rows that differ from it go up; the texture ends the same either way.
struct SDL_Texture;
void present_upload_picture(SDL_Texture* texture, const uint32_t* pixels, const uint32_t* previous, int w, int h);

// Serves a pending screenshot from the render target, then presents.
int software_present_with_telemetry(struct SDL_Renderer* renderer);
