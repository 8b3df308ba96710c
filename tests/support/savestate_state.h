// The savestate unit's state as tests and benchmarks reset, read and plant
// it: the slot folder and file names, a writer held before its next file,
// the VRAM mirror, the rewind settings and the bytes a snapshot ring holds.
#pragma once
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "psx_savestate_polls.h"
#include "savestate/boot_state_mirror.h"
#include "savestate/rewind_state.h"
#include "savestate/savestate_internal.h"
#include "savestate/slot_writer_state.h"

// Back to the unconfigured state; queued saves are written first.
inline void savestate_reset() {
    savestate_flush_writes();
    savestate_drop_blob();
    g_ss = SavestateState{};
    g_psx_savestate_pending = 0;
}

inline const char* savestate_dir() { return g_ss.dir; }

// The slot's .pst path by the unit's own naming: 0 and an empty buffer when
// the slot has none or the path does not fit.
inline int savestate_slot_path(unsigned slot, char* buf, size_t size) {
    std::string p;
    if (buf && size) buf[0] = '\0';
    if (!buf || !savestate_slot_file(slot, "pst", p) || p.size() + 1 > size) return 0;
    std::memcpy(buf, p.c_str(), p.size() + 1);
    return 1;
}

// Puts bytes into a slot file as a finished save leaves it (replaced
// atomically, after any queued save of the slot).
inline int savestate_write_slot(unsigned slot, const void* data, size_t len) {
    std::string p;
    if (!data || !len || !savestate_slot_file(slot, "pst", p)) return 0;
    slot_writer_wait(int(slot));
    return psx::atomic_write_file(p, std::string_view(static_cast<const char*>(data), len), nullptr) ? 1 : 0;
}

// Holds the writer before its next file, so that a save stays in flight.
inline void slot_writer_hold(bool hold) {
    {
        std::lock_guard<std::mutex> lock(g_slot_writer.m);
        g_slot_writer.hold = hold;
    }
    g_slot_writer.wake.notify_all();
}

// The next raw capture takes the whole of VRAM again.
inline void boot_state_vram_mirror_reset() {
    g_vram_mirror.valid = false;
    g_vram_mirror.last_dirty_rows = 512;
    g_vram_mirror.last_incremental = false;
}

// Forgets the decided rewind settings and frees the ring.
inline void psx_rewind_reset_settings() {
    psx_rewind_shutdown();
    g_rewind = RewindState{};
}
inline uint32_t psx_rewind_interval() { return g_rewind.interval; }
inline uint32_t psx_rewind_fmv_interval() { return g_rewind.fmv_interval; }
inline uint32_t psx_rewind_depth() { return g_rewind.depth; }
inline const RewindSnapRing* psx_rewind_ring() { return g_rewind.ring; }

// Bytes of snapshot data the ring holds (what rewind costs in memory).
inline uint64_t rbe_snap_ring_bytes(const RewindSnapRing* r) {
    uint64_t n = 0;
    for (uint32_t i = 0; r && i < r->depth; ++i)
        if (r->entries[i].used) n += r->entries[i].length;
    return n;
}
