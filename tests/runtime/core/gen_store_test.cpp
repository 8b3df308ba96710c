// The generated code's inline RAM stores: a page where one store found
// nothing to notify is remembered as quiet, so later stores to it skip every
// check. A page of watched overlay code is never remembered: a store into
// its data goes through inline, one into its code after it still notifies.
#include <gtest/gtest.h>

#include "machine.h"
#include "psx_code_integrity.h"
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

// The game's compiled text: a page holding any compiled word is never
// remembered, whatever word of it a store hits, so a later store into one of
// its compiled words still notifies. The pages are told apart by the code
// ranges alone: a range's last word decides for its page, and ranges set
// again forget the pages they no longer cover.
TEST(GeneratedStores, PagesOfCompiledWordsStayChecked) {
    Machine m;
    CPUState* ctx = &m.cpu;
    ctx->write_word = psx_write_word;
    static uint8_t image[0x6000];
    for (uint32_t i = 0; i < sizeof image; ++i) image[i] = uint8_t(i * 7u + 1u);
    for (uint32_t i = 0; i < sizeof image; ++i) psx_write_byte(0x80020000u + i, image[i]);
    dirty_ram_register_text_image(0x80020000u, image, sizeof image);
    // Page 0x21 holds one compiled word, its last; page 0x23 a range across
    // into 0x24; pages 0x20 and 0x22 only data beside them.
    static const PsxGameCodeRange ranges[] = {{0x80021FFCu, 4u}, {0x80023FF8u, 0x10u}, {0, 0}};
    dirty_ram_text_set_code_ranges(ranges);
    const struct {
        uint32_t data, code;  // a data word of the page, and a compiled word of it (0: none)
    } pages[] = {
        {0x80021000u, 0x80021FFCu},
        {0x80023000u, 0x80023FF8u},
        {0x80024100u, 0x80024004u},
        {0x80022010u, 0},
        {0x80020040u, 0},
    };
    for (const auto& p : pages) {
        psx_gen_fast_t fast = PSX_GEN_FAST_NOW();
        ASSERT_TRUE(fast & PSX_GEN_FAST_STORE);
        EXPECT_TRUE(psx_gen_store_quiet(0x80001234u, p.data, 0x11223344u, 4u, &fast)) << std::hex << p.data;
        const bool held = ((uint32_t)fast >> PSX_GEN_FAST_PAGE_SHIFT) != 0;
        EXPECT_EQ(held, p.code == 0) << std::hex << p.data;
        if (p.code) {
            EXPECT_FALSE(psx_gen_store_quiet(0x80001234u, p.code, 0x55667788u, 4u, &fast)) << std::hex << p.code;
        }
    }
    // Only page 0x22's word now: page 0x21 is data alone and is remembered.
    static const PsxGameCodeRange moved[] = {{0x80022800u, 4u}, {0, 0}};
    dirty_ram_text_set_code_ranges(moved);
    psx_gen_fast_t fast = PSX_GEN_FAST_NOW();
    EXPECT_TRUE(psx_gen_store_quiet(0x80001234u, 0x80021000u, 1u, 4u, &fast));
    EXPECT_NE((uint32_t)fast >> PSX_GEN_FAST_PAGE_SHIFT, 0u);
    fast = PSX_GEN_FAST_NOW();
    EXPECT_TRUE(psx_gen_store_quiet(0x80001234u, 0x80022010u, 1u, 4u, &fast));
    EXPECT_EQ((uint32_t)fast >> PSX_GEN_FAST_PAGE_SHIFT, 0u);
    EXPECT_FALSE(psx_gen_store_quiet(0x80001234u, 0x80022800u, 1u, 4u, &fast));
}
