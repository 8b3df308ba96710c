// The generator's output shape on small hand-made images and on the tables
// of a generated unit: register masks, fetch points, function cuts, resume
// switches, rows, and a second run writing the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <cstring>

#include "bios_layout.h"
#include "discover.h"
#include "emit.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "tests/support/run_process.h"
#include "psx_dispatch.h"
#include "psx_game_dispatch.h"
#include "unit_text.h"
#include "tests/support/temp_dir.h"

namespace gen_mix { const PsxGameTables* tables(); }

namespace {

using namespace psx_codegen;
using namespace codegen_test;

// Encoders for the few instructions the images need.
uint32_t addiu(uint32_t rt, uint32_t rs, int16_t imm) { return 0x24000000u | rs << 21 | rt << 16 | uint16_t(imm); }
uint32_t jal(uint32_t target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu); }
uint32_t beq(uint32_t rs, uint32_t rt, uint32_t pc, uint32_t target) {
    return 0x10000000u | rs << 21 | rt << 16 | uint16_t((target - pc - 4) >> 2);
}
constexpr uint32_t kJrRa = 0x03E00008u, kNop = 0;

GuestImage image(uint32_t base, std::vector<uint32_t> words) {
    GuestImage img;
    img.base = base;
    img.entry = base;
    img.words = std::move(words);
    img.text_end = base + 4 * uint32_t(img.words.size());
    return img;
}


// Discovery as one pass over every function after another until a pass
// finds no entry: the reference the incremental discovery must match.
Discovery discover_by_full_passes(const GuestImage& img, std::set<uint32_t> E) {
    Discovery d;
    for (;;) {
        const size_t before = E.size();
        d.functions.clear();
        d.gaps.clear();
        for (uint32_t e : E) {
            Function f;
            f.start = e;
            uint32_t reach = e, w = e;
            for (;;) {
                const Transfer t = decode_transfer(w, img.at(w));
                if (t.is && img.in_text(w + 4)) {
                    if (t.constant && !t.call && t.target > w && img.in_text(t.target)) reach = std::max(reach, t.target);
                    f.last = w + 4;
                    if (t.closing && reach <= w + 4) break;
                    if (!img.in_text(w + 8) || E.count(w + 8) || E.count(w + 4)) break;
                    w += 8;
                    continue;
                }
                f.last = w;
                if (!img.in_text(w + 4) || E.count(w + 4)) break;
                w += 4;
            }
            d.functions.push_back(f);
        }
        std::set<uint32_t> add;
        for (const Function& f : d.functions) {
            for (uint32_t w = f.start; w <= f.last; w += 4) {
                const Transfer t = decode_transfer(w, img.at(w));
                if (!t.is) continue;
                if (t.constant && img.in_text(t.target) && !f.contains(t.target)) add.insert(t.target);
                if ((t.call || (t.reg_jump && t.reg != 31)) && img.in_text(w + 8) && !f.contains(w + 8)) add.insert(w + 8);
            }
            const uint32_t lw = f.last >= f.start + 4 ? f.last - 4 : f.start;
            const Transfer lt = decode_transfer(lw, img.at(lw));
            if (f.last > f.start && lt.is && lt.closing && !E.count(f.last + 4)) {
                uint32_t n = f.last + 4;
                while (img.in_text(n) && img.at(n) == 0 && !E.count(n)) d.gaps.insert(n), n += 4;
                if (img.in_text(n)) add.insert(n);
            }
        }
        E.insert(add.begin(), add.end());
        if (E.size() == before) break;
    }
    d.entries = E;
    return d;
}

TEST(CodegenShape, RegisterMasksOfTheCycleStep) {
    const struct {
        uint32_t word;
        uint32_t mask;
    } cases[] = {
        {0x00851021u, 1u << 2 | 1u << 4 | 1u << 5},  // addu v0, a0, a1
        {0x00041080u, 1u << 2 | 1u << 4},            // sll v0, a0, 2 (rs field unused)
        {0x3C088001u, 1u << 8},                      // lui t0
        {addiu(0, 0, 0), 0},                         // the zero word: only r0
        {0xAFBF0010u, 1u << 29 | 1u << 31},          // sw ra, 16(sp)
        {0x8FBF0010u, 1u << 29},                     // lw ra, 16(sp): the base only
        {kJrRa, 1u << 31},                           // jr ra
        {jal(0x80010000u), 1u << 31},                // jal: the link register
        {0x00001010u, 1u << 2},                      // mfhi v0
        {0x00850018u, 1u << 4 | 1u << 5},            // mult a0, a1
        {0x04110003u, 1u << 31},                     // bal (bgezal r0): rs is r0
    };
    for (const auto& c : cases) EXPECT_EQ(step_mask(c.word), c.mask) << std::hex << c.word;
}

TEST(CodegenShape, FetchOncePerCacheLineOfABlock) {
    // 0x80010A84..0x80010A8C share one 16-byte line; the return at
    // 0x80010A90 begins the next.
    const GuestImage img = image(0x80010A84u, {addiu(2, 2, 1), addiu(2, 2, 1), addiu(2, 2, 1), kJrRa, kNop});
    const Discovery d = discover(img, {});
    const std::string fn = game_function(emit_game(img, d, {}).functions, 0x80010A84u);
    ASSERT_FALSE(fn.empty());
    EXPECT_EQ(count(fn, "psx_gen_fetch_acc(ctx, 0x80010A84u"), 1u);
    EXPECT_EQ(count(fn, "psx_gen_fetch_acc(ctx, 0x80010A88u"), 0u);
    EXPECT_EQ(count(fn, "psx_gen_fetch_acc(ctx, 0x80010A8Cu"), 0u);
    EXPECT_EQ(count(fn, "psx_gen_fetch_acc(ctx, 0x80010A90u"), 1u);
    EXPECT_EQ(count(fn, "psx_gen_fetch_acc("), 2u);
}

TEST(CodegenShape, CallsCutFunctionsAtDelaySlotEntriesAndReturnAddresses) {
    // A call at 0x80010A74 whose delay slot 0x80010A78 is another word's
    // branch target: the caller ends with that slot, the slot is a function
    // of its own, and the return address 0x80010A7C begins the next one.
    // The closing jump at 0x80010A90 is followed by a gap of zero words.
    const uint32_t b = 0x80010A6Cu;
    const GuestImage img = image(b, {addiu(4, 0, 1), addiu(5, 0, 2), jal(0x80010AA0u), addiu(6, 0, 3),  // A6C..A78
                                     jal(0x80010AA0u), kNop,                                             // A7C, A80
                                     addiu(2, 2, 1), kJrRa, kNop,                                        // A84..A8C
                                     beq(0, 0, 0x80010A90u, 0x80010A78u), kNop,                          // A90, A94
                                     kNop, kNop,                                                         // A98, A9C
                                     kJrRa, kNop});                                                      // AA0, AA4
    const Discovery d = discover(img, {});
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const Function& f : d.functions) got.emplace_back(f.start, f.words());
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {0x80010A6Cu, 4}, {0x80010A78u, 1}, {0x80010A7Cu, 5}, {0x80010A90u, 2}, {0x80010AA0u, 2}};
    EXPECT_EQ(got, want);
    // The second call's return address lies inside its caller: a resume head.
    EXPECT_TRUE(d.functions[2].heads.count(0x80010A84u));
    EXPECT_TRUE(d.gaps.count(0x80010A98u));  // zero words after a closing jump
    EXPECT_TRUE(d.gaps.count(0x80010A9Cu));
    const Units u = emit_game(img, d, {});
    // The one-word function continues into the next by a guarded direct call.
    EXPECT_NE(game_function(u.functions, 0x80010A78u).find("PSX_GEN_GAME_FALLTHROUGH(ctx, 0x80010A7Cu, func_80010A7C)"),
              std::string::npos);
    // The call hands over the callee with the return address linked before the slot.
    const std::string caller = game_function(u.functions, 0x80010A6Cu);
    EXPECT_LT(caller.find("r[31] = 0x80010A7Cu"), caller.find("r[6] = 0u + 0x00000003u"));
    EXPECT_NE(caller.find("ctx->pc = 0x80010AA0u;"), std::string::npos);
}

TEST(CodegenShape, ResumeSwitchNamesEveryBlockHead) {
    // A loop with a call inside: the branch target and the return address
    // are resume labels; the entry is not.
    const uint32_t b = 0x80010100u;
    const GuestImage img = image(b, {addiu(4, 0, 3),                                   // 100
                                     jal(0x80010120u), kNop,                           // 104 (loop head), 108
                                     addiu(4, 4, -1),                                  // 10C: return address
                                     0x1C80FFFCu /* bgtz a0, 0x80010104 */, kNop,      // 110, 114
                                     kJrRa, kNop,                                      // 118, 11C
                                     kJrRa, kNop});                                    // 120, 124
    const Discovery d = discover(img, {});
    ASSERT_GE(d.functions.size(), 2u);
    const Function& f = d.functions[0];
    EXPECT_EQ(f.heads, (std::set<uint32_t>{0x80010100u, 0x80010104u, 0x8001010Cu, 0x80010118u}));
    const std::string fn = game_function(emit_game(img, d, {}).functions, b);
    EXPECT_NE(fn.find("case 0x80010104u: goto L_80010104;"), std::string::npos);
    EXPECT_NE(fn.find("case 0x8001010Cu: goto L_8001010C;"), std::string::npos);
    EXPECT_EQ(fn.find("case 0x80010100u"), std::string::npos);
    // Each head runs the slice check with its own word count.
    EXPECT_NE(fn.find("psx_gen_block_head(ctx, 0x80010104u, 2)"), std::string::npos);
    EXPECT_NE(fn.find("psx_gen_block_head(ctx, 0x8001010Cu, 3)"), std::string::npos);
    // The last fn entry is written on the entry path only, before the first head.
    EXPECT_LT(fn.find("g_psx_last_fn_entry = 0x80010100u"), fn.find("L_80010104:"));
}

TEST(CodegenShape, TightLoopRunsInAFunctionOfItsOwn) {
    // A countdown at 0x80010204 whose branch goes back to its own head.
    const uint32_t b = 0x80010200u;
    const GuestImage img = image(b, {addiu(4, 0, 3),                               // 200
                                     addiu(4, 4, -1),                              // 204: loop head
                                     0x1C80FFFEu /* bgtz a0, 0x80010204 */, kNop,  // 208, 20C
                                     kJrRa, kNop});                                // 210, 214
    const std::string unit = emit_game(img, discover(img, {}), {}).functions;
    const std::string fn = game_function(unit, b);
    const std::string loop = function_text(unit, "static __attribute__((noinline)) int func_80010200_loop_80010204(");
    ASSERT_FALSE(loop.empty());
    // The body and the jump back stay in the loop's function, which comes
    // before its caller.
    EXPECT_LT(unit.find(loop), unit.find("void func_80010200(CPUState* ctx) {"));
    EXPECT_EQ(count(loop, "r[4] = r[4] + 0xFFFFFFFFu;"), 1u);
    EXPECT_EQ(count(fn, "r[4] = r[4] + 0xFFFFFFFFu;"), 0u);
    EXPECT_NE(loop.find("goto LI_80010204;"), std::string::npos);
    // A resume at the head still finds its label, which calls the loop; a
    // way out of the loop continues in the caller.
    EXPECT_NE(fn.find("case 0x80010204u: goto L_80010204;"), std::string::npos);
    EXPECT_EQ(count(fn, "func_80010200_loop_80010204(ctx, &st, loop_k)"), 1u);
    EXPECT_NE(fn.find("goto L_80010210;"), std::string::npos);
}

TEST(CodegenShape, OneBlockLoopGetsATurnWithItsRegistersInLocals) {
    // A store loop: sw a1, 0(a2); addiu a0, a0, -1; addiu a2, a2, 4; bgtz a0 back.
    const uint32_t b = 0x80010300u;
    const GuestImage img = image(b, {addiu(4, 0, 3),                                 // 300
                                     0xACC50000u /* sw a1, 0(a2) */,                 // 304: loop head
                                     addiu(4, 4, -1), addiu(6, 6, 4),                // 308, 30C
                                     0x1C80FFFCu /* bgtz a0, 0x80010304 */, kNop,    // 310, 314
                                     kJrRa, kNop});                                  // 318, 31C
    const std::string unit = emit_game(img, discover(img, {}), {}).functions;
    const std::string loop = function_text(unit, "static __attribute__((noinline)) int func_80010300_loop_80010304(");
    ASSERT_FALSE(loop.empty());
    // The first copy's branch back enters the second, which takes the
    // registers into locals and turns on them. It has no load: entered with
    // none pending or last committed, it clears no last committed one.
    expect_in_order(loop, {"goto F_80010304;", "F_80010304: {",
                           "psx_gen_fetch_hits(0x80010304u) && psx_gen_fetch_hits(0x80010310u) && psx_gen_copy_state_settled(ctx))",
                           "uint32_t g_4 = r[4], g_5 = r[5], g_6 = r[6];",
                           "FT_80010304:", "psx_gen_store_quiet(0x80010304u, g_6 + 0x00000000u, g_5, 4u, &fast)",
                           "g_4 = g_4 + 0xFFFFFFFFu;", "goto FT_80010304;"});
    // Every way out stores the registers it wrote (not the one it only
    // read) and the load and multiplier state it kept before the first
    // copy's statement.
    EXPECT_GT(count(loop, "r[4] = g_4; r[6] = g_6; __builtin_memcpy(&ctx->muldiv_ready, &fc->muldiv_ready, "
                          "sizeof(CPUState) - offsetof(CPUState, muldiv_ready)); ctx->hi = ft_hi; ctx->lo = ft_lo; "
                          "if (ft_ready != ft_ready0) ctx->muldiv_ready = ft_base + ft_ready; goto G_80010304_"),
              1u);
    // The multiplier's ready cycle is a 32-bit count from the entry's
    // clock, written back only where the copy changed it.
    EXPECT_NE(loop.find("int32_t ft_ready = psx_gen_muldiv_near(ctx->muldiv_ready, ft_base);"), std::string::npos);
    EXPECT_EQ(count(loop, "r[5] = g_5;"), 0u);
    // Inside the turn the state is the copy's own: only the ways out name
    // the CPU's.
    const size_t top = loop.find("FT_80010304:"), back = loop.find("goto FT_80010304;");
    ASSERT_LT(top, back);
    std::string turn = loop.substr(top, back - top);
    for (size_t p = turn.find("{ r[4]"); p != std::string::npos; p = turn.find("{ r[4]")) turn.erase(p, turn.find('}', p) + 1 - p);
    EXPECT_EQ(count(turn, "ctx"), 0u) << turn;
    EXPECT_EQ(count(turn, "psx_gen_fetch_hits"), 0u) << turn;  // the words were found on entry

    // With a GTE command in the turn (out of line), there is no second copy.
    const GuestImage gte = image(b, {addiu(4, 0, 3),
                                     0x4A180001u /* RTPS */,                         // 304: loop head
                                     addiu(4, 4, -1), kNop,
                                     0x1C80FFFCu /* bgtz a0, 0x80010304 */, kNop,
                                     kJrRa, kNop});
    const std::string gunit = emit_game(gte, discover(gte, {}), {}).functions;
    const std::string gloop = function_text(gunit, "static __attribute__((noinline)) int func_80010300_loop_80010304(");
    ASSERT_FALSE(gloop.empty());
    EXPECT_EQ(gloop.find("F_80010304"), std::string::npos);
}

TEST(CodegenShape, LoopCopyWithLoadsTestsTheLoadStateOnEntryAndTakesTheShortForms) {
    // lw t0, 0(a2); addu v0, v0, t0; addiu a0, a0, -1; addiu a2, a2, 4;
    // bgtz a0 back. The copy's entry tests the load state's usual shape and
    // its loads take their short forms (a copy without loads has no such
    // test: see the store loop above).
    const uint32_t b = 0x80010300u;
    const GuestImage img = image(b, {addiu(4, 0, 3),
                                     0x8CC80000u /* lw t0, 0(a2) */,                 // 304: loop head
                                     0x00481021u /* addu v0, v0, t0 */, addiu(4, 4, -1), addiu(6, 6, 4),
                                     0x1C80FFFBu /* bgtz a0, 0x80010304 */, kNop,    // 314, 318
                                     kJrRa, kNop});
    const std::string unit = emit_game(img, discover(img, {}), {}).functions;
    const std::string loop = function_text(unit, "static __attribute__((noinline)) int func_80010300_loop_80010304(");
    ASSERT_FALSE(loop.empty());
    expect_in_order(loop, {"F_80010304: {", "psx_gen_copy_state_usual(ctx, ra, rv)", "FT_80010304:", "_copy(fc, g_6",
                           "goto FT_80010304;"});
    // The first copy keeps the general forms.
    EXPECT_EQ(loop.substr(0, loop.find("F_80010304: {")).find("_copy("), std::string::npos);
    // Its one load has a known value: the entry also finds no load pending
    // or last committed, and the turn takes the settled form and clears no
    // last committed load.
    expect_in_order(loop, {"psx_gen_copy_state_settled(ctx)", "FT_80010304:", "psx_gen_lw_known_settled_copy(fc, g_6"});
    const std::string turn = loop.substr(loop.find("FT_80010304:"));
    EXPECT_EQ(turn.find("fc->ld_last = PSX_LD_NONE;"), std::string::npos);
}

// A one-block loop whose loads follow one another (the first leaves its
// register pending, the second commits it) holds the whole load state in
// locals: the absorbing register and its shadow, the last committed and
// the pending register. Its entry tests the shadows of the load targets,
// no statement past it names the record's load state, and every way out
// writes all four back.
TEST(CodegenShape, LoopCopyWithLoadsAfterLoadsHoldsTheLoadStateInLocals) {
    // loop: lw t0, 0(a2); lb t1, 0(a3); addu v0, v0, t0; addu v0, v0, t1;
    // addiu a0, a0, -1; addiu a2, a2, 4; addiu a3, a3, 1; bgtz a0 back.
    const uint32_t b = 0x80010300u;
    const GuestImage img = image(b, {addiu(4, 0, 3),
                                     0x8CC80000u /* lw t0, 0(a2) */,                 // 304: loop head
                                     0x80E90000u /* lb t1, 0(a3) */, 0x00481021u /* addu v0, v0, t0 */,
                                     0x00491021u /* addu v0, v0, t1 */, addiu(4, 4, -1), addiu(6, 6, 4), addiu(7, 7, 1),
                                     0x1C80FFF8u /* bgtz a0, 0x80010304 */, kNop,    // 320, 324
                                     kJrRa, kNop});
    const std::string unit = emit_game(img, discover(img, {}), {}).functions;
    const std::string loop = function_text(unit, "static __attribute__((noinline)) int func_80010300_loop_80010304(");
    ASSERT_FALSE(loop.empty());
    const size_t top = loop.find("F_80010304: {");
    ASSERT_NE(top, std::string::npos) << loop;
    const std::string entry = loop.substr(top, loop.find("FT_80010304:", top) - top);
    expect_in_order(entry, {"psx_gen_copy_state_usual(ctx, ra, rv) && ctx->ld_absorb == ra",
                            "(ra == 8u || ctx->ld_shadow[8u] == 0)", "(ra == 9u || ctx->ld_shadow[9u] == 0)",
                            "uint8_t ft_ls = ctx->ld_shadow[ra];", "uint8_t ft_ll = ctx->ld_last, ft_lp = ctx->ld_pending;"});
    std::string turn = loop.substr(loop.find("FT_80010304:", top));
    turn = turn.substr(0, turn.find("\nout:"));
    expect_in_order(turn, {"psx_gen_lw_ram_held(g_6 + 0x00000000u, 8u, &cyc, &ft_la, &ft_ls, &ft_ll, &ft_lp, ",
                           "psx_gen_lb_known_after_held(g_7 + 0x00000000u, 9u, 8u, &cyc, &ft_la, &ft_ls, &ft_ll, &ft_lp)",
                           "ft_ls = (uint8_t)rv;", "goto FT_80010304;"});
    const std::string back = "psx_gen_held_back_pending(ctx, ft_a0, ft_la, ft_ls, ft_ll, ft_lp); goto ";
    size_t ways = 0, held = 0;
    for (size_t p = turn.find("__builtin_memcpy(&ctx->muldiv_ready"); p != std::string::npos;
         p = turn.find("__builtin_memcpy(&ctx->muldiv_ready", p + 1)) {
        ++ways;
        const size_t g = turn.find("goto ", p);
        if (turn.find(back, p) != std::string::npos && turn.find(back, p) + back.size() == g + 5) ++held;
    }
    EXPECT_GT(ways, 2u);
    EXPECT_EQ(held, ways) << turn;
    // Past the entry only the ways out name the record's load state.
    for (size_t p = turn.find("{ r["); p != std::string::npos; p = turn.find("{ r[", p)) {
        const size_t e = turn.find("; }", turn.find("goto ", p));
        ASSERT_NE(e, std::string::npos);
        turn.erase(p, e + 3 - p);
    }
    for (const char* field : {"ld_shadow", "ld_absorb", "ld_last", "ld_pending", "_copy("})
        EXPECT_EQ(turn.find(field), std::string::npos) << field << "\n" << turn;
}

// addiu a0, zero, 3; loop: addiu a0, a0, -1; beq a1, zero, join; nop;
// addiu a2, a2, 1 (taken only where a1 is set); join: bgtz a0, loop.
GuestImage loop_of_several_blocks() {
    const uint32_t b = 0x80010300u;
    return image(b, {addiu(4, 0, 3),                                 // 300
                     addiu(4, 4, -1),                                // 304: loop head
                     beq(5, 0, b + 0x08, b + 0x18), kNop,            // 308, 30C
                     addiu(6, 6, 1), kNop,                           // 310, 314
                     0x1C80FFFAu /* bgtz a0, 0x80010304 */, kNop,    // 318, 31C
                     kJrRa, kNop});                                  // 320, 324
}

TEST(CodegenShape, LoopOfSeveralBlocksGetsACopyEnteredWithTheWordsOfEveryTurn) {
    const GuestImage img = loop_of_several_blocks();
    const std::string unit = emit_game(img, discover(img, {}), {}).functions;
    const std::string loop = function_text(unit, "static __attribute__((noinline)) int func_80010300_loop_80010304(");
    ASSERT_FALSE(loop.empty());
    // The branch back enters the copy, whose entry finds the words every
    // turn fetches (the head's and the join's) in the cache; the block the
    // turn may skip still tests its own word inside the copy.
    EXPECT_NE(loop.find("goto FE_"), std::string::npos);
    const size_t top = loop.find("FT_80010304: {");
    ASSERT_NE(top, std::string::npos);
    const size_t body = loop.find("switch (ft_at) { case 0: goto F", top);
    ASSERT_NE(body, std::string::npos);
    const std::string entry = loop.substr(top, body - top), copy = loop.substr(body);
    EXPECT_NE(entry.find("psx_gen_fetch_hits(0x80010304u)"), std::string::npos) << entry;
    EXPECT_NE(entry.find("psx_gen_fetch_hits(0x80010318u)"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("psx_gen_fetch_hits(0x80010310u)"), std::string::npos) << entry;
    EXPECT_NE(copy.find("psx_gen_fetch_hits(0x80010310u)"), std::string::npos);
    EXPECT_EQ(copy.find("psx_gen_fetch_hits(0x80010318u"), std::string::npos);
}

TEST(CodegenShape, LoopOfSeveralBlocksTestsTheRoomOncePerTurn) {
    // The loop above: every turn passes the head's transfer and the
    // join's. The copy keeps one of their room tests, against the room less
    // the most cycles the turn charges until the other, which it leaves
    // out; its entry asks for the same room.
    const GuestImage img = loop_of_several_blocks();
    const std::string loop = function_text(emit_game(img, discover(img, {}), {}).functions,
                                           "static __attribute__((noinline)) int func_80010300_loop_80010304(");
    ASSERT_FALSE(loop.empty());
    const size_t top = loop.find("FT_80010304: {");
    const size_t body = loop.find("switch (ft_at) { case 0: goto F", top);
    ASSERT_NE(body, std::string::npos) << loop;
    const std::string entry = loop.substr(top, body - top), copy = loop.substr(body);
    auto count = [](const std::string& t, const std::string& w) {
        size_t n = 0;
        for (size_t p = t.find(w); p != std::string::npos; p = t.find(w, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(copy, "if (__builtin_expect(cyc >= ft_room_m, 0))"), 1u) << copy;
    EXPECT_EQ(count(copy, "if (__builtin_expect(false, 0))"), 1u) << copy;
    EXPECT_EQ(count(copy, "cyc >= ft_room,"), 0u) << copy;
    const size_t at = entry.find("&& cyc + ");
    ASSERT_NE(at, std::string::npos) << entry;
    const unsigned margin = std::stoul(entry.substr(at + 9));
    EXPECT_GT(margin, 0u);
    // Read back at the test, not taken again from `fast` at every turn.
    EXPECT_NE(entry.find("volatile const uint32_t ft_room_m = ft_room - " + std::to_string(margin) + "u;"), std::string::npos)
        << entry;
    EXPECT_NE(entry.find("&& cyc + " + std::to_string(margin) + "u < (uint32_t)((uint64_t)fast >> 32)"), std::string::npos);
}

TEST(CodegenShape, LoopCopyHeadLoadIssuesFromTheRunItsBranchBackEnds) {
    // Both loops open with lw t0, 0(a2): a one-block loop, and one whose
    // turn may skip a block (addiu a3 where a1 is zero). Their branches
    // back end a run, so the head's load takes the absorbing register and
    // its shadow from the run's locals instead of reading them back.
    const uint32_t b = 0x80010300u;
    const GuestImage one = image(b, {addiu(4, 0, 3),
                                     0x8CC80000u /* lw t0, 0(a2) */,                 // 304: loop head
                                     0x00481021u /* addu v0, v0, t0 */, addiu(4, 4, -1), addiu(6, 6, 4),
                                     0x1C80FFFBu /* bgtz a0, 0x80010304 */, kNop,    // 314, 318
                                     kJrRa, kNop});
    const std::string loop = function_text(emit_game(one, discover(one, {}), {}).functions,
                                           "static __attribute__((noinline)) int func_80010300_loop_80010304(");
    ASSERT_FALSE(loop.empty());
    const std::string turn = loop.substr(loop.find("FT_80010304:"));
    const std::string load = turn.substr(turn.find("psx_gen_lw_"), turn.find(';', turn.find("psx_gen_lw_")) - turn.find("psx_gen_lw_"));
    EXPECT_TRUE(load.ends_with(", ra, 0)") || load.ends_with(", ra, int(rv & 0xFFu))")) << load;

    const GuestImage several = image(b, {addiu(4, 0, 3),                                 // 300
                                         0x8CC80000u /* lw t0, 0(a2) */,                 // 304: loop head
                                         beq(5, 0, b + 0x08, b + 0x18), kNop,            // 308, 30C
                                         addiu(7, 7, 1), kNop,                           // 310, 314
                                         0x00481021u /* addu v0, v0, t0 */,              // 318: join
                                         addiu(4, 4, -1),                                // 31C
                                         0x1C80FFF8u /* bgtz a0, 0x80010304 */, kNop,    // 320, 324
                                         kJrRa, kNop});
    const std::string fn = function_text(emit_game(several, discover(several, {}), {}).functions,
                                         "static __attribute__((noinline)) int func_80010300_loop_80010304(");
    ASSERT_FALSE(fn.empty());
    const size_t top = fn.find("switch (ft_at) { case 0: goto F");
    ASSERT_NE(top, std::string::npos) << fn;
    const std::string copy = fn.substr(top);
    // The branch back takes the second way in, which tests what the first
    // does and issues the load from the locals, then joins the first.
    EXPECT_NE(copy.find("goto FLR_80010304;"), std::string::npos) << copy;
    expect_in_order(copy, {"FLI_80010304:", "psx_gen_lw_", "goto FLRA_80010304;", "FLR_80010304:",
                           ", int(rv & 0xFFu)); g_8 = v;", "FLRA_80010304:"});
    // The first way in (the entry from the first copy) still reads the state
    // back (here from the locals that hold it).
    const std::string first = copy.substr(copy.find("FLI_80010304:"), copy.find("FLR_80010304:") - copy.find("FLI_80010304:"));
    EXPECT_EQ(first.find("rv & 0xFFu"), std::string::npos) << first;
    EXPECT_NE(first.find(", -1); g_8 = v;"), std::string::npos) << first;
}

// The dispatch loop program's two loops through a jump table (see
// guest/dispatch_exits.c): machine() at 0x80010204 gets a second copy of
// its blocks, caller() at 0x80010064, whose turn may call out, does not.
TEST(CodegenShape, DispatchLoopGetsACopyOfItsBlocksAndSwitch) {
    std::string unit;
    ASSERT_TRUE(psx::read_file(GEN_DISPATCH_SOURCE, unit));
    const std::string fn = game_function(unit, 0x80010204u);
    ASSERT_FALSE(fn.empty());
    ASSERT_NE(fn.find("L_local_jump:"), std::string::npos);
    // The first copy's branches back (the loop's own and the cases' jumps
    // back to the join) enter the copy, which turns through its own
    // switch; the ways it does not know go to the first copy's.
    EXPECT_GE(count(fn, "goto FE_LK_"), 2u);
    expect_in_order(fn, {"FT_80010204: {", "PSX_GEN_FAST_COPY_BITS && psx_gen_fetch_hits(", "switch (ft_at) { case 0: goto F",
                         "\nexit:"});
    const size_t top = fn.find("switch (ft_at) { case 0: goto F");
    std::string copy = fn.substr(top, fn.find("\nexit:") - top);
    // The words of the way round are looked up in the cache on entry
    // (the join's among them), not at each turn; those of the blocks off
    // it (the way out, which the first copy runs) are not.
    const std::string entry = fn.substr(fn.find("FT_80010204: {"), top - fn.find("FT_80010204: {"));
    EXPECT_NE(entry.find("psx_gen_fetch_hits(0x800102CCu)"), std::string::npos);
    EXPECT_EQ(copy.find("psx_gen_fetch_hits(0x800102CCu"), std::string::npos);
    EXPECT_EQ(entry.find("psx_gen_fetch_hits(0x800102D8u)"), std::string::npos);
    EXPECT_NE(fn.substr(0, top).find("psx_gen_fetch_acc(ctx, 0x800102D8u"), std::string::npos);
    expect_in_order(copy, {"FL_local_jump:", "switch (psx_gen_tail_key(local_target, 0x80010204u)) {", "u: goto FLK_"});
    EXPECT_EQ(count(copy, "goto L_local_jump; }"), 2u);  // no room, or a target outside
    // Inside the copy the state is its own: only the ways out name the
    // CPU's.
    for (size_t p = copy.find("{ r["); p != std::string::npos; p = copy.find("{ r[", p)) {
        const size_t e = copy.find("; }", copy.find("goto ", p));
        ASSERT_NE(e, std::string::npos);
        copy.erase(p, e + 3 - p);
    }
    EXPECT_EQ(count(copy, "ctx"), 0u) << copy;
    EXPECT_GT(count(copy, "psx_gen_store_quiet("), 4u);

    const std::string caller = game_function(unit, 0x80010064u);
    ASSERT_NE(caller.find("L_local_jump:"), std::string::npos);
    EXPECT_EQ(caller.find("FT_"), std::string::npos);
}

// The jump-table program (guest/jump_table.S): each register jump through
// a table whose base is a constant goes first by the index to the case the
// image's word names, in the function and in its loop's copy, before the
// switch on the loaded target; the base set in the prologue (site A) and
// the one set right before the add (site B) alike.
TEST(CodegenShape, JumpThroughTableGoesByTheIndexFirst) {
    std::string unit;
    ASSERT_TRUE(psx::read_file(GEN_JUMP_TABLE_SOURCE, unit));
    struct Site {
        uint32_t fn;
        const char* key;
        const char* first_case;
    } const sites[] = {{0x800101D4u, "jt_key = (r[3] >> 2); r[3] = r[7] + r[3];", "if (local_target == 0x80010214u) goto "},
                       {0x800102BCu, "jt_key = (r[2] >> 2); r[1] = r[1] + r[2];", "if (local_target == 0x800102F8u) goto "}};
    for (const Site& s : sites) {
        SCOPED_TRACE(s.fn);
        const std::string fn = game_function(unit, s.fn);
        ASSERT_FALSE(fn.empty());
        EXPECT_NE(fn.find(s.key), std::string::npos);
        expect_in_order(fn, {"L_local_jump:", "switch (jt_key) {", s.first_case, "switch (psx_gen_tail_key(local_target, "});
        const size_t copy = fn.find("FL_local_jump:");
        ASSERT_NE(copy, std::string::npos);
        expect_in_order(fn.substr(copy), {"switch (jt_key) {", std::string(s.first_case) + "FLK_", "switch (psx_gen_tail_key(local_target, "});
    }
}

// machine()'s way out restores the return address and a saved register
// with loads in their general forms (one right after the other). No turn
// passes it: the copy leaves at its label instead, so that the loads of
// the way round take the settled forms and the pieces clear no last
// committed load.
TEST(CodegenShape, DispatchLoopCopyLeavesAtItsWayOutForTheSettledLoads) {
    std::string unit;
    ASSERT_TRUE(psx::read_file(GEN_DISPATCH_SOURCE, unit));
    const std::string fn = game_function(unit, 0x80010204u);
    ASSERT_FALSE(fn.empty());
    const size_t top = fn.find("FT_80010204: {");
    ASSERT_NE(top, std::string::npos);
    const std::string copy = fn.substr(top, fn.find("\nexit:") - top);
    const std::string entry = copy.substr(0, copy.find("switch (ft_at) { case 0: goto F"));
    EXPECT_NE(entry.find("psx_gen_copy_state_settled(ctx)"), std::string::npos) << entry;
    EXPECT_NE(copy.find("psx_gen_lw_known_held("), std::string::npos);
    for (const char* general : {"_ram_copy(", "_after_copy(", "fc->ld_last", "ld_pending"})
        EXPECT_EQ(copy.find(general), std::string::npos) << general;
    // The way out, first copy's: its loads there, the copy's piece an exit.
    const std::string first = fn.substr(0, top);
    const size_t out = first.find("\nLI_800102D8:");
    ASSERT_NE(out, std::string::npos);
    EXPECT_NE(first.find("psx_gen_lw_known_after(", out), std::string::npos);
    const size_t piece = copy.find("\nFLI_800102D8:");
    ASSERT_NE(piece, std::string::npos);
    const size_t line = copy.find('\n', piece + 1) + 1;
    const std::string exit_line = copy.substr(line, copy.find('\n', line) - line);
    EXPECT_NE(exit_line.find("goto LI_800102D8; }"), std::string::npos) << exit_line;
}

// In that settled shape machine()'s copy holds the load state in two
// locals: its loads, steps and run ends name no field of the record, the
// entry tests that the load targets' shadows are used up, and every way
// out writes the state back.
TEST(CodegenShape, DispatchLoopCopyHoldsTheLoadStateInLocals) {
    for (const char* source : {GEN_DISPATCH_SOURCE, GEN_DISPATCH_BOUNDED_SOURCE}) {
        std::string unit;
        ASSERT_TRUE(psx::read_file(source, unit));
        const std::string fn = game_function(unit, 0x80010204u);
        const size_t top = fn.find("FT_80010204: {");
        ASSERT_NE(top, std::string::npos) << source;
        std::string copy = fn.substr(top, fn.find("\nexit:") - top);
        const std::string entry = copy.substr(0, copy.find("switch (ft_at) { case 0: goto F"));
        expect_in_order(entry, {"psx_gen_copy_state_settled(ctx) && ctx->ld_absorb == ra && (ra == ",
                                "(ra == 2u || ctx->ld_shadow[2u] == 0)", "unsigned ft_la = ra;",
                                "uint8_t ft_ls = ctx->ld_shadow[ra];"});
        for (const char* held : {"psx_gen_lw_known_held(", ", &cyc, &ft_la, &ft_ls, ", "ft_ls = (uint8_t)rv;",
                                 "psx_gen_step_open_held(fc, "})
            EXPECT_NE(copy.find(held), std::string::npos) << held;
        const size_t exits = count(copy, "ctx->muldiv_ready = ft_base + ft_ready; ");
        ASSERT_GT(exits, 4u);
        EXPECT_EQ(count(copy, "ctx->muldiv_ready = ft_base + ft_ready; psx_gen_held_back(ctx, ft_a0, ft_la, ft_ls); goto "), exits);
        // Past the entry, only the ways out name the record's load state.
        copy = copy.substr(entry.size());
        for (size_t p = copy.find("{ r["); p != std::string::npos; p = copy.find("{ r[", p)) {
            const size_t e = copy.find("; }", copy.find("goto ", p));
            ASSERT_NE(e, std::string::npos);
            copy.erase(p, e + 3 - p);
        }
        EXPECT_EQ(copy.find("ld_shadow"), std::string::npos) << source;
        EXPECT_EQ(copy.find("ld_absorb"), std::string::npos) << source;
    }
}

TEST(CodegenShape, TailKeysStartAfterTheEntryBlock) {
    // The shape of a tail that begins with a three-word BIOS call stub.
    const GuestImage img = image(0x8001B0ECu, {0x240A00A0u /* li t2, 0xA0 */, 0x01400008u /* jr t2 */,
                                               0x24090049u /* li t1, 0x49 */, 0, 0, 0x1000FFFEu /* b 0x8001B0FC */, 0,
                                               0, 0});
    const std::set<uint32_t> heads = tail_heads(img, 0x8001B0ECu, 0x8001B10Cu);
    EXPECT_EQ(heads, (std::set<uint32_t>{0x8001B0ECu, 0x8001B0F8u, 0x8001B0FCu, 0x8001B108u}));
    Discovery d;
    d.tail_start = 0x8001B0ECu;
    const std::string fn = game_function(emit_game(img, d, {}).functions, 0x8001B0ECu);
    EXPECT_NE(fn.find("psx_gen_tail_key(psx_gen_take_resume(ctx), 0x8001B0F8u)"), std::string::npos);
    EXPECT_NE(fn.find("case 0u: goto L_8001B0F8;"), std::string::npos);
    EXPECT_NE(fn.find("case 1u: goto L_8001B0FC;"), std::string::npos);
    EXPECT_NE(fn.find("case 4u: goto L_8001B108;"), std::string::npos);
    // Running off the end of the text leaves for the first word after it.
    EXPECT_NE(fn.find("psx_gen_leave_to_gated(ctx, 0x8001B110u)"), std::string::npos);
}

TEST(CodegenShape, GeneratedRowsAreSortedAndIndexed) {
    const PsxGameTables* t = gen_mix::tables();
    ASSERT_GT(t->row_count, 10u);
    uint32_t functions = 0, aliases = 0;
    for (uint32_t i = 0; i < t->row_count; ++i) {
        const PsxGameDispatchRow& r = t->rows[i];
        if (i) {
            EXPECT_LT(t->rows[i - 1].guest_pc, r.guest_pc);
        }
        EXPECT_TRUE(r.resume_pc == 0 || r.resume_pc == r.guest_pc);
        EXPECT_EQ(r.range_count, 1u);
        // An entry row starts its own range; resume rows share their function's.
        if (r.resume_pc == 0) {
            EXPECT_EQ(r.first_range, functions++);
            // An alias entry repeats the range of the function that holds it.
            if (t->ranges[r.first_range].start != r.guest_pc) {
                ++aliases;
                ASSERT_GT(r.first_range, 0u);
                EXPECT_EQ(t->ranges[r.first_range].start, t->ranges[r.first_range - 1].start);
                EXPECT_EQ(t->ranges[r.first_range].len, t->ranges[r.first_range - 1].len);
            }
        }
        const PsxGameCodeRange& range = t->ranges[r.first_range];
        EXPECT_GE(r.guest_pc, range.start);
        EXPECT_LT(r.guest_pc, range.start + range.len);
        const uint32_t slot = ((r.guest_pc & 0x1FFFFFFFu) - t->window_base) / 4;
        ASSERT_LT(slot, t->index_count);
        EXPECT_EQ(t->index[slot], i + 1);
    }
    EXPECT_EQ(aliases, 8u);  // the switch's jump table
    EXPECT_EQ(t->ranges[functions].start, 0u);  // ended by {0, 0}
    EXPECT_EQ(t->ranges[functions].len, 0u);
}

TEST(CodegenShape, SecondRunWritesIdenticalFiles) {
    namespace fs = std::filesystem;
    const psx_test::TempDir temp("psx_codegen_twice");
    const fs::path& root = temp.path;
    std::string out[2][2];
    for (int k = 0; k < 2; ++k) {
        const fs::path dir = root / std::to_string(k);
        fs::create_directories(dir);
        std::string log;
        const int code = psx_test::run_process(
            {PSX_CODEGEN_EXE, "--exe", GUEST_MIX_EXE, "--out-dir", dir.string(), "--stem", "u"}, &log);
        ASSERT_EQ(code, 0) << log;
        ASSERT_TRUE(psx::read_file(dir / "u_functions.cpp", out[k][0]));
        ASSERT_TRUE(psx::read_file(dir / "u_dispatch.cpp", out[k][1]));
    }
    fs::remove_all(root);
    EXPECT_FALSE(out[0][0].empty());
    EXPECT_EQ(out[0][0], out[1][0]);
    EXPECT_EQ(out[0][1], out[1][1]);
}

TEST(CodegenShape, BadInputIsRefused) {
    std::string log;
    EXPECT_NE(psx_test::run_process({PSX_CODEGEN_EXE, "--exe", "/nonexistent.exe", "--out-dir", "/tmp"}, &log), 0);
    EXPECT_NE(log.find("psx_codegen"), std::string::npos);
    log.clear();
    EXPECT_NE(psx_test::run_process({PSX_CODEGEN_EXE, "--exe", GUEST_MIX_EXE, "--out-dir", "/tmp", "--tail-start", "5"},
                               &log),
              0);
    EXPECT_NE(log.find("--tail-start"), std::string::npos);
}

}  // namespace

extern const PsxBiosDispatchRow dispatch_table[];
extern const uint32_t dispatch_table_count;
extern const PsxBiosBackend TestRom_psx_bios_backend;

namespace {

TEST(CodegenShape, BiosRomFunctionsStubsAndTable) {
    // 0xBFC00000: a call whose return label 0xBFC0000C gets a resume stub;
    // ROM code fetches before every word; word loads test alignment.
    std::vector<uint8_t> rom(0x40, 0);
    const uint32_t words[] = {0x3C041F80u /* lui a0 */, 0x0FF00008u /* jal 0xBFC00020 */, kNop,
                              0x8C820000u /* lw v0, 0(a0) */, kJrRa, kNop, 0, 0, kJrRa, kNop};
    std::memcpy(rom.data(), words, sizeof words);
    BiosRegion r;
    std::string err;
    ASSERT_TRUE(make_rom_region(rom, 0, EntryList{{0xBFC00000u, 0x1FC00020u}, {}}, r, err)) << err;
    const Units u = emit_bios(rom, {r}, {}, {});
    const std::string fn = u.functions.substr(u.functions.find("void ZazeRAZI_func_1FC00000(CPUState* ctx) {"));
    EXPECT_NE(fn.find("g_psx_last_fn_entry = 0x1FC00000u;"), std::string::npos);
    EXPECT_NE(fn.find("case 0xBFC0000Cu: goto L_BFC0000C;"), std::string::npos);
    EXPECT_EQ(fn.find("psx_gen_block_head"), std::string::npos);  // no slice checks in BIOS code
    for (uint32_t pc = 0xBFC00000u; pc <= 0xBFC00014u; pc += 4) {
        char f[64];
        std::snprintf(f, sizeof f, "psx_gen_fetch_acc(ctx, 0x%08Xu", pc);
        EXPECT_NE(fn.find(f), std::string::npos) << f;
    }
    EXPECT_NE(fn.find("psx_unaligned_access(ctx, r[4] + 0x00000000u, 0xBFC0000Cu)"), std::string::npos);
    EXPECT_NE(u.functions.find("PSX_GEN_BIOS_RESUME_STUB(ZazeRAZI_func_1FC00000_cont_BFC0000C, 0xBFC0000Cu, "
                               "ZazeRAZI_func_1FC00000)"),
              std::string::npos);
    // Rows by physical key: the entry, its resume label, the called function.
    expect_in_order(u.dispatch, {"{0x1FC00000u, 0u, ZazeRAZI_func_1FC00000}",
                                 "{0x1FC0000Cu, 0u, ZazeRAZI_func_1FC00000_cont_BFC0000C}",
                                 "{0x1FC00020u, 0u, ZazeRAZI_func_1FC00020}"});
    EXPECT_NE(u.dispatch.find("PSX_DEFINE_BIOS_DISPATCH(ZazeRAZI, k_ZazeRAZI_table)"), std::string::npos);

    // The unit built from the ROM fixture: sorted keys, a backend that dispatches.
    ASSERT_GT(dispatch_table_count, 3u);
    for (uint32_t i = 1; i < dispatch_table_count; ++i) EXPECT_LT(dispatch_table[i - 1].key, dispatch_table[i].key);
    EXPECT_NE(TestRom_psx_bios_backend.dispatch, nullptr);
    EXPECT_NE(TestRom_psx_bios_backend.dispatch_call, nullptr);
    EXPECT_EQ(TestRom_psx_bios_backend.image->size % 4, 0u);
}

}  // namespace

namespace {

TEST(CodegenShape, DelayedLoadsReachTheirRegisterAfterTheNextInstruction) {
    // lw t0, 0(a0); addu v0, t0, t0 (sees the old t0); jr ra; nop
    const GuestImage img = image(0x80010000u, {0x8C880000u, 0x01081021u, kJrRa, kNop});
    const Discovery d = discover(img, {});
    EmitOptions o;
    o.region.delayed_loads = true;
    const std::string fn = game_function(emit_game(img, d, o).functions, 0x80010000u);
    const size_t held = fn.find("ld_val = r[8]; r[8] = ld_old;");
    const size_t use = fn.find("r[2] = r[8] + r[8];");
    const size_t lands = fn.find("r[8] = ld_val;");
    ASSERT_NE(held, std::string::npos);
    EXPECT_LT(held, use);
    EXPECT_LT(use, lands);
    // Without the option the value is there at once.
    const std::string now = game_function(emit_game(img, d, {}).functions, 0x80010000u);
    EXPECT_EQ(now.find("ld_val"), std::string::npos);
}

}  // namespace

// Code that reveals one function a pass (each ends with a return the next
// follows, nothing calls them) is discovered without walking every function
// again on every pass; what is found is what passes over every function find,
// on such code and on words of every kind.
TEST(CodegenShape, DiscoveryMatchesFullPassesOnChainsAndNoise) {
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    std::vector<std::pair<const char*, std::vector<uint32_t>>> images;
    std::vector<uint32_t> chain;
    for (int i = 0; i < 600; ++i) {
        const uint32_t at = 0x80010000u + 4 * uint32_t(chain.size());
        chain.insert(chain.end(), {addiu(8, 8, 1), beq(8, 0, at + 4, at + 16), kNop, addiu(8, 8, 1), kJrRa, kNop});
        if (i % 7 == 0) chain.insert(chain.end(), {kNop, kNop});  // a gap after the return
    }
    images.push_back({"chain", chain});
    std::vector<uint32_t> noise(4000);
    for (uint32_t& w : noise) w = next();
    images.push_back({"random words", noise});
    std::vector<uint32_t> branchy(4000);
    for (size_t i = 0; i < branchy.size(); ++i) {
        const uint32_t at = 0x80010000u + 4 * uint32_t(i), r = next();
        const uint32_t target = at + 4 * (int32_t(r % 400) - 200);
        branchy[i] = i % 4 == 0 ? beq(8, 9, at, target) : r % 17 == 0 ? kJrRa : r % 23 == 0 ? jal(target) : r % 5 == 0 ? 0 : addiu(8, 8, 1);
    }
    images.push_back({"branches", branchy});
    for (const auto& [name, words] : images) {
        SCOPED_TRACE(name);
        const GuestImage img = image(0x80010000u, words);
        const Discovery d = discover(img, {});
        std::set<uint32_t> start = {img.entry};
        for (uint32_t w = img.first(); img.in_text(w); w += 4) {
            const Transfer t = decode_transfer(w, img.at(w));
            if (t.is && t.call && t.constant && img.in_text(t.target)) start.insert(t.target);
        }
        const Discovery ref = discover_by_full_passes(img, start);
        EXPECT_EQ(d.entries, ref.entries);
        EXPECT_EQ(d.gaps, ref.gaps);
        ASSERT_EQ(d.functions.size(), ref.functions.size());
        for (size_t i = 0; i < d.functions.size(); ++i) {
            EXPECT_EQ(d.functions[i].start, ref.functions[i].start);
            EXPECT_EQ(d.functions[i].last, ref.functions[i].last);
        }
        if (std::string(name) == "chain") EXPECT_EQ(d.functions.size(), 600u);
    }
}
