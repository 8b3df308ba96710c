/*
 * Hands finished frames from a producer to a second thread that presents them, so the producer
 * need not sit through each present call. pt_start launches that thread and returns once it has
 * reported whether it got the context; the caller then draws into slot 0, and each pt_submit
 * queues the current slot and returns the next one to draw into. A slot's state says which side
 * may use it, and the mutex guards slots, queue and counters. pt_stop lets the queue run empty
 * before the thread ends.
 */
#include "render_thread/pt_queue.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "render_thread/rt_ring.h"

namespace {

struct Present {
    PtConfig cfg{};
    std::mutex mu;
    std::condition_variable cv;
    std::thread thread;
    bool running = false, stop = false, started = false, ctx_ok = false;
    PtSlot slot[4]{};
    // Slot numbers in submit order, oldest at head. The next entry to write is (head + count) % 4,
    // so head 3 with count 2 writes entry 1.
    int fifo[4]{}, head = 0, count = 0;
    int current = -1;
    PtStats st{};
};

Present P;

void present_main() {
    // A ready frame should reach the screen promptly.
    rt_thread_nice(-5);
    const bool ok = P.cfg.ctx(P.cfg.user, 1) != 0;
    std::unique_lock<std::mutex> lock(P.mu);
    P.started = true, P.ctx_ok = ok;
    P.cv.notify_all();
    if (!ok) return;
    for (;;) {
        while (P.count == 0 && !P.stop) P.cv.wait(lock);
        // Stop alone does not end the loop: frames still queued are presented first.
        if (P.count == 0) break;
        const int s = P.fifo[P.head];
        P.head = (P.head + 1) % 4, --P.count;
        P.slot[s].state = 3;
        const uint64_t value = P.slot[s].frame_value;
        P.slot[s].frame_value = 0;
        // The callback may take long, so it runs unlocked and pt_submit can go on queueing. State
        // 3 keeps pt_submit from choosing this slot meanwhile.
        lock.unlock();
        const uint64_t t0 = rt_now_ns();
        const uint64_t result = P.cfg.present(P.cfg.user, s, value);
        const uint64_t took = rt_now_ns() - t0;
        lock.lock();
        ++P.st.presents;
        P.st.present_ns += took;
        if (took > P.st.present_max_ns) P.st.present_max_ns = took;
        P.slot[s].result = result;
        P.slot[s].state = 0;
        P.cv.notify_all();
    }
    for (PtSlot& sl : P.slot) {
        if (sl.result && P.cfg.dispose) P.cfg.dispose(P.cfg.user, sl.result);
        sl.result = 0;
    }
    lock.unlock();
    P.cfg.ctx(P.cfg.user, 0);
}

}  // namespace

int32_t pt_start(const PtConfig* c) {
    if (!c || P.running || !c->ctx || !c->present || c->slots < 2 || c->slots > 4) return 0;
    {
        std::lock_guard<std::mutex> lock(P.mu);
        P.cfg = *c;
        P.head = P.count = 0;
        P.current = 0;
        P.stop = P.started = P.ctx_ok = false;
        for (PtSlot& s : P.slot) s = PtSlot{0, 0, 0};
        P.slot[0].state = 1;
        P.st = PtStats{};
        P.st.slots = c->slots;
    }
    try {
        P.thread = std::thread(present_main);
    } catch (...) {
        return 0;
    }
    std::unique_lock<std::mutex> lock(P.mu);
    while (!P.started) P.cv.wait(lock);
    if (P.ctx_ok) {
        P.running = true;
        return 1;
    }
    lock.unlock();
    // The thread has already given up, but it must be joined: assigning a new thread to P.thread
    // while it is joinable would end the process.
    P.thread.join();
    return 0;
}

void pt_stop() {
    if (!P.running) return;
    {
        std::lock_guard<std::mutex> lock(P.mu);
        P.stop = true;
        P.cv.notify_all();
    }
    P.thread.join();
    std::lock_guard<std::mutex> lock(P.mu);
    P.running = false;
    P.current = -1;
}

int32_t pt_submit(uint64_t frame_value, uint64_t* recycled_out, uint64_t* wait_ns_out) {
    if (recycled_out) *recycled_out = 0;
    if (wait_ns_out) *wait_ns_out = 0;
    std::unique_lock<std::mutex> lock(P.mu);
    if (!P.running) return -1;
    const int cur = P.current, n = P.cfg.slots;
    P.slot[cur].frame_value = frame_value;
    P.slot[cur].state = 2;
    P.fifo[(P.head + P.count) % 4] = cur;
    ++P.count;
    ++P.st.submits;
    if (P.count > P.st.queued_high) P.st.queued_high = P.count;
    P.cv.notify_all();
    uint64_t t0 = 0;
    int found = -1;
    for (;;) {
        // The search starts after the slot just submitted: with n = 3 and cur = 2 it tries 0, 1,
        // 2.
        for (int i = 1; i <= n && found < 0; ++i)
            if (P.slot[(cur + i) % n].state == 0) found = (cur + i) % n;
        if (found >= 0) break;
        // A display that is behind loses the oldest frame still waiting for
        // it, so the producer goes on with the newest instead of waiting.
        if (P.count > 1) {
            // With count above 1 the head is older than the frame just submitted, so the newest is
            // not the one dropped. Example: slot 0 presenting, 1 and 2 queued, gives back slot 1.
            found = P.fifo[P.head];
            P.head = (P.head + 1) % 4, --P.count;
            if (P.slot[found].frame_value && P.cfg.dispose) P.cfg.dispose(P.cfg.user, P.slot[found].frame_value);
            P.slot[found].frame_value = 0;
            ++P.st.drops;
            break;
        }
        if (!t0) {
            t0 = rt_now_ns();
            ++P.st.waits;
        }
        P.cv.wait(lock);
    }
    if (t0) {
        const uint64_t w = rt_now_ns() - t0;
        P.st.wait_ns += w;
        if (wait_ns_out) *wait_ns_out = w;
    }
    P.current = found;
    P.slot[found].state = 1;
    if (recycled_out) *recycled_out = P.slot[found].result;
    else if (P.slot[found].result && P.cfg.dispose) P.cfg.dispose(P.cfg.user, P.slot[found].result);
    P.slot[found].result = 0;
    return found;
}

int32_t pt_current() {
    std::lock_guard<std::mutex> lock(P.mu);
    return P.running ? P.current : -1;
}

void pt_get_stats(PtStats* out) {
    if (!out) return;
    std::lock_guard<std::mutex> lock(P.mu);
    *out = P.st;
}
