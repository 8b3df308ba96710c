// The hash-list texture pack (Beetle layout): replacement PNGs named
// "<texture crc>-<palette crc>.png", the upload tracking that finds which
// upload a draw samples, its byte form for savestates, and the decode cache.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "hd_textures/hd_texture_types.h"
#include "psx_exported.h"

#ifdef __cplusplus
extern "C" {
#endif

// Gives C and C++ callers a pack as an opaque handle, so its C++ members stay out of their sight.
// A handle comes from create and ends with destroy, and the strings handed out by info and lookup
// live inside it. Upload tracking depends on call order: each tracked upload cuts its area out of
// the earlier ones, so uploads must be reported in the order in which they reach VRAM.
typedef struct HdTexturePack HdTexturePack;

// Both strings are borrowed from the pack and die with it. For a null pack they are null and the
// counts are zero.
typedef struct HdTexturePackInfo {
    const char* root;
    const char* replacement_folder;
    // png_count counts files, while replacements and ambiguous count distinct keys, so the three
    // need not add up.
    uint64_t png_count, replacements, ambiguous, hashes_ini_keys;
} HdTexturePackInfo;

// The strings point into the pack's own record; copy them if they must outlive the pack.
typedef struct HdTextureEntryView {
    uint32_t texture_hash, palette_hash;
    const char* png_path;
    const char* hashes_value;
} HdTextureEntryView;

typedef struct HdTexturePackMatch {
    uint32_t texture_hash, palette_hash;
    const char* png_path;
    const char* hashes_value;
    uint64_t upload_serial;
    uint16_t upload_width, upload_height;
    uint16_t source_x, source_y;
} HdTexturePackMatch;

int hd_texture_pack_create(const char* root, HdTexturePack** out_pack, char* error, size_t error_size);
void hd_texture_pack_destroy(HdTexturePack* pack);
void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* info);
PSX_EXPORTED int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash,
                                        HdTextureEntryView* view);
// Zero means no pack. Packs with the same set of keys share an identity even when their folders
// differ.
uint32_t hd_texture_pack_identity(const HdTexturePack* pack);
int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t texture_hash);
uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count);
// Zero is returned both for a refused request and for a depth that has no palette.
uint32_t hd_texture_hash_clut(const uint16_t* vram, size_t vram_len, uint32_t clut_x, uint32_t clut_y, int depth);

// Position is in VRAM halfwords and wraps at the edges, so a negative x or y is accepted. Returns
// 1 when tracked; otherwise 0 with *out_hash set to 0 and the tracking unchanged.
int hd_texture_pack_track_upload(HdTexturePack* pack, int x, int y, uint32_t w, uint32_t h, const uint16_t* words,
                                 size_t count, uint32_t* out_hash);
// Does the cutting step of track_upload without adding an upload. A zero or oversized width or
// height is ignored.
void hd_texture_pack_invalidate(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Forgets the uploads but keeps the pack's entries, and serial numbers carry on from where they
// were.
void hd_texture_pack_reset_tracking(HdTexturePack* pack);
PSX_EXPORTED size_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack);
int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, uint32_t x, uint32_t y, char* text, size_t capacity);

int hd_texture_pack_match(HdTexturePack* pack, const HdTextureDrawQuery* query, HdTexturePackMatch* match);
PSX_EXPORTED int hd_texture_pack_match_draw(HdTexturePack* pack, uint32_t texpage, uint32_t clut_x, uint32_t clut_y,
                                            uint8_t u_start, uint8_t u_end, uint8_t v_start, uint8_t v_end,
                                            const uint16_t* vram, size_t vram_len, HdTexturePackMatch* match);

int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, uint8_t** out_data, size_t* out_size);
int hd_texture_pack_tracking_state_check(const uint8_t* data, size_t length);
int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const uint8_t* data, size_t length);

int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash);
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash,
                                    HdTexturePixels* out);
void hd_texture_pixels_release(HdTexturePixels* px);
PSX_EXPORTED void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes);
int hd_texture_pack_preload(HdTexturePack* pack, uint64_t allowance, uint32_t max_threads,
                            HdTexturePreloadStats* stats);

#ifdef __cplusplus
}
#endif
