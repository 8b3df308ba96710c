// Capture: the entries the interpreter ran in loaded code (the targets of
// its calls and jumps there that found no shard, whether the target came
// from the code or from a pointer in data), and the RAM they live in,
// written as capture files for the autocompile. A region is the run of
// code-dirty pages around an entry.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "overlay_internal.h"
#include "platform/atomic_file.h"
#include "psx_checksum.h"
#include "psx_code_integrity.h"
#include "psx_cycles.h"
#include "psx_interp.h"
#include "exec/fntrace.h"

namespace overlay {

namespace {

std::set<uint32_t> s_entries;  // full guest pcs (KSEG0 only: shards are compiled for it)
// Words of RAM already in s_entries: asked at every interpreted jump.
uint32_t s_seen[(8u << 20) / 4 / 32];

std::string s_folder;  // where preserved captures go ("" = nowhere)

// The writer of code about to be overwritten: snapshots are copied on the
// emulation thread and written here, so a transfer never waits for a disk.
struct Preserve {
    std::mutex m;
    std::condition_variable cv;
    std::deque<CaptureSnapshot> queue;
    bool stop = false, busy = false;
    std::thread thread;
};
Preserve& P() {
    static Preserve& p = *new Preserve;  // never destroyed: the thread may outlive static destruction
    return p;
}
void preserve_main() {
    Preserve& p = P();
    std::unique_lock<std::mutex> lk(p.m);
    for (;;) {
        p.cv.wait(lk, [&] { return p.stop || !p.queue.empty(); });
        if (p.queue.empty()) break;
        CaptureSnapshot snap = std::move(p.queue.front());
        p.queue.pop_front();
        p.busy = true;
        const std::string folder = s_folder;
        lk.unlock();
        capture_snapshot_write(snap, folder, nullptr);
        lk.lock();
        p.busy = false;
        p.cv.notify_all();
    }
}

}  // namespace

std::vector<DmaDest> s_dma;
bool s_dma_active = false;
uint64_t s_preserved = 0;

void preserve_queue(CaptureSnapshot&& snap) {
    Preserve& p = P();
    std::lock_guard<std::mutex> lk(p.m);
    if (!p.thread.joinable()) {
        p.stop = false;
        try {
            p.thread = std::thread(preserve_main);
        } catch (...) {
            capture_snapshot_write(snap, s_folder, nullptr);
            return;
        }
    }
    p.queue.push_back(std::move(snap));
    p.cv.notify_all();
}

namespace {

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char(uint8_t(v >> (8 * i)));
}

// Code pages: written after boot and executed by the interpreter.
bool code_page(uint32_t page) {
    return page < 2048 && dirty_ram_is_dirty(page << 12) && (g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31) & 1);
}

}  // namespace

bool capture_has_folder() { return !s_folder.empty(); }

void capture_forget_pages(uint32_t first, uint32_t last) {
    for (auto it = s_entries.begin(); it != s_entries.end();) {
        const uint32_t phys = *it & 0x1FFFFFFFu;
        if ((phys >> 12) >= first && (phys >> 12) <= last) {
            s_seen[phys >> 7] &= ~(1u << ((phys >> 2) & 31));
            it = s_entries.erase(it);
        } else {
            ++it;
        }
    }
}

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

CaptureSnapshot capture_snapshot_create(uint32_t first_page, uint32_t end_page) {
    CaptureSnapshot snap;
    // Regions: runs of dirty pages, each holding at least one entry.
    std::vector<std::pair<uint32_t, uint32_t>> regions;  // first page, end page
    const uint32_t floor_page = std::max(0x10000u, g_overlay_region_floor) >> 12;
    for (uint32_t pc : s_entries) {
        const uint32_t page = (pc & 0x1FFFFFFFu) >> 12;
        if (page < first_page || page >= end_page) continue;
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
            if (pc >= base && pc < base + bytes && ((pc & 0x1FFFFFFFu) >> 12) >= first_page &&
                ((pc & 0x1FFFFFFFu) >> 12) < end_page)
                in.push_back(pc);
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

using namespace overlay;

extern "C" {

void overlay_capture_reset(void) {
    overlay_capture_wait_pending();
    s_entries.clear();
    std::memset(s_seen, 0, sizeof s_seen);
    s_dma.clear();
    s_dma_active = false;
    s_preserved = 0;
}

int overlay_capture_set_path(const char* folder) {
    const std::string f = folder ? folder : "";
    if (f.size() >= 768) {
        std::fprintf(stderr, "kestrune: overlay capture path is too long (%zu bytes)\n", f.size());
        return 0;
    }
    Preserve& p = P();
    std::lock_guard<std::mutex> lk(p.m);
    s_folder = f;
    return 1;
}

void overlay_capture_wait_pending(void) {
    Preserve& p = P();
    {
        std::lock_guard<std::mutex> lk(p.m);
        if (!p.thread.joinable()) return;
        p.stop = true;
        p.cv.notify_all();
    }
    p.thread.join();  // the queue is written out first
    p.stop = false;
}

uint32_t overlay_capture_count(void) { return uint32_t(s_dma.size()); }
uint64_t overlay_capture_preserved(void) { return s_preserved; }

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
