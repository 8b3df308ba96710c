// The DuckStation-layout pack's worker thread (dump writes first, then
// decodes), its decode cache and the preload.
#include <atomic>

#include "hd_textures/duck_texture_pack_internal.h"
#include "hd_textures/texpreload.h"
#include "hd_textures/texture_image.h"

namespace {

// Evicts the least recently used unpinned entry in one of the given
// states; false when there is none.
bool evict_one(DuckWorker& w, bool failed_too) {
    // The scan covers the whole map, so the order in which entries were added does not matter. A
    // false return is what ends the callers' eviction loops.
    auto victim = w.decodes.end();
    for (auto it = w.decodes.begin(); it != w.decodes.end(); ++it) {
        const DuckDecode& d = it->second;
        // State 1 is set while the worker decodes, 2 means an image is ready and 3 means the
        // decode failed. An entry still waiting or being decoded is never a victim, so the worker
        // finds it again after it retakes the lock.
        if (d.pinned || !(d.state == 2 || (failed_too && d.state == 3))) continue;
        if (victim == w.decodes.end() || d.last_use < victim->second.last_use) victim = it;
    }
    if (victim == w.decodes.end()) return false;
    // resident counts only the images of unpinned entries. Leases hold their own reference, so
    // pixels already handed out outlive the erased entry.
    if (victim->second.image) w.resident -= victim->second.image->rgba.size();
    w.decodes.erase(victim);
    return true;
}

// Each pass of the loop handles one job and checks the dump queue again before it takes a decode.
// After stop, the remaining dumps are still written, while queued decodes are dropped.
void worker_main(DuckTexturePack* p) {
    hd_texture_lower_thread_priority();
    DuckWorker& w = p->worker;
    for (;;) {
        std::unique_lock<std::mutex> lk(w.mu);
        if (w.stop && w.dump_queue.empty()) return;
        if (!w.stop) w.cv.wait(lk, [&] { return w.stop || !w.dump_queue.empty() || !w.decode_queue.empty(); });
        if (!w.dump_queue.empty()) {
            DuckDump job = std::move(w.dump_queue.front());
            w.dump_queue.pop_front();
            // The job has left the queue but is not written yet; writing keeps it visible to
            // others that look under the lock.
            w.writing = 1;
            w.cv.notify_all();
            lk.unlock();
            duck_write_dump(*p, job);
            lk.lock();
            // The bytes stay counted until the write is over. The min keeps the unsigned counter
            // from wrapping below zero.
            w.pending_dump_bytes -= std::min<uint64_t>(w.pending_dump_bytes, job.image->rgba.size());
            w.writing = 0;
            lk.unlock();
            w.cv.notify_all();
            continue;
        }
        if (w.stop || w.decode_queue.empty()) continue;
        const uint64_t idx = w.decode_queue.front();
        w.decode_queue.pop_front();
        auto it = w.decodes.find(idx);
        if (it == w.decodes.end()) continue;
        it->second.state = 1;
        // Path and budget are copied under the lock, because the file is read and decoded without
        // it and the entry must not be touched meanwhile.
        const std::string path = it->second.path;
        const uint64_t budget = w.budget;
        lk.unlock();
        std::shared_ptr<hdtex::Image> img;
        // An exception that left the thread function would end the process, so it becomes a failed
        // decode here.
        try {
            std::vector<uint8_t> bytes;
            DecodedTextureImage d;
            std::string err;
            if (texture_file_read(path, bytes) && texture_image_decode(bytes.data(), bytes.size(), budget, d, err)) {
                img = std::make_shared<hdtex::Image>();
                img->width = d.width, img->height = d.height, img->rgba.swap(d.pixels);
            } else if (!err.empty()) {
                std::fprintf(stderr, "kestrune: texture pack: %s: %s\n", path.c_str(), err.c_str());
            }
        } catch (...) {
            img.reset();
        }
        lk.lock();
        // The map may have changed while the lock was released, so the old iterator is not reused.
        it = w.decodes.find(idx);
        if (it == w.decodes.end()) continue;
        if (!img) {
            it->second.state = 3;
            continue;
        }
        // Room is made before the image is counted. With a budget of 100, 60 resident and a new
        // image of 50, the sum is 110, so the oldest decoded image goes first.
        const uint64_t b = img->rgba.size();
        while (w.resident + b > w.budget && evict_one(w, false)) ++w.evictions;
        it = w.decodes.find(idx);
        if (it == w.decodes.end()) continue;
        // An image that does not fit even after the evictions is marked as failed, and later
        // requests get -1 instead of decoding it over and over.
        if (w.resident + b > w.budget) {
            it->second.state = 3;
            continue;
        }
        w.resident += b;
        it->second.image = img;
        it->second.state = 2;
        it->second.last_use = ++w.clock;
        ++w.decoded;
    }
}

}  // namespace

// The caller holds worker.mu, so two requests cannot both start the thread.
void duck_worker_start_locked(DuckTexturePack& p) {
    if (!p.worker.thread.joinable()) p.worker.thread = std::thread(worker_main, &p);
}

void duck_worker_stop(DuckTexturePack& p) {
    {
        // stop is set under the lock so that the worker cannot miss it between testing its
        // condition and going to sleep. The join comes after the lock is released, since the
        // worker needs the lock to finish.
        std::lock_guard<std::mutex> lk(p.worker.mu);
        p.worker.stop = 1;
    }
    p.worker.cv.notify_all();
    if (p.worker.thread.joinable()) p.worker.thread.join();
}

extern "C" int duck_texture_pack_request_decode(DuckTexturePack* p, uint64_t i) {
    // Entry numbers start at 1, so entry i is entries[i - 1] and 0 is refused.
    if (!p || i == 0 || i > p->entries.size() || p->entries[i - 1].ambiguous) return -1;
    DuckWorker& w = p->worker;
    try {
        std::lock_guard<std::mutex> lk(w.mu);
        auto it = w.decodes.find(i);
        if (it != w.decodes.end()) {
            it->second.last_use = ++w.clock;
            // 1 means ready, 0 means ask again later, -1 means failed.
            return it->second.state == 2 ? 1 : it->second.state == 3 ? -1 : 0;
        }
        // This test follows the lookup, so preloaded images are still served with a budget of
        // zero.
        if (w.budget == 0) return -1;
        // A full queue also gives 0, but nothing was recorded; the caller has to repeat the
        // request.
        if (w.decode_queue.size() >= 32) return 0;
        // Pinned entries do not count towards the 512. Failed entries may go here too, which gives
        // their files another chance on a later request.
        if (w.decodes.size() - w.pinned >= 512 && !evict_one(w, true)) return 0;
        duck_worker_start_locked(*p);
        DuckDecode d;
        d.path = p->entries[i - 1].path;
        w.decodes.emplace(i, std::move(d));
        w.decode_queue.push_back(i);
        w.cv.notify_all();
        return 0;
    } catch (...) {
        return -1;
    }
}

// This only looks at the cache and never queues a decode. The lease shares ownership of the image,
// so a later eviction does not free the pixels under the caller.
extern "C" int duck_texture_pack_acquire_decoded(DuckTexturePack* p, uint64_t i, HdTexturePixels* out) {
    if (!out) return -1;
    *out = HdTexturePixels{};
    if (!p) return -1;
    DuckWorker& w = p->worker;
    std::lock_guard<std::mutex> lk(w.mu);
    auto it = w.decodes.find(i);
    if (it == w.decodes.end()) return 0;
    if (it->second.state == 3) return -1;
    if (it->second.state != 2 || !it->second.image) return 0;
    if (!hdtex::lease_pixels(it->second.image, out)) return -1;
    it->second.last_use = ++w.clock;
    return 1;
}

extern "C" void duck_texture_pixels_release(HdTexturePixels* px) { hdtex::release_pixels(px); }

extern "C" void duck_texture_pack_set_decode_budget(DuckTexturePack* p, uint64_t bytes) {
    if (!p) return;
    std::lock_guard<std::mutex> lk(p->worker.mu);
    // A smaller budget takes effect at once, oldest image first. Pinned images are outside it and
    // stay.
    p->worker.budget = bytes;
    while (p->worker.budget < p->worker.resident && evict_one(p->worker, false)) ++p->worker.evictions;
}

// Candidates are listed under the lock, read and decoded by several threads without it, and
// entered in the cache under the lock again. Returns 1 when every eligible entry is preloaded, 0
// when some are not, and -1 on an exception or when the allowance is below what is already pinned.
extern "C" int duck_texture_pack_preload(DuckTexturePack* p, uint64_t allowance, uint32_t threads,
                                         HdTexturePreloadStats* stats) {
    HdTexturePreloadStats st{};
    if (stats) *stats = st;
    if (!p) return -1;
    DuckWorker& w = p->worker;
    try {
        uint64_t pinned_bytes = 0, budget = 0;
        uint32_t already = 0;
        std::vector<uint64_t> cands;
        {
            std::lock_guard<std::mutex> lk(w.mu);
            for (auto& [k, d] : w.decodes)
                if (d.pinned && d.image) pinned_bytes += d.image->rgba.size();
            for (uint64_t i = 1; i <= p->entries.size(); ++i) {
                if (p->entries[i - 1].ambiguous) continue;
                ++st.eligible;
                auto it = w.decodes.find(i);
                if (it != w.decodes.end() && it->second.pinned) ++already;
                else cands.push_back(i);
            }
            budget = w.budget;
            if (allowance < pinned_bytes) {
                st.preloaded = already, st.failed = st.eligible - already, st.bytes = pinned_bytes;
                if (stats) *stats = st;
                return -1;
            }
        }
        const uint64_t cap = allowance - pinned_bytes;
        std::atomic<uint64_t> reserved{0};
        // 1 is decoded, 2 failed, 3 over the cap. Each job writes only its own element, so no lock
        // is needed.
        std::vector<uint8_t> status(cands.size(), 0);
        std::vector<std::shared_ptr<hdtex::Image>> slots(cands.size());
        st.worker_errors = uint32_t(psx_texpreload::run(cands.size(), threads, [&](uint64_t c) {
            // Failure is assumed first, so each early return below counts as one.
            status[c] = 2;
            std::vector<uint8_t> bytes;
            if (!texture_file_read(p->entries[cands[c] - 1].path, bytes)) return;
            TextureImageProbe probe;
            std::string err;
            if (!texture_image_probe(bytes.data(), bytes.size(), budget, probe, err)) {
                std::fprintf(stderr, "kestrune: texture pack: %s: %s\n", p->entries[cands[c] - 1].path.c_str(),
                             err.c_str());
                return;
            }
            // The size comes from the probe, before any pixels are decoded: 512 by 256 needs
            // 524288 bytes.
            const uint64_t need = uint64_t(probe.width) * probe.height * 4;
            uint64_t cur = reserved.load();
            do {
                // need > cap is tested first so that cap - need cannot wrap. A failed exchange
                // reloads cur, and the test runs again with the new total.
                if (need > cap || cur > cap - need) {
                    status[c] = 3;
                    return;
                }
            } while (!reserved.compare_exchange_weak(cur, cur + need));
            DecodedTextureImage d;
            if (!texture_image_decode(bytes.data(), bytes.size(), need, d, err) || d.pixels.size() != need) {
                // The reservation is given back so that other images can use the room.
                reserved.fetch_sub(need);
                return;
            }
            auto img = std::make_shared<hdtex::Image>();
            img->width = d.width, img->height = d.height, img->rgba.swap(d.pixels);
            slots[c] = img;
            status[c] = 1;
        }));
        std::lock_guard<std::mutex> lk(w.mu);
        uint32_t preloaded = 0;
        for (size_t c = 0; c < cands.size(); ++c) {
            if (status[c] == 3) ++st.over_cap;
            if (status[c] != 1) continue;
            auto it = w.decodes.find(cands[c]);
            // An entry that was pinned meanwhile, or that the worker still has to finish, is left
            // alone; this copy is dropped and ends up in the failed count.
            if (it != w.decodes.end() && (it->second.pinned || it->second.state <= 1)) continue;
            if (it == w.decodes.end()) it = w.decodes.emplace(cands[c], DuckDecode{}).first;
            else if (it->second.image) w.resident -= it->second.image->rgba.size();
            it->second.state = 2;
            it->second.path = p->entries[cands[c] - 1].path;
            it->second.image = slots[c];
            it->second.pinned = 1;
            it->second.last_use = ++w.clock;
            ++w.pinned, ++w.decoded, ++preloaded;
            pinned_bytes += slots[c]->rgba.size();
        }
        st.preloaded = already + preloaded;
        // Failures are what remains: 10 eligible, 2 over the cap and 7 preloaded leave 1.
        st.failed = st.eligible - st.over_cap - st.preloaded;
        st.bytes = pinned_bytes;
        if (stats) *stats = st;
        return st.preloaded == st.eligible ? 1 : 0;
    } catch (...) {
        if (stats) *stats = st;
        return -1;
    }
}
