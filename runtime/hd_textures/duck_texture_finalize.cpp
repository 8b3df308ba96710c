// Turns what draws sampled of a source into dump jobs for the worker.
#include <algorithm>

#include "hd_textures/duck_texture_pack_internal.h"

// Walks the observations recorded for a source, gives each a key and a file name, decodes the
// sampled area to RGBA and queues the image for the dump worker. The name is the identity: one
// already in the pack's history is not queued again. Queueing takes the worker's lock and blocks
// while the queue is full. On a worker error the call returns false and leaves the source dirty
// with its observations in place, so a later call can repeat it. A source owned by another pack is
// left alone and counts as success.
bool duck_finalize_source(DuckTexturePack& p, DuckSource& s, bool keep) {
    if (s.owner != &p) return true;
    bool failed = false;
    const DuckTextureConfig& cfg = p.config;
    for (const DuckObservation& o : s.observations) {
        const uint32_t m = o.mode, t = duck_texels_per_word(m), sh = duck_shift(m);
        DuckRect region{uint32_t(o.x), uint32_t(o.y), uint32_t(o.w), uint32_t(o.h)};
        // Regions are in 16-bit words relative to the source. Widening to the whole page gives
        // draws that differ just in sampled area the same name, so one image serves them.
        if (s.kind == 1 && cfg.DumpFullTexturePages) region = {0, 0, s.rect.w, s.rect.h};
        if (m == 2 && !cfg.DumpC16Textures) continue;
        const uint32_t tw = region.w << sh;
        if (tw < cfg.DumpTextureWidthThreshold || region.h < cfg.DumpTextureHeightThreshold) continue;
        if (tw > 0xFFFF || region.h > 0xFFFF) continue;
        DuckTextureKey k{};
        // Uploads carry the hash of the whole source, pages that of the region's rows packed
        // without gaps. duck_texture_hash_rect feeds the same words in the same order, so the two
        // must stay in step.
        if (s.kind == 0) {
            k.texture_hash = s.hash;
        } else {
            std::vector<uint16_t> rows;
            rows.reserve(size_t(region.w) * region.h);
            for (uint32_t r = 0; r < region.h; ++r) {
                const uint16_t* row = s.pixels.data() + size_t(region.y + r) * s.rect.w + region.x;
                rows.insert(rows.end(), row, row + region.w);
            }
            k.texture_hash = duck_hash_words(rows.data(), rows.size());
        }
        k.source_width = uint16_t(s.rect.w), k.source_height = uint16_t(s.rect.h);
        k.region_x = uint16_t(region.x << sh), k.region_y = uint16_t(region.y);
        k.region_width = uint16_t(tw), k.region_height = uint16_t(region.h);
        k.name_kind = s.kind, k.texture_format = uint8_t(m);
        k.semi_transparent = o.semi && !cfg.DumpTextureForceAlphaChannel ? 1 : 0;
        const uint32_t mask = m == 0 ? 15 : 255, bits = m == 0 ? 4 : 8;
        if (m <= 1) {
            const uint32_t n = o.entries;
            if (!cfg.ReducePaletteRange) {
                k.palette_min = 0, k.palette_max = uint8_t(mask), k.palette_hash = o.palette_hash;
            } else {
                uint32_t lo = mask, hi = 0;
                for (uint32_t r = 0; r < region.h; ++r)
                    for (uint32_t c = 0; c < region.w; ++c) {
                        const uint16_t v = s.pixels[size_t(region.y + r) * s.rect.w + region.x + c];
                        for (uint32_t j = 0; j < t; ++j) {
                            const uint32_t idx = (v >> (j * bits)) & mask;
                            lo = std::min(lo, idx), hi = std::max(hi, idx);
                        }
                    }
                // Indices past the recorded entries are pulled back to the last one; with no
                // entries, n - 1 would wrap.
                if (n) lo = std::min(lo, n - 1), hi = std::min(hi, n - 1);
                const int32_t count = int32_t(hi) - int32_t(lo) + 1;
                // The hash covers count entries from the start of the palette: lo 3 and hi 10 hash
                // entries 0 to 7. Collector::add hashes the same way, and names match only while
                // both agree.
                k.palette_hash = count >= 1 ? duck_hash_words(o.palette, uint64_t(count)) : 0;
                k.palette_min = uint8_t(lo), k.palette_max = uint8_t(hi);
            }
        }
        char name[192];
        if (!duck_texture_format_name(&k, name, sizeof name) || !name[0]) continue;
        if (p.history->names.count(name)) continue;
        auto img = std::make_shared<hdtex::Image>();
        img->width = tw, img->height = region.h;
        img->rgba.resize(size_t(tw) * region.h * 4);
        uint8_t* out = img->rgba.data();
        for (uint32_t r = 0; r < region.h; ++r)
            for (uint32_t c = 0; c < tw; ++c, out += 4) {
                uint16_t v = s.pixels[size_t(region.y + r) * s.rect.w + region.x + (c >> sh)];
                // In mode 0, texel 6 lies in word 1 and is read with a shift of (6 & 3) * 4 = 8.
                if (m <= 1) v = o.palette[(v >> ((c & (t - 1)) * bits)) & mask];
                // Scales 5 bits to 8 with rounding: 31 gives 255, 16 gives 4095 / 31 = 132.
                out[0] = uint8_t((255 * (v & 31) + 15) / 31);
                out[1] = uint8_t((255 * ((v >> 5) & 31) + 15) / 31);
                out[2] = uint8_t((255 * ((v >> 10) & 31) + 15) / 31);
                out[3] = cfg.DumpTextureForceAlphaChannel ? 255 : v == 0 ? 0 : ((v & 0x8000) && k.semi_transparent) ? 143 : 255;
            }
        if (p.history->names.count(name)) continue;
        const uint64_t bytes = img->rgba.size();
        std::unique_lock<std::mutex> lk(p.worker.mu);
        duck_worker_start_locked(p);
        // A valid key limits an image to 4096 by 512 texels, or 8 MiB, so a single image fits the
        // 32 MiB budget once the queue has drained.
        p.worker.cv.wait(lk, [&] {
            return !p.worker.error.empty() ||
                   (p.worker.dump_queue.size() <= 7 && p.worker.pending_dump_bytes + bytes <= 33554432);
        });
        if (!p.worker.error.empty()) {
            p.last_error = p.worker.error;
            failed = true;
            continue;
        }
        DuckDumpHistory& h = *p.history;
        if (h.order.size() >= 8192) {
            h.names.erase(h.order.front());
            h.order.pop_front();
        }
        h.names.insert(name);
        h.order.push_back(name);
        p.worker.pending_dump_bytes += bytes;
        p.worker.dump_queue.push_back({p.dumps_dir / (std::string(name) + ".png"), img});
        ++p.dump_count;
        p.worker.cv.notify_all();
    }
    if (failed) return false;
    s.dirty = 0;
    if (!keep) {
        p.observation_count -= std::min<uint64_t>(p.observation_count, s.observations.size());
        s.observations.clear();
    }
    return true;
}
