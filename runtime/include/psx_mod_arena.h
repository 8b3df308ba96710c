/* Guest-addressable memory for mods: a 1 MiB general arena at 0x9F000000 and
 * an 8 MiB GPU-DMA arena at 0x80800000, and the render-pass store journal. */
#ifndef PSX_MOD_ARENA_H
#define PSX_MOD_ARENA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t psx_mod_memory_alloc(uint32_t len, uint32_t align);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t len, uint32_t align);
int psx_mod_gpu_dma_memory_contains(uint32_t addr, uint32_t len);
uint32_t psx_gpu_packet_key(uint32_t addr);
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr);

uint32_t psx_mod_memory_snapshot_bytes(void);
uint32_t psx_mod_memory_layout_cookie(void);
void psx_mod_memory_snapshot_write(void* out);
int psx_mod_memory_snapshot_validate(const void* in, uint32_t size);
int psx_mod_memory_snapshot_read(const void* in, uint32_t size);

void render_pass_store(uint32_t addr, uint32_t value, uint32_t size);
void render_pass_mod_arenas_rollback(void);
uint64_t render_pass_mod_arenas_hash(void);
void render_pass_mmio_write(uint32_t phys, uint32_t value, uint32_t size);

/* The render pass's store filter (installed by the render-pass code): returns
 * a drop reason (>= 0) or -1 when it performed or accepted the store. */
typedef struct PsxRenderPassStoreCtx {
    uint8_t* ram;
    uint32_t ram_size;
    uint8_t* scratchpad;
    uint32_t scratchpad_size;
    int isolated;
    void (*mmio_write)(uint32_t phys, uint32_t value, uint32_t size);
} PsxRenderPassStoreCtx;
extern int (*g_render_pass_store_to)(const PsxRenderPassStoreCtx* ctx, uint32_t addr, uint32_t value, uint32_t size);
extern uint64_t g_render_pass_mod_pages;
extern uint64_t g_render_pass_dropped_writes[16];

#ifdef __cplusplus
}
#endif

#endif
