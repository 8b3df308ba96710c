/*
 * Checks the two kinds of patch site: immediates replaced in an instruction word, and registers
 * clamped to a limit before an instruction reads them. The first tests call the site tables
 * directly, covering which records are accepted, how a selector picks a value, what an online
 * session refuses and where long lists are cut. The last one runs guest code, so both kinds act
 * through the interpreter. Site lists, selectors and switches are global, so the fixture clears
 * them around each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "machine.h"
#include "psx_game_dispatch.h"
#include "psx_patch_sites.h"

namespace {

// The immediate is the low 16 bits of the word. Both constants carry 1 there and differ only in
// the opcode, so they tell apart two records at one address.
constexpr uint32_t kAddiu1 = 0x240A0001u;  // addiu t2, zero, 1
constexpr uint32_t kOri1 = 0x340A0001u;    // ori t2, zero, 1

// The count keeps the full length of the list even where fewer values are copied; an empty list
// gives count 0, which the table refuses.
PSXModImmediateSite site(uint32_t addr, uint32_t word, uint32_t group, std::vector<uint16_t> values) {
    PSXModImmediateSite s{};
    s.address = addr;
    s.expected = word;
    s.group = group;
    s.count = uint32_t(values.size());
    for (size_t i = 0; i < values.size() && i < 15; ++i) s.values[i] = values[i];
    return s;
}

// Clearing in SetUp as well as TearDown protects these tests from global state left by tests
// outside the fixture.
class PatchSites : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        psx_mod_immediate_set_sites(nullptr, 0);
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_set_draw_distance_clamp(0);
        psx_mod_immediate_reset();
        psx_game_tables_install(nullptr);
    }
    // Selectors can be set only between the begin and end calls, so each use is a whole activation
    // of its own. The setter's result is not checked here; the tests read the selector back.
    static void select(uint32_t slot, uint32_t k) {
        psx_mod_immediate_begin_activation();
        psx_mod_set_immediate_selector(slot, k);
        psx_mod_immediate_end_activation();
    }
};

TEST_F(PatchSites, ImmediateSelectorsPickTheMatchingRecordsValue) {
    PSXModImmediateSite bad_count = site(0x80012340, kAddiu1, 1, {});
    PSXModImmediateSite too_many = site(0x80012340, kAddiu1, 1, {1});
    // Records hold 1 to 15 values, so 16 is just past the end. Of the five in the list, the ones
    // with group 64, count 0 and count 16 are refused, which leaves two.
    too_many.count = 16;
    const PSXModImmediateSite list[] = {site(0x80012340, kAddiu1, 5, {100, 200}), site(0x80012340, kOri1, 6, {7}),
                                        site(0x80012340, kAddiu1, 64, {3}), bad_count, too_many};
    EXPECT_EQ(psx_mod_immediate_set_sites(list, 5), 2);
    EXPECT_EQ(psx_mod_immediate_site_count(), 2);
    EXPECT_EQ(g_psx_mod_immediate_live, 0) << "no selector set yet";

    // A refused call returns 0 and leaves the selection as it was, so group 5 still reads 0 below.
    EXPECT_EQ(psx_mod_set_immediate_selector(5, 2), 0) << "selectors change only during an activation";
    EXPECT_EQ(psx_mod_immediate_select(5), 0u);

    struct Case {
        uint32_t selector, pc, word, want;
    } cases[] = {
        {0, 0x80012340, kAddiu1, kAddiu1},
        {3, 0x80012340, kAddiu1, kAddiu1},  // above the record's value count
        {1, 0x80012340, kAddiu1, 0x240A0064u},
        {2, 0xA0012340, kAddiu1, 0x240A00C8u},  // any segment of the address
        {2, 0x80012344, kAddiu1, kAddiu1},      // another address
        {2, 0x80012340, 0x240A0002u, 0x240A0002u},  // another word at the site
    };
    // Selectors count from 1, with 0 meaning off: 1 picks 100 (0x64) and 2 picks 200 (0xC8).
    // Selector 3 is accepted and makes the live flag 1, yet the word passes through because the
    // record has only two values.
    for (const Case& c : cases) {
        select(5, c.selector);
        EXPECT_EQ(psx_mod_immediate_select(5), c.selector);
        EXPECT_EQ(psx_mod_immediate_selector(5), c.selector);
        EXPECT_EQ(g_psx_mod_immediate_live, c.selector != 0);
        EXPECT_EQ(psx_mod_immediate_patch(c.pc, c.word), c.want) << "selector " << c.selector << " pc " << std::hex << c.pc;
    }
    // The second record at the address answers only to its own word.
    select(5, 0);
    // With group 5 back at 0, only the ori record has a selector. Its first value, 7, replaces the
    // low half of 0x340A0001, and the addiu word stays as it is.
    select(6, 1);
    EXPECT_EQ(psx_mod_immediate_patch(0x80012340, kOri1), 0x340A0007u);
    EXPECT_EQ(psx_mod_immediate_patch(0x80012340, kAddiu1), kAddiu1);

    // Both calls are made inside an activation, so the refusals come from the ranges: slot 64 and
    // selector 16 are each one too high.
    psx_mod_immediate_begin_activation();
    EXPECT_EQ(psx_mod_set_immediate_selector(64, 1), 0);
    EXPECT_EQ(psx_mod_set_immediate_selector(6, 16), 0);
    psx_mod_immediate_end_activation();
    EXPECT_EQ(psx_mod_immediate_select(64), 0u);
}

TEST_F(PatchSites, AnOnlineSessionRefusesNonzeroSelectors) {
    const PSXModImmediateSite list[] = {site(0x80012340, kAddiu1, 5, {100})};
    psx_mod_immediate_set_sites(list, 1);
    psx_mod_immediate_begin_session(1);
    psx_mod_immediate_begin_activation();
    EXPECT_EQ(psx_mod_set_immediate_selector(5, 1), 0);
    // The refused attempt itself marks the session invalid. Setting 0 is still accepted
    // afterwards, and starting an offline session makes it valid again.
    EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
    EXPECT_EQ(psx_mod_set_immediate_selector(5, 0), 1);
    psx_mod_immediate_end_activation();
    EXPECT_EQ(g_psx_mod_immediate_live, 0);
    psx_mod_immediate_begin_session(0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
}

TEST_F(PatchSites, OverlongListsAreCutWithAWarning) {
    std::vector<PSXDrawDistanceClampSite> clamps(300);
    // Addresses fall as the index rises, so cutting in list order differs from cutting after a
    // sort. Entry 255 lands at offset 4 * 44 and is kept; entry 256, at 4 * 43, is dropped.
    for (size_t i = 0; i < clamps.size(); ++i) clamps[i] = {uint32_t(0x80020000 + 4 * (299 - i)), 0, 5, 1};
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(clamps.data(), int(clamps.size())), 256);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestrune: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
    // The first 256 in list order: entry 255 holds the lowest kept address.
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80020000 + 4 * 43, 0), nullptr);
    EXPECT_NE(psx_draw_distance_clamp_find(0x80020000 + 4 * 44, 0), nullptr);
    EXPECT_NE(psx_draw_distance_clamp_find(0x80020000 + 4 * 299, 0), nullptr);

    // The sites are all identical, and duplicates still count one by one towards the limit of
    // 4096.
    std::vector<PSXModImmediateSite> imms(4100, site(0x80012340, kAddiu1, 0, {1}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_immediate_set_sites(imms.data(), int(imms.size())), 4096);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestrune: [[mod_immediate.sites]] lists 4100 sites; keeping the first 4096\n");
    // A negative count installs nothing and returns 0.
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(clamps.data(), -1), 0);
}

// The interpreter applies both kinds of site; the clamp only inside the
// game's text and only while the mod switch is on.
TEST_F(PatchSites, TheInterpreterPatchesImmediatesAndClampsRegisters) {
    Machine m;
    const uint32_t base = 0x80010000u;
    // addu t0, t1, zero (the clamp site reads t1); addiu t2, zero, 1 (immediate site)
    const uint32_t addu = enc::addu(8, 9, 0);
    m.put(base, {addu, kAddiu1, enc::jr(0), enc::nop});
    // The second clamp names a word that is not at its address. Its limit of 0 would turn a t1 of
    // 100 or 150 into 0, so a wrong match would show.
    const PSXDrawDistanceClampSite clamp[] = {{base, addu, 9, 100}, {base + 4, 0x12345678u, 9, 0}};
    psx_draw_distance_set_clamp_sites(clamp, 2);
    const PSXModImmediateSite imm[] = {site(base + 4, kAddiu1, 3, {9})};
    psx_mod_immediate_set_sites(imm, 1);
    select(3, 1);
    // With this table installed, the program at base counts as game text. Passing null instead
    // runs the same words outside it.
    const PsxGameTables text{nullptr, 0, nullptr, nullptr, 0, 0, 0, 0x1FFFC000u, 0x10000u, 0x4000u};

    struct Case {
        const char* what;
        bool text, on;
        int32_t t1, want_t0;
    } cases[] = {
        {"clamped", true, true, 150, 100},
        {"below the limit", true, true, -5, -5},
        {"switch off", true, false, 150, 150},
        {"outside the game text", false, true, 150, 150},
    };
    for (const Case& c : cases) {
        psx_game_tables_install(c.text ? &text : nullptr);
        psx_mod_set_draw_distance_clamp(c.on);
        EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), int(c.on));
        EXPECT_EQ(g_psx_draw_distance_clamp_live, int(c.on));
        // The clamp writes the limit back into t1 itself, so t1 has to be loaded again for each
        // case. The comparison is signed: -5 stays below 100.
        m.cpu.r[9] = uint32_t(c.t1);
        m.cpu.pc = base;
        m.run();
        EXPECT_EQ(int32_t(m.cpu.r[8]), c.want_t0) << c.what;
        // The site at the next word expects another word: it never applies.
        EXPECT_EQ(int32_t(m.cpu.r[9]), c.want_t0) << c.what;
        // The immediate patch depends on neither the game text nor the clamp switch, so t2 is 9 in
        // every case.
        EXPECT_EQ(m.cpu.r[10], 9u) << c.what;
    }
    // The patched word is used for execution only; RAM still holds the original addiu.
    EXPECT_EQ(m.word(base + 4), kAddiu1) << "guest memory stays unchanged";
}

}  // namespace
