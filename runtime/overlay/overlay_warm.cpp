// Image warming: shortly after start-up a thread opens a few small cache
// libraries (checked against their manifests' digests first) so that the
// on-demand load that later needs one finds it mapped already. Each cache
// row has a slot; every change of a slot is an atomic swap, and a slot the
// loader claimed is left to the loader.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <thread>

#include "overlay_internal.h"

namespace overlay {

int g_warm_delay_ms = 5000;

namespace {

enum { kIdle = 0, kQueued = 1, kWarmed = 2, kClaimed = 3, kFailed = -1 };

struct WarmSlot {
    std::atomic<int> state{kIdle};
    std::atomic<void*> handle{nullptr};
};
WarmSlot s_slots[kMaxDlls];
std::atomic<int> s_pending{0}, s_warmed{0};

struct WarmJob {
    std::vector<std::pair<int, std::string>> entries;  // cache row, library path
};

struct Warm {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::thread thread;
};
Warm& W() {
    static Warm& w = *new Warm;
    return w;
}

void* open_checked_library(const std::string& path) {
    ManifestFile mf;
    std::string why;
    if (!parse_manifest(manifest_path(path), mf)) return nullptr;
    const int fd = open_verified(path, mf.digest, why);
    return fd >= 0 ? dlopen_fd(fd, why) : nullptr;
}

void warm_main(WarmJob* job, std::chrono::steady_clock::time_point start) {
    Warm& w = W();
    {
        std::unique_lock<std::mutex> lk(w.m);
        w.cv.wait_until(lk, start, [&] { return w.stop; });
    }
    for (const auto& [row, path] : job->entries) {
        WarmSlot& s = s_slots[row];
        bool stopping;
        {
            std::lock_guard<std::mutex> lk(w.m);
            stopping = w.stop;
        }
        if (!stopping && s.state.load() == kQueued) {
            void* h = open_checked_library(path);
            s.handle.store(h);
            int expected = kQueued;
            if (s.state.compare_exchange_strong(expected, h ? kWarmed : kFailed)) {
                if (h) ++s_warmed;
            } else {
                // The loader claimed the slot meanwhile: it opens its own.
                s.handle.store(nullptr);
                if (h) ::dlclose(h);
                s.state.store(kIdle);
            }
        } else {
            int expected = kQueued;
            s.state.compare_exchange_strong(expected, kIdle);
        }
        --s_pending;
    }
    delete job;
}

}  // namespace

void warm_start() {
    Loader& l = L();
    const char* v = std::getenv("PSX_OVERLAY_IMAGE_WARM");
    if (v && (*v == '0' || *v == 'n' || *v == 'N')) return;
    if (l.cand.size() > size_t(kMaxCand - 1)) return;
    auto* job = new WarmJob;
    for (size_t i = 0; i < l.rows.size() && i < size_t(kMaxDlls); ++i) {
        const CacheRow& r = l.rows[i];
        if ((r.region & 0x1FFFFFFFu) != 0x10000u || r.functions < 1 || r.functions > 8 || r.suppressed) continue;
        int expected = kIdle;
        if (!s_slots[i].state.compare_exchange_strong(expected, kQueued)) continue;
        ++s_pending;
        job->entries.emplace_back(int(i), r.path.substr(0, 767));
    }
    if (job->entries.empty()) {
        delete job;
        return;
    }
    Warm& w = W();
    {
        std::lock_guard<std::mutex> lk(w.m);
        w.stop = false;
    }
    try {
        w.thread = std::thread(warm_main, job, std::chrono::steady_clock::now() + std::chrono::milliseconds(g_warm_delay_ms));
    } catch (...) {
        for (const auto& e : job->entries) {
            s_slots[e.first].state.store(kIdle);
            --s_pending;
        }
        delete job;
    }
}

void warm_claim(int row) {
    if (row < 0 || row >= kMaxDlls) return;
    int expected = kQueued;
    s_slots[row].state.compare_exchange_strong(expected, kClaimed);
}

void warm_withdraw(int row) {
    if (row < 0 || row >= kMaxDlls) return;
    WarmSlot& s = s_slots[row];
    warm_claim(row);
    if (s.state.load() == kWarmed) {
        void* h = s.handle.exchange(nullptr);
        s.state.store(kIdle);
        if (h) ::dlclose(h);  // the loader's own reference keeps the library
    }
}

void warm_stop() {
    Warm& w = W();
    {
        std::lock_guard<std::mutex> lk(w.m);
        w.stop = true;
    }
    w.cv.notify_all();
    if (w.thread.joinable()) w.thread.join();
    for (WarmSlot& s : s_slots) {
        if (void* h = s.handle.exchange(nullptr)) ::dlclose(h);
        s.state.store(kIdle);
    }
    s_pending = 0;
    s_warmed = 0;
}

}  // namespace overlay

extern "C" void overlay_loader_warm_counts(int* pending, int* warmed) {
    if (pending) *pending = overlay::s_pending.load();
    if (warmed) *warmed = overlay::s_warmed.load();
}
