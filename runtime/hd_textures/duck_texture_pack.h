// The DuckStation-layout texture pack: replacement names, config.yaml,
// upload tracking, draw matching, decoding and texture dumps.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "hd_textures/hd_texture_types.h"
#include "psx_exported.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DuckTextureKey {
    uint64_t texture_hash;
    uint64_t palette_hash;
    uint16_t source_width, source_height;
    uint16_t region_x, region_y, region_width, region_height;
    uint8_t name_kind;        // 0 texupload, 1 texpage
    uint8_t texture_format;   // 0 P4, 1 P8, 2 C16
    uint8_t semi_transparent;
    uint8_t palette_min, palette_max;
} DuckTextureKey;

typedef struct DuckTextureMatch {
    DuckTextureKey key;
    uint64_t entry_id;
    const char* path;
    int32_t origin_u, origin_v;
    uint16_t region_width, region_height;
    int32_t clip_u, clip_v;
    uint16_t clip_width, clip_height;
} DuckTextureMatch;

typedef struct DuckTexturePackInfo {
    const char* root;
    const char* notice;
    uint64_t replacements, ambiguous, ignored, dumped, pending_dump_sources, pending_observations, source_bytes,
        decoded_images, decode_evictions, decoded_bytes;
} DuckTexturePackInfo;

// Field order matters: DuckTexturePack initialises this struct by position, so inserting or moving
// a field shifts the defaults after it. As it stands, the split limit and both coalesce limits
// start at 0, the texture dump thresholds at 16 and the VRAM write thresholds at 128.
typedef struct DuckTextureConfig {
    uint16_t MaxVRAMWriteSplits, MaxVRAMWriteCoalesceWidth, MaxVRAMWriteCoalesceHeight, DumpTextureWidthThreshold,
        DumpTextureHeightThreshold, DumpVRAMWriteWidthThreshold, DumpVRAMWriteHeightThreshold;
    // By the same positional defaults, DumpVRAMWriteForceAlphaChannel and ReducePaletteRange start
    // at 1 and the other flags at 0.
    uint8_t DumpTexturePages, DumpFullTexturePages, DumpTextureForceAlphaChannel, DumpVRAMWriteForceAlphaChannel,
        DumpC16Textures, ReducePaletteRange, ConvertCopiesToWrites, ReplacementScaleLinearFilter;
} DuckTextureConfig;

typedef struct DuckTexturePack DuckTexturePack;

int duck_texture_parse_name(const char* name, DuckTextureKey* key);
int duck_texture_format_name(const DuckTextureKey* key, char* buffer, size_t size);
uint64_t duck_texture_hash_words_le(const uint16_t* words, uint64_t count);
uint64_t duck_texture_hash_rect(const uint16_t* vram, uint64_t vram_words, uint16_t x, uint16_t y, uint16_t width,
                                uint16_t height);

int duck_texture_pack_create(const char* root, DuckTexturePack** out, char* error, size_t error_size);
void duck_texture_pack_destroy(DuckTexturePack* pack);
void duck_texture_pack_get_info(DuckTexturePack* pack, DuckTexturePackInfo* info);
PSX_EXPORTED void duck_texture_pack_get_config(const DuckTexturePack* pack, DuckTextureConfig* out);
int duck_texture_pack_linear_filter(const DuckTexturePack* pack);
// Starts at 1. The tracking code raises it when a write touches tracked or cached state, when a
// copy ends, on a reset and when tracking is taken over from another pack.
PSX_EXPORTED uint64_t duck_texture_pack_revision(const DuckTexturePack* pack);

// Call it once the new pixels are in VRAM, because the snapshot is read from vram. The buffer must
// hold the full 1024 x 512 halfwords; vram_halfwords counts halfwords, not bytes. Returns 1 when
// the upload is tracked and 0 when it is not, though older tracking under the rectangle is dropped
// either way.
int duck_texture_pack_track_upload(DuckTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                   const uint16_t* vram, uint64_t vram_halfwords);
// Coordinates wrap at the VRAM edges here, unlike in duck_texture_pack_track_upload, which does
// not track a rectangle that crosses an edge.
void duck_texture_pack_invalidate(DuckTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h);
// Brackets a VRAM copy together with duck_texture_pack_end_copy. This call drops the destination's
// old tracking and notes which uploads to capture again; a return of 0 means no copy was opened.
int duck_texture_pack_begin_copy(DuckTexturePack* pack, uint16_t src_x, uint16_t src_y, uint16_t dst_x,
                                 uint16_t dst_y, uint16_t w, uint16_t h, const uint16_t* vram,
                                 uint64_t vram_halfwords);
// Must see VRAM after the copy has landed, since it takes new snapshots from it. Returns 0 when no
// copy is open.
int duck_texture_pack_end_copy(DuckTexturePack* pack, const uint16_t* vram, uint64_t vram_halfwords);
void duck_texture_pack_reset_tracking(DuckTexturePack* pack);
// Replaces the tracking of dst with deep copies from src. Returns 0 if the copies exceed dst's
// budget or dst's dumps cannot be flushed, and 1 at once when both are the same pack.
int duck_texture_pack_copy_tracking(DuckTexturePack* dst, DuckTexturePack* src);

int duck_texture_pack_match_parts(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                  DuckTextureMatch* parts, size_t capacity, size_t* count);
PSX_EXPORTED int duck_texture_pack_match_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query,
                                              int semi_transparent, DuckTextureMatch* match);

int duck_texture_pack_request_decode(DuckTexturePack* pack, uint64_t index);
int duck_texture_pack_acquire_decoded(DuckTexturePack* pack, uint64_t index, HdTexturePixels* out);
void duck_texture_pixels_release(HdTexturePixels* px);
PSX_EXPORTED void duck_texture_pack_set_decode_budget(DuckTexturePack* pack, uint64_t bytes);
int duck_texture_pack_preload(DuckTexturePack* pack, uint64_t allowance, uint32_t threads,
                              HdTexturePreloadStats* stats);

int duck_texture_pack_dump_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                char* err, uint64_t err_size);
int duck_texture_pack_checkpoint_dumps(DuckTexturePack* pack, char* err, uint64_t err_size);
int duck_texture_pack_flush_dumps(DuckTexturePack* pack, char* err, uint64_t err_size);
PSX_EXPORTED void duck_texture_pack_reset_dump(DuckTexturePack* pack);

#ifdef __cplusplus
}
#endif
