#include "gpu_sw/sw_threads.h"

#include <immintrin.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gpu_sw/sw_internal.h"
#include "platform/usable_cores.h"

namespace swr {

int draw_threads = 0;

namespace {

// VRAM in 64 x 64 tiles (16 x 8): the rows of a bitmap of what queued
// primitives draw, so that a primitive sampling any of it waits for them.
using Tiles = uint64_t[2];

void tiles_clear(Tiles t) { t[0] = t[1] = 0; }
bool tiles_meet(const Tiles a, const Tiles b) { return (a[0] & b[0]) | (a[1] & b[1]); }

// Marks the tiles of columns [x0, x0 + w) (wrapping at 1024) and rows
// [y0, y1] (within 0..511).
void tiles_mark(Tiles t, int x0, int w, int y0, int y1) {
    if (w <= 0 || y1 < y0) return;
    const int cols = std::min(16, ((x0 & 63) + w + 63) / 64);
    for (int ty = y0 / 64; ty <= y1 / 64; ++ty)
        for (int k = 0; k < cols; ++k) {
            const int bit = ty * 16 + (((x0 & 1023) / 64 + k) & 15);
            t[bit >> 6] |= 1ull << (bit & 63);
        }
}

void dest_tiles(const Rect& r, Tiles t) {
    const State& s = g_state;
    const int x0 = std::max({r.x0, s.clip_x1, 0}), x1 = std::min({r.x1, s.clip_x2, 1023});
    const int y0 = std::max({r.y0, s.clip_y1, 0}), y1 = std::min({r.y1, s.clip_y2, 511});
    tiles_clear(t);
    if (x0 <= x1) tiles_mark(t, x0, x1 - x0 + 1, y0, y1);
}

void source_tiles(const TextureSource& src, Tiles t) {
    tiles_clear(t);
    const int depth = src.texpage & 0x100 ? 2 : (src.texpage & 0x80 ? 1 : 0);
    const int prow = src.texpage & 0x10 ? 256 : 0;
    tiles_mark(t, (src.texpage & 15) * 64, 64 << depth, prow, prow + 255);
    if (depth < 2) tiles_mark(t, src.clut_x, depth ? 256 : 16, src.clut_y & 511, src.clut_y & 511);
}

struct Cmd {
    DrawFn fn;
    int backdrop;
    int32_t args[kMaxDrawArgs];
    State state;
    Wide wide;
};

constexpr uint64_t kRing = 512;
constexpr uint64_t kBatch = 8;
// How long a drawing thread polls for more work before it sleeps, and how
// long the calling thread polls for the workers before it sleeps. Waking a
// sleeping thread costs a system call on each side and tens of
// microseconds, more than a frame's gaps between batches: a worker that
// slept after every batch made two threads slower than one.
constexpr int64_t kIdleSpinNs = 100'000;
constexpr int64_t kWaitSpinNs = 100'000;

int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Polls ready() until it holds (true) or limit_ns pass (false). After a
// short busy poll it yields between looks: on a quiet machine that returns
// at once, on a busy one it lets a thread that has work run.
template <typename F>
bool spin_until(F&& ready, int64_t limit_ns) {
    for (int i = 0; i < 128; ++i) {
        if (ready()) return true;
        _mm_pause();
    }
    const int64_t start = now_ns();
    for (;;) {
        for (int i = 0; i < 8; ++i) {
            if (ready()) return true;
            sched_yield();
        }
        if (now_ns() - start > limit_ns) return ready();
    }
}

class Pool {
public:
    ~Pool() { stop(); }

    int configured() const { return draw_threads; }

    void configure(int n) {
        finish();
        stop();
        draw_threads = std::clamp(n, 1, 8);
    }

    bool running() {
        if (workers_.empty() && draw_threads > 1) start();
        return !workers_.empty();
    }

    // Bands: the calling thread draws band 0 as it queues; bands 1.. are
    // drawn from the queue by whichever thread claims them, each band's
    // primitives in order by one thread at a time.
    int bands() const { return int(workers_.size()) + 1; }

    Cmd& slot() {
        // Wait while the ring is full: the slowest band still needs it.
        // The bands' counters are read only when the ring may be full:
        // reading them for every primitive pulls their cache lines over.
        if (head_ - min_done_ >= kRing) {
            min_done_ = slowest();
            if (head_ - min_done_ >= kRing) {
                release();
                wait_done(head_ - kRing + 1);
            }
        }
        return ring_[head_ % kRing];
    }

    // Primitives go to the threads in small batches.
    void publish() {
        if (++head_ - published_.load(std::memory_order_relaxed) >= kBatch) release();
    }

    void finish() {
        if (!workers_.empty()) {
            release();
            wait_done(head_);
        }
        tiles_clear(pending_);
        tiles_clear(pending_src_);
    }

    // Tiles that queued primitives draw, and tiles they sample.
    Tiles pending_{}, pending_src_{};

private:
    // Each band's counter on its own cache line: it is written for every
    // primitive drawn into the band.
    struct alignas(64) Band {
        std::atomic<uint64_t> done{0};
        std::atomic<int> busy{0};
    };

    void release() {
        if (published_.load(std::memory_order_relaxed) == head_) return;
        published_.store(head_, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) > 0) {
            std::lock_guard<std::mutex> lock(mu_);
            work_cv_.notify_all();
        }
    }

    uint64_t slowest() const {
        uint64_t m = UINT64_MAX;
        for (int b = 1; b < bands(); ++b) m = std::min(m, bands_[b].done.load(std::memory_order_acquire));
        return m;
    }

    // Draws band b's published primitives when no other thread holds it;
    // false when it was held or had nothing to draw.
    bool drain(int b, State& state, Wide& wide) {
        Band& band = bands_[b];
        if (band.done.load(std::memory_order_acquire) >= published_.load(std::memory_order_acquire)) return false;
        if (band.busy.exchange(1, std::memory_order_acquire)) return false;
        uint64_t done = band.done.load(std::memory_order_relaxed);
        const uint64_t avail = published_.load(std::memory_order_acquire);
        const bool drew = done < avail;
        State* const saved_state = t_state;
        Wide* const saved_wide = t_wide;
        const int saved_replay = t_backdrop_replay, saved_count = t_band_count, saved_index = t_band_index;
        t_state = &state;
        t_wide = &wide;
        t_band_count = bands();
        t_band_index = b;
        while (done < avail) {
            const Cmd& c = ring_[done % kRing];
            // A private copy: the drawing code may update its state.
            state = c.state;
            wide = c.wide;
            t_backdrop_replay = c.backdrop < 0 ? 0 : c.backdrop;
            c.fn(c.args);
            band.done.store(++done, std::memory_order_release);
        }
        t_state = saved_state;
        t_wide = saved_wide;
        t_backdrop_replay = saved_replay;
        t_band_count = saved_count;
        t_band_index = saved_index;
        band.busy.store(0, std::memory_order_release);
        return drew;
    }

    // Draws whatever band is free and behind; true when it drew.
    bool help(int first, State& state, Wide& wide) {
        bool drew = false;
        for (int k = 0; k < bands() - 1; ++k) drew |= drain(1 + (first - 1 + k) % (bands() - 1), state, wide);
        return drew;
    }

    void wait_done(uint64_t target) {
        // The calling thread draws bands nobody is drawing (a worker may be
        // off its core), then polls, then sleeps.
        State state;
        Wide wide;
        for (;;) {
            if (slowest() >= target) break;
            if (help(1, state, wide)) continue;
            if (spin_until([&] { return slowest() >= target; }, kWaitSpinNs)) break;
            if (help(1, state, wide)) continue;
            std::unique_lock<std::mutex> lock(mu_);
            waiting_.store(true, std::memory_order_seq_cst);
            done_cv_.wait_for(lock, std::chrono::milliseconds(1), [&] { return slowest() >= target; });
            waiting_.store(false, std::memory_order_seq_cst);
        }
        min_done_ = slowest();
    }

    void start() {
        stopping_ = false;
        ring_.reset(new Cmd[kRing]);
        head_ = min_done_ = 0;
        published_.store(0);
        bands_.reset(new Band[size_t(draw_threads)]);
        workers_.resize(size_t(draw_threads - 1));
        for (int i = 1; i < draw_threads; ++i) workers_[size_t(i - 1)] = std::thread([this, i] { run(i); });
    }

    void stop() {
        if (workers_.empty()) return;
        {
            std::lock_guard<std::mutex> lock(mu_);
            stopping_ = true;
            work_cv_.notify_all();
        }
        for (auto& w : workers_) w.join();
        workers_.clear();
        ring_.reset();
        bands_.reset();
    }

    bool idle() const {
        const uint64_t avail = published_.load(std::memory_order_acquire);
        for (int b = 1; b < bands(); ++b)
            if (bands_[b].done.load(std::memory_order_acquire) < avail) return false;
        return true;
    }

    // A band behind that no thread holds.
    bool claimable() const {
        const uint64_t avail = published_.load(std::memory_order_acquire);
        for (int b = 1; b < bands(); ++b)
            if (bands_[b].done.load(std::memory_order_acquire) < avail &&
                !bands_[b].busy.load(std::memory_order_relaxed))
                return true;
        return false;
    }

    void run(int index) {
        // Named, as the program's other threads are: a tool (or a test)
        // tells the draw threads from the rest.
        char name[16];
        std::snprintf(name, sizeof name, "psx-draw-%d", index);
        pthread_setname_np(pthread_self(), name);
        State state;
        Wide wide;
        t_state = &state;
        t_wide = &wide;
        for (;;) {
            // Its own band first, then any band left behind.
            if (help(index, state, wide)) {
                // Orders the last count before the look at waiting_ (the
                // caller sets waiting_ and then reads the counts).
                std::atomic_thread_fence(std::memory_order_seq_cst);
                if (waiting_.load(std::memory_order_seq_cst)) {
                    std::lock_guard<std::mutex> lock(mu_);
                    done_cv_.notify_all();
                }
                continue;
            }
            // Nothing this thread may draw now: poll, then sleep.
            if (spin_until([&] { return claimable(); }, kIdleSpinNs)) continue;
            std::unique_lock<std::mutex> lock(mu_);
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            work_cv_.wait(lock, [&] { return stopping_ || claimable(); });
            sleepers_.fetch_sub(1, std::memory_order_seq_cst);
            if (stopping_ && idle()) return;
        }
    }

public:
    static __thread int t_backdrop_replay;

private:
    std::vector<std::thread> workers_;
    std::unique_ptr<Cmd[]> ring_;
    std::unique_ptr<Band[]> bands_;
    uint64_t head_ = 0, min_done_ = 0;
    // What the workers poll, apart from what the calling thread writes for
    // every primitive.
    alignas(64) std::atomic<uint64_t> published_{0};
    std::atomic<int> sleepers_{0};
    std::atomic<bool> waiting_{false};
    bool stopping_ = false;
    std::mutex mu_;
    std::condition_variable work_cv_, done_cv_;
};

__thread int Pool::t_backdrop_replay = -1;
// The classifier's answer while the calling thread replays a primitive
// without drawing it (-1 when it was not asked).
__thread int t_backdrop_seen = -1;

Pool& pool() {
    static Pool p;
    return p;
}

}  // namespace

// One core is left to the guest's other work and the presenting thread,
// except on two: the presenting thread needs little of a core while drawing
// takes most of the emulation thread's frame, so one drawing thread would
// leave the second core nearly idle.
int default_threads() {
    // More drawing threads than the cores this process may run on only take
    // turns, and every batch then waits for the last of them to get a turn.
    const int cores = psx::usable_cores();
    return std::clamp(cores <= 2 ? cores : cores - 1, 1, 8);
}

int prim_backdrop() {
    if (Pool::t_backdrop_replay >= 0) return Pool::t_backdrop_replay;
    const int v = psx_ws_prim_in_backdrop();
    t_backdrop_seen = v;
    return v;
}

bool submit_draw(DrawFn fn, const int32_t* args, int nargs, const Rect& dest, const TextureSource* tex) {
    Pool& p = pool();
    if (p.configured() == 0) p.configure(default_threads());
    if (t_state != &g_state || !p.running()) return false;
    Tiles d, s;
    dest_tiles(dest, d);
    // Drawing over texels a queued primitive samples: a thread that is ahead
    // would change them under a thread that has yet to sample them.
    if (tiles_meet(d, p.pending_src_)) p.finish();
    if (tex) {
        source_tiles(*tex, s);
        if (tiles_meet(s, d)) {
            // Sampling its own target: only row order gives one result.
            p.finish();
            return false;
        }
        if (tiles_meet(s, p.pending_)) p.finish();
    }
    Cmd& c = p.slot();
    c.fn = fn;
    std::memcpy(c.args, args, sizeof(int32_t) * size_t(std::min(nargs, kMaxDrawArgs)));
    c.state = g_state;
    c.wide = g_wide;
    // The same call here draws the calling thread's own rows, advances its
    // state and asks the classifier.
    t_band_count = p.bands();
    t_band_index = 0;
    t_backdrop_seen = -1;
    fn(args);
    t_band_count = 0;
    c.backdrop = t_backdrop_seen;
    p.pending_[0] |= d[0];
    p.pending_[1] |= d[1];
    if (tex) {
        p.pending_src_[0] |= s[0];
        p.pending_src_[1] |= s[1];
    }
    p.publish();
    return true;
}

}  // namespace swr

void sw_renderer_set_threads(int n) { swr::pool().configure(n <= 0 ? swr::default_threads() : n); }

void swr::finish_drawing() { pool().finish(); }

void sw_renderer_wait() { swr::finish_drawing(); }

void sw_renderer_finish() {
    swr::finish_drawing();
    // Whoever waits for the drawing may read the wide surface or write VRAM.
    swr::wide_rows_settle_all();
}
