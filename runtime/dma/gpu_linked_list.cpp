// The walker spends one guest cycle per header and per word; the begin step
// of a node is free. Many steps run per call when the cycles cover them.
#include "dma/gpu_linked_list.h"

#include <cstring>

// Walks a GPU ordering table as a resumable state machine: state 1 reads a header, 2 begins a node
// that has words, and 3 emits one word. Start arms the walk, and repeated advance calls spend
// cycles until it ends and the complete callback runs. The walk's progress is held in the struct,
// so a copy can be advanced with other callbacks as a dry run. Of the callbacks, only read_word is
// required.
extern "C" void dma_gpu_ll_start(GpuLinkedListWalk* w, uint32_t address, uint32_t max_nodes) {
    std::memset(w, 0, sizeof *w);
    w->active = 1;
    w->state = 1;
    w->start = w->current = address;
    w->countdown = 1;
    w->max_nodes = max_nodes;
    // The first empty node wraps this to 0, so it is the zero-based rank of the latest empty node.
    w->empty_nodes = 0xFFFFFFFFu;
}

// Ends the walk without the complete callback, so the caller does any completion work itself.
extern "C" void dma_gpu_ll_cancel(GpuLinkedListWalk* w) { std::memset(w, 0, sizeof *w); }

static inline uint32_t resolve(const GpuLinkedListOps* ops, void* ctx, uint32_t a) {
    return ops->resolve_address ? ops->resolve_address(ctx, a) : a;
}

// The walk is marked inactive before the callback, which can still read current, nodes and steps.
static void walk_end(GpuLinkedListWalk* w, const GpuLinkedListOps* ops, void* ctx) {
    w->active = 0;
    w->state = 0;
    w->countdown = 0;
    if (ops->complete) ops->complete(ctx, w->limit_hit);
}

extern "C" void dma_gpu_ll_advance(GpuLinkedListWalk* w, uint32_t cycles, const GpuLinkedListOps* ops, void* ctx) {
    if (!ops || !ops->read_word || cycles == 0 || !w->active) return;
    const bool unbounded = cycles == 0xFFFFFFFFu;
    uint32_t left = cycles;
    while (w->active) {
        // Too few cycles for the next step: the shortened countdown carries the remainder into the
        // next call.
        if (!unbounded && left < w->countdown) {
            w->countdown -= left;
            return;
        }
        if (!unbounded) left -= w->countdown;
        w->countdown = 0;
        switch (w->state) {
        case 1: {
            // Tested before the header is read, so a list that loops back on itself ends after
            // max_nodes nodes.
            if (w->nodes >= w->max_nodes) {
                w->limit_hit = 1;
                walk_end(w, ops, ctx);
                return;
            }
            w->current = resolve(ops, ctx, w->current);
            const uint32_t h = ops->read_word(ctx, w->current);
            if (ops->observe_header) ops->observe_header(ctx, w->current, h);
            // The top byte is the word count and the low 24 bits the next address: 0x03001234
            // means three words, then the node at 0x001234.
            w->node_words = h >> 24;
            w->word_index = 0;
            w->next = h & 0xFFFFFFu;
            w->nodes++;
            w->steps++;
            if (w->node_words) {
                w->state = 2;
                w->node_ok = 1;
                // A zero countdown lets the begin step run in this same call. A node with two
                // words therefore takes three cycles, one for the header and one for each word.
                w->countdown = 0;
            } else {
                w->empty_nodes++;
                w->node_ok = ops->begin_node ? (ops->begin_node(ctx, w->current, 0) ? 1 : 0) : 1;
                // The end marker is acted on only after the node itself is finished, here and
                // after the last word below.
                if (w->next == 0xFFFFFFu) {
                    walk_end(w, ops, ctx);
                    return;
                }
                w->current = resolve(ops, ctx, w->next);
                w->countdown = 1;
            }
            break;
        }
        case 2:
            w->node_ok = ops->begin_node ? (ops->begin_node(ctx, w->current, w->node_words) ? 1 : 0) : 1;
            w->state = 3;
            w->countdown = 1;
            break;
        case 3: {
            // Word 2 of a node at 0x1000 is at 0x1000 + 4 + 8 = 0x100C, and each word's address is
            // resolved separately.
            const uint32_t a = resolve(ops, ctx, w->current + 4 + 4 * w->word_index);
            // Words of a rejected node are neither read nor emitted but still take their cycles
            // and count as steps.
            if (w->node_ok) {
                const uint32_t word = ops->read_word(ctx, a);
                if (ops->emit_word) ops->emit_word(ctx, a, word);
            }
            w->word_index++;
            w->steps++;
            if (w->word_index >= w->node_words) {
                if (w->next == 0xFFFFFFu) {
                    walk_end(w, ops, ctx);
                    return;
                }
                w->state = 1;
                w->current = resolve(ops, ctx, w->next);
            }
            w->countdown = 1;
            break;
        }
        default:
            // An active walk in a state without a case ends as if it had hit the node limit, so
            // the loop cannot spin on it.
            w->limit_hit = 1;
            walk_end(w, ops, ctx);
            return;
        }
    }
}
