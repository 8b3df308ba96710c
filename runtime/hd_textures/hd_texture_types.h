// Records shared by the HD texture session, both pack kinds and the
// renderers. Plain C layout: the OpenGL back end and mods read them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One textured draw as the packs see it.
typedef struct HdTextureDrawQuery {
    uint16_t page_x;       // VRAM column of the texture page
    uint16_t page_y;       // 0 or 256
    uint8_t depth;         // 0 4-bit, 1 8-bit, 2 15-bit
    uint8_t u_start, u_end, v_start, v_end;
    uint16_t clut_x, clut_y;
    const uint16_t* vram;
    uint64_t vram_len;     // halfwords
} HdTextureDrawQuery;

struct HdTextureLease;

// A replacement image handed to a renderer for one draw.
typedef struct GpuHdTextureImage {
    const uint8_t* pixels;  // RGBA8, may be null when the renderer's cache holds it
    int32_t width, height, stride;
    uint64_t key;
    uint64_t generation;
    int32_t x, y, w, h;     // page texels the image spans
    uint32_t kind;          // 1 hash-list, 5 index form, 2/3 single part, 4 composition
    struct HdTextureLease* lease;
} GpuHdTextureImage;

typedef struct GpuHdTextureDiag {
    const char* root;
    int32_t active, replacements, dump, format;
    uint64_t draw_queries, matched_draws, ready_draws, applied_draws, dumped_textures, replacement_count;
    const char* diagnostic;
    uint64_t pending_dump_sources, composition_hits, composition_builds, composition_pixels, gl_uploads,
        gl_evictions, decoded_images, decode_evictions, decoded_bytes;
} GpuHdTextureDiag;

// A leased view of decoded replacement pixels.
typedef struct HdTexturePixels {
    const uint8_t* pixels;
    uint32_t width, height, stride;
    void* lease;
} HdTexturePixels;

typedef struct HdTexturePreloadStats {
    uint32_t eligible, preloaded, over_cap, failed, worker_errors;
    uint64_t bytes;
} HdTexturePreloadStats;

#ifdef __cplusplus
}
#endif
