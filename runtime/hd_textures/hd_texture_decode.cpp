// Hash-list decode cache: one background worker per pack, a byte budget
// for images decoded on demand, and a preload that pins images.
#include <stb/stb_image.h>

#include <atomic>
#include <cstdio>

#include "hd_textures/hd_texture_pack_internal.h"
#include "hd_textures/texpreload.h"
#include "hd_textures/texture_image.h"

namespace {

// Reads one file and decides from its header, before a pixel is decoded,
// whether it is an image a texture can be; 0 when not, else its RGBA bytes.
uint64_t read_texture(const std::string& path, std::vector<uint8_t>& bytes) {
    TextureImageProbe probe;
    std::string why;
    // The tests short-circuit in this order, so the header checks see only bytes that were read.
    if (!texture_file_read(path, bytes) || !texture_image_probe(bytes.data(), bytes.size(), UINT64_MAX, probe, why) ||
        !texture_png_fits(bytes.data(), bytes.size()))
        return 0;
    // Widening before the multiplication keeps large sizes from wrapping in 32 bits. A 1024 by 512
    // image gives 2097152, the amount preload reserves before decoding.
    return uint64_t(probe.width) * probe.height * 4;
}

// Reads and decodes one file with stb_image; null on any failure.
std::shared_ptr<const hdtex::Image> decode_file(const std::string& path) {
    try {
        std::vector<uint8_t> bytes;
        if (!read_texture(path, bytes)) return nullptr;
        int w = 0, h = 0, comp = 0;
        // The final 4 makes stb_image return four channels whatever the file holds, which the size
        // computed below depends on.
        stbi_uc* px = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp, 4);
        if (!px) return nullptr;
        if (w < 1 || h < 1) {
            stbi_image_free(px);
            return nullptr;
        }
        auto img = std::make_shared<hdtex::Image>();
        img->width = uint32_t(w), img->height = uint32_t(h);
        // The inner try exists because px is a raw buffer: the outer handler cannot reach it, so a
        // failed allocation here must free it first.
        try {
            img->rgba.assign(px, px + size_t(w) * h * 4);
        } catch (...) {
            stbi_image_free(px);
            return nullptr;
        }
        stbi_image_free(px);
        return img;
    } catch (...) {
        return nullptr;
    }
}

// Drops the least recently used unpinned images until need fits the budget. With budget 100, 90 in
// use and need 30, losing the oldest image of 40 leaves 50 and the loop ends. It may give up with
// too little room, so callers that add bytes must test again. The caller holds the cache mutex.
void evict(HdDecodeCache& c, uint64_t need) {
    while (c.current + need > c.budget) {
        HdDecodeItem* victim = nullptr;
        uint64_t key = 0;
        for (auto& [k, it] : c.items)
            if (it.state == 2 && !it.pinned && (!victim || it.tick < victim->tick)) victim = &it, key = k;
        if (!victim) return;
        // The size is subtracted first because erasing the item leaves victim dangling.
        c.current -= victim->bytes;
        c.items.erase(key);
    }
}

// Takes keys in request order and moves each item to state 1 while decoding, then 2 with pixels
// ready or 3 on failure. The mutex is released only around the file work, so the drawing side is
// not held up by a decode.
void decode_worker(HdDecodeCache* c) {
    hd_texture_lower_thread_priority();
    for (;;) {
        std::unique_lock<std::mutex> lk(c->mu);
        // Stop is tested before the queue, so keys still waiting at shutdown are abandoned.
        c->cv.wait(lk, [&] { return c->stop || !c->queue.empty(); });
        if (c->stop) return;
        const uint64_t key = c->queue.front();
        c->queue.pop_front();
        auto it = c->items.find(key);
        if (it == c->items.end()) continue;
        it->second.state = 1;
        // The path is copied because the item may not be touched once the lock is released.
        const std::string path = it->second.path;
        lk.unlock();
        std::shared_ptr<const hdtex::Image> img = decode_file(path);
        if (!img) std::fprintf(stderr, "kestrune: texture pack: cannot decode %s; drawn without replacement\n", path.c_str());
        lk.lock();
        // The map may have changed during the unlocked decode, so the key is looked up again.
        it = c->items.find(key);
        if (it == c->items.end()) continue;
        const uint64_t size = img ? img->rgba.size() : 0;
        if (img && size <= c->budget) {
            // evict takes only items in state 2, so the one being filled here, in state 1, cannot
            // be its victim. An image larger than the whole budget skips this block and evicts
            // nothing.
            evict(*c, size);
            if (c->current + size <= c->budget) {
                it->second.image = img;
                it->second.bytes = size;
                it->second.tick = ++c->tick;
                it->second.state = 2;
                c->current += size;
                continue;
            }
        }
        // State 3 is remembered, so later requests get -1 at once instead of reading the file
        // again.
        it->second.state = 3;
    }
}

const HdEntryRecord* usable_entry(const HdTexturePack* p, uint64_t key) {
    auto e = p->entries.find(key);
    return e == p->entries.end() || e->second.ambiguous ? nullptr : &e->second;
}

}  // namespace

// The flag is set under the mutex so the worker cannot miss it between its test and its wait. The
// join comes after unlocking, since the worker needs the mutex to leave, and it waits out a decode
// in progress.
void hd_decode_cache_stop(HdDecodeCache& c) {
    {
        std::lock_guard<std::mutex> lk(c.mu);
        c.stop = true;
    }
    c.cv.notify_all();
    if (c.worker.joinable()) c.worker.join();
}

// Gives 1 when pixels are ready, 0 when the caller should ask again later, and -1 when no image
// will come from asking. The texture hash fills the upper half of the key: tex 1 with pal 2 is
// 0x100000002.
extern "C" int hd_texture_pack_request_decode(HdTexturePack* p, uint32_t tex, uint32_t pal) {
    if (!p) return -1;
    const uint64_t key = uint64_t(tex) << 32 | pal;
    const HdEntryRecord* e = usable_entry(p, key);
    if (!e) return -1;
    HdDecodeCache& c = p->cache;
    std::lock_guard<std::mutex> lk(c.mu);
    auto it = c.items.find(key);
    if (it != c.items.end()) {
        if (it->second.state == 2) {
            it->second.tick = ++c.tick;
            return 1;
        }
        return it->second.state == 3 ? -1 : 0;
    }
    // Tested after the lookup, so preloaded images still answer 1 with a budget of zero.
    if (c.budget == 0) return -1;
    // A full queue records nothing about the key; only a repeated request can get it decoded.
    if (c.queue.size() >= 32) return 0;
    HdDecodeItem item;
    item.path = e->path;
    c.items.emplace(key, std::move(item));
    c.queue.push_back(key);
    // The thread starts with the first queued key, so a pack that decodes nothing on demand has no
    // worker.
    if (!c.started) {
        c.started = true;
        c.worker = std::thread(decode_worker, &c);
    }
    c.cv.notify_one();
    return 0;
}

// Never queues work: an unrequested key gives 0, the same as one still decoding. Each successful
// lease renews the tick, which keeps images in use away from eviction. The pixels go back through
// hd_texture_pixels_release.
extern "C" int hd_texture_pack_acquire_decoded(HdTexturePack* p, uint32_t tex, uint32_t pal, HdTexturePixels* out) {
    if (!out) return -1;
    *out = HdTexturePixels{};
    if (!p) return -1;
    HdDecodeCache& c = p->cache;
    std::lock_guard<std::mutex> lk(c.mu);
    auto it = c.items.find(uint64_t(tex) << 32 | pal);
    if (it == c.items.end()) return 0;
    if (it->second.state == 3) return -1;
    if (it->second.state != 2 || !it->second.image) return 0;
    if (!hdtex::lease_pixels(it->second.image, out)) return -1;
    it->second.tick = ++c.tick;
    return 1;
}

extern "C" void hd_texture_pixels_release(HdTexturePixels* px) { hdtex::release_pixels(px); }

extern "C" void hd_texture_pack_set_decode_budget(HdTexturePack* p, uint64_t bytes) {
    if (!p) return;
    std::lock_guard<std::mutex> lk(p->cache.mu);
    p->cache.budget = bytes;
    // A need of zero just trims to the new limit; a budget of 0 drops all unpinned decoded images.
    evict(p->cache, 0);
}

// Decodes the usable entries in parallel without holding the mutex, then publishes them pinned in
// one locked pass. Gives 1 when all eligible entries are pinned, 0 when some are not, and -1 for a
// null pack, an allowance below what is already pinned, or an exception.
extern "C" int hd_texture_pack_preload(HdTexturePack* p, uint64_t allowance, uint32_t max_threads,
                                       HdTexturePreloadStats* stats) {
    HdTexturePreloadStats st{};
    if (stats) *stats = st;
    if (!p) return -1;
    HdDecodeCache& c = p->cache;
    try {
        struct Work {
            uint64_t key;
            std::string path;
        };
        std::vector<Work> work;
        uint64_t pinned_bytes = 0;
        uint32_t already = 0;
        {
            std::lock_guard<std::mutex> lk(c.mu);
            // Images pinned by an earlier call count against this allowance too.
            for (auto& [k, it] : c.items)
                if (it.pinned) pinned_bytes += it.bytes;
            for (auto& [k, e] : p->entries) {
                if (e.ambiguous) continue;
                ++st.eligible;
                auto it = c.items.find(k);
                if (it != c.items.end() && it->second.pinned) ++already;
                else work.push_back({k, e.path});
            }
            // Leaving here also keeps the unsigned subtraction for cap from wrapping.
            if (allowance < pinned_bytes) {
                st.preloaded = already, st.failed = st.eligible - already, st.bytes = pinned_bytes;
                if (stats) *stats = st;
                return -1;
            }
        }
        const uint64_t cap = allowance - pinned_bytes;
        std::atomic<uint64_t> reserved{0};
        std::vector<uint8_t> status(work.size(), 0);  // 1 preloaded, 2 failed, 3 over cap
        std::vector<std::shared_ptr<const hdtex::Image>> slots(work.size());
        st.worker_errors = uint32_t(psx_texpreload::run(work.size(), max_threads, [&](uint64_t i) {
            // Failure is assumed first, so an early return or an exception needs no status of its
            // own.
            status[i] = 2;
            std::vector<uint8_t> bytes;
            const uint64_t need = read_texture(work[i].path, bytes);
            // With need no larger than cap, cap - need below cannot wrap.
            if (!need || need > cap) return;
            uint64_t cur = reserved.load();
            // Claims bytes before decoding so that parallel jobs together stay within cap. With
            // cap 100 and 70 reserved, a need of 30 passes and 40 is refused. A failed exchange
            // reloads cur, and the test is repeated.
            do {
                if (cur > cap - need) {
                    status[i] = 3;
                    return;
                }
            } while (!reserved.compare_exchange_weak(cur, cur + need));
            int w = 0, h = 0, comp = 0;
            stbi_uc* px = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp, 4);
            // The reservation came from the header, so a different decoded size is rejected and
            // its bytes are handed back for other jobs.
            if (!px || uint64_t(w) * uint64_t(h) * 4 != need) {
                if (px) stbi_image_free(px);
                reserved.fetch_sub(need);
                return;
            }
            auto img = std::make_shared<hdtex::Image>();
            img->width = uint32_t(w), img->height = uint32_t(h);
            img->rgba.assign(px, px + need);
            stbi_image_free(px);
            // Each job writes only its own index, so slots and status need no lock.
            slots[i] = img;
            status[i] = 1;
        }));
        std::lock_guard<std::mutex> lk(c.mu);
        uint32_t published = 0;
        uint64_t added = 0;
        for (size_t i = 0; i < work.size(); ++i) {
            if (status[i] == 3) ++st.over_cap;
            if (status[i] != 1) continue;
            auto it = c.items.find(work[i].key);
            // The item may have changed since the work list was built. One below state 2 still
            // belongs to the decode worker, which will fill it and charge it to the budget.
            if (it != c.items.end() && (it->second.pinned || it->second.state < 2)) continue;
            // Pinned bytes are not part of current, so an image that was decoded on demand is
            // taken out of the budget as it becomes pinned.
            if (it == c.items.end()) it = c.items.emplace(work[i].key, HdDecodeItem{}).first;
            else if (it->second.state == 2) c.current -= it->second.bytes;
            it->second.state = 2;
            it->second.path = work[i].path;
            it->second.image = slots[i];
            it->second.pinned = 1;
            it->second.bytes = slots[i]->rgba.size();
            it->second.tick = ++c.tick;
            ++published;
            added += it->second.bytes;
        }
        st.preloaded = already + published;
        // Failures are the remainder, so the three counts add up to eligible: 10 eligible, 7
        // preloaded and 2 over cap leave 1.
        st.failed = st.eligible - st.preloaded - st.over_cap;
        st.bytes = pinned_bytes + added;
        if (stats) *stats = st;
        return st.preloaded == st.eligible ? 1 : 0;
    } catch (...) {
        if (stats) *stats = st;
        return -1;
    }
}
