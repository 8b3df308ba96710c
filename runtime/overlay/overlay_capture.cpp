// Capture: the entries the interpreter ran in loaded code (the targets of
// its calls and jumps there that found no shard, whether the target came
// from the code or from a pointer in data), and the RAM they live in,
// written as capture files for the autocompile. A region is the run of
// code-dirty pages around an entry.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "overlay_internal.h"
#include "platform/atomic_file.h"
#include "psx_checksum.h"
#include "psx_code_integrity.h"
#include "psx_cycles.h"
#include "psx_interp.h"

namespace overlay {

namespace {

std::set<uint32_t> s_entries;  // full guest pcs (KSEG0 only: shards are compiled for it)
// Words of RAM already in s_entries: asked at every interpreted jump.
uint32_t s_seen[(8u << 20) / 4 / 32];

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char(uint8_t(v >> (8 * i)));
}

// Code pages: written after boot and executed by the interpreter.
bool code_page(uint32_t page) {
    return page < 2048 && dirty_ram_is_dirty(page << 12) && (g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31) & 1);
}

}  // namespace

void capture_note_miss(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if ((pc & 0xE0000000u) != 0x80000000u || phys < 0x10000u || phys >= g_psx_ram_size || !dirty_ram_is_dirty(phys))
        return;
    uint32_t& bits = s_seen[phys >> 7];
    const uint32_t bit = 1u << ((phys >> 2) & 31);
    if (bits & bit) return;
    if (s_entries.size() < 65536) {
        s_entries.insert(pc);
        bits |= bit;
    }
}

CaptureSnapshot capture_snapshot_create() {
    CaptureSnapshot snap;
    // Regions: runs of dirty pages, each holding at least one entry.
    std::vector<std::pair<uint32_t, uint32_t>> regions;  // first page, end page
    const uint32_t floor_page = std::max(0x10000u, g_overlay_region_floor) >> 12;
    for (uint32_t pc : s_entries) {
        const uint32_t page = (pc & 0x1FFFFFFFu) >> 12;
        if (!regions.empty() && page < regions.back().second) continue;
        uint32_t lo = page, hi = page + 1;
        while (lo > floor_page && code_page(lo - 1)) --lo;
        while ((hi << 12) < g_psx_ram_size && code_page(hi)) ++hi;
        regions.emplace_back(lo, hi);
    }
    uint64_t sig = 0xCBF29CE484222325ull;
    for (const auto& [lo, hi] : regions) {
        const uint32_t base = 0x80000000u | (lo << 12), bytes = (hi - lo) << 12;
        std::vector<uint32_t> in;
        for (uint32_t pc : s_entries)
            if (pc >= base && pc < base + bytes) in.push_back(pc);
        std::string file = "KOC1";
        put32(file, base);
        put32(file, bytes);
        put32(file, uint32_t(in.size()));
        for (uint32_t e : in) put32(file, e);
        file.append(reinterpret_cast<const char*>(g_psx_ram_base + (lo << 12)), bytes);
        // Named by its entries and bytes: more entries over the same code
        // make another file (and shard), never a rewrite of this one.
        const uint32_t crc = ~crc32_update(0xFFFFFFFFu, file.data() + 4, file.size() - 4);
        char name[64];
        std::snprintf(name, sizeof name, "%08X_%08X.cap", base, crc);
        const uint32_t whole = ~crc32_update(0xFFFFFFFFu, file.data(), file.size());
        sig = (sig ^ whole) * 0x100000001B3ull;
        snap.files.emplace_back(name, std::move(file));
    }
    snap.sig = snap.files.empty() ? 0 : (sig ? sig : 1);
    return snap;
}

int capture_snapshot_write(const CaptureSnapshot& snap, const std::string& folder, std::string* last_path) {
    int written = 0;
    for (const auto& [name, bytes] : snap.files) {
        const std::string path = folder + "/" + name;
        std::string err;
        if (!psx::atomic_write_file(path, bytes, &err)) {
            loader_log("capture write failed: %s", err.c_str());
            continue;
        }
        if (last_path) *last_path = path;
        ++written;
    }
    return written;
}

}  // namespace overlay

extern "C" {

void overlay_capture_reset(void) {
    overlay::s_entries.clear();
    std::memset(overlay::s_seen, 0, sizeof overlay::s_seen);
}
uint32_t overlay_capture_entry_count(void) { return uint32_t(overlay::s_entries.size()); }

int overlay_capture_write(const char* folder, char* written_path, size_t size) {
    if (!folder || !*folder) return -1;
    const overlay::CaptureSnapshot snap = overlay::capture_snapshot_create();
    std::string last;
    const int written = overlay::capture_snapshot_write(snap, folder, &last);
    if (written_path && size && !last.empty()) std::snprintf(written_path, size, "%s", last.c_str());
    return written;
}

}  // extern "C"
