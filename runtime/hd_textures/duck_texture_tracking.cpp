// DuckStation-layout upload tracking: VRAM writes captured as sources and
// kept in step with later writes and copies.
#include <algorithm>
#include <unordered_map>

#include "hd_textures/duck_texture_pack_internal.h"

namespace {

// 0x80000 is 1024 * 512, the whole of VRAM in halfwords. Later row arithmetic relies on this
// check.
bool vram_ok(const uint16_t* vram, uint64_t len) { return vram && len >= 0x80000; }

DuckRect page_rect_of(const HdTextureDrawQuery& q) {
    // The width is in halfwords, not texels, so it can be compared with upload rectangles
    // directly.
    return {q.page_x, q.page_y, q.depth == 0 ? 64u : q.depth == 1 ? 128u : 256u, 256};
}

DuckRect palette_row_of(const HdTextureDrawQuery& q) {
    // The row stops at the right edge of VRAM: a 16-entry palette at clut_x 1016 yields 8 entries,
    // and a clut_x of 1024 or more yields an empty rectangle.
    const uint32_t n = std::min<uint32_t>(1024 - std::min<uint32_t>(q.clut_x, 1024), q.depth == 0 ? 16 : 256);
    return {q.clut_x, q.clut_y, n, 1};
}

// Tells whether a write changes a palette that this source was drawn with, even if its texels are
// untouched.
bool observation_palette_hits(const DuckSource& s, const DuckRect& r) {
    for (const DuckObservation& o : s.observations)
        if (o.mode <= 1 && duck_intersects({o.clut_x, o.clut_y, o.entries, 1}, r)) return true;
    return false;
}

bool match_cache_hits(const DuckMatchCache& m, const DuckRect& r) {
    if (duck_intersects(page_rect_of(m.query), r)) return true;
    return m.query.depth <= 1 && duck_intersects(palette_row_of(m.query), r);
}

// Replaces an upload by what remains around the overwritten hole, at most four pieces that do not
// overlap. The rectangles must intersect, otherwise the unsigned height ih wraps. Cutting {16, 16,
// 16, 16} out of {0, 0, 64, 64} gives {0, 0, 64, 16} above, {0, 32, 64, 32} below, {0, 16, 16, 16}
// to the left and {32, 16, 32, 16} to the right.
void cut_upload(const DuckUpload& u, const DuckRect& p, std::deque<DuckUpload>& out) {
    const DuckRect& a = u.rect;
    const uint32_t ix0 = std::max(a.x, p.x), ix1 = std::min(a.x + a.w, p.x + p.w);
    const uint32_t iy0 = std::max(a.y, p.y), iy1 = std::min(a.y + a.h, p.y + p.h), ih = iy1 - iy0;
    // Each piece inherits the count plus one, so repeated cuts eventually reach the configured
    // limit.
    const uint32_t s = u.splits + 1;
    if (a.w > 0 && a.y < p.y) out.push_back({u.source, {a.x, a.y, a.w, iy0 - a.y}, s});
    if (a.w > 0 && a.y + a.h > iy1) out.push_back({u.source, {a.x, iy1, a.w, a.y + a.h - iy1}, s});
    if (a.x < p.x) out.push_back({u.source, {a.x, iy0, ix0 - a.x, ih}, s});
    if (a.x + a.w > ix1) out.push_back({u.source, {ix1, iy0, a.x + a.w - ix1, ih}, s});
}

// The rectangle must not be empty, because r.h - 1 and r.w - 1 would wrap; the callers test for
// that first.
template <typename F>
void for_cells(const DuckRect& r, F f) {
    // The last cell comes from the last covered line or column: x 30 with width 4 ends at 33, so
    // columns 0 and 1 are visited. The caps keep the index below 512.
    for (uint32_t cy = r.y >> 5; cy <= std::min((r.y + r.h - 1) >> 5, 15u); ++cy)
        for (uint32_t cx = r.x >> 5; cx <= std::min((r.x + r.w - 1) >> 5, 31u); ++cx) f(cx + cy * 32);
}

void cells_add(DuckTexturePack& p, const DuckRect& r) {
    if (!p.cells_valid || !r.w || !r.h) return;
    for_cells(r, [&](uint32_t c) { p.upload_cells[c].push_back(r); });
}

void cells_remove(DuckTexturePack& p, const DuckRect& r) {
    if (!p.cells_valid || !r.w || !r.h) return;
    for_cells(r, [&](uint32_t c) {
        auto& v = p.upload_cells[c];
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i].x == r.x && v[i].y == r.y && v[i].w == r.w && v[i].h == r.h) {
                // Removes just one equal rectangle per cell. Two uploads with the same rectangle
                // are listed twice, and the other must stay indexed.
                v.erase(v.begin() + long(i));
                break;
            }
    });
}

// Appends an upload and keeps the cell index in step.
void push_upload(DuckTexturePack& p, const DuckUpload& u) {
    p.uploads.push_back(u);
    cells_add(p, u.rect);
}

// Rebuilds the index only when a lookup needs it, so a run of direct edits to uploads costs one
// rebuild.
bool uploads_touch(DuckTexturePack& p, const DuckRect& piece) {
    if (!piece.w || !piece.h) return false;
    if (!p.cells_valid) {
        for (auto& c : p.upload_cells) c.clear();
        // Must be set before the loop below, since cells_add does nothing while the index is
        // marked stale.
        p.cells_valid = true;
        for (const DuckUpload& u : p.uploads) cells_add(p, u.rect);
    }
    bool hit = false;
    for_cells(piece, [&](uint32_t c) {
        for (const DuckRect& r : p.upload_cells[c]) hit = hit || duck_intersects(r, piece);
    });
    return hit;
}

}  // namespace

// Copies the rectangle out of VRAM, evicting the oldest sources until the snapshot fits the budget
// and list limits. Bounds are not tested here, so callers must pass a rectangle inside VRAM.
// Returns null when the snapshot alone exceeds the budget, when nothing is left to evict, or when
// the oldest source cannot be finalized.
DuckSourceRef duck_capture_source(DuckTexturePack& p, DuckRect r, const uint16_t* vram, uint8_t kind) {
    const uint64_t need = uint64_t(r.w) * r.h * 2;
    if (need > p.authoring_budget) {
        p.last_error = "upload snapshot exceeds bounded authoring budget";
        return nullptr;
    }
    for (;;) {
        if (p.held_bytes + need <= p.authoring_budget && p.uploads.size() < 8192 && p.source_queue.size() < 8192) {
            auto s = std::make_shared<DuckSource>();
            s->rect = r, s->kind = kind, s->owner = &p;
            s->pixels.resize(size_t(r.w) * r.h);
            // VRAM rows are 1024 halfwords apart, while the snapshot is packed tightly at r.w per
            // row.
            for (uint32_t i = 0; i < r.h; ++i)
                std::copy_n(vram + size_t(r.y + i) * 1024 + r.x, r.w, s->pixels.begin() + size_t(i) * r.w);
            s->hash = s->pixels.size() > 0x80000 ? 0 : duck_hash_words(s->pixels.data(), s->pixels.size());
            p.held_bytes += need;
            p.source_queue.push_back(s);
            return s;
        }
        if (p.source_queue.empty()) return nullptr;
        DuckSourceRef old = p.source_queue.front();
        // On failure the source stays queued, so its data is not lost to make room.
        if (!duck_finalize_source(p, *old, false)) return nullptr;
        // Uploads come in capture order, so the oldest source's upload is
        // usually the first one: the whole lists are walked only when
        // something else still holds the source.
        while (!p.uploads.empty() && p.uploads.front().source == old) {
            cells_remove(p, p.uploads.front().rect);
            p.uploads.pop_front();
        }
        // Two references are expected here, the queue's and the local one. A higher count means
        // that an upload further back or a page source may still hold it, and those entries must
        // go before the bytes are released.
        if (old.use_count() > 2) {
            p.uploads.erase(std::remove_if(p.uploads.begin(), p.uploads.end(),
                                           [&](const DuckUpload& u) {
                                               if (u.source != old) return false;
                                               cells_remove(p, u.rect);
                                               return true;
                                           }),
                            p.uploads.end());
            p.page_sources.erase(std::remove_if(p.page_sources.begin(), p.page_sources.end(),
                                                [&](const DuckPageSource& s) { return s.source == old; }),
                                 p.page_sources.end());
        }
        p.held_bytes -= uint64_t(old->rect.w) * old->rect.h * 2;
        p.source_queue.pop_front();
        // Cached matches may have come from the evicted source.
        p.match_cache.clear();
    }
}

// Finalizes and drops queued sources that neither an upload nor a page source refers to. Call it
// after removing such references, otherwise their bytes keep counting against the budget.
void duck_retire_unused(DuckTexturePack& p) {
    std::unordered_map<const DuckSource*, bool> referenced;
    for (const DuckUpload& u : p.uploads) referenced[u.source.get()] = true;
    for (const DuckPageSource& s : p.page_sources) referenced[s.source.get()] = true;
    for (auto it = p.source_queue.begin(); it != p.source_queue.end();) {
        DuckSource& s = **it;
        if (referenced.count(&s)) {
            ++it;
            continue;
        }
        if (duck_finalize_source(p, s, false)) {
            p.held_bytes -= uint64_t(s.rect.w) * s.rect.h * 2;
            it = p.source_queue.erase(it);
        } else {
            // An earlier message is kept. The source also stays queued and is tried again on the
            // next call.
            if (p.last_error.empty()) p.last_error = "texture dump could not be finalized";
            ++it;
        }
    }
}

// Works in two passes. The first only asks whether the write touches anything tracked or cached,
// so writes to other VRAM stay cheap. The second cuts or drops what was hit, one wrap piece at a
// time.
extern "C" void duck_texture_pack_invalidate(DuckTexturePack* p, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    if (!p || !w || !h) return;
    // A size beyond VRAM cannot be split into the four wrap pieces, so the tracking is reset as a
    // whole.
    if (w > 1024 || h > 512) {
        duck_texture_pack_reset_tracking(p);
        return;
    }
    const uint32_t X = x & 1023u, Y = y & 511u;
    const uint32_t w1 = std::min<uint32_t>(1024 - X, w), h1 = std::min<uint32_t>(512 - Y, h);
    // One piece for each combination of wrapping in x and y. With x 1000 and width 40, w1 is 24,
    // so columns 1000..1023 fall in the first piece and columns 0..15 in the second. Pieces
    // without wrap have zero size and intersect nothing.
    const DuckRect pieces[4] = {{X, Y, w1, h1}, {0, Y, w - w1, h1}, {X, 0, w1, h - h1}, {0, 0, w - w1, h - h1}};
    auto touches = [&](const DuckRect& r) {
        for (const DuckRect& pc : pieces)
            if (duck_intersects(pc, r)) return true;
        return false;
    };
    bool any = false;
    for (const DuckRect& pc : pieces) any = any || uploads_touch(*p, pc);
    for (const DuckPageSource& s : p->page_sources) {
        if (any) break;
        any = touches(s.source->rect);
        for (const DuckObservation& o : s.source->observations)
            if (o.mode <= 1 && touches({o.clut_x, o.clut_y, o.entries, 1})) any = true;
    }
    for (const DuckRectHash& r : p->rect_hashes)
        any = any || touches({uint32_t(r.x), uint32_t(r.y), uint32_t(r.w), uint32_t(r.h)});
    for (const DuckMatchCache& m : p->match_cache)
        any = any || touches(page_rect_of(m.query)) || (m.query.depth <= 1 && touches(palette_row_of(m.query)));
    // Returning before the increment keeps the revision steady for writes that concern nothing
    // here.
    if (!any) return;
    ++p->revision;
    bool changed = false;
    try {
        for (const DuckRect& P : pieces) {
            if (!P.w || !P.h) continue;
            bool hit = false;
            for (const DuckUpload& u : p->uploads) hit = hit || duck_intersects(u.rect, P);
            // The list is rebuilt only if some upload is hit by this piece.
            if (hit) {
                std::deque<DuckUpload> next;
                for (const DuckUpload& u : p->uploads) {
                    if (!duck_intersects(u.rect, P)) {
                        if (next.size() <= 8191) next.push_back(u);
                        else changed = true;
                        continue;
                    }
                    changed = true;
                    // A fully overwritten upload leaves no remainder, so it is dropped without
                    // cutting.
                    const bool inside = u.rect.x >= P.x && u.rect.y >= P.y && u.rect.x + u.rect.w <= P.x + P.w &&
                                        u.rect.y + u.rect.h <= P.y + P.h;
                    // The default split limit of 0 drops an upload on its first partial overlap.
                    // The size test leaves room for four new pieces: 8188 + 4 = 8192.
                    if (u.splits >= p->config.MaxVRAMWriteSplits || inside || next.size() >= 8189) continue;
                    cut_upload(u, P, next);
                }
                p->uploads.swap(next);
                p->cells_valid = false;
            }
            const size_t before = p->page_sources.size();
            // Page sources are not cut like uploads. Any write to their texels or to an observed
            // palette row removes them entirely.
            p->page_sources.erase(std::remove_if(p->page_sources.begin(), p->page_sources.end(),
                                                 [&](const DuckPageSource& s) {
                                                     return duck_intersects(s.source->rect, P) ||
                                                            observation_palette_hits(*s.source, P);
                                                 }),
                                  p->page_sources.end());
            if (p->page_sources.size() != before) changed = true;
            p->rect_hashes.erase(std::remove_if(p->rect_hashes.begin(), p->rect_hashes.end(),
                                                [&](const DuckRectHash& r) {
                                                    return duck_intersects(
                                                        {uint32_t(r.x), uint32_t(r.y), uint32_t(r.w), uint32_t(r.h)}, P);
                                                }),
                                 p->rect_hashes.end());
            p->match_cache.erase(std::remove_if(p->match_cache.begin(), p->match_cache.end(),
                                                [&](const DuckMatchCache& m) { return match_cache_hits(m, P); }),
                                 p->match_cache.end());
        }
        // Only uploads and page sources hold sources, so losing just hashes or cached matches
        // needs no retirement.
        if (changed) duck_retire_unused(*p);
    } catch (...) {
        // After an exception the lists may be half updated, so they are emptied rather than left
        // describing overwritten pixels.
        p->uploads.clear(), p->page_sources.clear(), p->rect_hashes.clear(), p->match_cache.clear();
        p->cells_valid = false;
    }
}

// Clears what the write replaced, then either extends the newest upload or captures a new one.
// Merging lets a texture sent in strips be hashed as one image.
extern "C" int duck_texture_pack_track_upload(DuckTexturePack* p, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                              const uint16_t* vram, uint64_t len) {
    if (!p) return 0;
    // Comes before the argument tests so that an upload which will not be tracked, such as one
    // crossing the right edge, still removes the stale entries below it.
    duck_texture_pack_invalidate(p, x, y, w, h);
    if (!vram_ok(vram, len) || !w || !h || uint32_t(x) + w > 1024 || uint32_t(y) + h > 512) return 0;
    try {
        const DuckRect r{x, y, w, h};
        if (!p->uploads.empty()) {
            DuckUpload& u = p->uploads.back();
            const DuckSource& s = *u.source;
            // The new strip must continue the source exactly. With a source at {320, 0, 64, 8}, an
            // upload of 64 x 8 at (320, 8) qualifies if the height limit is at least 8, and the
            // merged area becomes {320, 0, 64, 16}. A limit of 0 turns merging off, as h is never
            // 0 here.
            const bool below = h <= p->config.MaxVRAMWriteCoalesceHeight && s.rect.x == x && s.rect.w == w &&
                               s.rect.y + s.rect.h == y;
            const bool right = w <= p->config.MaxVRAMWriteCoalesceWidth && s.rect.y == y && s.rect.h == h &&
                               s.rect.x + s.rect.w == x;
            // A piece left by a cut or a source already marked used is not extended, as its
            // captured pixels must stay as they are.
            if ((below || right) && u.splits == 0 && s.used == 0) {
                // The merged rectangle is computed before the pop below, because s may be freed
                // once the upload is gone.
                DuckRect m = r;
                if (s.rect.w && s.rect.h) {
                    const uint32_t x0 = std::min(s.rect.x, r.x), y0 = std::min(s.rect.y, r.y);
                    m = {x0, y0, std::max(s.rect.x + s.rect.w, r.x + r.w) - x0,
                         std::max(s.rect.y + s.rect.h, r.y + r.h) - y0};
                }
                p->uploads.pop_back();
                p->cells_valid = false;
                // Releases the old snapshot first, so that its bytes do not count against the
                // larger one. The earlier strip is then read again from VRAM.
                duck_retire_unused(*p);
                DuckSourceRef src = duck_capture_source(*p, m, vram, 0);
                if (!src) return 0;
                push_upload(*p, {src, m, 0});
                p->match_cache.clear();
                return 1;
            }
        }
        DuckSourceRef src = duck_capture_source(*p, r, vram, 0);
        if (!src) return 0;
        push_upload(*p, {src, r, 0});
        p->match_cache.clear();
        return 1;
    } catch (...) {
        // Exceptions such as a failed allocation stop here and become 0, since callers use a C
        // interface.
        return 0;
    }
}

extern "C" int duck_texture_pack_begin_copy(DuckTexturePack* p, uint16_t sx, uint16_t sy, uint16_t dx, uint16_t dy,
                                            uint16_t w, uint16_t h, const uint16_t* vram, uint64_t len) {
    if (!p || !vram_ok(vram, len)) return 0;
    // An earlier copy that was never ended is abandoned.
    p->copy_updates.clear();
    p->copy_open = 0;
    // A copy that leaves VRAM is treated as a plain overwrite. It is not opened, so the matching
    // end call returns 0.
    if (!w || !h || uint32_t(sx) + w > 1024 || uint32_t(sy) + h > 512 || uint32_t(dx) + w > 1024 ||
        uint32_t(dy) + h > 512) {
        duck_texture_pack_invalidate(p, dx, dy, w, h);
        return 0;
    }
    const DuckRect d{dx, dy, w, h};
    auto contains = [&](const DuckRect& a) {
        return a.x <= d.x && a.y <= d.y && a.x + a.w >= d.x + d.w && a.y + a.h >= d.y + d.h;
    };
    try {
        if (p->config.ConvertCopiesToWrites) {
            for (const DuckUpload& u : p->uploads) {
                if (!duck_intersects(u.rect, d)) continue;
                if (!duck_finalize_source(*p, *u.source, false)) return 0;
                // Only uploads that enclose the whole destination are captured again. For an
                // upload {0, 0, 256, 256} and a copy to {32, 32, 16, 16}, the 256 x 256 area is
                // noted here and captured once the copy is done; a partly overlapped upload is
                // left to the ordinary cutting.
                if (contains(u.rect)) p->copy_updates.push_back({u.source->rect, u.rect, u.splits});
            }
            // The noted uploads must leave the list before the invalidation below, which would
            // otherwise cut or drop them as partial overwrites.
            p->uploads.erase(std::remove_if(p->uploads.begin(), p->uploads.end(),
                                            [&](const DuckUpload& u) { return contains(u.rect); }),
                             p->uploads.end());
            p->cells_valid = false;
        }
        duck_texture_pack_invalidate(p, dx, dy, w, h);
        p->pending_copy = d;
        p->copy_open = 1;
        return 1;
    } catch (...) {
        p->copy_updates.clear();
        return 0;
    }
}

extern "C" int duck_texture_pack_end_copy(DuckTexturePack* p, const uint16_t* vram, uint64_t len) {
    if (!p || !vram_ok(vram, len) || !p->copy_open) return 0;
    // Closed before the work starts, so a failure cannot leave the copy open for a second end
    // call.
    p->copy_open = 0;
    try {
        for (const DuckCopyUpdate& c : p->copy_updates) {
            // Captures the source's full area, while the upload pushed below covers only the part
            // that was valid before. Keeping the old split count means a copy does not reset the
            // limit.
            DuckSourceRef src = duck_capture_source(*p, c.capture, vram, 0);
            if (!src) {
                p->copy_updates.clear();
                return 0;
            }
            push_upload(*p, {src, c.upload, c.splits});
        }
    } catch (...) {
        p->copy_updates.clear();
        return 0;
    }
    p->copy_updates.clear();
    p->match_cache.clear();
    ++p->revision;
    return 1;
}

extern "C" void duck_texture_pack_reset_tracking(DuckTexturePack* p) {
    if (!p) return;
    // Dumps are flushed before the sources they are built from are dropped.
    const int flushed = duck_texture_pack_flush_dumps(p, nullptr, 0);
    p->uploads.clear(), p->page_sources.clear(), p->copy_updates.clear();
    p->cells_valid = false;
    p->copy_open = 0;
    // If the flush fails, the sources stay queued and counted, so the byte and observation totals
    // still match the queue.
    if (flushed >= 0) {
        p->source_queue.clear();
        p->held_bytes = 0, p->observation_count = 0;
    }
    p->rect_hashes.clear(), p->match_cache.clear();
    ++p->revision;
}

// Builds the clones in local containers and swaps them in at the end, so a failure before the
// swaps leaves dst's uploads and page sources as they were.
extern "C" int duck_texture_pack_copy_tracking(DuckTexturePack* dst, DuckTexturePack* src) {
    if (!dst || !src) return 0;
    if (dst == src) return 1;
    try {
        std::deque<DuckUpload> uploads = src->uploads;
        std::vector<DuckPageSource> pages = src->page_sources;
        // Maps each original to its clone, so uploads cut from one source share one clone again
        // and its bytes are counted once. Queued sources without an upload or page source are not
        // carried over.
        std::unordered_map<const DuckSource*, DuckSourceRef> clones;
        std::deque<DuckSourceRef> queue;
        uint64_t bytes = 0, observations = 0;
        auto clone = [&](DuckSourceRef& ref) {
            auto it = clones.find(ref.get());
            if (it == clones.end()) {
                auto c = std::make_shared<DuckSource>(*ref);
                c->owner = dst;
                // Observations copied to a pack with another root are marked dirty there.
                if (src->root != dst->root && !c->observations.empty()) c->dirty = 1;
                bytes += uint64_t(c->rect.w) * c->rect.h * 2;
                observations += c->observations.size();
                queue.push_back(c);
                it = clones.emplace(ref.get(), c).first;
            }
            ref = it->second;
        };
        for (DuckUpload& u : uploads) clone(u.source);
        for (DuckPageSource& s : pages) clone(s.source);
        if (bytes > dst->authoring_budget) return 0;
        // The sources of dst are about to be replaced, so its pending dumps go first and a failed
        // flush stops the exchange.
        if (duck_texture_pack_flush_dumps(dst, nullptr, 0) < 0) return 0;
        dst->uploads.swap(uploads);
        dst->cells_valid = false;
        dst->page_sources.swap(pages);
        dst->source_queue.swap(queue);
        dst->held_bytes = bytes, dst->observation_count = observations;
        // Packs with the same root share one history object, so names recorded through either are
        // seen by both.
        if (src->root == dst->root) dst->history = src->history;
        dst->copy_updates.clear();
        dst->copy_open = 0;
        // These entries were computed from the tracking that dst has just given up.
        dst->rect_hashes.clear(), dst->match_cache.clear();
        ++dst->revision;
        return 1;
    } catch (...) {
        return 0;
    }
}
