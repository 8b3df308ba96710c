// The present thread's slot queue: slot hand-out, dropping the oldest
// waiting frame when no slot is free, blocking when the other slots are being
// presented, and a stop that presents what is queued.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "render_thread/pt_queue.h"
#include "tests/support/patience.h"

namespace {

struct Presenter {
    std::mutex mu;
    std::vector<uint64_t> shown;
    std::vector<uint64_t> disposed;
    std::atomic<int> gate{1};  // 0 holds the present callback
    std::atomic<int> entered{0};
    int ctx_ok = 1;
};
Presenter* g;

int32_t ctx(void*, int32_t flag) { return flag ? g->ctx_ok : 1; }
uint64_t present(void*, int32_t, uint64_t v) {
    g->entered += 1;
    psx_test::wait_until([] { return g->gate.load() != 0; }, std::chrono::milliseconds(1));  // held by the test
    std::lock_guard<std::mutex> lock(g->mu);
    g->shown.push_back(v);
    return v + 1000;
}
void dispose(void*, uint64_t r) {
    std::lock_guard<std::mutex> lock(g->mu);
    g->disposed.push_back(r);
}

PtConfig cfg(int slots) { return PtConfig{slots, ctx, present, dispose, nullptr}; }

// Waits until every frame submitted so far was presented or dropped.
void wait_until_presented() {
    const bool emptied = psx_test::wait_until(
        [] {
            PtStats st{};
            pt_get_stats(&st);
            return st.presents + st.drops == st.submits;
        },
        std::chrono::milliseconds(1));
    if (!emptied) ADD_FAILURE() << "the queue never emptied";
}

TEST(PresentQueue, RefusesBadSlotCountsAndAFailedContext) {
    Presenter p;
    g = &p;
    PtConfig c = cfg(1);
    EXPECT_EQ(pt_start(&c), 0);
    c = cfg(5);
    EXPECT_EQ(pt_start(&c), 0);
    p.ctx_ok = 0;
    c = cfg(2);
    EXPECT_EQ(pt_start(&c), 0);
    EXPECT_EQ(pt_current(), -1) << "not running";
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), -1);
}

TEST(PresentQueue, SubmitsCycleSlotsAndRecycleResults) {
    Presenter p;
    g = &p;
    PtConfig c = cfg(3);
    ASSERT_EQ(pt_start(&c), 1);
    EXPECT_EQ(pt_current(), 0);
    uint64_t rec = 99;
    EXPECT_EQ(pt_submit(7, &rec, nullptr), 1);
    EXPECT_EQ(rec, 0u);
    wait_until_presented();
    EXPECT_EQ(pt_submit(8, &rec, nullptr), 2);
    wait_until_presented();
    // Slot 0 was presented with frame 7: its result comes back to us.
    EXPECT_EQ(pt_submit(9, &rec, nullptr), 0);
    EXPECT_EQ(rec, 1007u);
    pt_stop();
    EXPECT_EQ(p.shown, (std::vector<uint64_t>{7, 8, 9}));
    // Results nobody collected are disposed by the thread.
    EXPECT_EQ(p.disposed.size(), 2u);
    EXPECT_EQ(pt_current(), -1);
}

TEST(PresentQueue, TwoSlotsBlockUntilThePresentReturns) {
    Presenter p;
    g = &p;
    p.gate = 0;
    PtConfig c = cfg(2);
    ASSERT_EQ(pt_start(&c), 1);
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), 1);  // slot 0 queued, slot 1 free
    psx_test::wait_until([&] { return p.entered.load() != 0; }, std::chrono::milliseconds(1));
    ASSERT_EQ(p.entered.load(), 1);  // frame 1 is being presented: nothing waits to be dropped
    std::atomic<bool> done{false};
    std::thread producer([&] {
        uint64_t w = 0;
        pt_submit(2, nullptr, &w);  // both slots busy until frame 1 is shown
        done = true;
    });
    psx_test::pause_for(std::chrono::milliseconds(30));  // the time the producer has to go wrong
    EXPECT_FALSE(done.load());
    p.gate = 1;
    producer.join();
    PtStats st;
    pt_get_stats(&st);
    EXPECT_EQ(st.waits, 1u);
    EXPECT_EQ(st.slots, 2);
    pt_stop();
    EXPECT_EQ(p.shown.size(), 2u);
}

TEST(PresentQueue, ABehindDisplayDropsTheOldestWaitingFrame) {
    Presenter p;
    g = &p;
    p.gate = 0;
    PtConfig c = cfg(3);
    ASSERT_EQ(pt_start(&c), 1);
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), 1);
    psx_test::wait_until([&] { return p.entered.load() != 0; }, std::chrono::milliseconds(1));
    ASSERT_EQ(p.entered.load(), 1);  // frame 1 is on its way to the display
    EXPECT_EQ(pt_submit(2, nullptr, nullptr), 2);
    // Slot 0 is being presented and slot 1 waits with frame 2: frame 3 takes
    // that slot's place at once and frame 2 is never shown.
    uint64_t waited = 1;
    EXPECT_EQ(pt_submit(3, nullptr, &waited), 1);
    EXPECT_EQ(waited, 0u);
    PtStats st;
    pt_get_stats(&st);
    EXPECT_EQ(st.drops, 1u);
    EXPECT_EQ(st.waits, 0u);
    {
        std::lock_guard<std::mutex> lock(p.mu);
        EXPECT_EQ(p.disposed, (std::vector<uint64_t>{2}));  // the dropped frame's value is released
    }
    p.gate = 1;
    pt_stop();
    EXPECT_EQ(p.shown, (std::vector<uint64_t>{1, 3}));
}

}  // namespace
