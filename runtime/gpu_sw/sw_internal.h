// State shared by the software rasteriser's units.
#pragma once
#include <cstdint>

#include "gpu_sw/gpu_vram_dirty.h"
#include "gpu_sw/sw_renderer.h"

extern "C" int psx_ws_prim_in_backdrop(void);

namespace swr {

struct State {
    uint16_t* vram = nullptr;
    uint16_t* shadow = nullptr;
    int shadow_w = 1024, shadow_h = 512;
    int scale = 1;
    int clip_x1 = 0, clip_y1 = 0, clip_x2 = 1023, clip_y2 = 511;
    int semi_enabled = 0, semi_mode = 0;
    int mask_set = 0, mask_check = 0;
    uint8_t tw_mask_x = 0, tw_mask_y = 0, tw_off_x = 0, tw_off_y = 0;
    uint8_t mod_r = 16, mod_g = 16, mod_b = 16;
    int raw = 0;
    int filter_req = 0, filter_eff = 0, faithful = 0;
    int precise_valid = 0;
    int32_t px[3] = {}, py[3] = {};
    int persp_valid = 0;
    float q[3] = {};
    int persp_count = 0;
    int uv_min_u = 0, uv_min_v = 0, uv_max_u = 255, uv_max_v = 255;
};

struct Wide {
    int W = 0, off = 0;
    uint16_t* surf[4] = {};
    int keys[4] = {};
    int cur = -1;  // index of the current surface, -1 none
    int cur_key = 0;
    int view_enabled = 0, shift = 0, pad_left = 0, pad_right = 0;
};

extern State g;
extern Wide gw;

// A draw target: VRAM, the shadow or a wide surface.
struct Target {
    uint16_t* px;
    int width, height, scale;
    int cx1, cy1, cx2, cy2;
    bool vram;
};

Target vram_target();
Target shadow_target();
Target wide_target();  // requires gw.cur >= 0
void release_wide_surfaces();
int wide_surf_index(int key, bool make);

inline uint16_t widen_bit15(bool on) { return on ? 0x8000 : 0; }

// Texel pipeline pieces used by the wide helpers as well.
void put_textured(const Target& t, int x, int y, uint16_t texel, int mr, int mg, int mb, int raw);
void raster_textured_rect(const Target& t, int X, int Y, int Wt, int Ht, int u, int v, int clut_x, int clut_y,
                          int texpage);

}  // namespace swr

// UV extent rules (the range of texels a primitive samples).
void sw_uv_extent_triangle(const int x[3], const int y[3], const int t[3], int perspective, int* t_min, int* t_max);
void sw_uv_extent_rect(int t0, int t1, int* t_min, int* t_max);
