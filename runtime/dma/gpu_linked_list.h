/* Generic timed walker of a GPU ordering table (linked list of packets):
 * one step per guest cycle, driven through a table of callbacks. */
#ifndef PSX_GPU_LINKED_LIST_H
#define PSX_GPU_LINKED_LIST_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuLinkedListWalk {
    uint8_t active;
    uint8_t state; /* 1 header, 2 begin node, 3 emit words */
    uint8_t node_ok;
    uint8_t limit_hit;
    uint32_t start;
    uint32_t current;
    uint32_t next;
    uint32_t node_words;
    uint32_t word_index;
    uint32_t countdown;
    uint32_t nodes;
    uint32_t max_nodes;
    uint32_t steps;
    uint32_t empty_nodes;
} GpuLinkedListWalk;

typedef struct GpuLinkedListOps {
    uint32_t (*resolve_address)(void* ctx, uint32_t address);
    uint32_t (*read_word)(void* ctx, uint32_t address);
    void (*observe_header)(void* ctx, uint32_t address, uint32_t header);
    bool (*begin_node)(void* ctx, uint32_t address, uint32_t word_count);
    void (*emit_word)(void* ctx, uint32_t address, uint32_t word);
    void (*complete)(void* ctx, int limit_hit);
} GpuLinkedListOps;

void dma_gpu_ll_start(GpuLinkedListWalk* w, uint32_t address, uint32_t max_nodes);
void dma_gpu_ll_cancel(GpuLinkedListWalk* w);
void dma_gpu_ll_advance(GpuLinkedListWalk* w, uint32_t cycles, const GpuLinkedListOps* ops, void* ctx);

#ifdef __cplusplus
}
#endif

#endif
