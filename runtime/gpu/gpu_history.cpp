// Histories of CPU-to-VRAM (A0h) and VRAM-to-CPU (C0h) transfers for the
// debug server: where they went, their first words, and who asked.
#include <cstring>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_services.h"
#include "psx_bus.h"
#include "psx_frame_count.h"
#include "psx_cpu_state.h"

namespace {

// Keeps a bounded log of GPU transfers in both directions and serves it through C-style getters.
// Opening a transfer fills in a record and makes it the capture slot; the word functions then add
// data to that slot until it is closed. The two logs differ when full: uploads keep the first 128
// since the last reset, while readbacks go round a ring holding the latest 256. Getters return 0
// for an index out of range and skip output pointers that are null.
struct A0Record {
    uint16_t x, y, w, h;
    uint32_t words[4];
    uint32_t count;
    uint32_t func;
    uint32_t sp, ra, s1, s2, a0, a1;
    uint32_t frame;
    uint32_t stack[10];
};
// 8 bytes of rectangle, 16 of words, 4 + 4 for count and func, 24 of registers, 4 of frame and 40
// of stack make 100, so there is no padding.
static_assert(sizeof(A0Record) == 100);

struct C0Record {
    uint16_t x, y, w, h;
    uint32_t func, sp, s1;
    uint32_t words[4];
    uint32_t count;
    uint32_t frame;
};
static_assert(sizeof(C0Record) == 44);

A0Record a0_history[128];
int a0_history_count;
// Index of the record now receiving words; -1 means none, and words that arrive then are dropped.
int a0_capture_slot = -1;
C0Record c0_history_fwd[256];
// Counts transfers since the reset, not stored records; its low 8 bits give the next ring slot.
uint64_t c0_history_count_fwd;
int c0_capture_slot_fwd = -1;

// Reads 0 while no CPU state is attached, so a record can still be opened then.
uint32_t reg(int i) { return debug_cpu_ptr ? debug_cpu_ptr->r[i] : 0; }

uint32_t frame_now() { return uint32_t(s_frame_count); }

}  // namespace

namespace gpu {

void history_open_a0(int x, int y, int w, int h) {
    // Closing the old slot before the capacity test matters: with a full log, the new transfer's
    // words would otherwise be added to an earlier record.
    a0_capture_slot = -1;
    if (a0_history_count >= 128) return;
    A0Record& rec = a0_history[a0_history_count];
    std::memset(&rec, 0, sizeof rec);
    rec.x = uint16_t(x), rec.y = uint16_t(y), rec.w = uint16_t(w), rec.h = uint16_t(h);
    rec.func = g_debug_current_func_addr;
    // MIPS register numbers: 29 is sp, 31 ra, 17 and 18 s1 and s2, 4 and 5 a0 and a1.
    rec.sp = reg(29), rec.ra = reg(31), rec.s1 = reg(17), rec.s2 = reg(18), rec.a0 = reg(4), rec.a1 = reg(5);
    rec.frame = frame_now();
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t ram_bytes = memory_get_ram_bytes();
    for (int i = 0; i < 10; ++i) {
        // The mask drops the segment bits, so sp 0x801FFF00 reads from RAM offset 0x1FFF00. Words
        // beyond the end of RAM keep the zero from the memset.
        const uint32_t a = (rec.sp & 0x1FFFFFFF) + 4u * uint32_t(i);
        if (ram && a + 4 <= ram_bytes) std::memcpy(&rec.stack[i], ram + a, 4);
    }
    a0_capture_slot = a0_history_count++;
}

void history_a0_word(uint32_t word) {
    if (a0_capture_slot < 0) return;
    A0Record& rec = a0_history[a0_capture_slot];
    // The first four words are stored, but count goes on rising, so it gives the transfer's length
    // in words seen.
    if (rec.count < 4) rec.words[rec.count] = word;
    ++rec.count;
}

void history_open_c0(int x, int y, int w, int h) {
    C0Record& rec = c0_history_fwd[c0_history_count_fwd & 255];
    // The slot may hold a transfer from 256 openings ago, so its words and count must be cleared
    // before reuse.
    std::memset(&rec, 0, sizeof rec);
    rec.x = uint16_t(x), rec.y = uint16_t(y), rec.w = uint16_t(w), rec.h = uint16_t(h);
    rec.func = g_debug_current_func_addr;
    rec.sp = reg(29), rec.s1 = reg(17);
    rec.frame = frame_now();
    c0_capture_slot_fwd = int(c0_history_count_fwd & 255);
    ++c0_history_count_fwd;
}

void history_c0_word(uint32_t word, bool ended) {
    if (c0_capture_slot_fwd < 0) return;
    C0Record& rec = c0_history_fwd[c0_capture_slot_fwd];
    if (rec.count < 4) rec.words[rec.count] = word;
    ++rec.count;
    // The last word is recorded first and the slot closed afterwards; later words are ignored
    // until the next open.
    if (ended) c0_capture_slot_fwd = -1;
}

void history_close_a0() { a0_capture_slot = -1; }

// Old records stay in memory, but the zero counts put them out of the getters' reach, and opening
// a slot clears it.
void history_reset() {
    a0_history_count = 0;
    a0_capture_slot = -1;
    c0_history_count_fwd = 0;
    c0_capture_slot_fwd = -1;
}

}  // namespace gpu

int gpu_get_a0_count(void) { return a0_history_count; }

int gpu_get_a0_history(int i, int* x, int* y, int* w, int* h, uint32_t* word0, uint32_t* word1, uint32_t* count) {
    if (i < 0 || i >= a0_history_count) return 0;
    const A0Record& rec = a0_history[i];
    if (x) *x = rec.x;
    if (y) *y = rec.y;
    if (w) *w = rec.w;
    if (h) *h = rec.h;
    if (word0) *word0 = rec.words[0];
    if (word1) *word1 = rec.words[1];
    if (count) *count = rec.count;
    return 1;
}

int gpu_get_a0_extra(int i, uint32_t* func, uint32_t* sp, uint32_t* ra, uint32_t* s1, uint32_t* stack) {
    if (i < 0 || i >= a0_history_count) return 0;
    const A0Record& rec = a0_history[i];
    if (func) *func = rec.func;
    if (sp) *sp = rec.sp;
    if (ra) *ra = rec.ra;
    if (s1) *s1 = rec.s1;
    // The caller's buffer must have room for ten words.
    if (stack) std::memcpy(stack, rec.stack, sizeof rec.stack);
    return 1;
}

int gpu_get_a0_src(int i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame) {
    if (i < 0 || i >= a0_history_count) return 0;
    const A0Record& rec = a0_history[i];
    if (s2) *s2 = rec.s2;
    if (a0) *a0 = rec.a0;
    if (a1) *a1 = rec.a1;
    if (frame) *frame = rec.frame;
    return 1;
}

uint64_t gpu_get_c0_total(void) { return c0_history_count_fwd; }

int gpu_get_c0_count(void) { return c0_history_count_fwd < 256 ? int(c0_history_count_fwd) : 256; }

static const C0Record* c0_at(int i) {
    if (i < 0 || i >= gpu_get_c0_count()) return nullptr;
    // Index 0 is the oldest record kept. After 300 transfers, i = 0 gives 300 & 255 = 44, the slot
    // of transfer 44, and i = 255 gives 555 & 255 = 43, the slot of transfer 299, the newest.
    const uint64_t index = c0_history_count_fwd > 256 ? c0_history_count_fwd + uint64_t(i) : uint64_t(i);
    return &c0_history_fwd[index & 255];
}

int gpu_get_c0_history(int i, int* x, int* y, int* w, int* h, uint32_t* func, uint32_t* sp, uint32_t* s1,
                       uint32_t* word0, uint32_t* word1, uint32_t* count) {
    const C0Record* rec = c0_at(i);
    if (!rec) return 0;
    if (x) *x = rec->x;
    if (y) *y = rec->y;
    if (w) *w = rec->w;
    if (h) *h = rec->h;
    if (func) *func = rec->func;
    if (sp) *sp = rec->sp;
    if (s1) *s1 = rec->s1;
    if (word0) *word0 = rec->words[0];
    if (word1) *word1 = rec->words[1];
    if (count) *count = rec->count;
    return 1;
}

uint32_t gpu_get_c0_frame(int i) {
    const C0Record* rec = c0_at(i);
    // A 0 may mean a bad index or a transfer in frame 0; check the index against gpu_get_c0_count
    // to tell them apart.
    return rec ? rec->frame : 0;
}
