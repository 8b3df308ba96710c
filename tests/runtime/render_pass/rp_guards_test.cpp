// The store filter and the VRAM policy and journal of render passes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "psx_render_pass.h"

namespace {

struct StoreFixture {
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x200000, 0);
    uint8_t scratch[1024] = {};
    static inline std::vector<uint32_t> io;
    RenderPassStoreTarget t{};
    StoreFixture() {
        io.clear();
        t = {ram.data(), uint32_t(ram.size()), scratch, 1024, 0,
             [](uint32_t p, uint32_t, uint32_t) { io.push_back(p); }};
    }
};

TEST(RenderPassStore, ClassesOfDeviceStores) {
    struct Case {
        uint32_t addr, value, width;
        int cls;
    } cases[] = {
        {0x1F801810, 0, 2, STORE_DROPPED_GPU},            // GP0 needs a word store
        {0x1F801810, 0xE1000000, 4, STORE_PERFORMED},     // GP0 word
        {0x1F801814, 0x10000007, 4, STORE_PERFORMED},     // GPU information request
        {0x1F801814, 0x04000002, 4, STORE_PERFORMED},     // DMA direction
        {0x1F801814, 0x05000000, 4, STORE_DROPPED_GPU},   // display start: not allowed
        {0x1F801100, 0, 4, STORE_DROPPED_TIMER},          // root counter
        {0x1F801C00, 0, 2, STORE_DROPPED_SPU},            // SPU voice
        {0x1F801800, 0, 1, STORE_DROPPED_CD},             // CD-ROM index
        {0x1F8010C0, 0, 4, STORE_DROPPED_DMA},            // DMA channel 4 (SPU)
        {0x1F8010A0, 0, 4, STORE_PERFORMED},              // DMA channel 2 (GPU)
        {0x1F8010E8, 0, 4, STORE_PERFORMED},              // ordering-table clear
        {0x1F8010F4, 0, 4, STORE_PERFORMED},              // DMA interrupt
        {0x1F801070, 0, 4, STORE_PERFORMED},              // interrupt acknowledge
        {0x1F801040, 0, 1, STORE_DROPPED_OTHER},          // serial port
        {0xFFFE0130, 0, 4, STORE_DROPPED_OTHER},          // cache control (KSEG2)
        {0x1F000000, 0, 4, STORE_DROPPED_OTHER},          // expansion region
    };
    for (const Case& c : cases) {
        StoreFixture f;
        EXPECT_EQ(c.cls, render_pass_store_to(&f.t, c.addr, c.value, c.width)) << std::hex << c.addr;
        EXPECT_EQ(c.cls == STORE_PERFORMED ? 1u : 0u, StoreFixture::io.size()) << std::hex << c.addr;
        // The classifier of physical I/O addresses answers the same.
        if (c.addr >= 0x1F801000 && c.addr < 0x1F804000)
            EXPECT_EQ(c.cls, render_pass_mmio_class(c.addr, c.value, c.width)) << std::hex << c.addr;
    }
}

TEST(RenderPassStore, RamScratchpadAndMirrors) {
    StoreFixture f;
    // KSEG0 offset 2 MiB folds onto RAM offset 0 with 2 MiB of RAM.
    EXPECT_EQ(STORE_PERFORMED, render_pass_store_to(&f.t, 0x80200000, 0x11223344, 4));
    EXPECT_EQ(0x44, f.ram[0]);
    EXPECT_EQ(0x11, f.ram[3]);
    // A word at the last byte of RAM writes only that byte.
    EXPECT_EQ(STORE_PERFORMED, render_pass_store_to(&f.t, 0xA01FFFFF, 0xAABBCCDD, 4));
    EXPECT_EQ(0xDD, f.ram[0x1FFFFF]);
    EXPECT_EQ(STORE_PERFORMED, render_pass_store_to(&f.t, 0x1F8003FE, 0x5566, 2));
    EXPECT_EQ(0x66, f.scratch[0x3FE]);
    EXPECT_EQ(0x55, f.scratch[0x3FF]);
    EXPECT_TRUE(StoreFixture::io.empty());
    // With the cache isolated the caller has done the work.
    f.t.isolated = 1;
    EXPECT_EQ(STORE_PERFORMED, render_pass_store_to(&f.t, 0x80000010, 0xFFFFFFFF, 4));
    EXPECT_EQ(0, f.ram[0x10]);
}

int policy(const RenderPassJournal& j, int x, int y, int w, int h, int32_t out[4] = nullptr) {
    int32_t r[4] = {x, y, w, h};
    const int a = render_pass_vram_policy(&j, 0, 0, 320, 240, 1024, 512, 1, &r[0], &r[1], &r[2], &r[3]);
    if (out) std::memcpy(out, r, sizeof r);
    return a;
}

TEST(RenderPassVram, PolicyClipsJournalsAndWidensTheLastEntry) {
    RenderPassJournal j{};
    std::vector<uint16_t> vram(1024 * 512, 0);
    EXPECT_EQ(0, policy(j, 10, 10, 100, 100));   // inside the pass
    EXPECT_EQ(0, policy(j, 1100, 0, 10, 10));    // off VRAM entirely
    EXPECT_EQ(0, policy(j, 0, 0, 0, 5));         // empty
    int32_t r[4];
    EXPECT_EQ(1, policy(j, 1000, 500, 100, 100, r));  // clipped to VRAM
    EXPECT_EQ(1000, r[0]);
    EXPECT_EQ(24, r[2]);
    EXPECT_EQ(12, r[3]);
    ASSERT_EQ(0, render_pass_journal_add(&j, vram.data(), 1024, r[0], r[1], r[2], r[3]));
    EXPECT_EQ(0, policy(j, 1010, 505, 4, 4));  // already saved
    int32_t no_journal[4] = {600, 0, 10, 10};
    EXPECT_EQ(2, render_pass_vram_policy(&j, 0, 0, 320, 240, 1024, 512, 0, &no_journal[0], &no_journal[1],
                                         &no_journal[2], &no_journal[3]));
    for (int i = 1; i < 63; ++i) {
        ASSERT_EQ(1, policy(j, 400 + i, 300, 1, 1, r));
        ASSERT_EQ(i, render_pass_journal_add(&j, vram.data(), 1024, r[0], r[1], r[2], r[3]));
    }
    ASSERT_EQ(1, policy(j, 700, 0, 2, 2, r));  // the 64th entry covers all of VRAM
    EXPECT_EQ(0, r[0]);
    EXPECT_EQ(1024, r[2]);
    EXPECT_EQ(512, r[3]);
    ASSERT_EQ(63, render_pass_journal_add(&j, vram.data(), 1024, r[0], r[1], r[2], r[3]));
    EXPECT_EQ(0, policy(j, 800, 400, 50, 50));  // covered by the last entry
    EXPECT_EQ(-1, render_pass_journal_add(&j, vram.data(), 1024, 0, 0, 1, 1));
    render_pass_journal_free(&j);
}

TEST(RenderPassVram, FullJournalRefuses) {
    RenderPassJournal j{};
    j.count = 64;
    for (int i = 0; i < 64; ++i) j.x[i] = 1000, j.y[i] = 0, j.w[i] = 1, j.h[i] = 1;
    EXPECT_EQ(2, policy(j, 500, 0, 5, 5));
}

TEST(RenderPassVram, RollbackOfOverlappingEntriesRestoresTheOldestContent) {
    RenderPassJournal j{};
    std::vector<uint16_t> vram(1024 * 512);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t(i * 7);
    const std::vector<uint16_t> before = vram;
    ASSERT_EQ(0, render_pass_journal_add(&j, vram.data(), 1024, 500, 100, 20, 10));
    for (int y = 100; y < 110; ++y)
        for (int x = 500; x < 520; ++x) vram[y * 1024 + x] = 0x1111;
    ASSERT_EQ(1, render_pass_journal_add(&j, vram.data(), 1024, 510, 105, 20, 10));
    for (int y = 105; y < 115; ++y)
        for (int x = 510; x < 530; ++x) vram[y * 1024 + x] = 0x2222;
    render_pass_journal_rollback(&j, vram.data(), 1024);
    EXPECT_EQ(0, j.count);
    EXPECT_TRUE(vram == before);
    // The buffers stay for the next pass.
    EXPECT_NE(nullptr, j.data[0]);
    render_pass_journal_free(&j);
    EXPECT_EQ(nullptr, j.data[0]);
}

}  // namespace
