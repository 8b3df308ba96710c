// A fixed-depth store of snapshot buffers keyed by frame tick. The ring owns
// every buffer it holds and never copies snapshot bytes.
#include <cstdlib>

#include "psx_rewind.h"

namespace {
// Frees and resets one slot; an empty slot is harmless, as std::free accepts null. The caller
// adjusts count.
void clear_entry(RewindSnapEntry& e) {
    std::free(e.buffer);
    e = RewindSnapEntry{};
}
// Searches the slots in turn, as ticks have no fixed place. A null ring finds nothing, which
// spares the callers a test of their own.
RewindSnapEntry* find(const RewindSnapRing* r, uint32_t tick) {
    for (uint32_t i = 0; r && i < r->depth; ++i)
        if (r->entries[i].used && r->entries[i].tick == tick) return &r->entries[i];
    return nullptr;
}
}  // namespace

// A depth of 0 becomes 40 and anything over 512 becomes 512. The zeroed slots start out unused.
extern "C" RewindSnapRing* rbe_snap_ring_create(uint32_t depth) {
    if (depth == 0) depth = 40;
    if (depth > 512) depth = 512;
    RewindSnapRing* r = static_cast<RewindSnapRing*>(std::calloc(1, sizeof(RewindSnapRing)));
    if (!r) return nullptr;
    r->entries = static_cast<RewindSnapEntry*>(std::calloc(depth, sizeof(RewindSnapEntry)));
    if (!r->entries) {
        std::free(r);
        return nullptr;
    }
    r->depth = depth;
    return r;
}

extern "C" void rbe_snap_ring_clear(RewindSnapRing* r) {
    if (!r) return;
    for (uint32_t i = 0; i < r->depth; ++i) clear_entry(r->entries[i]);
    r->count = r->next = 0;
}

extern "C" void rbe_snap_ring_destroy(RewindSnapRing* r) {
    if (!r) return;
    rbe_snap_ring_clear(r);
    std::free(r->entries);
    std::free(r);
}

extern "C" uint32_t rbe_snap_ring_depth(const RewindSnapRing* r) { return r ? r->depth : 0; }
extern "C" uint32_t rbe_snap_ring_count(const RewindSnapRing* r) { return r ? r->count : 0; }
extern "C" int rbe_snap_ring_has(const RewindSnapRing* r, uint32_t tick) { return find(r, tick) ? 1 : 0; }

// Takes over the caller's buffer without copying, so it must come from malloc or its kin. The
// order of choice is the slot with the same tick, then a free slot, then the oldest.
extern "C" int rbe_snap_ring_store(RewindSnapRing* r, uint32_t tick, void* buffer, uint64_t length) {
    if (!r || !buffer || !length) return 0;
    // Replacing a tick leaves count alone, so a tick is held at most once.
    if (RewindSnapEntry* e = find(r, tick)) {
        std::free(e->buffer);
        e->buffer = buffer;
        e->length = length;
        return 1;
    }
    if (r->count < r->depth) {
        for (uint32_t k = 0; k < r->depth; ++k) {
            // The search starts at next and wraps, since drops and takes can leave holes anywhere:
            // with depth 4 and next 3 it tries 3, 0, 1, 2.
            const uint32_t i = (r->next + k) % r->depth;
            RewindSnapEntry& e = r->entries[i];
            if (e.used) continue;
            e = RewindSnapEntry{1, tick, buffer, length};
            ++r->count;
            r->next = i + 1 == r->depth ? 0 : i + 1;
            return 1;
        }
    }
    int victim = -1;
    // A full ring gives up the smallest tick, not the slot at next, because ticks need not lie in
    // slot order.
    for (uint32_t i = 0; i < r->depth; ++i)
        if (r->entries[i].used && (victim < 0 || r->entries[i].tick <= r->entries[victim].tick)) victim = int(i);
    if (victim < 0) {
        std::free(buffer);
        return 0;
    }
    RewindSnapEntry& e = r->entries[victim];
    std::free(e.buffer);
    e = RewindSnapEntry{1, tick, buffer, length};
    r->next = (uint32_t(victim) + 1) % r->depth;
    return 1;
}

// The pointer is only lent: it is valid until that entry is replaced, dropped, taken or evicted.
extern "C" const void* rbe_snap_ring_peek(const RewindSnapRing* r, uint32_t tick, uint64_t* length) {
    const RewindSnapEntry* e = find(r, tick);
    if (length) *length = e ? e->length : 0;
    return e ? e->buffer : nullptr;
}

// The callback allocates the buffer and the ring later frees it; an empty result is not stored.
extern "C" int rbe_snap_ring_save(RewindSnapRing* r, uint32_t tick, const RewindSnapCallbacks* cb) {
    if (!r || !cb || !cb->save) return 0;
    void* buffer = nullptr;
    uint64_t length = 0;
    if (!cb->save(cb->user, tick, &buffer, &length) || !buffer || !length) return 0;
    return rbe_snap_ring_store(r, tick, buffer, length);
}

extern "C" int rbe_snap_ring_load(RewindSnapRing* r, uint32_t tick, const RewindSnapCallbacks* cb) {
    const RewindSnapEntry* e = find(r, tick);
    if (!e || !e->buffer || !e->length || !cb || !cb->load) return 0;
    return cb->load(cb->user, tick, e->buffer, e->length);
}

extern "C" int rbe_snap_ring_drop_tick(RewindSnapRing* r, uint32_t tick) {
    RewindSnapEntry* e = find(r, tick);
    if (!e) return 0;
    clear_entry(*e);
    if (r->count) --r->count;
    return 1;
}

// The given tick itself survives: dropping after 45 from 30, 45, 60 removes only 60.
extern "C" uint32_t rbe_snap_ring_drop_after(RewindSnapRing* r, uint32_t tick) {
    uint32_t dropped = 0;
    for (uint32_t i = 0; r && i < r->depth; ++i) {
        RewindSnapEntry& e = r->entries[i];
        if (!e.used || e.tick <= tick) continue;
        clear_entry(e);
        if (r->count) --r->count;
        ++dropped;
    }
    return dropped;
}

// An empty ring gives 0, which is also a possible tick, so check the count first. The flag lets
// the first used entry replace the starting 0, which no tick could undercut.
extern "C" uint32_t rbe_snap_ring_oldest_tick(const RewindSnapRing* r) {
    bool any = false;
    uint32_t best = 0;
    for (uint32_t i = 0; r && i < r->depth; ++i)
        if (r->entries[i].used && (!any || r->entries[i].tick < best)) best = r->entries[i].tick, any = true;
    return best;
}

extern "C" uint32_t rbe_snap_ring_newest_tick(const RewindSnapRing* r) {
    uint32_t best = 0;
    for (uint32_t i = 0; r && i < r->depth; ++i)
        if (r->entries[i].used && r->entries[i].tick > best) best = r->entries[i].tick;
    return best;
}

// Empties the slot without freeing, so the buffer passes to the caller, who must free it or store
// it again.
extern "C" void* rbe_snap_ring_take(RewindSnapRing* r, uint32_t tick, uint64_t* length) {
    RewindSnapEntry* e = find(r, tick);
    if (length) *length = e ? e->length : 0;
    if (!e) return nullptr;
    void* buffer = e->buffer;
    *e = RewindSnapEntry{};
    if (r->count) --r->count;
    return buffer;
}
