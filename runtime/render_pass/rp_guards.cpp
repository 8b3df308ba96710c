// What a render pass may change: guest stores land in RAM and the scratchpad
// (both restored from the checkpoint) or in the few I/O registers whose
// devices are checkpointed; everything else is dropped. VRAM writes outside
// the pass rectangle are journaled so the back end can undo them.
#include <cstdlib>
#include <cstring>

#include "psx_render_pass.h"

namespace {

// Sorts guest stores into performed and dropped, and keeps an undo log for VRAM.
// render_pass_store_to picks RAM, scratchpad or I/O by physical address and leaves the I/O verdict
// to io_class. For VRAM, render_pass_vram_policy decides whether a rectangle must be saved,
// render_pass_journal_add copies its current pixels, and render_pass_journal_rollback puts them
// back. The add therefore has to run before the write it covers. Journal buffers outlive a
// rollback and are released by render_pass_journal_free.
constexpr uint32_t kScratchBase = 0x1F800000u;
constexpr uint32_t kGp0 = 0x1F801810u, kGp1 = 0x1F801814u;

bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }

// Writes little-endian and stops at room, so a word store to the last two bytes of RAM writes its
// low two bytes and does not run past the buffer.
void put_bytes(uint8_t* dst, uint32_t room, uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width && i < room; ++i) dst[i] = uint8_t(value >> (8 * i));
}

// The I/O rules: -1 allowed, else the class of the dropped store.
int io_class(uint32_t p, uint32_t value, uint32_t width) {
    // The top byte of the word selects the command: 0x04000002 gives 0x04 and is performed, while
    // 0x05000000 is dropped, as is a byte or halfword store of any value.
    if (p == kGp1) {
        const uint32_t cmd = value >> 24;
        return width == 4 && (cmd == 0x04 || cmd == 0x10) ? STORE_PERFORMED : STORE_DROPPED_GPU;
    }
    if (p == kGp0) return width == 4 ? STORE_PERFORMED : STORE_DROPPED_GPU;
    // These ranges have to be tested before the wider 0x1F801080 to 0x1F8010FF check below, which
    // contains three of them and would drop their stores.
    if (in(p, 0x1F801070u, 0x1F801077u) || in(p, 0x1F8010F0u, 0x1F8010F7u) || in(p, 0x1F8010A0u, 0x1F8010AFu) ||
        in(p, 0x1F8010E0u, 0x1F8010EFu))
        return STORE_PERFORMED;
    if (in(p, 0x1F801080u, 0x1F8010FFu)) return STORE_DROPPED_DMA;
    if (in(p, 0x1F801C00u, 0x1F801FFFu)) return STORE_DROPPED_SPU;
    if (in(p, 0x1F801800u, 0x1F801803u)) return STORE_DROPPED_CD;
    if (in(p, 0x1F801100u, 0x1F80112Fu)) return STORE_DROPPED_TIMER;
    return STORE_DROPPED_OTHER;
}

bool inside(int x, int y, int w, int h, int ox, int oy, int ow, int oh) {
    return x >= ox && y >= oy && x + w <= ox + ow && y + h <= oy + oh;
}

}  // namespace

extern "C" int render_pass_store_to(const RenderPassStoreTarget* t, uint32_t address, uint32_t value,
                                    uint32_t width) {
    if (address > 0xBFFFFFFFu) return STORE_DROPPED_OTHER;
    if (!t) return STORE_DROPPED_OTHER;
    // An isolated store is reported as performed but changes neither memory nor a device.
    if (t->isolated) return STORE_PERFORMED;
    uint32_t p = address & 0x1FFFFFFFu;
    // Folds the RAM mirrors in the first 8 MB. With ram_size 0x200000 the mask is 0x9FFFFF, so
    // 0x80345678 becomes 0x345678 and then 0x145678.
    if (p < 0x800000u && t->ram_size) p &= t->ram_size + 0x7FFFFFu;
    if (p < t->ram_size) {
        put_bytes(t->ram + p, t->ram_size - p, value, width);
        return STORE_PERFORMED;
    }
    if (p < kScratchBase) return STORE_DROPPED_OTHER;
    if (p < kScratchBase + t->scratchpad_size) {
        put_bytes(t->scratchpad + (p - kScratchBase), kScratchBase + t->scratchpad_size - p, value, width);
        return STORE_PERFORMED;
    }
    if (p < 0x1F801000u || p > 0x1F803FFFu) return STORE_DROPPED_OTHER;
    const int c = io_class(p, value, width);
    if (c == STORE_PERFORMED && t->mmio_write) t->mmio_write(p, value, width);
    return c;
}

extern "C" int render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t width) {
    return io_class(address, value, width);
}

// Clips the rectangle in place to vw by vh. Returns 0 when nothing needs saving, 1 when the caller
// has to journal the clipped rectangle, and 2 when the write cannot be covered.
extern "C" int render_pass_vram_policy(const RenderPassJournal* j, int px, int py, int pw, int ph, int vw, int vh,
                                       int may_journal, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    if (*w <= 0 || *h <= 0) return 0;
    if (*x < 0) *w += *x, *x = 0;
    if (*y < 0) *h += *y, *y = 0;
    if (*x + *w > vw) *w = vw - *x;
    if (*y + *h > vh) *h = vh - *y;
    if (*w <= 0 || *h <= 0) return 0;
    if (inside(*x, *y, *w, *h, px, py, pw, ph)) return 0;
    if (!may_journal) return 2;
    const int n = j ? j->count : 0;
    for (int i = 0; i < n; ++i)
        if (inside(*x, *y, *w, *h, j->x[i], j->y[i], j->w[i], j->h[i])) return 0;
    if (n >= RENDER_PASS_JOURNAL_MAX) return 2;
    // The last free slot takes the whole of VRAM, so later writes are found inside it and the
    // journal does not run out of slots.
    if (n == RENDER_PASS_JOURNAL_MAX - 1) *x = 0, *y = 0, *w = vw, *h = vh;
    return 1;
}

extern "C" int render_pass_journal_add(RenderPassJournal* j, const uint16_t* vram, int stride, int x, int y, int w,
                                       int h) {
    if (!j || !vram || w <= 0 || h <= 0 || j->count >= RENDER_PASS_JOURNAL_MAX || j->count < 0) return -1;
    const int n = j->count;
    const uint64_t need = uint64_t(w) * uint64_t(h);
    // Capacity is counted in pixels and survives a rollback, so a slot is reallocated only for a
    // larger rectangle. If realloc fails, the slot keeps its old buffer and capacity and the entry
    // is not added.
    if (j->capacity[n] < need) {
        void* grown = std::realloc(j->data[n], need * sizeof(uint16_t));
        if (!grown) return -1;
        j->data[n] = static_cast<uint16_t*>(grown);
        j->capacity[n] = need;
    }
    for (int r = 0; r < h; ++r)
        std::memcpy(j->data[n] + size_t(r) * w, vram + size_t(y + r) * stride + x, size_t(w) * sizeof(uint16_t));
    j->x[n] = x, j->y[n] = y, j->w[n] = w, j->h[n] = h;
    j->count = n + 1;
    return n;
}

extern "C" void render_pass_journal_rollback(RenderPassJournal* j, uint16_t* vram, int stride) {
    if (!j) return;
    // Undoes the newest entry first. Where two entries overlap, the older one holds the earlier
    // pixels and must be written last.
    for (int i = j->count; i-- > 0;) {
        if (!vram) break;
        for (int r = 0; r < j->h[i]; ++r)
            std::memcpy(vram + size_t(j->y[i] + r) * stride + j->x[i], j->data[i] + size_t(r) * j->w[i],
                        size_t(j->w[i]) * sizeof(uint16_t));
    }
    j->count = 0;
}

extern "C" void render_pass_journal_free(RenderPassJournal* j) {
    if (!j) return;
    // Walks all slots and not just the first count, because a rollback sets count to 0 while the
    // buffers stay allocated.
    for (int i = 0; i < RENDER_PASS_JOURNAL_MAX; ++i) {
        std::free(j->data[i]);
        j->data[i] = nullptr;
        j->capacity[i] = 0;
    }
    j->count = 0;
}
