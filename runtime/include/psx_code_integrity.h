/* Page-level facts about guest RAM from which the dispatcher, dirty-RAM
 * execution and the overlay loader decide whether compiled code may run. */
#ifndef PSX_CODE_INTEGRITY_H
#define PSX_CODE_INTEGRITY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_dirty_ram_code_gen;
extern uint32_t g_text_image_lo;
extern uint32_t g_overlay_region_floor;

void code_integrity_reset(void);

int dirty_ram_is_dirty(uint32_t addr);
/* DMA into RAM, data shards, mod RAM writes and dirty-RAM execution. */
void dirty_ram_mark_executable_range(uint32_t addr, uint32_t len);
void dirty_ram_clear_image_baseline(void);
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t n);
uint32_t dirty_ram_get_bitmap_word(uint32_t i);
uint32_t dirty_ram_get_bitmap_word_count(void);

void dirty_ram_register_text_image(uint32_t base, const uint8_t* image, uint32_t size);
int dirty_ram_text_image_registered(void);
int dirty_ram_text_native_ok(uint32_t phys);
typedef struct PsxGameCodeRange {
    uint32_t start;
    uint32_t len;
} PsxGameCodeRange;
/* The ranges compiled code was translated from (ended by {0, 0}; null: the
 * whole image): only stores to them mark text pages modified. */
void dirty_ram_text_set_code_ranges(const PsxGameCodeRange* ranges);
int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange* ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges(const PsxGameCodeRange* ranges, uint32_t count);
void dirty_ram_text_bless(uint32_t addr, const uint8_t* bytes, uint32_t len);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i);

/* Per-store notifications (the bus calls them for every store that reaches
 * RAM; offset is the RAM offset). */
void dirty_ram_mark_kernel_write(uint32_t offset);
void text_guard_note_write(uint32_t offset, uint32_t value, uint32_t size);
void overlay_watch_note_write(uint32_t offset, uint32_t size);

/* Kernel bless: may compiled kernel code run, given that the kernel copied
 * to low RAM still equals the ROM it was compiled from. The BIOS backend
 * hands over its kernel window and tables (rows sorted by key). */
typedef struct PsxBiosKernelBody {
    uint32_t key, start, end;
} PsxBiosKernelBody;
typedef struct PsxBiosPatchRange {
    uint32_t lo, hi;
} PsxBiosPatchRange;
typedef struct PsxKernelBlessStats {
    uint64_t bodies, verdict_equal, verdict_differs, native_hits, verifications, invalidations, patch_ranges,
        patch_skips;
} PsxKernelBlessStats;
void psx_kernel_bless_set_source(uint32_t ram_lo, uint32_t ram_hi, uint32_t rom_off, const PsxBiosKernelBody* bodies,
                                 uint32_t body_count, const PsxBiosPatchRange* ranges, uint32_t range_count);
int psx_kernel_bless_dispatchable(uint32_t key);
int psx_kernel_patch_cmp(const PsxBiosPatchRange* ranges, uint32_t count, const uint8_t* ram, const uint8_t* rom,
                         uint32_t lo, uint32_t rom_off, uint32_t start, uint32_t end, uint64_t* skips);
int psx_kernel_patch_range_ends_at(uint32_t addr);
void psx_kernel_bless_note_range(uint32_t addr, uint32_t len);
void psx_kernel_bless_stats(PsxKernelBlessStats* out);

void overlay_watch_set_range(uint32_t addr, uint32_t len);
uint32_t overlay_watch_pagegen_sum(uint32_t addr, uint32_t len);
void overlay_watch_invalidate_after_ram_restore(void);
/* Overlay loader hooks (null until the loader installs them). */
extern void (*g_overlay_loader_note_code_write)(void);
extern void (*g_overlay_loader_active_write_check)(uint32_t offset, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
