// The render thread's command ring: entry layout, wrap fillers, refusals,
// frame throttling, the borrow handshake and, under load, that every command
// arrives once, in order, intact, with exactly one thread holding the
// context (also run under ThreadSanitizer with -DPSX_TSAN=ON).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "render_thread/rt_ring.h"

namespace {

struct Seen {
    uint32_t opcode, flags, payload, size, seq;
    uint32_t first_word;
};

// Shared between the test (game) thread and the render thread.
struct Client {
    std::atomic<int> holders{0};   // threads that currently hold the context
    std::atomic<int> violations{0};
    std::atomic<uint64_t> executed{0};
    std::atomic<uint64_t> bad{0};
    std::vector<Seen> seen;        // render thread only while running
    uint32_t next_tag = 0;         // render thread only
    bool check_payload = false;
    std::atomic<uint64_t> ticks{0};
    std::atomic<bool> hold{false};  // keeps the render thread inside the command it runs
};

void exec_cb(void* user, const RtCmdHeader* h, const void* payload) {
    auto* c = static_cast<Client*>(user);
    if (c->holders.load() != 1) c->violations.fetch_add(1);
    while (c->hold.load()) std::this_thread::yield();
    uint32_t first = 0;
    if (h->payload >= 4) std::memcpy(&first, payload, 4);
    if (c->check_payload) {
        // Payload: tag, then bytes derived from the tag.
        if (first != c->next_tag) c->bad.fetch_add(1);
        const auto* b = static_cast<const uint8_t*>(payload);
        for (uint32_t i = 4; i < h->payload; ++i)
            if (b[i] != uint8_t(first * 7 + i)) {
                c->bad.fetch_add(1);
                break;
            }
        if ((reinterpret_cast<uintptr_t>(payload) & 15) != 0) c->bad.fetch_add(1);
        ++c->next_tag;
    } else {
        c->seen.push_back(Seen{h->opcode, h->flags, h->payload, h->size, h->seq, first});
    }
    c->executed.fetch_add(1);
}

void ctx_cb(void* user, int32_t flag) {
    auto* c = static_cast<Client*>(user);
    if (flag) {
        if (c->holders.fetch_add(1) != 0) c->violations.fetch_add(1);
    } else {
        if (c->holders.fetch_sub(1) != 1) c->violations.fetch_add(1);
    }
}

uint64_t tick_cb(void* user, uint64_t) {
    static_cast<Client*>(user)->ticks.fetch_add(1);
    return 0;
}

RtConfig config(Client* c, uint64_t bytes = 1u << 20, int frames = 2) {
    return RtConfig{bytes, frames, exec_cb, ctx_cb, c, tick_cb};
}

// The test thread starts as the context owner, as the renderer does.
struct Started {
    Client c;
    explicit Started(uint64_t bytes = 1u << 20, int frames = 2) {
        c.holders = 1;
        const RtConfig cfg = config(&c, bytes, frames);
        ok = rt_start(&cfg) == 1;
    }
    ~Started() { rt_stop(); }
    bool ok = false;
};

// Whether a render thread runs, as the ring's statistics report it.
int32_t ring_running() {
    RtStats st{};
    rt_get_stats(&st);
    return st.running;
}

void put(uint16_t op, uint32_t bytes, uint32_t word) {
    void* p = rt_cmd_begin(op, 0, bytes);
    ASSERT_NE(p, nullptr);
    if (bytes >= 4) std::memcpy(p, &word, 4);
    rt_cmd_commit();
}

TEST(RenderRing, StartRefusesBadConfigurations) {
    Client c;
    RtConfig cfg = config(&c);
    EXPECT_EQ(rt_start(nullptr), 0);
    cfg.ring_bytes = 1u << 19;
    EXPECT_EQ(rt_start(&cfg), 0);
    cfg.ring_bytes = (1u << 20) + 16;
    EXPECT_EQ(rt_start(&cfg), 0);
    cfg = config(&c);
    cfg.exec = nullptr;
    EXPECT_EQ(rt_start(&cfg), 0);
    cfg = config(&c);
    cfg.ctx = nullptr;
    EXPECT_EQ(rt_start(&cfg), 0);
    EXPECT_EQ(ring_running(), 0);
}

TEST(RenderRing, EntrySizesAreHeaderPlusPayloadRoundedTo16) {
    Started s;
    ASSERT_TRUE(s.ok);
    for (uint32_t bytes : {0u, 1u, 16u, 17u, 100u}) put(3, bytes, 0);
    rt_drain();
    ASSERT_EQ(s.c.seen.size(), 5u);
    const uint32_t want[5] = {16, 32, 32, 48, 128};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.c.seen[i].size, want[i]) << i;
        EXPECT_EQ(s.c.seen[i].seq, uint32_t(i + 1));
    }
    RtStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.commands, 5u);
    EXPECT_EQ(st.bytes, 16u + 32 + 32 + 48 + 128);
}

TEST(RenderRing, WrapLeavesAFillerTheExecutorNeverSees) {
    Started s;
    ASSERT_TRUE(s.ok);
    // 3 x 320 KiB entries: the third does not fit before the end.
    for (int i = 0; i < 3; ++i) put(9, 320 * 1024, uint32_t(i));
    rt_drain();
    ASSERT_EQ(s.c.seen.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.c.seen[i].first_word, uint32_t(i));
    RtStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.bytes, 3u * (320 * 1024 + 16));  // the filler is not counted
}

TEST(RenderRing, RefusalsAndReservationRules) {
    Started s;
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(rt_cmd_begin(0, 0, 4), nullptr);                  // opcode 0
    EXPECT_EQ(rt_cmd_begin(1, 0, (1u << 19)), nullptr);         // entry above half the ring
    void* p = rt_cmd_begin(1, 0, 4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(rt_cmd_begin(1, 0, 4), nullptr);                  // one reservation at a time
    rt_cmd_commit();
    rt_cmd_commit();                                            // nothing reserved: no effect
    rt_drain();
    EXPECT_EQ(s.c.seen.size(), 1u);
    RtStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.oversize, 1u);
    EXPECT_EQ(st.commands, 1u);
}

TEST(RenderRing, FramesAheadLimit) {
    {
        Started s(1u << 20, 0);
        ASSERT_TRUE(s.ok);
        RtStats st;
        rt_get_stats(&st);
        EXPECT_EQ(st.frames_ahead_limit, 1);
        for (int i = 0; i < 3; ++i) rt_frame_end();
        EXPECT_LE(rt_frames_ahead(), 1);
        rt_drain();
        rt_get_stats(&st);
        EXPECT_EQ(st.frames_submitted, 3u);
        EXPECT_EQ(st.frames_executed, 3u);
    }
    {
        // Limit 2: with the render thread still inside the first frame's
        // command, two frames are recorded without a wait. Were the producer
        // to wait, the render thread is let go so that the test ends.
        Started s(1u << 20, 2);
        ASSERT_TRUE(s.ok);
        s.c.hold = true;
        std::atomic<bool> recorded{false};
        std::thread release([&] {
            for (;;) {
                RtStats st{};
                rt_get_stats(&st);
                if (recorded.load() || st.frames_ahead_waits) break;
                std::this_thread::yield();
            }
            s.c.hold = false;
        });
        put(5, 8, 1);
        rt_frame_end();
        rt_frame_end();
        RtStats st{};
        rt_get_stats(&st);
        recorded = true;
        release.join();
        EXPECT_EQ(st.frames_ahead_waits, 0u) << "two frames in flight are within a limit of 2";
        EXPECT_EQ(st.frames_executed, 0u);
    }
}

TEST(RenderRing, BorrowParksTheRenderThreadAndHandsTheContextOver) {
    Started s;
    ASSERT_TRUE(s.ok);
    put(5, 8, 42);
    rt_acquire("first");
    // The ring was drained before the park; the context is ours.
    EXPECT_EQ(s.c.seen.size(), 1u);
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(s.c.holders.load(), 1);
    rt_acquire("nested");  // borrows do not nest
    rt_frame_end();        // counted as executed at once, no marker
    EXPECT_EQ(rt_frames_ahead(), 0);
    rt_release();
    rt_release();          // no borrow: nothing
    EXPECT_EQ(rt_held(), 0);
    put(5, 8, 43);
    rt_drain();
    EXPECT_EQ(s.c.seen.size(), 2u);
    RtStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.borrows, 1u);
    EXPECT_EQ(st.releases, 1u);
    EXPECT_EQ(s.c.violations.load(), 0);
}

TEST(RenderRing, StopWhileHeldLeavesTheContextWithTheCaller) {
    Client c;
    c.holders = 1;
    const RtConfig cfg = config(&c);
    ASSERT_EQ(rt_start(&cfg), 1);
    rt_acquire("keep");
    rt_stop();
    EXPECT_EQ(c.holders.load(), 1);
    EXPECT_EQ(c.violations.load(), 0);
    EXPECT_EQ(ring_running(), 0);
}

TEST(RenderRing, StopExecutesEverythingPublished) {
    Client c;
    c.holders = 1;
    const RtConfig cfg = config(&c);
    ASSERT_EQ(rt_start(&cfg), 1);
    for (int i = 0; i < 10; ++i) put(2, 4, uint32_t(i));
    rt_stop();
    EXPECT_EQ(c.seen.size(), 10u);
    EXPECT_EQ(c.holders.load(), 1);  // the caller has the context back
}

TEST(RenderRing, BorrowLogKeepsTheNewest) {
    Started s;
    ASSERT_TRUE(s.ok);
    static const char* names[100];
    static char text[100][8];
    for (int i = 0; i < 100; ++i) {
        std::snprintf(text[i], sizeof text[i], "b%d", i);
        names[i] = text[i];
        rt_acquire(names[i]);
        rt_release();
    }
    RtAcquireEvent ev[16];
    ASSERT_EQ(rt_acquire_events(ev, 16), 16);
    EXPECT_STREQ(ev[0].reason, "b99");
    EXPECT_STREQ(ev[15].reason, "b84");
    EXPECT_EQ(rt_acquire_events(ev, 0), 0);
    rt_acquire(nullptr);
    rt_release();
    ASSERT_EQ(rt_acquire_events(ev, 1), 1);
    EXPECT_STREQ(ev[0].reason, "?");
}

TEST(RenderRing, TickDueOnlyFromTheRenderThread) {
    Started s;
    ASSERT_TRUE(s.ok);
    rt_tick_at(rt_now_ns());  // the game thread: ignored
    rt_frame_end();
    rt_drain();
    EXPECT_EQ(s.c.ticks.load(), 0u);
}

// The producer floods the ring with commands of many sizes, frame ends and
// borrows; the render thread checks every payload and the context owner.
TEST(RenderRing, ConcurrentProducerAndConsumer) {
    Started s(1u << 20, 2);
    ASSERT_TRUE(s.ok);
    s.c.check_payload = true;
    uint32_t seed = 12345, tag = 0;
    const int kCommands = 20000;
    for (int i = 0; i < kCommands; ++i) {
        seed = seed * 1664525u + 1013904223u;
        uint32_t bytes = 4 + (seed >> 8) % 700;
        if ((seed >> 20) % 97 == 0) bytes = 200000;  // large uploads force waits for space
        auto* p = static_cast<uint8_t*>(rt_cmd_begin(uint16_t(1 + seed % 40), 0, bytes));
        ASSERT_NE(p, nullptr);
        std::memcpy(p, &tag, 4);
        for (uint32_t k = 4; k < bytes; ++k) p[k] = uint8_t(tag * 7 + k);
        ++tag;
        rt_cmd_commit();
        if (i % 50 == 49) rt_frame_end();
        if (i % 997 == 996) {
            rt_acquire("test");
            EXPECT_EQ(s.c.executed.load(), uint64_t(tag));
            rt_frame_end();
            rt_release();
        }
    }
    rt_drain();
    EXPECT_EQ(s.c.executed.load(), uint64_t(kCommands));
    EXPECT_EQ(s.c.bad.load(), 0u);
    EXPECT_EQ(s.c.violations.load(), 0);
    RtStats st;
    rt_get_stats(&st);
    EXPECT_LE(st.high_water, uint64_t(1u << 20));
    EXPECT_EQ(st.frames_submitted, st.frames_executed);
}

}  // namespace
