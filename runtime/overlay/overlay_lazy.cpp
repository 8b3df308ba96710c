// On-demand loading: the lazy index of every cache file's manifest records
// (by entry and by page) and the search, at a call that found no
// candidate, for the best file whose records match the RAM there now.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "psx_host_span.h"
#include "overlay_internal.h"
#include "psx_bus.h"
#include "psx_cycles.h"
#include "psx_code_integrity.h"

namespace overlay {

namespace {

constexpr size_t kMaxLazy = 65536;
constexpr size_t kMaxPageLinks = 524288;
// 2048 pages of 4096 bytes make 0x800000, the bound that range starts and miss addresses are held
// to before they index the page tables.
constexpr int kPages = 2048;

// A row sits on two chains: rows whose entries share a hash bucket, and rows of the same cache
// file. Links are row numbers, not pointers, because s_rows may move as it grows; -1 ends a chain.
struct LazyRow {
    int ci;  // cache row
    Manifest m;
    uint32_t sum = 0;
    uint8_t state = 0xFF;  // 0xFF untested, 0 matched, 1 stale
    int32_t next_hash = -1, next_bundle = -1;
};
struct Link {
    int32_t row, next;
};

std::vector<LazyRow> s_rows;
int32_t s_hash_head[65536], s_hash_tail[65536];
std::vector<int32_t> s_bundle;  // per cache row: its first lazy row
int32_t s_page_head[kPages], s_page_tail[kPages];
std::vector<Link> s_links;
bool s_overflow = false;
std::vector<uint32_t> s_checked;  // region starts of recent misses (at most 256)

// The mask keeps 16 bits, so only the low half of the entry counts and the segment bits drop out:
// 0x80010004 and 0x00010004 both give 0xE6C4. Lookups by physical address rely on this to reach
// rows stored under full entries.
uint32_t hash_of(uint32_t entry) { return (entry * 31153u) & 0xFFFFu; }
// The chain heads read 0 until the index is first built: a row number counts
// only while such a row exists.
bool row_ok(int32_t k) { return k >= 0 && size_t(k) < s_rows.size(); }

// The verdict is kept with the page-generation sum it was reached at, and stands while that sum is
// unchanged. Only an untested row or a moved sum costs a CRC over RAM and the delay-slot test. A
// malformed record is rejected before its ranges are read.
bool lazy_man_matches(LazyRow& z) {
    if (!man_structurally_valid(z.m)) {
        z.state = 1;
        return false;
    }
    const uint32_t sum = ranges_pagegen(z.m.starts, z.m.lens, z.m.nranges);
    if (z.state == 1 && sum == z.sum) return false;
    if (z.state == 0 && sum == z.sum) return true;
    uint32_t crc = 0;
    const bool in_ram = ranges_crc(z.m.starts, z.m.lens, z.m.nranges, crc);
    L().last_crc = crc;
    z.sum = sum;
    z.state = in_ram && crc == z.m.crc && ranges_delay_slots_hashed(z.m.starts, z.m.lens, z.m.nranges) ? 0 : 1;
    return z.state == 0;
}

bool usable(int ci) {
    Loader& l = L();
    if (ci < 0 || size_t(ci) >= l.rows.size()) return false;
    CacheRow& r = l.rows[size_t(ci)];
    if (r.load_failed || r.suppressed) return false;
    // The path search is repeated only when the number of loaded paths has changed. The memo count
    // starts at -1, so the first call always searches.
    if (r.loaded_memo_n != int(l.loaded_paths.size())) {
        r.loaded_memo = path_loaded(r.path);
        r.loaded_memo_n = int(l.loaded_paths.size());
    }
    return !r.loaded_memo;
}

// Of two cache files: the higher tier, then the later written, then the
// path that sorts greater.
bool better_file(int a, int b) {
    // A negative b means no file has been chosen yet, so the first contender wins and row -1 is
    // never read.
    if (b < 0) return true;
    const CacheRow &x = L().rows[size_t(a)], &y = L().rows[size_t(b)];
    if (x.tier_rank != y.tier_rank) return x.tier_rank > y.tier_rank;
    if (x.write_time != y.write_time) return x.write_time > y.write_time;
    return x.path > y.path;
}

// Every record of the file is whole and matches RAM now.
bool bundle_matches(int ci) {
    const CacheRow& r = L().rows[size_t(ci)];
    // Fewer indexed rows than manifest records means some were skipped or did not fit; the file
    // cannot then be shown to match as a whole.
    if (r.functions < 1 || r.functions != r.indexed) return false;
    for (int32_t k = s_bundle[size_t(ci)]; k >= 0; k = s_rows[size_t(k)].next_bundle)
        if (!lazy_man_matches(s_rows[size_t(k)])) return false;
    return true;
}

}  // namespace

void lazy_reset() {
    s_rows.clear();
    s_links.clear();
    s_overflow = false;
    // Row 0 is a real row, so an empty bucket or page must hold -1, not zero.
    std::fill(std::begin(s_hash_head), std::end(s_hash_head), -1);
    std::fill(std::begin(s_hash_tail), std::end(s_hash_tail), -1);
    std::fill(std::begin(s_page_head), std::end(s_page_head), -1);
    std::fill(std::begin(s_page_tail), std::end(s_page_tail), -1);
    s_bundle.assign(L().rows.size(), -1);
    entry_bits_clear();
}

// Hash and file chains take new rows at the front, page chains at the back. Once a table is full,
// nothing more is indexed until lazy_reset, though rows already added stay usable.
void lazy_add_file(int ci, const std::vector<Manifest>& records) {
    Loader& l = L();
    if (s_bundle.size() < l.rows.size()) s_bundle.resize(l.rows.size(), -1);
    CacheRow& row = l.rows[size_t(ci)];
    for (const Manifest& m : records) {
        if (s_overflow) return;
        if (!m.valid || m.nranges < 1) continue;
        entry_bit_set(m.entry & 0x1FFFFFFFu);
        if (s_rows.size() >= kMaxLazy) {
            s_overflow = true;
            return;
        }
        const int32_t at = int32_t(s_rows.size());
        LazyRow z;
        z.ci = ci;
        z.m = m;
        z.next_bundle = s_bundle[size_t(ci)];
        s_bundle[size_t(ci)] = at;
        const uint32_t h = hash_of(m.entry);
        z.next_hash = s_hash_head[h];
        s_hash_head[h] = at;
        if (s_hash_tail[h] < 0) s_hash_tail[h] = at;
        s_rows.push_back(z);
        ++row.indexed;
        for (int i = 0; i < m.nranges; ++i) {
            const uint32_t s = m.starts[i] & 0x1FFFFFFFu;
            if (s >= 0x800000u || m.lens[i] == 0) continue;
            const uint32_t ram = s & g_psx_ram_mask;
            // The start is folded onto the RAM actually present before the length is checked.
            // Comparing with the space left, rather than adding start and length, avoids a wrapped
            // sum.
            if (g_psx_ram_size && m.lens[i] <= g_psx_ram_size - ram) overlay_watch_set_range(s, m.lens[i]);
            // The last byte decides the last page: start 0x10FF0 with length 0x20 ends at 0x1100F,
            // so pages 0x10 and 0x11 both get a link.
            const uint32_t last = std::min<uint32_t>((s + m.lens[i] - 1) / 4096, kPages - 1);
            for (uint32_t pg = s / 4096; pg <= last; ++pg) {
                // Two ranges of one record may share a page. Rows are linked one at a time, so an
                // earlier link of this row can only be the page's tail, and checking that is
                // enough.
                if (s_page_tail[pg] >= 0 && s_links[size_t(s_page_tail[pg])].row == at) continue;
                if (s_links.size() >= kMaxPageLinks) {
                    s_overflow = true;
                    return;
                }
                s_links.push_back(Link{at, -1});
                const int32_t li = int32_t(s_links.size() - 1);
                if (s_page_tail[pg] >= 0) s_links[size_t(s_page_tail[pg])].next = li;
                else s_page_head[pg] = li;
                s_page_tail[pg] = li;
            }
        }
    }
}

// Compares the whole pc, segment included, and does not ask whether the file is loaded, has failed
// or matches RAM.
bool lazy_has_entry(uint32_t pc) {
    for (int32_t k = s_hash_head[hash_of(pc)]; row_ok(k); k = s_rows[size_t(k)].next_hash)
        if (s_rows[size_t(k)].m.entry == pc) return true;
    return false;
}

// From the miss's page down through dirty pages, never below page 0 under
// 0x10000, the floor's page above it, page 16 in between.
uint32_t region_start(uint32_t p) {
    const uint32_t page = p / 4096, floor_page = g_overlay_region_floor / 4096;
    const uint32_t low = p < 0x10000u ? 0 : page >= floor_page ? floor_page : 16;
    // The miss's own page is taken without a dirty test. For a miss at 0x23456 with page 0x22
    // dirty and 0x21 clean, the start moves from 0x23000 to 0x22000, if the lower limit allows.
    uint32_t s = page * 4096;
    while (s >= 4096 && (s - 4096) / 4096 >= low && dirty_ram_is_dirty(s - 4096)) s -= 4096;
    return s;
}

uint32_t miss_region(uint32_t p) {
    const uint32_t s = region_start(p);
    // When 256 starts are held, further ones go unrecorded; the returned region is unaffected.
    if (s_checked.size() < 256 && std::find(s_checked.begin(), s_checked.end(), s) == s_checked.end()) s_checked.push_back(s);
    return s;
}

void checked_regions_clear() { s_checked.clear(); }

const std::vector<uint32_t>& checked_regions() { return s_checked; }

int try_load_region_body(uint32_t seg, uint32_t p);

// The body has several returns; wrapping it closes the timing span on each of them.
int try_load_region(uint32_t seg, uint32_t p) {
    const uint64_t span = host_span_begin();
    const int r = try_load_region_body(seg, p);
    host_span_end(HOST_SPAN_LAZY_LOAD, span, int(p));
    return r;
}

// Takes a physical address and its segment bits. Returns 1 once a library has registered a
// function, which makes overlay_loader_dispatch repeat its lookup, and 0 when no file serves.
int try_load_region_body(uint32_t seg, uint32_t p) {
    Loader& l = L();
    if (!loads_allowed()) return 0;
    const uint32_t region = miss_region(p);
    auto region_of = [&](int ci) { return l.rows[size_t(ci)].region & 0x1FFFFFFFu; };
    // A failed load marks its file unusable, so the next pass picks among the rest; the row count
    // bounds the retries.
    for (size_t pass = 0; pass < l.rows.size(); ++pass) {
        int by_region = -1, by_bundle = -1;
        for (int32_t k = s_hash_head[hash_of(p)]; row_ok(k); k = s_rows[size_t(k)].next_hash) {
            LazyRow& z = s_rows[size_t(k)];
            // The RAM comparison comes last because it may hash every range; the cheaper tests
            // discard most rows first.
            if ((z.m.entry & 0x1FFFFFFFu) != p || !usable(z.ci) || (z.m.entry & 0xE0000000u) != seg || !lazy_man_matches(z))
                continue;
            if (region_of(z.ci) == region && better_file(z.ci, by_region)) by_region = z.ci;
            if (bundle_matches(z.ci) && better_file(z.ci, by_bundle)) by_bundle = z.ci;
        }
        // Without a matching file of this region that names the entry, the page chain offers
        // records whose code merely contains the address. Here the region must agree even for a
        // whole-file match.
        if (by_region < 0 && p < 0x800000u) {
            for (int32_t li = s_page_head[p / 4096]; li >= 0; li = s_links[size_t(li)].next) {
                LazyRow& z = s_rows[size_t(s_links[size_t(li)].row)];
                if ((z.m.entry & 0x1FFFFFFFu) == p || !usable(z.ci) || region_of(z.ci) != region ||
                    (z.m.entry & 0xE0000000u) != seg)
                    continue;
                bool holds = false;
                for (int i = 0; i < z.m.nranges && !holds; ++i) {
                    const uint32_t s = z.m.starts[i] & 0x1FFFFFFFu;
                    // The offset is compared with the length: for start 0x10000 and length 0x100,
                    // 0x100FF is inside and 0x10100 is not.
                    holds = p >= s && p - s < z.m.lens[i];
                }
                if (!holds || !lazy_man_matches(z)) continue;
                if (better_file(z.ci, by_region)) by_region = z.ci;
                if (bundle_matches(z.ci) && better_file(z.ci, by_bundle)) by_bundle = z.ci;
            }
        }
        if (by_region < 0 && by_bundle < 0) return 0;
        int chosen = by_region < 0 ? by_bundle : by_bundle < 0 ? by_region : by_region;
        // The file that matches as a whole wins unless the region's file has a strictly higher
        // tier: 2 against 1 takes the region's file, 2 against 2 the whole match.
        if (by_region >= 0 && by_bundle >= 0)
            chosen = l.rows[size_t(by_region)].tier_rank > l.rows[size_t(by_bundle)].tier_rank ? by_region : by_bundle;
        if (!usable(chosen) || l.rows[size_t(chosen)].functions < 1) continue;
        l.last_file_found = true;
        const std::string path = l.rows[size_t(chosen)].path;  // the load may move the table
        warm_claim(chosen);
        const int r = load_one_dll(path);
        warm_withdraw(chosen);
        // Both a refusal (0) and a duplicate (-1) end here. Rows are found again by path because
        // their numbers may have changed during the load.
        if (r < 1) {
            for (CacheRow& row : l.rows)
                if (row.path == path) row.load_failed = true;
            continue;
        }
        return 1;
    }
    return 0;
}

}  // namespace overlay

extern "C" int overlay_loader_dump_lazy_at(uint32_t addr, char* buf, int size) {
    using namespace overlay;
    if (!buf || size <= 0) return 0;
    const Loader& l = L();
    const uint32_t phys = addr & 0x1FFFFFFFu;
    // Uses region_start, not miss_region, so a query leaves no trace in the list of checked
    // regions.
    int n = std::snprintf(buf, size_t(size), "{\"recovered_region\":\"0x%08X\",\"entries\":[",
                          region_start(phys) & 0x1FFFF000u);
    bool first = true;
    for (int32_t k = s_hash_head[hash_of(addr)]; row_ok(k) && n < size; k = s_rows[size_t(k)].next_hash) {
        const LazyRow& z = s_rows[size_t(k)];
        if ((z.m.entry & 0x1FFFFFFFu) != phys || size_t(z.ci) >= l.rows.size()) continue;
        // Stops while there is still room for a typical entry and the closing brackets. snprintf
        // returns the length it needed, so n can pass size; the loop and the closing write both
        // test for that.
        if (n > size - 320) break;
        const CacheRow& r = l.rows[size_t(z.ci)];
        uint32_t live = 0;
        // Hashes RAM directly instead of calling lazy_man_matches, so the dump leaves the row's
        // stored verdict and last_crc alone.
        const bool ok = ranges_crc(z.m.starts, z.m.lens, z.m.nranges, live);
        bool contains = false;
        for (int i = 0; i < z.m.nranges; ++i) {
            const uint32_t s = z.m.starts[i] & 0x1FFFFFFFu;
            contains = contains || (phys >= s && phys - s < z.m.lens[i]);
        }
        n += std::snprintf(buf + n, size_t(size - n),
                           "%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":\"%s\","
                           "\"funcs\":%d,\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
                           "\"match\":%d,\"contains\":%d}",
                           first ? "" : ",", int(k), z.ci, r.region, z.m.entry,
                           r.path.substr(r.path.find_last_of('/') + 1).c_str(), r.functions, r.indexed,
                           path_loaded(r.path) ? 1 : 0, z.m.crc, live, ok && live == z.m.crc,
                           contains || (z.m.entry & 0x1FFFFFFFu) == phys);
        first = false;
    }
    if (n < size - 1) n += std::snprintf(buf + n, size_t(size - n), "]}");
    return n;
}

namespace overlay {
int lazy_row_count() { return int(s_rows.size()); }
bool lazy_overflow() { return s_overflow; }
}  // namespace overlay
