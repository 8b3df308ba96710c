// The generated code's inline RAM stores: a page where one store found
// nothing to notify is remembered as quiet, so later stores to it skip every
// check. A page of watched overlay code is never remembered: a store into
// its data goes through inline, one into its code after it still notifies.
#include <gtest/gtest.h>

#include "machine.h"
#include "psx_codegen_inline.h"

TEST(GeneratedStores, DataBesideWatchedCodeLeavesTheCodeChecked) {
    Machine m;
    CPUState* ctx = &m.cpu;
    ctx->write_word = psx_write_word;
    overlay_watch_set_range(0x80100010u, 0x20);
    psx_gen_fast_t fast = PSX_GEN_FAST_NOW();
    ASSERT_TRUE(fast & PSX_GEN_FAST_STORE);
    const uint32_t g0 = overlay_watch_pagegen_sum(0x80100000u, 0x1000);
    const struct {
        uint32_t addr, size;
        bool inline_store;
    } steps[] = {
        {0x80100800u, 4, true},   // data in the code's page
        {0x80100804u, 2, true},
        {0x80100010u, 4, false},  // the code after it
        {0x80100808u, 1, true},
        {0x8010002Cu, 4, false},
        {0x80140000u, 4, true},   // a page without code: remembered
        {0x80140004u, 4, true},
        {0x80100014u, 4, false},  // and the code's page still is not
        {0x00000400u, 4, false},  // none held: page 0 (the kernel's RAM) is still checked
        {0x80101000u, 4, true},   // held: the page beside the code's
        {0x80100018u, 4, false},  // which differs from it in bit 12 alone
    };
    for (const auto& s : steps) {
        const bool quiet = psx_gen_store_quiet(0x80001234u, s.addr, 0x5A5A5A5Au, s.size, &fast);
        EXPECT_EQ(quiet, s.inline_store) << std::hex << s.addr;
        if (!quiet) {
            psx_gen_store(ctx, 0x80001234u, s.addr, 0x5A5A5A5Au, s.size);
            fast = PSX_GEN_FAST_NOW();
        }
    }
    EXPECT_EQ(overlay_watch_pagegen_sum(0x80100000u, 0x1000), g0 + 4u) << "one move per store into the code";
    EXPECT_EQ(psx_read_half(0x80100804u), 0x5A5Au);
    EXPECT_EQ((uint32_t)fast >> PSX_GEN_FAST_PAGE_SHIFT, 0u) << "the last store ran out of line and forgot the page";
}
