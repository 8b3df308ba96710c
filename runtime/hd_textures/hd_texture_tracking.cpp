// Hash-list upload tracking: which uploads still hold their data where.
#include <algorithm>
#include <cstdio>

#include "hd_textures/hd_texture_pack_internal.h"

// Keeps, for each tracked upload, the rectangles of the 1024 by 512 VRAM that still hold its data.
// Tracking an upload first invalidates its area, which cuts it out of the older uploads, and then
// adds the new one. A grid of cells leads from an area to the uploads near it, so an invalidation
// need not visit them all. When an upload's pieces change, it is taken out of the index, given new
// bounds and added again.
std::vector<HdFragment> hd_physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<HdFragment> out;
    // Beyond these sizes a wrapped rectangle would overlap itself, so nothing is returned.
    if (h == 0 || h > 512 || w == 0 || w > 1024) return out;
    const uint32_t x0 = x & 0x3FF, y0 = y & 0x1FF;
    const uint32_t h0 = std::min(512 - y0, h), h1 = h - h0;
    const uint32_t w0 = std::min(1024 - x0, w), w1 = w - w0;
    out.push_back({{x0, y0, w0, h0}, 0, 0});
    // Whatever passes the right or bottom edge continues at the opposite one. With x 1000 and w
    // 48, the first piece has columns 1000 to 1023 and the second has columns 0 to 23 with sx 24.
    if (w1) out.push_back({{0, y0, w1, h0}, w0, 0});
    if (h1) out.push_back({{x0, 0, w0, h1}, 0, h0});
    if (w1 && h1) out.push_back({{0, 0, w1, h1}, w0, h0});
    return out;
}

// Rectangles that merely share an edge do not overlap.
bool hd_rect_overlap(const HdRect& a, const HdRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

HdRect hd_rect_union(const HdRect& a, const HdRect& b) {
    // An empty rectangle must not count as a point at 0,0, or every union built up from HdRect{}
    // would stretch to the corner.
    if (a.w == 0 || a.h == 0) return b;
    if (b.w == 0 || b.h == 0) return a;
    const uint32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const uint32_t x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Appends what is left of f once r is cut out: f itself if they do not meet, nothing if r covers
// it, otherwise up to four pieces that do not overlap. Each piece's source offset moves with its
// corner.
void hd_subtract_fragment(const HdFragment& f, const HdRect& r, std::vector<HdFragment>& out) {
    if (!hd_rect_overlap(f.r, r)) {
        out.push_back(f);
        return;
    }
    const uint32_t ix0 = std::max(r.x, f.r.x), ix1 = std::min(r.x + r.w, f.r.x + f.r.w);
    const uint32_t iy0 = std::max(r.y, f.r.y), iy1 = std::min(r.y + r.h, f.r.y + f.r.h);
    // The strips above and below take the full width and the side pieces only the rows between.
    // Cutting 10,10 sized 10x10 from 0,0 sized 30x30 leaves 30x10 above, 30x10 below, and 10x10 on
    // the left and right.
    if (f.r.y < r.y) out.push_back({{f.r.x, f.r.y, f.r.w, iy0 - f.r.y}, f.sx, f.sy});
    if (iy1 != f.r.y + f.r.h) out.push_back({{f.r.x, iy1, f.r.w, f.r.y + f.r.h - iy1}, f.sx, f.sy + (iy1 - f.r.y)});
    if (ix0 != f.r.x) out.push_back({{f.r.x, iy0, ix0 - f.r.x, iy1 - iy0}, f.sx, f.sy + (iy0 - f.r.y)});
    if (ix1 != f.r.x + f.r.w)
        out.push_back({{ix1, iy0, f.r.x + f.r.w - ix1, iy1 - iy0}, f.sx + (ix1 - f.r.x), f.sy + (iy0 - f.r.y)});
}

namespace {

template <typename F>
void for_cells(const HdRect& b, F f) {
    // The rectangle must not be empty, since b.w - 1 would wrap; the callers check this. The -1
    // keeps an exact fit in its own cell: x 0 with w 32 touches column 0 only.
    const uint32_t r1 = std::min((b.y + b.h - 1) >> 5, 15u), c1 = std::min((b.x + b.w - 1) >> 5, 31u);
    for (uint32_t r = b.y >> 5; r <= r1; ++r)
        for (uint32_t c = b.x >> 5; c <= c1; ++c) f(uint16_t(c + r * 32));
}

void index_remove(HdTexturePack& p, HdUpload& u) {
    for (uint16_t c : u.cells) {
        auto& v = p.cells[c];
        v.erase(std::remove(v.begin(), v.end(), u.serial), v.end());
    }
    u.cells.clear();
    p.by_serial.erase(u.serial);
}

}  // namespace

// The upload's cell list must be empty on entry, because cells are appended to it. The map stores
// the object's address, which holds because uploads are allocated one by one.
void hd_upload_index_add(HdTexturePack& p, HdUpload& u) {
    if (u.fragments.empty() || u.bounds.w == 0 || u.bounds.h == 0) return;
    p.by_serial[u.serial] = &u;
    for_cells(u.bounds, [&](uint16_t c) {
        p.cells[c].push_back(u.serial);
        u.cells.push_back(c);
    });
}

// Recomputes the grid, serial map and extent from the upload list alone, which also shrinks the
// extent to what is live.
void hd_upload_index_rebuild(HdTexturePack& p) {
    for (auto& c : p.cells) c.clear();
    p.by_serial.clear();
    p.extent = HdRect{};
    for (auto& u : p.uploads) {
        u->cells.clear();
        hd_upload_index_add(p, *u);
        p.extent = hd_rect_union(p.extent, u->bounds);
    }
}

std::vector<uint64_t> hd_upload_index_collect(const HdTexturePack& p, const std::vector<HdRect>& rects) {
    std::vector<uint64_t> out;
    for (const HdRect& r : rects) {
        if (!r.w || !r.h) continue;
        for_cells(r, [&](uint16_t c) { out.insert(out.end(), p.cells[c].begin(), p.cells[c].end()); });
    }
    // An upload usually touches several cells and would be reported once for each; sorting lets
    // unique drop the repeats and puts older serials first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

extern "C" void hd_texture_pack_invalidate(HdTexturePack* p, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (!p) return;
    w &= 0xFFFF, h &= 0xFFFF;
    if (!w || !h || w > 1024 || h > 512 || !p->extent.w || !p->extent.h) return;
    const uint32_t lx = x & 0xFFFF, ly = y & 0xFFFF;
    // Quick way out for an area that misses every upload. It is valid only when the area does not
    // wrap; a wrapping one has to be split before it can be compared.
    if (lx + w <= 1024 && ly + h <= 512 && !hd_rect_overlap({lx, ly, w, h}, p->extent)) return;
    std::vector<HdRect> rects;
    for (const HdFragment& f : hd_physical_fragments(x, y, w, h)) rects.push_back(f.r);
    bool emptied = false;
    for (uint64_t serial : hd_upload_index_collect(*p, rects)) {
        auto it = p->by_serial.find(serial);
        if (it == p->by_serial.end()) continue;
        HdUpload& u = *it->second;
        for (const HdRect& r : rects) {
            // Bounds can span gaps, as for an upload that wraps around an edge, so this is a
            // coarse test; the subtraction checks each fragment.
            if (!hd_rect_overlap(u.bounds, r)) continue;
            std::vector<HdFragment> next;
            for (const HdFragment& f : u.fragments) hd_subtract_fragment(f, r, next);
            u.fragments.swap(next);
            // This erases the entry that `it` points to, so from here on only the reference u may
            // be used.
            index_remove(*p, u);
            if (u.fragments.empty()) {
                u.bounds = HdRect{};
                emptied = true;
                break;
            }
            u.bounds = HdRect{};
            for (const HdFragment& f : u.fragments) u.bounds = hd_rect_union(u.bounds, f.r);
            hd_upload_index_add(*p, u);
        }
    }
    // Dead uploads leave the list; the index already forgot them, and the
    // others keep their addresses, so nothing needs rebuilding.
    if (emptied)
        p->uploads.erase(std::remove_if(p->uploads.begin(), p->uploads.end(),
                                        [](const std::unique_ptr<HdUpload>& u) { return u->fragments.empty(); }),
                         p->uploads.end());
}

extern "C" int hd_texture_pack_track_upload(HdTexturePack* p, int x, int y, uint32_t w, uint32_t h,
                                            const uint16_t* words, size_t count, uint32_t* out_hash) {
    if (out_hash) *out_hash = 0;
    w &= 0xFFFF, h &= 0xFFFF;
    if (!p || !words || w < 1 || w > 1024 || h < 1 || h > 512 || count < size_t(w) * h) return 0;
    const uint32_t hash = hd_texture_crc32_words_le(words, size_t(w) * h);
    // Must come before the new upload is added, or it would cut away its own fragments.
    hd_texture_pack_invalidate(p, uint32_t(x), uint32_t(y), w, h);
    auto u = std::make_unique<HdUpload>();
    u->serial = p->next_serial++;
    u->hash = hash;
    u->width = uint16_t(w), u->height = uint16_t(h);
    // The cast keeps negative positions right: x -16 becomes 0xFFFFFFF0, and the mask turns that
    // into column 1008.
    u->fragments = hd_physical_fragments(uint32_t(x), uint32_t(y), w, h);
    for (const HdFragment& f : u->fragments) u->bounds = hd_rect_union(u->bounds, f.r);
    p->extent = hd_rect_union(p->extent, u->bounds);
    // Added to the index on its own: rebuilding the whole index for every
    // upload made bursts of small uploads quadratic.
    hd_upload_index_add(*p, *u);
    p->uploads.push_back(std::move(u));
    if (out_hash) *out_hash = hash;
    return 1;
}

extern "C" void hd_texture_pack_reset_tracking(HdTexturePack* p) {
    if (!p) return;
    p->uploads.clear();
    for (auto& c : p->cells) c.clear();
    p->by_serial.clear();
    p->extent = HdRect{};
}

extern "C" size_t hd_texture_pack_tracking_upload_count(const HdTexturePack* p) { return p ? p->uploads.size() : 0; }

// Writes comma-separated JSON objects, without enclosing brackets, for the uploads covering the
// point, starting from the end of the list where new uploads are added. Returns how many were
// written.
extern "C" int hd_texture_pack_debug_uploads_at(const HdTexturePack* p, uint32_t x, uint32_t y, char* text,
                                                size_t capacity) {
    if (!text || !capacity) return 0;
    text[0] = 0;
    if (!p) return 0;
    size_t used = 0;
    int n = 0;
    for (auto it = p->uploads.rbegin(); it != p->uploads.rend(); ++it) {
        const HdUpload& u = **it;
        for (const HdFragment& f : u.fragments) {
            if (!(f.r.x <= x && x < f.r.x + f.r.w && f.r.y <= y && y < f.r.y + f.r.h)) continue;
            const int k = std::snprintf(
                text + used, capacity - used,
                "%s{\"serial\":%llu,\"hash\":\"%08x\",\"w\":%u,\"h\":%u,\"rect\":[%u,%u,%u,%u],\"src\":[%u,%u],\"in_pack\":%d}",
                n ? "," : "", (unsigned long long)u.serial, u.hash, unsigned(u.width), unsigned(u.height), f.r.x, f.r.y,
                f.r.w, f.r.h, f.sx, f.sy, hd_texture_pack_has_texture(p, u.hash));
            // An entry that does not fit is cut off again, so the text ends after the last whole
            // object.
            if (k < 0 || size_t(k) >= capacity - used) {
                text[used] = 0;
                return n;
            }
            used += size_t(k);
            ++n;
            break;
        }
    }
    return n;
}
