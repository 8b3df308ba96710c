// Dirty pages, the boot executable's text guard and watched overlay pages.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus_internal.h"
#include "psx_interp.h"
#include "platform/process_end.h"

extern "C" {
// Raised when the dirty bitmap changes or is reset, so a verdict cached under an older number can
// be recognised as out of date.
uint32_t g_dirty_ram_code_gen = 0;
uint32_t g_text_image_lo = 0x10000;
// RAM from this address up counts as dirty whatever its bit says; the bitmap decides between
// g_text_image_lo and here, and in the first 64 KiB.
uint32_t g_overlay_region_floor = 0x98000;
void (*g_overlay_loader_note_code_write)(void) = nullptr;
void (*g_overlay_loader_active_write_check)(uint32_t, uint32_t) = nullptr;
}

namespace psx_core {
const uint8_t* g_text_ref_image = nullptr;
uint32_t g_text_ref_lo = 0, g_text_ref_hi = 0;
uint32_t g_overlay_watch_bitmap[64];
uint32_t g_overlay_watch_words[65536];
uint32_t g_text_modified_bitmap[64];
uint32_t g_text_code_words[65536];
uint32_t g_text_code_pages[64];
}  // namespace psx_core

using psx_core::g_text_ref_hi;
using psx_core::g_text_ref_image;
using psx_core::g_text_ref_lo;
using psx_core::g_text_modified_bitmap;

namespace {
uint32_t dirty_ram_bitmap[64];
// Pages where dirty_ram_text_native_ok found a difference. The verdict stays until a bless that
// changes the reference, a registration, a reset or a RAM restore clears it.
uint32_t text_diverged_bitmap[64];
uint32_t g_text_diverged_pages = 0;
uint64_t g_text_native_blocked = 0;
uint64_t g_text_exact_mismatches = 0;
uint32_t overlay_page_gen[2048];
uint8_t* s_text_copy = nullptr;  // owned copy of the reference image
const PsxGameCodeRange* s_code_ranges = nullptr;  // compiled code's ranges, ended by {0, 0}

void set_code_words(uint32_t lo, uint32_t hi) {
    for (uint32_t a = lo & ~3u; a < hi; a += 4) {
        // For a = 0x12344 the word index is 0x246 and the bit 17; its page 0x12 is bit 18 of the
        // first page word.
        psx_core::g_text_code_words[a >> 7] |= 1u << ((a >> 2) & 31);
        psx_core::g_text_code_pages[(a >> 17) & 63u] |= 1u << ((a >> 12) & 31);
    }
}

// The code words: the compiled ranges inside the reference image, or the
// whole image while no ranges are known.
void rebuild_code_words() {
    // Both maps are rebuilt from nothing, so words of an earlier image or range table cannot
    // remain. With no image they stay empty.
    std::memset(psx_core::g_text_code_words, 0, sizeof psx_core::g_text_code_words);
    std::memset(psx_core::g_text_code_pages, 0, sizeof psx_core::g_text_code_pages);
    if (!g_text_ref_image) return;
    if (!s_code_ranges || !s_code_ranges[0].len) {
        set_code_words(g_text_ref_lo, g_text_ref_hi);
        return;
    }
    for (const PsxGameCodeRange* r = s_code_ranges; r->len; ++r) {
        const uint32_t s = r->start & 0x1FFFFFFFu;
        // 64 bits, so that start plus length cannot wrap before the clip. With an image at 0x10000
        // to 0x20000, a range at 0x8000F000 of length 0x2000 marks 0x10000 to 0x11000.
        const uint64_t e = (uint64_t)s + r->len;
        const uint32_t lo = s > g_text_ref_lo ? s : g_text_ref_lo;
        const uint32_t hi = e < g_text_ref_hi ? uint32_t(e) : g_text_ref_hi;
        if (lo < hi) set_code_words(lo, hi);
    }
}

// Kernel bless.
struct BlessSource {
    uint32_t ram_lo = 0, ram_hi = 0, rom_off = 0;
    // Must be sorted by ascending key: psx_kernel_bless_dispatchable finds a body by binary
    // search. The table is referenced, not copied.
    const PsxBiosKernelBody* bodies = nullptr;
    uint32_t body_count = 0;
    const PsxBiosPatchRange* ranges = nullptr;
    uint32_t range_count = 0;
} s_bless_src;
// -1 undecided, 0 off, 1 on. kb_decide sets it together with the kb_ window and ranges at the
// first dispatch question.
int kbless_enabled = -1;
uint32_t kb_lo = 0, kb_span = 0, kb_rom_off = 0;
const PsxBiosPatchRange* kb_ranges = nullptr;
uint32_t kb_range_count = 0;
// Per body index: 0 not compared yet, 1 equal to the ROM, 2 different.
uint8_t kbless_state[4096];
uint64_t kb_hits = 0, kb_verifications = 0, kb_skips = 0, kb_mismatches = 0, kb_invalidations = 0;

bool kb_overlaps(uint32_t addr, uint32_t len) {
    const uint32_t a = addr & 0x1FFFFFFFu;
    return kbless_enabled == 1 && len && a < kb_lo + kb_span && (uint64_t)a + len > kb_lo;
}

void kb_drop_all() {
    for (uint32_t i = 0; i < s_bless_src.body_count && i < 4096; ++i)
        if (kbless_state[i]) {
            kbless_state[i] = 0;
            ++kb_invalidations;
        }
}

// Read once per switch, on the first ask: out of line, so that the checks
// asking on every dispatch save no registers for it.
__attribute__((noinline, cold)) int env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}
int s_force_interp = -1;  // PSX_FORCE_INTERP, read at the first ask
int force_interp() {
    if (s_force_interp < 0) s_force_interp = env_on("PSX_FORCE_INTERP");
    return s_force_interp;
}
int shellwin_interp() {
    static int v = -1;
    if (v < 0) v = env_on("PSX_SHELLWIN_INTERP");
    return v;
}
inline bool bit(const uint32_t* bm, uint32_t page) { return (bm[page >> 5] >> (page & 31)) & 1; }
inline void set_bit(uint32_t* bm, uint32_t page) { bm[page >> 5] |= 1u << (page & 31); }
// Folds RAM mirrors; addresses above the RAM window come back unfolded, so the callers' comparison
// with g_psx_ram_size turns them away.
inline uint32_t phys_of(uint32_t addr) {
    uint32_t p = addr & 0x1FFFFFFFu;
    return p < 0x800000u ? (p & g_psx_ram_mask) : p;
}
}  // namespace

// Clears the page state but keeps the registered text image, its code words and the bless source,
// so these survive a reset. The bless decision is taken again at the next question.
extern "C" void code_integrity_reset(void) {
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    std::memset(g_text_modified_bitmap, 0, sizeof g_text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    std::memset(psx_core::g_overlay_watch_bitmap, 0, sizeof psx_core::g_overlay_watch_bitmap);
    std::memset(psx_core::g_overlay_watch_words, 0, sizeof psx_core::g_overlay_watch_words);
    std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    // Raised, not zeroed, so that a number remembered from before the reset does not match.
    ++g_dirty_ram_code_gen;
    kbless_enabled = -1;
    kb_lo = kb_span = kb_rom_off = 0;
    kb_ranges = nullptr;
    kb_range_count = 0;
    std::memset(kbless_state, 0, sizeof kbless_state);
}

extern "C" int dirty_ram_is_dirty(uint32_t addr) {
    const uint32_t phys = phys_of(addr);
    if (phys >= g_psx_ram_size) return 0;
    if (force_interp() && phys > 0xFFFF) return 1;
    if (shellwin_interp() && phys >= 0x30000 && phys <= 0x5AFFF) return 1;
    // With the starting values, address 0x98000 is dirty without a look at the bitmap, while
    // 0x97FFF depends on its page bit.
    if (phys >= g_overlay_region_floor || (phys >= 0x10000 && phys < g_text_image_lo)) return 1;
    return bit(dirty_ram_bitmap, phys >> 12);
}

extern "C" void dirty_ram_mark_executable_range(uint32_t addr, uint32_t len) {
    const uint32_t phys = phys_of(addr);
    if (!len || phys >= g_psx_ram_size) return;
    if (kb_overlaps(phys, len)) kb_drop_all();
    uint64_t end = (uint64_t)phys + len;
    if (end > g_psx_ram_size) end = g_psx_ram_size;
    // The last byte, not the end, picks the last page: 8 bytes at 0x10FFC mark pages 0x10 and
    // 0x11, and 4 bytes mark 0x10 alone.
    for (uint32_t p = phys >> 12; p <= (uint32_t)((end - 1) >> 12); ++p) set_bit(dirty_ram_bitmap, p);
    ++g_dirty_ram_code_gen;
}

extern "C" void dirty_ram_clear_image_baseline(void) {
    if (g_overlay_region_floor <= 0x10000) return;
    uint32_t lo = g_text_image_lo > 0x10000 ? g_text_image_lo : 0x10000;
    uint32_t hi = g_overlay_region_floor < g_psx_ram_size ? g_overlay_region_floor : g_psx_ram_size;
    for (uint32_t a = lo & ~0xFFFu; a < hi; a += 4096) dirty_ram_bitmap[a >> 17] &= ~(1u << ((a >> 12) & 31));
    ++g_dirty_ram_code_gen;
}

extern "C" uint32_t dirty_ram_get_bitmap_word_count(void) { return ((g_psx_ram_size / 4096) + 31) / 32; }

extern "C" void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t n) {
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    uint32_t used = dirty_ram_get_bitmap_word_count();
    if (words) std::memcpy(dirty_ram_bitmap, words, (n < used ? n : used) * 4);
    ++g_dirty_ram_code_gen;
}

extern "C" uint32_t dirty_ram_get_bitmap_word(uint32_t i) { return i < 64 ? dirty_ram_bitmap[i] : 0; }

extern "C" void dirty_ram_register_text_image(uint32_t base, const uint8_t* image, uint32_t size) {
    base &= 0x1FFFFFFFu;
    if (!image || !size || base >= g_psx_ram_size) return;
    uint32_t n = size < g_psx_ram_size - base ? size : g_psx_ram_size - base;
    // If realloc fails, the old copy and its registration stay in force. image must not point into
    // that copy, because realloc may free it before the bytes are taken.
    uint8_t* copy = static_cast<uint8_t*>(std::realloc(s_text_copy, n));
    if (!copy) return;
    std::memcpy(copy, image, n);
    s_text_copy = copy;
    g_text_ref_image = copy;
    g_text_ref_lo = base;
    g_text_ref_hi = base + n;
    rebuild_code_words();
    // RAM is not compared here: the pages start as unmodified, so RAM should hold the image by the
    // time code from it is asked about.
    std::memset(g_text_modified_bitmap, 0, sizeof g_text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    g_text_native_blocked = 0;
    g_text_exact_mismatches = 0;
}

extern "C" int dirty_ram_text_image_registered(void) { return g_text_ref_image != nullptr; }

extern "C" int dirty_ram_text_native_ok(uint32_t addr) {
    const uint32_t phys = phys_of(addr);
    if (force_interp() && phys > 0xFFFF) return 0;
    if (!g_text_ref_image || phys < g_text_ref_lo || phys >= g_text_ref_hi) return !dirty_ram_is_dirty(phys);
    const uint32_t page = phys >> 12;
    // A failed page is refused without another comparison, even if its bytes have since been put
    // back.
    if (bit(text_diverged_bitmap, page)) {
        ++g_text_native_blocked;
        return 0;
    }
    if (!bit(g_text_modified_bitmap, page) && !bit(dirty_ram_bitmap, page)) return 1;
    // Compares at most 256 bytes from the entry address, fewer at the image's end: at 0x1FF80 with
    // the image ending at 0x20000 it is 128. A match is not remembered, so a written page is
    // compared at each call.
    uint32_t n = g_text_ref_hi - phys < 256 ? g_text_ref_hi - phys : 256;
    if (std::memcmp(psx_ram + phys, g_text_ref_image + (phys - g_text_ref_lo), n) == 0) return 1;
    ++g_text_diverged_pages;
    set_bit(text_diverged_bitmap, page);
    ++g_text_native_blocked;
    return 0;
}

extern "C" int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange* ranges, uint32_t count);

namespace {
// From a range with a page written since the image was registered: its
// bytes decide, then the ranges after it. Out of line, so that the check
// of unwritten pages (every call of compiled code from the run loop) is a
// leaf that saves no registers.
__attribute__((noinline)) int ranges_from_written(const PsxGameCodeRange* ranges, uint32_t count) {
    const uint32_t s = ranges[0].start & 0x1FFFFFFFu, len = ranges[0].len;
    // The caller has checked that this first range lies inside the image, so both reads stay in
    // bounds. Its whole length is compared, not a sample.
    if (std::memcmp(psx_ram + s, g_text_ref_image + (s - g_text_ref_lo), len) != 0) {
        ++g_text_exact_mismatches;
        ++g_text_native_blocked;
        return 0;
    }
    return count == 1 ? 1 : dirty_ram_text_native_ok_ranges_from(ranges + 1, count - 1);
}
// The first check reads the switch, then checks.
__attribute__((noinline, cold)) int ranges_from_first(const PsxGameCodeRange* ranges, uint32_t count) {
    force_interp();
    return dirty_ram_text_native_ok_ranges_from(ranges, count);
}
}  // namespace

extern "C" int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange* ranges, uint32_t count) {
    if (!ranges || !count || !g_text_ref_image) return 0;
    if (__builtin_expect(s_force_interp < 0, 0)) return ranges_from_first(ranges, count);
    if (s_force_interp) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t s = ranges[i].start & 0x1FFFFFFFu, len = ranges[i].len;
        if (!len || s < g_text_ref_lo || (uint64_t)s + len > g_text_ref_hi) {
            ++g_text_native_blocked;
            return 0;
        }
        // One written page sends the range to the byte comparison; 0x20 bytes at 0x10FF0 test
        // pages 0x10 and 0x11. Ranges before i have already passed, so the helper starts at i.
        for (uint32_t p = s >> 12; p <= (s + len - 1) >> 12; ++p)
            if (((g_text_modified_bitmap[p >> 5] | dirty_ram_bitmap[p >> 5]) >> (p & 31)) & 1u)
                return ranges_from_written(ranges + i, count - i);
    }
    return 1;
}

extern "C" int dirty_ram_text_native_ok_ranges(const PsxGameCodeRange* ranges, uint32_t count) {
    return dirty_ram_text_native_ok_ranges_from(ranges, count);
}

// Replaces part of the reference with bytes that now count as the accepted code. The modified bits
// stay set, so RAM is still compared with the new reference when its code is asked about.
extern "C" void dirty_ram_text_bless(uint32_t addr, const uint8_t* bytes, uint32_t len) {
    if (!s_text_copy || !bytes || !len) return;
    uint32_t s = addr & 0x1FFFFFFFu;
    uint64_t e = (uint64_t)s + len;
    uint32_t lo = s > g_text_ref_lo ? s : g_text_ref_lo;
    uint64_t hi = e < g_text_ref_hi ? e : g_text_ref_hi;
    if (lo >= hi) return;
    const uint8_t* src = bytes + (lo - s);
    uint8_t* dst = s_text_copy + (lo - g_text_ref_lo);
    if (std::memcmp(dst, src, hi - lo) == 0) return;
    std::memcpy(dst, src, hi - lo);
    // The pages get a new comparison at the next dirty_ram_text_native_ok, though
    // g_text_diverged_pages keeps its count.
    for (uint32_t p = lo >> 12; p <= (uint32_t)((hi - 1) >> 12); ++p) text_diverged_bitmap[p >> 5] &= ~(1u << (p & 31));
}

extern "C" uint64_t dirty_ram_text_native_blocked(void) { return g_text_native_blocked; }
extern "C" uint32_t dirty_ram_text_diverged_pages(void) { return g_text_diverged_pages; }
extern "C" uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i) { return i < 64 ? g_text_modified_bitmap[i] : 0; }
extern "C" uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i) { return i < 64 ? text_diverged_bitmap[i] : 0; }

extern "C" void dirty_ram_mark_kernel_write(uint32_t offset) {
    if (offset > 0xFFFF) return;
    const uint32_t page = offset >> 12;
    // The generation moves only when a clean page turns dirty, so steady kernel data writes do not
    // keep outdating cached verdicts.
    if (!bit(dirty_ram_bitmap, page)) {
        set_bit(dirty_ram_bitmap, page);
        ++g_dirty_ram_code_gen;
    }
    if (kbless_enabled == 1 && offset >= kb_lo && offset < kb_lo + kb_span) {
        for (uint32_t i = 0; i < s_bless_src.body_count && i < 4096; ++i) {
            const PsxBiosKernelBody& b = s_bless_src.bodies[i];
            if (kbless_state[i] && offset >= (b.start & 0x1FFFFFFFu) && offset < (b.end & 0x1FFFFFFFu)) {
                kbless_state[i] = 0;
                ++kb_invalidations;
            }
        }
    }
}

extern "C" void dirty_ram_text_set_code_ranges(const PsxGameCodeRange* ranges) {
    // The table is kept by pointer, ended by a zero length, and must outlive its use. Null brings
    // back the whole image as code.
    s_code_ranges = ranges;
    rebuild_code_words();
}

extern "C" void text_guard_note_write(uint32_t offset, uint32_t value, uint32_t size) {
    if (!g_text_ref_image || offset < g_text_ref_lo || offset + size > g_text_ref_hi) return;
    // Data beside the code (the image's tail, padding) leaves it runnable.
    if (!psx_core::text_code_word(offset) && !psx_core::text_code_word(offset + size - 1)) return;
    // The store has not landed yet when ram_notify calls this, so value is compared and not RAM.
    // size must be at most 4. Writing the same bytes again leaves the page unmodified.
    if (std::memcmp(&value, g_text_ref_image + (offset - g_text_ref_lo), size) != 0)
        set_bit(g_text_modified_bitmap, offset >> 12);
}

extern "C" void overlay_watch_note_write(uint32_t offset, uint32_t size) {
    if (offset >= g_psx_ram_size) return;
    const uint32_t page = offset >> 12;
    // The page's 128 bytes of marks are one bit for each of its 1024 words. The old code's marks
    // go with it, and the cleared page bit then spares later stores this step.
    if (bit(g_dirty_ram_exec_page_bitmap, page)) {
        std::memset(&g_dirty_ram_exec_pc_bitmap[page * 32], 0, 128);
        g_dirty_ram_exec_page_bitmap[page >> 5] &= ~(1u << (page & 31));
    }
    // Only a store into a watched word can change what a row's CRC covers.
    bool code = false;
    // Checks each word the write touches and stops at the first watched one. A size of 0 counts as
    // one byte, and the 64-bit sum cannot wrap.
    if (bit(psx_core::g_overlay_watch_bitmap, page))
        for (uint64_t a = offset & ~3u; a < uint64_t(offset) + (size ? size : 1) && a < g_psx_ram_size && !code; a += 4)
            code = psx_core::overlay_watch_word(uint32_t(a));
    if (code) {
        ++overlay_page_gen[page];
        if (g_overlay_loader_note_code_write) g_overlay_loader_note_code_write();
        if (g_overlay_loader_active_write_check) g_overlay_loader_active_write_check(offset, size);
    }
}

extern "C" void overlay_watch_set_range(uint32_t addr, uint32_t len) {
    const uint32_t phys = phys_of(addr);
    if (!len || phys >= g_psx_ram_size) return;
    uint64_t end = (uint64_t)phys + len;
    if (end > g_psx_ram_size) end = g_psx_ram_size;
    // Adds to the watched set and removes nothing; code_integrity_reset empties it. The page bit
    // is the quick test, the word bits below are the exact one.
    for (uint32_t p = phys >> 12; p <= (uint32_t)((end - 1) >> 12); ++p) set_bit(psx_core::g_overlay_watch_bitmap, p);
    for (uint32_t w = phys >> 2; w <= (uint32_t)((end - 1) >> 2); ++w) set_bit(psx_core::g_overlay_watch_words, w);
}

// Lets a caller detect writes by comparing two sums: pages at 3 and 5 give 8, and one more watched
// store gives 9. An empty or outside range gives 0.
extern "C" uint32_t overlay_watch_pagegen_sum(uint32_t addr, uint32_t len) {
    const uint32_t phys = phys_of(addr);
    if (!len || phys >= g_psx_ram_size) return 0;
    uint64_t end = (uint64_t)phys + len;
    if (end > g_psx_ram_size) end = g_psx_ram_size;
    uint32_t sum = 0;
    for (uint32_t p = phys >> 12; p <= (uint32_t)((end - 1) >> 12); ++p) sum += overlay_page_gen[p];
    return sum;
}

extern "C" void overlay_watch_invalidate_after_ram_restore(void) {
    // A restore replaces RAM without stores, so each page counts as changed, and the text bits are
    // worked out anew below from the bytes.
    for (uint32_t& g : overlay_page_gen) ++g;
    if (g_overlay_loader_note_code_write) g_overlay_loader_note_code_write();
    std::memset(g_text_modified_bitmap, 0, sizeof g_text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    kb_drop_all();
    if (!g_text_ref_image) return;
    for (uint32_t a = g_text_ref_lo & ~0xFFFu; a < g_text_ref_hi && a < g_psx_ram_size; a += 4096) {
        // The first and last page are cut to the image and to RAM, so neither side of the
        // comparison is read past its end. A difference in data counts too; it merely leads to a
        // byte comparison later.
        uint32_t lo = a < g_text_ref_lo ? g_text_ref_lo : a;
        uint32_t hi = a + 4096 < g_text_ref_hi ? a + 4096 : g_text_ref_hi;
        if (hi > g_psx_ram_size) hi = g_psx_ram_size;
        if (lo < hi && std::memcmp(psx_ram + lo, g_text_ref_image + (lo - g_text_ref_lo), hi - lo) != 0)
            set_bit(g_text_modified_bitmap, a >> 12);
    }
}

// ---- kernel bless ----

extern "C" void psx_kernel_bless_set_source(uint32_t ram_lo, uint32_t ram_hi, uint32_t rom_off,
                                            const PsxBiosKernelBody* bodies, uint32_t body_count,
                                            const PsxBiosPatchRange* ranges, uint32_t range_count) {
    s_bless_src = BlessSource{ram_lo, ram_hi, rom_off, bodies, bodies ? body_count : 0, ranges,
                              ranges ? range_count : 0};
    kbless_enabled = -1;
    std::memset(kbless_state, 0, sizeof kbless_state);
}

extern "C" int psx_kernel_patch_cmp(const PsxBiosPatchRange* ranges, uint32_t count, const uint8_t* ram,
                                    const uint8_t* rom, uint32_t lo, uint32_t rom_off, uint32_t start, uint32_t end,
                                    uint64_t* skips) {
    // RAM address a maps to rom_off + (a - lo): with lo 0x500 and rom_off 0x10000, 0x600 is read
    // at 0x10100. An empty span counts as equal.
    const auto differs = [&](uint32_t a, uint32_t b) {
        return a < b && std::memcmp(ram + a, rom + rom_off + (a - lo), b - a) != 0;
    };
    uint32_t pos = start;
    // The ranges must be in ascending order for the early break. A body 0x600 to 0x700 with a
    // range 0x640 to 0x650 compares 0x600 to 0x640, then 0x650 to 0x700, and adds one skip.
    for (uint32_t i = 0; i < count; ++i) {
        if (ranges[i].hi <= pos) continue;
        if (ranges[i].lo >= end) break;
        if (differs(pos, ranges[i].lo)) return 1;
        if (skips) ++*skips;
        pos = ranges[i].hi < end ? ranges[i].hi : end;
    }
    return differs(pos, end) ? 1 : 0;
}

extern "C" int psx_kernel_patch_range_ends_at(uint32_t addr) {
    for (uint32_t i = 0; i < kb_range_count; ++i)
        if (kb_ranges[i].hi == addr) return 1;
    return 0;
}

static void kb_decide() {
    const char* e = std::getenv("PSX_KERNEL_BLESS");
    const bool allowed = !(e && e[0] == '0');
    // Off first, so that each early return below leaves it off and the decision is not repeated.
    kbless_enabled = 0;
    // 4096 is the size of kbless_state, which has one entry per body.
    if (!allowed || !s_bless_src.bodies || s_bless_src.body_count > 4096) return;
    kb_lo = s_bless_src.ram_lo;
    kb_span = s_bless_src.ram_hi - s_bless_src.ram_lo;
    kb_rom_off = s_bless_src.rom_off;
    const char* r = std::getenv("PSX_KERNEL_PATCH_RANGES");
    const bool use_ranges = !(r && r[0] == '0');
    kb_ranges = use_ranges ? s_bless_src.ranges : nullptr;
    kb_range_count = use_ranges ? s_bless_src.range_count : 0;
    if (s_bless_src.ram_lo == s_bless_src.ram_hi) return;
    // Added in 64 bits so a large span cannot wrap past the check; a later comparison would
    // otherwise read beyond the ROM array.
    if ((uint64_t)kb_rom_off + kb_span > PSX_BIOS_SIZE) {
        std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n", kb_rom_off,
                     kb_span, (unsigned)PSX_BIOS_SIZE);
        psx_end_process(1);
    }
    kbless_enabled = 1;
}

extern "C" int psx_kernel_bless_dispatchable(uint32_t key) {
    if (kbless_enabled < 0) kb_decide();
    if (kbless_enabled != 1 || key < kb_lo || key - kb_lo >= kb_span) return 0;
    const PsxBiosKernelBody* b = s_bless_src.bodies;
    uint32_t lo = 0, hi = s_bless_src.body_count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (b[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= s_bless_src.body_count || b[lo].key != key) return 0;
    uint8_t& v = kbless_state[lo];
    // A "different" verdict holds until a write to the body or a wider change clears it.
    if (v == 2) return 0;
    if (v == 0) {
        ++kb_verifications;
        const uint32_t start = b[lo].start & 0x1FFFFFFFu, end = b[lo].end & 0x1FFFFFFFu;
        // Keeps both sides of the comparison inside their arrays; a body outside the window gets
        // the "different" verdict.
        const bool inside = start >= kb_lo && end <= kb_lo + kb_span && start <= end && end <= g_psx_ram_size;
        if (!inside || psx_kernel_patch_cmp(kb_ranges, kb_range_count, psx_ram, psx_bios_rom, kb_lo, kb_rom_off,
                                            start, end, &kb_skips)) {
            v = 2;
            ++kb_mismatches;
            return 0;
        }
        v = 1;
    }
    ++kb_hits;
    return 1;
}

// Any overlap with the window drops all verdicts, unlike dirty_ram_mark_kernel_write, which picks
// out the bodies hit.
extern "C" void psx_kernel_bless_note_range(uint32_t addr, uint32_t len) {
    if (kb_overlaps(addr, len)) kb_drop_all();
}

extern "C" void psx_kernel_bless_stats(PsxKernelBlessStats* out) {
    if (!out) return;
    *out = PsxKernelBlessStats{};
    out->bodies = s_bless_src.body_count;
    for (uint32_t i = 0; i < s_bless_src.body_count && i < 4096; ++i) {
        if (kbless_state[i] == 1) ++out->verdict_equal;
        if (kbless_state[i] == 2) ++out->verdict_differs;
    }
    out->native_hits = kb_hits;
    out->verifications = kb_verifications;
    out->invalidations = kb_invalidations;
    out->patch_ranges = kb_range_count;
    out->patch_skips = kb_skips;
}
