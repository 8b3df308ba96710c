/*
 * Runs a producer's commands on a separate render thread through a byte ring with one writer and
 * one reader. The producer reserves space with rt_cmd_begin, fills the payload and publishes it
 * with rt_cmd_commit; rt_frame_end adds a marker and blocks when too many frames are unfinished.
 * render_main executes entries in order and, when there are none, spins, then sleeps until work, a
 * tick, a park request or stop. rt_acquire parks that thread on an empty ring and moves the
 * context to the caller until rt_release. Positions and counters are atomics, while the mutex
 * serves sleeping, waking and parking.
 */
#include "render_thread/rt_ring.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

using U64 = std::atomic<uint64_t>;
using Flag = std::atomic<uint32_t>;
constexpr auto rlx = std::memory_order_relaxed;

struct Ring {
    uint8_t* ring = nullptr;
    uint64_t size = 0, mask = 0;
    RtConfig cfg{};
    int32_t limit = 1;
    // Byte positions that only grow during a run; the ring offset is position & mask, and write -
    // read is the number of bytes in use. After rt_start the producer alone moves write and the
    // render thread alone moves read.
    U64 write{0}, read{0};
    U64 frames_submitted{0}, frames_executed{0};
    Flag running{0}, sleeping{0}, producer_waiting{0}, park{0}, stop{0}, parked{0}, held{0};
    // producer-only
    uint64_t res_start = 0;
    uint32_t res_size = 0;
    bool reserved = false;
    uint32_t seq = 0;
    uint64_t batch_bytes = 0, batch_entries = 0;
    // render-thread only
    uint64_t due = 0;
    std::mutex mu;
    std::condition_variable work, progress;
    uint64_t fa_since = 0;  // under mu: when the producer's wait at the frames-ahead limit began, 0 when none
    std::thread thread;
    // statistics (read anywhere)
    U64 commands{0}, bytes{0}, borrows{0}, releases{0}, oversize{0}, fa_waits{0}, rs_waits{0}, fa_ns{0}, rs_ns{0},
        borrow_ns{0}, busy_ns{0}, idle_ns{0}, high_water{0}, backpressure{0};
    RtAcquireEvent log[64]{};
    U64 logged{0};
};

Ring R;
thread_local bool t_render = false;

void pause_cpu() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Wakes the render thread when it sleeps on the work condition.
void wake_consumer() {
    if (!R.sleeping.load(std::memory_order_acquire)) return;
    // A sleeper holds mu from raising the sleeping flag until it waits, so with the lock taken
    // here the notify cannot fall between its check for work and its wait.
    std::lock_guard<std::mutex> lock(R.mu);
    R.work.notify_all();
}

// Producer: waits until `fits` holds, woken by the render thread's progress.
template <typename F>
void producer_wait(F fits) {
    R.batch_bytes = R.batch_entries = 0;
    {
        // Small commits do not wake a sleeper, so it is woken here without conditions; otherwise
        // both threads could wait for each other.
        std::lock_guard<std::mutex> lock(R.mu);
        R.work.notify_all();
    }
    std::unique_lock<std::mutex> lock(R.mu);
    R.producer_waiting.store(1);
    while (!fits()) R.progress.wait(lock);
    R.producer_waiting.store(0);
}

void wait_space(uint64_t end) {
    producer_wait([&] { return end - R.read.load(std::memory_order_acquire) <= R.size; });
}

void render_main() {
    t_render = true;
    R.cfg.ctx(R.cfg.user, 1);
    bool have_ctx = true;
    uint64_t rd = R.read.load(rlx);
    for (;;) {
        if (R.cfg.tick && R.due && R.due <= rt_now_ns()) {
            const uint64_t t0 = rt_now_ns();
            // Cleared before the call because tick may itself ask for a time through rt_tick_at;
            // the earlier of that and its return value wins.
            R.due = 0;
            const uint64_t next = R.cfg.tick(R.cfg.user, t0);
            if (next && (!R.due || next < R.due)) R.due = next;
            R.busy_ns.fetch_add(rt_now_ns() - t0, rlx);
        }
        if (R.write.load(std::memory_order_acquire) != rd) {
            const uint64_t t0 = rt_now_ns();
            const auto* h = reinterpret_cast<const RtCmdHeader*>(R.ring + (rd & R.mask));
            // Opcode 0 does not reach exec: with flag 0x8000 it ends a frame, without it the entry
            // is filler to skip.
            if (h->opcode) R.cfg.exec(R.cfg.user, h, h + 1);
            else if (h->flags & 0x8000) R.frames_executed.fetch_add(1);
            rd += h->size;
            // Moved only after exec returns, since the payload lies in the ring and the producer
            // may overwrite it from here on.
            R.read.exchange(rd);
            R.busy_ns.fetch_add(rt_now_ns() - t0, rlx);
            if (R.producer_waiting.load()) {
                std::lock_guard<std::mutex> lock(R.mu);
                R.progress.notify_all();
            }
            continue;
        }
        bool arrived = false;
        for (int i = 0; i < 4096 && !arrived; ++i) {
            arrived = R.write.load(std::memory_order_acquire) != rd;
            pause_cpu();
        }
        if (arrived) continue;
        const uint64_t s0 = rt_now_ns();
        std::unique_lock<std::mutex> lock(R.mu);
        R.sleeping.store(1);
        auto empty = [&] { return R.write.load(std::memory_order_acquire) == rd; };
        while (empty() && !R.stop.load() && !R.park.load()) {
            if (!R.cfg.tick || !R.due) {
                R.work.wait(lock);
                continue;
            }
            const uint64_t now = rt_now_ns();
            if (R.due <= now) break;
            // Rounded up so the wait is not set to end just short of the due time: 1,200,000 ns
            // left becomes 2 ms.
            const uint64_t ms = std::max<uint64_t>(1, (R.due - now + 999999) / 1000000);
            R.work.wait_for(lock, std::chrono::milliseconds(ms));
            if (R.due <= rt_now_ns()) break;
        }
        R.sleeping.store(0);
        // Parking needs an empty ring, so commands already committed run before the context is
        // given away.
        if (R.park.load() && empty()) {
            lock.unlock();
            R.cfg.ctx(R.cfg.user, 0);
            have_ctx = false;
            lock.lock();
            R.parked.store(1);
            R.progress.notify_all();
            while (R.park.load() && !R.stop.load()) R.work.wait(lock);
            R.parked.store(0);
            // On stop the context is not taken back, as the caller of rt_stop still holds it;
            // have_ctx stays false and the exit skips the release.
            if (!R.stop.load()) {
                lock.unlock();
                R.cfg.ctx(R.cfg.user, 1);
                have_ctx = true;
                lock.lock();
            }
        }
        const bool leave = R.stop.load() && empty();
        lock.unlock();
        R.idle_ns.fetch_add(rt_now_ns() - s0, rlx);
        if (leave) break;
    }
    if (have_ctx) R.cfg.ctx(R.cfg.user, 0);
    t_render = false;
}

}  // namespace

uint64_t rt_now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

int32_t rt_start(const RtConfig* c) {
    if (!c || R.running.load() || !c->exec || !c->ctx) return 0;
    if (c->ring_bytes < (1u << 20) || (c->ring_bytes & (c->ring_bytes - 1))) return 0;
    void* mem = std::aligned_alloc(64, c->ring_bytes);
    if (!mem) return 0;
    R.ring = static_cast<uint8_t*>(mem);
    R.size = c->ring_bytes, R.mask = c->ring_bytes - 1;
    R.cfg = *c;
    R.limit = c->frames_ahead < 2 ? 1 : c->frames_ahead;
    R.write.store(0), R.read.store(0), R.frames_submitted.store(0), R.frames_executed.store(0);
    for (Flag* f : {&R.sleeping, &R.producer_waiting, &R.park, &R.stop, &R.parked, &R.held}) f->store(0);
    R.res_start = 0, R.res_size = 0, R.reserved = false, R.seq = 0, R.batch_bytes = R.batch_entries = 0, R.due = 0;
    R.fa_since = 0;
    for (U64* v : {&R.commands, &R.bytes, &R.borrows, &R.releases, &R.oversize, &R.fa_waits, &R.rs_waits, &R.fa_ns,
                   &R.rs_ns, &R.borrow_ns, &R.busy_ns, &R.idle_ns, &R.high_water, &R.backpressure, &R.logged})
        v->store(0);
    std::memset(R.log, 0, sizeof R.log);
    // The caller gives up the context before the thread exists, because render_main takes it first
    // thing; if the thread cannot be created, the caller gets it back below.
    c->ctx(c->user, 0);
    R.running.store(1);
    try {
        R.thread = std::thread(render_main);
    } catch (...) {
        R.running.store(0);
        c->ctx(c->user, 1);
        std::free(R.ring);
        R.ring = nullptr;
        return 0;
    }
    return 1;
}

void rt_stop() {
    if (!R.running.load()) return;
    // While the caller holds the context the thread is parked, so there is no draining and no
    // taking the context back afterwards.
    const bool held = R.held.load();
    if (!held) rt_drain();
    {
        std::lock_guard<std::mutex> lock(R.mu);
        R.park.store(0);
        R.stop.store(1);
        R.work.notify_all();
    }
    R.thread.join();
    R.running.store(0);
    R.held.store(0);
    if (!held) R.cfg.ctx(R.cfg.user, 1);
    std::free(R.ring);
    R.ring = nullptr;
}

int32_t rt_held() { return R.held.load() ? 1 : 0; }
int32_t rt_on_render_thread() { return t_render ? 1 : 0; }

void* rt_cmd_begin(uint16_t opcode, uint16_t flags, uint32_t payload_bytes) {
    if (!opcode || !R.running.load() || R.reserved) return nullptr;
    // 16 bytes of header plus the payload, rounded up to a multiple of 16: a payload of 20 gives
    // 51 & ~15 = 48.
    const uint64_t esize = (uint64_t(payload_bytes) + 31) & ~uint64_t(15);
    // Half the ring is the limit because filler is smaller than the entry that needs it, so both
    // together fit in the ring and the wait for space can end.
    if (esize > R.size / 2) {
        R.oversize.fetch_add(1, rlx);
        return nullptr;
    }
    const uint64_t W = R.write.load(rlx), o = W & R.mask;
    // An entry is kept in one piece: with 32 bytes left before the end and esize 48, filler is 32
    // and the entry starts at offset 0. Filler is a multiple of 16, so it has room for its own
    // header.
    const uint64_t filler = o + esize > R.size ? R.size - o : 0;
    const uint64_t start = W + filler, end = start + esize;
    if (end - R.read.load(std::memory_order_acquire) > R.size) {
        const uint64_t t0 = rt_now_ns();
        R.rs_waits.fetch_add(1, rlx);
        wait_space(end);
        R.rs_ns.fetch_add(rt_now_ns() - t0, rlx);
        R.backpressure.fetch_add(1);
    }
    if (filler) {
        auto* f = reinterpret_cast<RtCmdHeader*>(R.ring + o);
        *f = RtCmdHeader{uint32_t(filler), 0, 0, 0, 0};
    }
    auto* h = reinterpret_cast<RtCmdHeader*>(R.ring + (start & R.mask));
    *h = RtCmdHeader{uint32_t(esize), opcode, flags, payload_bytes, ++R.seq};
    R.res_start = start, R.res_size = uint32_t(esize), R.reserved = true;
    return h + 1;
}

void rt_cmd_commit() {
    if (!R.reserved) return;
    R.reserved = false;
    const uint64_t w = R.res_start + R.res_size;
    // Publishes the filler, if there is one, and the command together, so the payload must be
    // complete by now.
    R.write.exchange(w);
    R.commands.fetch_add(1, rlx);
    R.bytes.fetch_add(R.res_size, rlx);
    const uint64_t fill = w - R.read.load(std::memory_order_acquire);
    if (fill > R.high_water.load(rlx)) R.high_water.store(fill, rlx);
    R.batch_bytes += R.res_size, R.batch_entries += 1;
    // A sleeping thread is woken once per 128 KiB or 256 commands; a smaller remainder waits for
    // rt_frame_end or a blocking call to wake it.
    if (R.batch_bytes >= 131072 || R.batch_entries >= 256) {
        R.batch_bytes = R.batch_entries = 0;
        wake_consumer();
    }
}

void rt_frame_end() {
    if (!R.running.load()) return;
    R.frames_submitted.fetch_add(1);
    // The frame is counted on both sides, with no marker, since a parked thread would not execute
    // one.
    if (R.held.load()) {
        R.frames_executed.fetch_add(1);
        return;
    }
    uint64_t W = R.write.load(rlx);
    // A marker never straddles the end: positions are multiples of 16.
    if (W + 16 - R.read.load(std::memory_order_acquire) > R.size) wait_space(W + 16);
    auto* h = reinterpret_cast<RtCmdHeader*>(R.ring + (W & R.mask));
    *h = RtCmdHeader{16, 0, 0x8000, 0, ++R.seq};
    R.write.exchange(W + 16);
    R.batch_bytes = R.batch_entries = 0;
    wake_consumer();
    // The frame just ended counts too: with limit 1, 5 submitted and 3 executed give 2 > 1, so the
    // producer waits until the fourth is executed.
    auto over = [] { return int64_t(R.frames_submitted.load() - R.frames_executed.load()) > R.limit; };
    if (over()) {
        const uint64_t t0 = rt_now_ns();
        R.fa_waits.fetch_add(1, rlx);
        {
            std::lock_guard<std::mutex> lock(R.mu);
            R.fa_since = t0;
        }
        producer_wait([&] { return !over(); });
        {
            std::lock_guard<std::mutex> lock(R.mu);
            // Added and cleared under one lock so that rt_frames_ahead_wait_ns counts this wait
            // exactly once.
            R.fa_ns.fetch_add(rt_now_ns() - t0, rlx);
            R.fa_since = 0;
        }
        R.backpressure.fetch_add(1);
    }
}

uint64_t rt_frames_ahead_wait_ns() {
    std::lock_guard<std::mutex> lock(R.mu);
    return R.fa_ns.load(rlx) + (R.fa_since ? rt_now_ns() - R.fa_since : 0);
}

int64_t rt_frames_ahead() {
    // The newest frame is left out: 5 submitted and 3 executed is 1 ahead.
    const int64_t d = int64_t(R.frames_submitted.load() - R.frames_executed.load()) - 1;
    return d < 0 ? 0 : d;
}

void rt_drain() {
    if (!R.running.load() || R.held.load()) return;
    const uint64_t W = R.write.load(rlx);
    if (R.read.load(std::memory_order_acquire) == W) return;
    producer_wait([&] { return R.read.load(std::memory_order_acquire) == W; });
}

// The order matters: drain, ask to park, wait until the thread reports its context released, and
// only then take it. A second call while held returns at once, so calls do not nest and one
// rt_release ends the hold.
void rt_acquire(const char* reason) {
    if (!R.running.load() || R.held.load()) return;
    const uint64_t t0 = rt_now_ns();
    rt_drain();
    {
        std::lock_guard<std::mutex> lock(R.mu);
        R.park.store(1);
        R.work.notify_all();
    }
    if (!R.parked.load()) producer_wait([] { return R.parked.load() != 0; });
    R.cfg.ctx(R.cfg.user, 1);
    R.held.store(1);
    const uint64_t waited = rt_now_ns() - t0;
    R.borrows.fetch_add(1, rlx);
    R.borrow_ns.fetch_add(waited, rlx);
    const uint64_t n = R.logged.load(rlx);
    // The entry is written before the count is stored with release order, so a reader that sees
    // the new count also sees the entry. After 64 entries the oldest is overwritten.
    R.log[n % 64] = RtAcquireEvent{R.frames_submitted.load(), waited, reason ? reason : "?"};
    R.logged.store(n + 1, std::memory_order_release);
}

void rt_release() {
    if (!R.running.load() || !R.held.load()) return;
    // Given up before park is cleared, because the render thread takes the context as soon as it
    // wakes.
    R.cfg.ctx(R.cfg.user, 0);
    {
        std::lock_guard<std::mutex> lock(R.mu);
        R.park.store(0);
        R.work.notify_all();
    }
    R.held.store(0);
    R.releases.fetch_add(1, rlx);
}

void rt_tick_at(uint64_t due_ns) {
    // R.due is not atomic, so calls from other threads are ignored; 0 is reserved for no tick
    // pending.
    if (!due_ns || !t_render) return;
    if (!R.due || due_ns < R.due) R.due = due_ns;
}

uint64_t rt_render_idle_ns() { return R.idle_ns.load(rlx); }
uint64_t rt_backpressure_events() { return R.backpressure.load(rlx); }

// The values are loaded one by one, so figures read while the threads run may come from slightly
// different moments.
void rt_get_stats(RtStats* out) {
    if (!out) return;
    *out = RtStats{};
    out->commands = R.commands.load(rlx), out->bytes = R.bytes.load(rlx);
    out->frames_submitted = R.frames_submitted.load(rlx), out->frames_executed = R.frames_executed.load(rlx);
    out->borrows = R.borrows.load(rlx), out->releases = R.releases.load(rlx), out->oversize = R.oversize.load(rlx);
    out->frames_ahead_waits = R.fa_waits.load(rlx), out->ring_space_waits = R.rs_waits.load(rlx);
    out->frames_ahead_wait_ns = R.fa_ns.load(rlx), out->ring_space_wait_ns = R.rs_ns.load(rlx);
    out->borrow_wait_ns = R.borrow_ns.load(rlx), out->busy_ns = R.busy_ns.load(rlx);
    out->idle_ns = R.idle_ns.load(rlx), out->high_water = R.high_water.load(rlx);
    out->frames_ahead_limit = R.limit, out->running = int32_t(R.running.load(rlx));
    out->held = int32_t(R.held.load(rlx));
}

int32_t rt_acquire_events(RtAcquireEvent* out, int32_t max) {
    uint64_t n = R.logged.load(std::memory_order_acquire);
    if (!out || max <= 0 || !n) return 0;
    int32_t got = 0;
    for (uint64_t i = 0; i < n && i < 64 && got < max; ++i) {
        out[got++] = R.log[(n - 1 - i) % 64];
        n = R.logged.load(std::memory_order_acquire);
    }
    return got;
}

void rt_thread_nice(int nice_value) {
    // Linux nice values are per thread; EPERM for a raise is expected.
    (void)setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), nice_value);
}
