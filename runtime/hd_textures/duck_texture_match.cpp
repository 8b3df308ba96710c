// DuckStation-layout draw matching: the replacement parts that cover the
// area a textured draw samples.
#include <algorithm>

#include "hd_textures/duck_texture_pack_internal.h"

// Finds the replacements whose hashes agree with the VRAM a draw samples. duck_query_rect checks
// the query and turns its texel range into a rectangle of VRAM words: at depth 0, u 5 to 10
// touches words 1 and 2. duck_texture_pack_match_parts then gathers candidates by upload hash and
// by page region, lets Collector test the palette and clip each one, removes duplicates, sorts the
// rest and caches the answer. duck_texture_pack_match_draw narrows that list to a single
// replacement covering the whole draw. Budgets on candidates, groups and hashed bytes bound the
// work of a query.
bool duck_query_rect(const HdTextureDrawQuery* q, DuckRect& r) {
    if (!q || !q->vram || q->vram_len < 524288 || q->depth > 2 || q->u_start > q->u_end || q->v_start > q->v_end)
        return false;
    if ((q->page_x & ~0x3C0u) || q->page_y > 256 || (q->page_y % 256)) return false;
    const uint32_t pw = q->depth == 0 ? 64 : q->depth == 1 ? 128 : 256;
    if (q->page_x + pw > 1024) return false;
    const uint32_t s = duck_shift(q->depth);
    r.x = q->page_x + (q->u_start >> s), r.y = q->page_y + q->v_start;
    r.w = (q->u_end >> s) - (q->u_start >> s) + 1, r.h = q->v_end - q->v_start + 1;
    return q->page_x + (q->u_end >> s) < 1024 && r.y + r.h <= 512;
}

namespace {

// Compares the VRAM pointer, not the words behind it, so a cached answer holds just as long as
// those words stay unchanged.
bool same_query(const HdTextureDrawQuery& a, const HdTextureDrawQuery& b) {
    return a.vram == b.vram && a.page_x == b.page_x && a.page_y == b.page_y && a.depth == b.depth &&
           a.clut_x == b.clut_x && a.clut_y == b.clut_y && a.u_start == b.u_start && a.u_end == b.u_end &&
           a.v_start == b.v_start && a.v_end == b.v_end;
}

struct Collector {
    DuckTexturePack& p;
    const HdTextureDrawQuery& q;
    std::vector<DuckTextureMatch> raw;
    bool over = false;

    // Tests the palette of entry idx and records the part of it that the draw can show. ou and ov
    // place the replacement in texels relative to the texture page; R is the rectangle of VRAM
    // words the match is good for.
    void add(uint64_t idx, int32_t ou, int32_t ov, const DuckRect& R) {
        // The cap is tested before the candidate is, so the first call after 256 accepted parts
        // sets over even if its palette would have failed.
        if (raw.size() >= 256) {
            over = true;
            return;
        }
        const DuckEntry& e = p.entries[idx];
        const DuckTextureKey& k = e.key;
        const uint32_t t = duck_texels_per_word(q.depth);
        if (q.depth <= 1) {
            const uint32_t full = q.depth == 0 ? 15 : 255;
            if (k.palette_max < k.palette_min || k.palette_max > full || q.clut_x > 1023 || (q.clut_x % 16) ||
                q.clut_y > 511)
                return;
            uint32_t n;
            if (k.palette_min == 0 && k.palette_max == full) {
                // A full range is cut at the right edge of VRAM: an 8-bit palette at clut_x 1008
                // hashes 16 words, not 256. A partial range that crosses the edge is rejected
                // instead.
                n = std::min<uint32_t>(full + 1, 1024 - q.clut_x);
            } else {
                if (q.clut_x + k.palette_max > 1023) return;
                n = k.palette_max - k.palette_min + 1;
            }
            if (duck_hash_words(q.vram + size_t(q.clut_y) * 1024 + q.clut_x, n) != k.palette_hash) return;
        }
        const int32_t px = q.page_x, py = q.page_y;
        // Intersects three half-open ranges in page texels: R, the replacement and the draw, whose
        // inclusive end gets + 1. With R and the replacement both spanning 64 to 128 and u running
        // from 70 to 99, left is 70, right is 100 and the clip width 30.
        const int32_t left = std::max({(int32_t(R.x) - px) * int32_t(t), ou, int32_t(q.u_start)});
        const int32_t right = std::min({(int32_t(R.x + R.w) - px) * int32_t(t), ou + int32_t(k.region_width),
                                        int32_t(q.u_end) + 1});
        const int32_t top = std::max({int32_t(R.y) - py, ov, int32_t(q.v_start)});
        const int32_t bottom = std::min({int32_t(R.y + R.h) - py, ov + int32_t(k.region_height), int32_t(q.v_end) + 1});
        if (right <= left || bottom <= top) return;
        DuckTextureMatch m{};
        m.key = k;
        // Ids are the entry index plus one, so lookups in entries subtract one again.
        m.entry_id = idx + 1;
        // Borrowed from the entry table: the pointer is good while the pack lives and its entries
        // are not changed.
        m.path = e.path.c_str();
        m.origin_u = ou, m.origin_v = ov;
        m.region_width = k.region_width, m.region_height = k.region_height;
        m.clip_u = left, m.clip_v = top;
        m.clip_width = uint16_t(right - left), m.clip_height = uint16_t(bottom - top);
        raw.push_back(m);
    }
};

// Leaves out semi_transparent and the entry id, so the ST and plain variants of one replacement
// count as the same part.
bool same_part(const DuckTextureMatch& a, const DuckTextureMatch& b) {
    const DuckTextureKey &x = a.key, &y = b.key;
    return x.name_kind == y.name_kind && x.texture_format == y.texture_format && x.texture_hash == y.texture_hash &&
           x.palette_hash == y.palette_hash && x.palette_min == y.palette_min && x.palette_max == y.palette_max &&
           a.origin_u == b.origin_u && a.origin_v == b.origin_v && a.region_width == b.region_width &&
           a.region_height == b.region_height && a.clip_u == b.clip_u && a.clip_v == b.clip_v &&
           a.clip_width == b.clip_width && a.clip_height == b.clip_height;
}

}  // namespace

// Returns 1 with parts, 0 for no match or unusable query geometry, 2 when a matching entry is
// ambiguous, and -1 for bad arguments, too little capacity, an exceeded budget or an exception.
// count stays 0 unless parts were copied.
extern "C" int duck_texture_pack_match_parts(DuckTexturePack* p, const HdTextureDrawQuery* q, int semi_in,
                                             DuckTextureMatch* parts, size_t capacity, size_t* count) {
    if (!count) return -1;
    *count = 0;
    if (!p || !q || (!parts && capacity)) return -1;
    DuckRect qr;
    if (!duck_query_rect(q, qr)) return 0;
    const int semi = semi_in ? 1 : 0;
    try {
        for (const DuckMatchCache& m : p->match_cache) {
            if (m.semi != semi || !same_query(m.query, *q)) continue;
            if (capacity < m.parts.size()) return -1;
            std::copy(m.parts.begin(), m.parts.end(), parts);
            *count = m.parts.size();
            return m.result;
        }
        Collector c{*p, *q, {}, false};
        const uint32_t t = duck_texels_per_word(q->depth);
        uint32_t candidates = 0;
        bool over = false;
        for (const DuckUpload& u : p->uploads) {
            if (over) break;
            if (!duck_intersects(u.rect, qr)) continue;
            // Set before the index lookup, so a sampled source is marked even when no replacement
            // carries its hash.
            u.source->used = 1;
            const auto& index = p->upload_index[q->depth];
            if (index.empty()) continue;
            auto it = index.find(u.source->hash);
            if (it == index.end()) continue;
            const DuckRect& sr = u.source->rect;
            for (uint64_t idx : it->second) {
                if (++candidates > 4096) {
                    over = true;
                    break;
                }
                const DuckTextureKey& k = p->entries[idx].key;
                if (k.source_width != sr.w || k.source_height != sr.h) continue;
                // The divisions are exact, because duck_key_valid requires region edges on word
                // boundaries.
                const DuckRect placed{sr.x + k.region_x / t, sr.y + k.region_y, k.region_width / t, k.region_height};
                if (!duck_intersects(placed, qr)) continue;
                // The origin goes negative when the source starts left of the page: at depth 0, a
                // source at x 256 and a page at 320 give -256 plus region_x. Placement follows the
                // whole source, while the clip follows the upload's own rectangle.
                c.add(idx, int32_t(k.region_x) + int32_t(t) * (int32_t(sr.x) - q->page_x),
                      int32_t(sr.y) + k.region_y - q->page_y, u.rect);
            }
        }
        uint32_t groups = 0;
        uint64_t hashed = 0;
        // Entries with the same region share a group, so its VRAM area is hashed once however many
        // replacements it holds.
        for (auto& [region, g] : p->page_index[q->depth]) {
            if (over) break;
            const DuckRect gr{q->page_x + g.x / t, q->page_y + g.y, g.w / t, g.h};
            if (!duck_intersects(gr, qr)) continue;
            if (++groups > 4096) {
                over = true;
                break;
            }
            uint64_t hash = 0;
            bool cached = false;
            for (const DuckRectHash& rh : p->rect_hashes)
                if (rh.vram == q->vram && uint32_t(rh.x) == gr.x && uint32_t(rh.y) == gr.y && uint32_t(rh.w) == gr.w &&
                    uint32_t(rh.h) == gr.h) {
                    hash = rh.hash, cached = true;
                    break;
                }
            if (!cached) {
                // Counts bytes hashed afresh; cached rectangles are free. A full 16-bit page is
                // 131072 bytes, so 32 of them fit and a 33rd exceeds the budget.
                hashed += uint64_t(gr.w) * gr.h * 2;
                if (hashed > 4194304) {
                    over = true;
                    break;
                }
                hash = duck_texture_hash_rect(q->vram, q->vram_len, uint16_t(gr.x), uint16_t(gr.y), uint16_t(gr.w),
                                              uint16_t(gr.h));
                if (p->rect_hash_limit) {
                    if (p->rect_hashes.size() >= p->rect_hash_limit) p->rect_hashes.erase(p->rect_hashes.begin());
                    p->rect_hashes.push_back({int32_t(gr.x), int32_t(gr.y), int32_t(gr.w), int32_t(gr.h), hash, q->vram});
                }
            }
            auto it = g.by_hash.find(hash);
            if (it == g.by_hash.end()) continue;
            for (uint64_t idx : it->second) {
                if (++candidates > 4096) {
                    over = true;
                    break;
                }
                c.add(idx, int32_t(g.x), int32_t(g.y), gr);
            }
        }
        over = over || c.over;
        if (over && !p->budget_noted) {
            duck_note(*p, "page candidate geometry/hash budget exceeded");
            p->budget_noted = true;
        }
        std::vector<DuckTextureMatch> kept;
        for (const DuckTextureMatch& m : c.raw) {
            // The first of equal parts stays unless a later one has the draw's semi-transparency
            // and it does not. A variant with the other setting still serves when it is alone.
            auto it = std::find_if(kept.begin(), kept.end(), [&](const DuckTextureMatch& k) { return same_part(k, m); });
            if (it == kept.end()) kept.push_back(m);
            else if (m.key.semi_transparent == semi && it->key.semi_transparent != semi) *it = m;
        }
        bool ambiguous = false;
        for (const DuckTextureMatch& m : kept) ambiguous = ambiguous || p->entries[m.entry_id - 1].ambiguous;
        int result;
        if (over) result = -1, kept.clear();
        else if (!kept.empty() && kept.size() <= 64 && !ambiguous) result = 1;
        else {
            // Too many parts outranks ambiguity. One ambiguous entry drops the parts for the whole
            // draw, not just its own.
            result = kept.empty() ? 0 : kept.size() > 64 ? -1 : 2;
            kept.clear();
        }
        // Pages come before uploads and larger regions before smaller ones. Entry id and clip
        // position settle ties, since one entry can match through several uploads.
        std::sort(kept.begin(), kept.end(), [](const DuckTextureMatch& a, const DuckTextureMatch& b) {
            if (a.key.name_kind != b.key.name_kind) return a.key.name_kind > b.key.name_kind;
            const uint32_t aa = uint32_t(a.region_width) * a.region_height, ba = uint32_t(b.region_width) * b.region_height;
            if (aa != ba) return aa > ba;
            if (a.entry_id != b.entry_id) return a.entry_id < b.entry_id;
            if (a.clip_v != b.clip_v) return a.clip_v < b.clip_v;
            return a.clip_u < b.clip_u;
        });
        // Misses and failures are cached too. Storing comes before the capacity check, so a retry
        // with a larger buffer finds the answer ready.
        if (p->match_cache.size() >= 256) p->match_cache.pop_front();
        p->match_cache.push_back({*q, semi, result, kept});
        if (capacity < kept.size()) return -1;
        std::copy(kept.begin(), kept.end(), parts);
        *count = kept.size();
        return result;
    } catch (...) {
        return -1;
    }
}

extern "C" int duck_texture_pack_match_draw(DuckTexturePack* p, const HdTextureDrawQuery* q, int semi,
                                            DuckTextureMatch* match) {
    if (!match) return -1;
    *match = DuckTextureMatch{};
    if (!p || !q) return -1;
    // 64 is also the most parts a successful match keeps, so capacity cannot be what fails here.
    DuckTextureMatch parts[64];
    size_t n = 0;
    const int r = duck_texture_pack_match_parts(p, q, semi, parts, 64, &n);
    if (r != 1) return r;
    if (!n) return 0;
    int found = 0;
    for (size_t i = 0; i < n; ++i) {
        const DuckTextureMatch& m = parts[i];
        // The clip must contain the whole sampled range: for u 0 to 63, a clip of width 64 at 0
        // passes and one of width 63 does not.
        if (m.clip_u <= q->u_start && m.clip_v <= q->v_start && q->u_end < m.clip_u + m.clip_width &&
            q->v_end < m.clip_v + m.clip_height) {
            if (++found == 1) *match = m;
        }
    }
    // Two covering replacements, such as a page and an upload, leave no single answer, so match is
    // cleared again.
    if (found >= 2) {
        *match = DuckTextureMatch{};
        return 2;
    }
    return found ? 1 : 0;
}
