// Mod memory arenas (bump allocated, never freed) and the journal that lets
// a render pass undo its arena stores.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bus_internal.h"
#include "core/mod_arena_internal.h"
#include "psx_icache.h"
#include "psx_mmio.h"

extern "C" {
// Takes the stores that don't land in an arena. A result from 0 to 15 picks the counter in
// g_render_pass_dropped_writes to raise.
int (*g_render_pass_store_to)(const PsxRenderPassStoreCtx*, uint32_t, uint32_t, uint32_t) = nullptr;
// Running total of pages saved; a rollback does not reset it.
uint64_t g_render_pass_mod_pages = 0;
uint64_t g_render_pass_dropped_writes[16] = {};
}

namespace psx_core {
// Offset of the first free byte, alignment gaps included. It also bounds what can be accessed:
// bytes past it are treated as unmapped.
uint32_t s_gen_used = 0;
uint32_t s_dma_used = 0;
uint32_t s_rp_mod_n = 0;
// One bit per 4 KiB page, set once the page is in the journal. Ids 0 to 255 cover the 1 MiB
// general arena and 256 to 2303 the 8 MiB DMA arena, which makes 2304.
uint32_t s_rp_mod_bits[2304 / 32];
}  // namespace psx_core

using psx_core::s_dma_used;
using psx_core::s_gen_used;
using psx_core::s_rp_mod_bits;
using psx_core::s_rp_mod_n;

namespace {
constexpr uint32_t kGenSize = 0x100000;
constexpr uint32_t kDmaSize = 0x800000;
uint8_t* s_gen = nullptr;  // allocated on first use
uint8_t* s_dma = nullptr;

// The contents of one page before its first change in a render pass. page stays valid because an
// arena is allocated once and never moved.
struct JournalEntry {
    uint8_t* page;
    uint32_t id;
    uint8_t copy[4096];
};
// Kept between passes and reused; a rollback resets only the entry count.
JournalEntry* s_rp_mod_log = nullptr;
uint32_t s_rp_mod_cap = 0;

// A failed allocation returns null, which bump turns into a refused request. The next call tries
// again.
uint8_t* gen() {
    if (!s_gen) s_gen = static_cast<uint8_t*>(std::calloc(kGenSize, 1));
    return s_gen;
}
uint8_t* dma() {
    if (!s_dma) s_dma = static_cast<uint8_t*>(std::calloc(kDmaSize, 1));
    return s_dma;
}

// Returns an offset, or UINT32_MAX on failure because 0 is a valid offset. *used moves only on
// success. With 0x105 used, a request for 0x20 bytes aligned to 16 starts at 0x110 and leaves
// 0x130 used.
uint32_t bump(uint32_t* used, uint32_t cap, uint32_t len, uint32_t align, uint8_t* mem) {
    if (!mem || len == 0) return UINT32_MAX;
    // Zero means no alignment; otherwise it must be a power of two no larger than a page.
    if (align != 0 && ((align & (align - 1)) != 0 || align > 4096)) return UINT32_MAX;
    uint64_t start = *used;
    if (align) start = (start + align - 1) & ~(uint64_t)(align - 1);
    // Comparing len with the space left avoids a sum that could overflow.
    if (start > cap || cap - start < len) return UINT32_MAX;
    std::memset(mem + start, 0, len);
    *used = (uint32_t)(start + len);
    return (uint32_t)start;
}

// Arena holding [phys, phys+size) wholly inside its used part; off filled.
uint8_t* locate(uint32_t phys, uint32_t size, uint32_t* page_base_id) {
    // True for physical 0x800000 to 0xFFFFFF, the DMA arena's whole window. On failure
    // page_base_id is left unset, so callers must test the pointer first.
    if ((phys >> 23) == 1) {
        uint32_t off = phys - 0x800000u;
        if (s_dma && s_dma_used <= kDmaSize && off + size <= s_dma_used) {
            *page_base_id = 256;
            return s_dma + off;
        }
        return nullptr;
    }
    if (phys >= 0x1F000000u && phys < 0x1F000000u + kGenSize) {
        uint32_t off = phys - 0x1F000000u;
        if (s_gen && off + size <= s_gen_used) {
            *page_base_id = 0;
            return s_gen + off;
        }
    }
    return nullptr;
}

// Must be called before the page is modified. Only the first call per pass saves a copy; later
// ones return true at once. False means the log could not grow, and the caller must then leave the
// page alone.
bool journal_page(uint8_t* base, uint32_t id) {
    if (s_rp_mod_bits[id >> 5] & (1u << (id & 31))) return true;
    if (s_rp_mod_n == s_rp_mod_cap) {
        uint32_t cap = s_rp_mod_cap ? s_rp_mod_cap * 2 : 64;
        void* p = std::realloc(s_rp_mod_log, (size_t)cap * sizeof(JournalEntry));
        if (!p) return false;
        // Stored only after the null check, since a failed realloc leaves the old log valid and
        // still needed for rollback.
        s_rp_mod_log = static_cast<JournalEntry*>(p);
        s_rp_mod_cap = cap;
    }
    s_rp_mod_bits[id >> 5] |= 1u << (id & 31);
    JournalEntry& e = s_rp_mod_log[s_rp_mod_n++];
    e.page = base;
    e.id = id;
    std::memcpy(e.copy, base, 4096);
    ++g_render_pass_mod_pages;
    return true;
}
}  // namespace

namespace psx_core {
bool arena_read(uint32_t phys, uint32_t size, uint32_t* value) {
    uint32_t id;
    uint8_t* p = locate(phys, size, &id);
    if (!p) return false;
    // Starting from zero makes 1-byte and 2-byte reads zero-extended.
    uint32_t v = 0;
    std::memcpy(&v, p, size);
    *value = v;
    return true;
}
// Writes without journaling. Stores that a rollback must undo go through render_pass_store.
bool arena_write(uint32_t phys, uint32_t size, uint32_t value) {
    uint32_t id;
    uint8_t* p = locate(phys, size, &id);
    if (!p) return false;
    std::memcpy(p, &value, size);
    return true;
}
}  // namespace psx_core

extern "C" uint32_t psx_mod_memory_alloc(uint32_t len, uint32_t align) {
    uint32_t s = bump(&s_gen_used, kGenSize, len, align, gen());
    // 0x9F000000 is the cached KSEG0 view of physical 0x1F000000. No valid block has address 0, so
    // 0 can report failure.
    return s == UINT32_MAX ? 0 : (0x9F000000u | s);
}

extern "C" uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t len, uint32_t align) {
    uint32_t s = bump(&s_dma_used, kDmaSize, len, align, dma());
    return s == UINT32_MAX ? 0 : (s + 0x80800000u);
}

extern "C" int psx_mod_gpu_dma_memory_contains(uint32_t addr, uint32_t len) {
    // The & 0x3F drops the three segment bits, so 0x00800000, 0x80800000 and 0xA0800000 all match.
    if (!len || ((addr >> 23) & 0x3F) != 1 || s_dma_used > kDmaSize) return 0;
    uint64_t off = (uint64_t)(addr & 0xFFFFFF) - 0x800000u;
    // The sum is 64-bit, so a huge len can't wrap round and pass.
    return off + len <= s_dma_used;
}

// Gives one key per word whatever segment the address uses. 0x80800010 becomes 0x800010 if that
// word is allocated; otherwise it is folded into main RAM by the mask.
extern "C" uint32_t psx_gpu_packet_key(uint32_t addr) {
    if (((addr >> 23) & 0x3F) == 1) {
        uint32_t off = (addr & 0xFFFFFC) - 0x800000u;
        if (s_dma_used <= kDmaSize && (uint64_t)off + 4 <= s_dma_used) return addr & 0xFFFFFC;
    }
    return addr & g_psx_ram_mask & 0x7FFFFC;
}

extern "C" uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr) {
    // Only bit 23 is tested and higher bits are ignored, unlike psx_gpu_packet_key, which also
    // needs bits 24 to 28 clear.
    if (addr & 0x800000u) {
        uint32_t off = (addr & 0xFFFFFC) - 0x800000u;
        if (s_dma_used <= kDmaSize && (uint64_t)off + 4 <= s_dma_used) return addr & 0xFFFFFC;
    }
    return addr & g_psx_ram_mask & 0x7FFFFC;
}

extern "C" uint32_t psx_mod_memory_snapshot_bytes(void) {
    if (!s_gen_used && !s_dma_used) return 0;
    return s_gen_used + s_dma_used + 16;
}

extern "C" uint32_t psx_mod_memory_layout_cookie(void) {
    if (!s_gen_used && !s_dma_used) return 0;
    // Depends on the two used sizes, not on the contents. The multiply stops equal sizes from
    // cancelling out in the xor.
    return s_dma_used ^ (s_gen_used * 16777619u) ^ 0x4D4F4402u;
}

static void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
// The cast keeps the top byte from being shifted into the sign bit of an int.
static uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

// Writes four little-endian words, then the used general bytes, then the used DMA bytes. out must
// have room for psx_mod_memory_snapshot_bytes().
extern "C" void psx_mod_memory_snapshot_write(void* out) {
    if (!out || (!s_gen_used && !s_dma_used)) return;
    uint8_t* o = static_cast<uint8_t*>(out);
    put32(o, 1);
    put32(o + 4, kDmaSize);
    put32(o + 8, s_gen_used);
    put32(o + 12, s_dma_used);
    if (s_gen_used) std::memcpy(o + 16, s_gen, s_gen_used);
    if (s_dma_used) std::memcpy(o + 16 + s_gen_used, s_dma, s_dma_used);
}

// Both used sizes must match the current ones, because a restore copies contents and never changes
// the layout. With empty arenas nothing validates.
extern "C" int psx_mod_memory_snapshot_validate(const void* in, uint32_t size) {
    if (!in || size < 16 || size != psx_mod_memory_snapshot_bytes()) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(in);
    return get32(p) == 1 && get32(p + 4) == kDmaSize && get32(p + 8) == s_gen_used && get32(p + 12) == s_dma_used;
}

extern "C" int psx_mod_memory_snapshot_read(const void* in, uint32_t size) {
    if (!psx_mod_memory_snapshot_validate(in, size)) return 0;
    // Every used page is journaled before any byte is copied, so a rollback can undo the load and
    // a failure here leaves the arenas unchanged.
    if (g_psx_render_pass_active) {
        for (uint32_t o = 0; o < s_gen_used; o += 4096)
            if (!journal_page(s_gen + o, o >> 12)) return 0;
        for (uint32_t o = 0; o < s_dma_used; o += 4096)
            if (!journal_page(s_dma + o, 256 + (o >> 12))) return 0;
    }
    const uint8_t* p = static_cast<const uint8_t*>(in);
    if (s_gen_used) std::memcpy(s_gen, p + 16, s_gen_used);
    if (s_dma_used) std::memcpy(s_dma, p + 16 + s_gen_used, s_dma_used);
    return 1;
}

extern "C" void render_pass_mmio_write(uint32_t phys, uint32_t value, uint32_t size) {
    if (size == 2)
        mmio_write16(phys, value);
    else if (size == 4)
        mmio_write32(phys, value);
    else
        mmio_write8(phys, value);
}

extern "C" void render_pass_store(uint32_t addr, uint32_t value, uint32_t size) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    uint32_t id_base = 0;
    uint8_t* p = nullptr;
    // The first test keeps out KSEG2 addresses, which would otherwise alias into the arena windows
    // once the top bits are stripped.
    if (addr <= 0xBFFFFFFFu && phys >= g_psx_ram_size && phys >= 0x800000u) p = locate(phys, size, &id_base);
    if (p) {
        uint8_t* base = id_base ? s_dma : s_gen;
        const uint32_t off = (uint32_t)(p - base);
        // A store may straddle two pages: offset 0xFFE with size 4 touches pages 0 and 1. If
        // either can't be saved, the store is dropped.
        for (uint32_t pg = off >> 12; pg <= (off + size - 1) >> 12; ++pg)
            if (!journal_page(base + pg * 4096, id_base + pg)) return;
        std::memcpy(p, &value, size);
        return;
    }
    PsxRenderPassStoreCtx ctx{psx_ram, g_psx_ram_size, psx_scratchpad, 1024, 0, render_pass_mmio_write};
    // Status bit 16 isolates the cache, so a CPU store goes to the cache and not to memory. DMA
    // and host stores are exempt.
    if (psx_sr_ptr && (*psx_sr_ptr & 0x10000u) && !g_dma_exec_depth && !g_host_store_depth) {
        ctx.isolated = 1;
        psx_icache_isc_store(psx_cache_ctrl, addr, value);
        if ((psx_cache_ctrl & 0x81u) == 0x80u)
            for (uint32_t i = 0; i < size; ++i) psx_scratchpad[(addr + i) & 0x3FF] = (uint8_t)(value >> (8 * i));
    }
    if (!g_render_pass_store_to) return;
    int r = g_render_pass_store_to(&ctx, addr, value, size);
    // The range check keeps the result inside the 16 counters; other results are not counted.
    if (r >= 0 && r < 16) ++g_render_pass_dropped_writes[r];
}

extern "C" void render_pass_mod_arenas_rollback(void) {
    for (uint32_t i = s_rp_mod_n; i-- > 0;) {
        JournalEntry& e = s_rp_mod_log[i];
        std::memcpy(e.page, e.copy, 4096);
        // The bit must be cleared, or the next pass would take the page as saved and skip its
        // copy.
        s_rp_mod_bits[e.id >> 5] &= ~(1u << (e.id & 31));
    }
    s_rp_mod_n = 0;
}

// Xor-then-multiply hash over the used bytes, general arena first. Sizes are not mixed in, and
// bytes past the used part have no effect.
extern "C" uint64_t render_pass_mod_arenas_hash(void) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t i = 0; i < s_gen_used; ++i) h = (h ^ s_gen[i]) * 0x100000001B3ull;
    for (uint32_t i = 0; i < s_dma_used; ++i) h = (h ^ s_dma[i]) * 0x100000001B3ull;
    return h;
}
