// Hash-list draw matching and the tracking blob "HDT1".
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "hd_textures/hd_texture_pack_internal.h"

// Finds the replacement image for a draw from the hashes of tracked VRAM uploads, and saves and
// restores those upload records as a blob. A match turns the texel ranges into VRAM rectangles,
// collects uploads that touch them, and accepts one that has a pack entry and covers every
// rectangle. It gives 1 for a single match, 0 for none, 2 when the choice is ambiguous and -1 for
// an unusable query. Saving and loading meet in parse_tracking_state, which validates a whole blob
// before any of it replaces the pack's records.
extern "C" int hd_texture_pack_match(HdTexturePack* p, const HdTextureDrawQuery* q, HdTexturePackMatch* m) {
    if (m) *m = HdTexturePackMatch{};
    // The length counts 16-bit units, so it must reach 524288, the full 1024 by 512 VRAM.
    if (!p || !q || q->depth > 2 || !q->vram || q->vram_len <= 0x7FFFF) return -1;
    // The shift turns texels into 16-bit VRAM columns: four texels share one at depth 0, two at
    // depth 1, and depth 2 is one to one.
    const uint32_t s = q->depth == 0 ? 2 : q->depth == 1 ? 1 : 0;
    uint32_t ur[2][2], vr[2][2];
    int nu = 0, nv = 0;
    // An end below the start means the range wraps at 256: 240 to 15 becomes 240 to 255 and 0 to
    // 15.
    if (q->u_end < q->u_start) ur[nu][0] = q->u_start, ur[nu++][1] = 255, ur[nu][0] = 0, ur[nu++][1] = q->u_end;
    else ur[nu][0] = q->u_start, ur[nu++][1] = q->u_end;
    if (q->v_end < q->v_start) vr[nv][0] = q->v_start, vr[nv++][1] = 255, vr[nv][0] = 0, vr[nv++][1] = q->v_end;
    else vr[nv][0] = q->v_start, vr[nv++][1] = q->v_end;
    std::vector<HdRect> rects;
    for (int a = 0; a < nv; ++a)
        for (int b = 0; b < nu; ++b) {
            const uint32_t ua = ur[b][0], ub = ur[b][1], va = vr[a][0], vb = vr[a][1];
            // Both ends are shifted before the width is taken, so partly used columns count. At
            // depth 0, u 5 to 130 covers columns 1 to 32, a width of 32.
            for (const HdFragment& f : hd_physical_fragments(q->page_x + (ua >> s), q->page_y + va,
                                                             (ub >> s) - (ua >> s) + 1, vb - va + 1))
                rects.push_back(f.r);
        }
    const uint32_t pal = q->depth == 2 ? 0 : hd_texture_hash_clut(q->vram, size_t(q->vram_len), q->clut_x, q->clut_y, q->depth);
    const HdEntryRecord* accepted = nullptr;
    const HdUpload* accepted_upload = nullptr;
    for (uint64_t serial : hd_upload_index_collect(*p, rects)) {
        auto it = p->by_serial.find(serial);
        if (it == p->by_serial.end()) continue;
        const HdUpload& u = *it->second;
        auto e = p->entries.find(uint64_t(u.hash) << 32 | pal);
        // The exact palette is tried first; the all-ones palette hash then serves as a wildcard.
        // Depth 2 has no palette, so its only key uses 0.
        if (e == p->entries.end() && q->depth != 2) e = p->entries.find(uint64_t(u.hash) << 32 | 0xFFFFFFFFu);
        if (e == p->entries.end()) continue;
        bool covered = true;
        for (const HdRect& r : rects) {
            // Coverage is found by subtraction: each fragment of the upload is cut out of what
            // remains of the rectangle. A 64 by 32 rectangle whose left 32 columns are held leaves
            // a 32 by 32 piece, and any remainder rejects the upload.
            std::vector<HdFragment> pieces{{r, 0, 0}}, next;
            for (const HdFragment& f : u.fragments) {
                if (pieces.empty()) break;
                next.clear();
                for (const HdFragment& piece : pieces) hd_subtract_fragment(piece, f.r, next);
                pieces.swap(next);
            }
            if (!pieces.empty()) {
                covered = false;
                break;
            }
        }
        if (!covered) continue;
        // A second covering upload is ambiguous even if it leads to the same entry. The match
        // record is still in its cleared state here.
        if (e->second.ambiguous || accepted) return 2;
        accepted = &e->second;
        accepted_upload = &u;
    }
    if (!accepted) return 0;
    if (m) {
        m->texture_hash = accepted->texture_hash, m->palette_hash = accepted->palette_hash;
        // These pointers refer to strings inside the pack's entry, so they are valid only while
        // that entry stays unchanged.
        m->png_path = accepted->path.c_str(), m->hashes_value = accepted->value.c_str();
        m->upload_serial = accepted_upload->serial;
        m->upload_width = accepted_upload->width, m->upload_height = accepted_upload->height;
        // Locates the draw's first texel inside the original upload, wrapping at the VRAM edges.
        // If px is 70 in a fragment at x 64 with sx 32, source_x is 38.
        const uint32_t px = (q->page_x + (q->u_start >> s)) & 0x3FF, py = (q->page_y + q->v_start) & 0x1FF;
        for (const HdFragment& f : accepted_upload->fragments) {
            if (f.r.x <= px && px < f.r.x + f.r.w && f.r.y <= py && py < f.r.y + f.r.h) {
                m->source_x = uint16_t(px - f.r.x + f.sx), m->source_y = uint16_t(py - f.r.y + f.sy);
                break;
            }
        }
    }
    return 1;
}

// Builds the query from raw page bits and applies no texture window, so the ranges must already be
// final; they may wrap. A texpage of 0x9A gives page_x 640, page_y 256 and depth 1.
extern "C" int hd_texture_pack_match_draw(HdTexturePack* p, uint32_t texpage, uint32_t clut_x, uint32_t clut_y,
                                          uint8_t u_start, uint8_t u_end, uint8_t v_start, uint8_t v_end,
                                          const uint16_t* vram, size_t vram_len, HdTexturePackMatch* m) {
    const uint32_t depth = (texpage >> 7) & 3;
    if (depth == 3) {
        if (m) *m = HdTexturePackMatch{};
        return -1;
    }
    HdTextureDrawQuery q{};
    q.page_x = uint16_t((texpage & 0xF) * 64), q.page_y = uint16_t(((texpage >> 4) & 1) * 256);
    q.depth = uint8_t(depth);
    q.u_start = u_start, q.u_end = u_end, q.v_start = v_start, q.v_end = v_end;
    q.clut_x = uint16_t(clut_x), q.clut_y = uint16_t(clut_y);
    q.vram = vram, q.vram_len = vram_len;
    return hd_texture_pack_match(p, &q, m);
}

// ---- tracking blob ----

namespace {

constexpr uint32_t kMaxUploads = 8192, kMaxFragments = 0x40000;
// The header takes 24 bytes, each upload 20 and each fragment 12, so a blob at both count limits
// is 3309592 bytes and fits.
constexpr size_t kMaxBlob = 0x800000;

// Writing byte by byte fixes the order as little-endian on any host: 0x12345678 is stored as 78 56
// 34 12.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
}
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A fragment must lie inside VRAM and its source area inside the upload. Testing sx < w first
// keeps w - sx from wrapping; with w 64 and sx 48, at most 16 columns are allowed.
bool fragment_ok(const HdFragment& f, uint32_t w, uint32_t h) {
    return f.r.w && f.r.h && f.r.x <= 1023 && f.r.y <= 511 && f.r.x + f.r.w <= 1024 && f.r.y + f.r.h <= 512 &&
           f.sx < w && f.sy < h && w - f.sx >= f.r.w && h - f.sy >= f.r.h;
}

// Accepts a blob only if every field holds. next_out is written on success alone, but list may be
// partly filled on failure, so callers must discard it then. Allocation can throw, which the
// exported callers catch.
bool parse_tracking_state(const uint8_t* d, size_t n, uint64_t* next_out,
                          std::vector<std::unique_ptr<HdUpload>>* list) {
    if (!d || n < 24 || n > kMaxBlob) return false;
    if (std::memcmp(d, "HDT1", 4) != 0 || get32(d + 4) != 1) return false;
    const uint64_t next = uint64_t(get32(d + 8)) | uint64_t(get32(d + 12)) << 32;
    const uint32_t count = get32(d + 16);
    if (!next || get32(d + 20) != 0 || count > kMaxUploads) return false;
    size_t off = 24;
    uint64_t total = 0, maxs = 0;
    std::set<uint64_t> serials;
    for (uint32_t i = 0; i < count; ++i) {
        // Each read is checked before off advances, so off never passes n and this subtraction
        // cannot wrap.
        if (n - off < 20) return false;
        auto u = std::make_unique<HdUpload>();
        u->serial = uint64_t(get32(d + off)) | uint64_t(get32(d + off + 4)) << 32;
        u->hash = get32(d + off + 8);
        const uint32_t w = get16(d + off + 12), h = get16(d + off + 14), fc = get32(d + off + 16);
        off += 20;
        if (!u->serial || w < 1 || w > 1024 || h < 1 || h > 512 || !fc) return false;
        // The running total bounds fragments over all uploads, before this upload's fragments are
        // read.
        total += fc;
        if (total > kMaxFragments) return false;
        u->width = uint16_t(w), u->height = uint16_t(h);
        for (uint32_t k = 0; k < fc; ++k) {
            if (n - off < 12) return false;
            HdFragment f{{get16(d + off), get16(d + off + 2), get16(d + off + 4), get16(d + off + 6)},
                         get16(d + off + 8), get16(d + off + 10)};
            off += 12;
            if (!fragment_ok(f, w, h)) return false;
            // Fragments of one upload may not overlap, so a VRAM position has at most one source
            // position in it.
            for (const HdFragment& g : u->fragments)
                if (hd_rect_overlap(f.r, g.r)) return false;
            u->fragments.push_back(f);
            // Bounds are not stored in the blob; they are rebuilt from the fragments.
            u->bounds = hd_rect_union(u->bounds, f.r);
        }
        if (!serials.insert(u->serial).second) return false;
        maxs = std::max(maxs, u->serial);
        if (list) list->push_back(std::move(u));
    }
    // Trailing bytes are refused. The next serial must exceed all those loaded, or a later upload
    // could reuse one.
    if (off != n || next <= maxs) return false;
    if (next_out) *next_out = next;
    return true;
}

}  // namespace

// Writes the layout that parse_tracking_state reads. A null pack yields a valid empty blob of 24
// bytes with next serial 1. On failure the outputs remain null and 0.
extern "C" int hd_texture_pack_tracking_state_save(const HdTexturePack* p, uint8_t** out_data, size_t* out_size) {
    if (!out_data || !out_size) return 0;
    *out_data = nullptr, *out_size = 0;
    try {
        std::vector<uint8_t> b;
        const uint64_t next = p ? p->next_serial : 1;
        if (!next) return 0;
        const size_t count = p ? p->uploads.size() : 0;
        if (count > kMaxUploads) return 0;
        b.insert(b.end(), {'H', 'D', 'T', '1'});
        put32(b, 1), put32(b, uint32_t(next)), put32(b, uint32_t(next >> 32)), put32(b, uint32_t(count)), put32(b, 0);
        uint64_t total = 0;
        for (size_t i = 0; i < count; ++i) {
            const HdUpload& u = *p->uploads[i];
            // Checked on the way out because the parser refuses such records, and a blob holding
            // one could not be loaded again.
            if (!u.serial || u.serial >= next || u.width < 1 || u.width > 1024 || u.height < 1 || u.height > 512 ||
                u.fragments.empty())
                return 0;
            total += u.fragments.size();
            if (total > kMaxFragments) return 0;
            put32(b, uint32_t(u.serial)), put32(b, uint32_t(u.serial >> 32)), put32(b, u.hash);
            put16(b, u.width), put16(b, u.height), put32(b, uint32_t(u.fragments.size()));
            for (const HdFragment& f : u.fragments) {
                if (!fragment_ok(f, u.width, u.height)) return 0;
                put16(b, f.r.x), put16(b, f.r.y), put16(b, f.r.w), put16(b, f.r.h), put16(b, f.sx), put16(b, f.sy);
            }
        }
        if (b.size() > kMaxBlob) return 0;
        // The buffer comes from malloc and passes to the caller, who must release it with the
        // matching free.
        uint8_t* out = static_cast<uint8_t*>(std::malloc(b.size()));
        if (!out) return 0;
        std::memcpy(out, b.data(), b.size());
        *out_data = out, *out_size = b.size();
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" int hd_texture_pack_tracking_state_check(const uint8_t* data, size_t length) {
    try {
        return parse_tracking_state(data, length, nullptr, nullptr) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

extern "C" int hd_texture_pack_tracking_state_load(HdTexturePack* p, const uint8_t* data, size_t length) {
    try {
        // Parsing fills a local list, so a rejected blob leaves the pack's uploads and next serial
        // as they were.
        std::vector<std::unique_ptr<HdUpload>> list;
        uint64_t next = 0;
        if (!parse_tracking_state(data, length, &next, &list)) return 0;
        // Without a pack, a valid blob still reports success and nothing is stored.
        if (!p) return 1;
        p->next_serial = next;
        p->uploads.swap(list);
        // The index still describes the replaced uploads until this rebuild. The old records now
        // sit in list and are freed on return, after the index has stopped using them.
        hd_upload_index_rebuild(*p);
        return 1;
    } catch (...) {
        return 0;
    }
}
