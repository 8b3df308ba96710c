/*
 * Collects primitives in a growing array and fills each one from raw fields, with one hash over
 * its display-relative box and another that mixes that box into the raw content hash.
 */
#include <cstdlib>
#include <cstring>

#include "framegen/fg_camera.h"

void fg_prims_reset(FgPrimList* list) {
    // The storage and capacity stay, so refilling the list needs no new allocation.
    if (list) list->count = 0;
}

bool fg_prims_add(FgPrimList* list, const FgPrim& prim) {
    if (!list) return false;
    if (list->count == list->capacity) {
        // Capacity runs 1024, 2048, 4096 and so on; at 2^31 the next doubling no longer fits 32
        // bits and the add is refused.
        const uint64_t cap = list->capacity == 0 ? 1024 : uint64_t(list->capacity) * 2;
        if (cap > UINT32_MAX) return false;
        auto* grown = static_cast<FgPrim*>(std::realloc(list->prims, cap * sizeof(FgPrim)));
        if (!grown) return false;
        // Stored only after realloc succeeded, so a failed growth leaves the old entries and count
        // intact.
        list->prims = grown;
        list->capacity = uint32_t(cap);
    }
    list->prims[list->count++] = prim;
    return true;
}

uint32_t fg_hash(uint32_t seed, const uint32_t* words, int n) {
    uint32_t h = seed;
    for (int i = 0; i < n; ++i)
        for (int b = 0; b < 4; ++b) {
            h ^= (words[i] >> (8 * b)) & 0xFFu;
            h *= 16777619u;
        }
    return h;
}

bool fg_prim_from_raw(const FgRawPrimFields& r, int dx, int dy, int dw, int dh, FgPrim* out) {
    if (!(r.x2 >= dx && r.x1 < dx + dw && r.y2 >= dy && r.y1 < dy + dh)) return false;
    // Relative to the display, so a double-buffered frame hashes the same.
    const uint32_t key[4] = {uint32_t(r.x1 - dx), uint32_t(r.y1 - dy), uint32_t(r.x2 - dx), uint32_t(r.y2 - dy)};
    FgPrim p{};
    p.command = r.command;
    p.content_hash = fg_hash(r.content_hash, key, 4);
    p.area_hash = fg_hash(0x811C9DC5u, key, 4);
    // The key holds wrapped unsigned differences; going through int32_t brings back the sign, so
    // 0xFFFFFFFC becomes -4.
    for (int i = 0; i < 4; ++i) p.area[i] = float(int32_t(key[i]));
    for (int v = 0; v < 3; ++v) {
        p.source[v] = r.source[v];
        p.sx[v] = r.sx[v] - float(dx);
        p.sy[v] = r.sy[v] - float(dy);
        p.h[v] = r.h[v];
        p.depth[v] = r.depth[v];
    }
    std::memcpy(p.cam, r.cam, sizeof p.cam);
    *out = p;
    return true;
}

void fg_cam_defaults(FgCamParams* p) {
    if (p) *p = FgCamParams{64, 1.0f, 0.5f, 24, 0.35f, 0.5f, 0.25f, 0, 0};
}
