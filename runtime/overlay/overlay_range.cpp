// Finding candidates by address: the exact-entry bitmap, the page index of
// the rows' ranges with its cache of recent answers, and the delay-slot
// test every row passes before it is trusted.
#include <cstring>
#include <vector>

#include "overlay_internal.h"
#include "psx_bus.h"
#include "psx_cycles.h"

namespace overlay {

namespace {

// 2048 pages of 4096 bytes span the 8 MiB below 0x800000, the bound checked before a page number
// is used.
constexpr int kPages = 2048;
constexpr size_t kMaxLinks = 262144;

// `next` is an index into s_links, so it survives the vector's growth; -1 ends a page's list.
struct Link {
    int32_t row, next;
};
// Zero is a valid link index, so range_index_reset must run before the first add or lookup.
int32_t s_head[kPages], s_tail[kPages];
std::vector<Link> s_links;
bool s_overflow = false;

// The generation is never 0 in g_cand_gen, so a reset entry cannot match.
struct RangeCacheEntry {
    uint32_t key, gen;
    int32_t row;
};
RangeCacheEntry s_cache[16384];

uint32_t s_entry_bits[(8u << 20) / 4 / 32];

// Control transfers: JR/JALR, the REGIMM branches, J/JAL and BEQ..BGTZ.
// Returns 1 for a transfer, 0 for an ordinary word, -1 for a word the test
// refuses (unknown REGIMM, branch-likely, coprocessor branch).
int classify(uint32_t w) {
    const uint32_t op = w >> 26;
    // The mask drops the lowest function bit, so JR (8) and JALR (9) both match.
    if (op == 0) return (w & 0x3E) == 8 ? 1 : 0;
    // Only bits 0 and 4 of the rt field may be set: BLTZ, BGEZ and their linking forms.
    if (op == 1) return ((w >> 16) & 0x0E) ? -1 : 1;
    if (op >= 2 && op <= 7) return 1;
    if (op >= 0x14 && op <= 0x17) return -1;
    if (op >= 0x10 && op <= 0x13 && ((w >> 21) & 0x1F) == 8) return -1;
    return 0;
}

uint32_t word_at(uint32_t phys) {
    const uint8_t* p = g_psx_ram_base + (phys & g_psx_ram_mask);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool range_in_ram(uint32_t start, uint32_t len) {
    const uint32_t p = start & 0x1FFFFFFFu;
    // The masked start plus the length must not pass the end of RAM: with mask 0x1FFFFF and size
    // 0x200000, 8 bytes at 0x3FFFFC reach 0x200004 and are refused.
    return p <= 0x7FFFFFu && len != 0 && (p & g_psx_ram_mask) + uint64_t(len) <= g_psx_ram_size;
}

// Whether the row's ranges hold `phys` and its entry begins them.
bool range_candidate_matches(int row, uint32_t seg, uint32_t phys) {
    Candidate& c = L().cand[size_t(row)];
    if (c.state == 2 || c.seg != seg || c.nranges <= 0) return false;
    bool inside = false;
    uint32_t lowest = 0xFFFFFFFFu;
    for (int i = 0; i < c.nranges; ++i) {
        // Subtracting, rather than adding start and length, cannot overflow.
        if (phys >= c.starts[i] && phys - c.starts[i] < c.lens[i]) inside = true;
        if (c.starts[i] < lowest) lowest = c.starts[i];
    }
    return inside && lowest == c.addr && row_matches(c);
}

}  // namespace

uint32_t g_cand_gen = 1;

void entry_bit_set(uint32_t phys) {
    // One bit per aligned word: 0x10084 sets bit 1 of element 0x201.
    if (phys < 0x800000u && !(phys & 3)) s_entry_bits[phys >> 7] |= 1u << ((phys >> 2) & 31);
}
void entry_bits_clear() { std::memset(s_entry_bits, 0, sizeof s_entry_bits); }

void range_index_reset() {
    for (int i = 0; i < kPages; ++i) s_head[i] = s_tail[i] = -1;
    s_links.clear();
    s_overflow = false;
    for (RangeCacheEntry& e : s_cache) e = RangeCacheEntry{0, 0, -1};
}

void range_index_add(int row) {
    const Candidate& c = L().cand[size_t(row)];
    for (int i = 0; i < c.nranges && !s_overflow; ++i) {
        if (c.starts[i] >= 0x800000u || c.lens[i] == 0) continue;
        // Taken from the last byte, so 8 bytes at 0x10FFC are linked on pages 0x10 and 0x11.
        uint32_t last = (c.starts[i] + c.lens[i] - 1) / 4096;
        if (last > kPages - 1) last = kPages - 1;
        for (uint32_t pg = c.starts[i] / 4096; pg <= last; ++pg) {
            // A row's ranges are added together, so its earlier link on a page can only be the
            // tail.
            if (s_tail[pg] >= 0 && s_links[size_t(s_tail[pg])].row == row) continue;  // once per row and page
            if (s_links.size() >= kMaxLinks) {
                // The lists are incomplete from here on, and lookups scan every row until the next
                // reset.
                s_overflow = true;
                break;
            }
            s_links.push_back(Link{row, -1});
            const int32_t at = int32_t(s_links.size() - 1);
            if (s_tail[pg] >= 0) s_links[size_t(s_tail[pg])].next = at;
            else s_head[pg] = at;
            s_tail[pg] = at;
        }
    }
    // A new row may outrank a cached answer, so each add makes the whole cache stale.
    if (++g_cand_gen == 0) g_cand_gen = 1;
}

int overlay_find_by_range(uint32_t seg, uint32_t phys) {
    Loader& l = L();
    if (!l.active || phys >= 0x800000u) return -1;
    const uint32_t key = seg | phys;
    RangeCacheEntry& e = s_cache[(key * 14769u) & 0x3FFFu];
    // The hit is tested again because a row's state can change without a new generation. A stored
    // -1 is never reused: a miss searches again.
    if (e.key == key && e.gen == g_cand_gen && e.row >= 0 && range_candidate_matches(e.row, seg, phys)) return e.row;
    int best = -1;
    auto consider = [&](int row) {
        if (!range_candidate_matches(row, seg, phys)) return;
        // On equal rank the row considered last wins.
        if (best < 0 || l.cand[size_t(row)].tier_rank >= l.cand[size_t(best)].tier_rank) best = row;
    };
    if (s_overflow) {
        for (size_t r = 0; r < l.cand.size(); ++r) consider(int(r));
    } else {
        for (int32_t k = s_head[phys / 4096]; k >= 0; k = s_links[size_t(k)].next) consider(s_links[size_t(k)].row);
    }
    e = RangeCacheEntry{key, g_cand_gen, best};
    return best;
}

bool ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lens, int n) {
    if (n < 1 || n > kMaxRanges || !g_psx_ram_base) return false;
    // Every range is checked before the first word is read, which keeps word_at within RAM.
    for (int i = 0; i < n; ++i) {
        const uint32_t s = starts[i] & 0x1FFFFFFFu;
        if ((s & 3) || lens[i] < 4 || (lens[i] & 3) || s > 0x7FFFFFu || !range_in_ram(s, lens[i])) return false;
    }
    for (int i = 0; i < n; ++i) {
        const uint32_t s = starts[i] & 0x1FFFFFFFu;
        for (uint32_t a = s; a - s < lens[i]; a += 4) {
            const int k = classify(word_at(a));
            if (k < 0) return false;
            if (k == 0) continue;
            const uint32_t slot = a + 4;
            if (slot > 0x7FFFFCu) return false;
            int holder = -1;
            for (int j = 0; j < n && holder < 0; ++j) {
                const uint32_t sj = starts[j] & 0x1FFFFFFFu;
                // The slot may lie in another range: with ranges 0x10000 (8 bytes) and 0x10008 (4
                // bytes), a jump at 0x10004 has its slot in the second.
                if (lens[j] >= 4 && slot >= sj && slot - sj < lens[j]) holder = j;
            }
            // A slot that is itself a transfer or a refused word also fails the row.
            if (holder < 0 || classify(word_at(slot)) != 0) return false;
        }
    }
    return true;
}

}  // namespace overlay

namespace overlay {
// Counts pairs of row and page, so a row spanning three pages adds three.
int range_link_count() { return int(s_links.size()); }
bool range_overflow() { return s_overflow; }
}  // namespace overlay
