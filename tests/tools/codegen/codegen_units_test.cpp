// The game units' finer shapes on generated output: alias entries and their
// shared body, critical-section wrappers and run-on functions, the tail's
// word kinds and resume key, and a program cut into several units.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "differential.h"
#include "discover.h"
#include "emit.h"
#include "emit_split.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "tests/support/run_process.h"
#include "psx_codegen_inline.h"
#include "tests/support/closed_pipe.h"
#include "tests/support/temp_dir.h"
#include "unit_text.h"
#include "tests/support/temp_dir.h"

namespace gen_alias {
const PsxGameTables* tables();
void psx_alias_body_8001004C(CPUState* ctx, uint32_t entry);
}
namespace gen_crit { const PsxGameTables* tables(); }
namespace gen_crit_tail { const PsxGameTables* tables(); }
namespace gen_mix_split { const PsxGameTables* tables(); }
namespace gen_mix_split_files { const PsxGameTables* tables(); }

namespace {

using namespace psx_codegen;
using namespace codegen_test;
using codegen_test::expect_same_as_interpreter;
using codegen_test::RunSetup;

constexpr uint32_t kNop = 0, kJrRa = 0x03E00008u;
uint32_t jal(uint32_t target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu); }
uint32_t beq(uint32_t rs, uint32_t rt, uint32_t pc, uint32_t target) {
    return 0x10000000u | rs << 21 | rt << 16 | uint16_t((target - pc - 4) >> 2);
}
uint32_t addiu(uint32_t rt, uint32_t rs, int16_t imm) { return 0x24000000u | rs << 21 | rt << 16 | uint16_t(imm); }

GuestImage image(uint32_t base, std::vector<uint32_t> text, std::vector<uint32_t> data = {}) {
    GuestImage img;
    img.base = base;
    img.entry = base;
    img.words = std::move(text);
    img.text_end = base + 4 * uint32_t(img.words.size());
    img.words.insert(img.words.end(), data.begin(), data.end());
    return img;
}

bool has(const std::string& s, const std::string& what) { return s.find(what) != std::string::npos; }

// A function that jumps through a table of three of its own addresses; the
// cases call out and meet at a common exit (the shape of a game function
// whose table jump makes alias entries).
GuestImage alias_image(uint32_t extra_pointer = 0) {
    const uint32_t b = 0x800114A4u;
    std::vector<uint32_t> data = {0x800114C0u, 0x800114D0u, 0x800114DCu};
    if (extra_pointer) data.push_back(0), data.push_back(extra_pointer);
    return image(b,
                 {0x2C620003u /* sltiu v0, v1, 3 */, beq(2, 0, b + 4, 0x800114E0u), kNop,  // A4..AC
                  0x00031080u /* sll v0, v1, 2 */, 0x8C420000u /* lw v0, 0(v0) */,        // B0, B4
                  0x00400008u /* jr v0 */, kNop,                                            // B8, BC
                  jal(0x80030000u), kNop,                                                   // C0: case 0
                  beq(0, 0, 0x800114C8u, 0x800114E0u), kNop,                                // C8
                  jal(0x80030000u), kNop,                                                   // D0: case 1
                  addiu(16, 16, 1),                                                         // D8: its return
                  addiu(16, 16, 2),                                                         // DC: case 2
                  kJrRa, kNop},                                                             // E0: exit
                 data);
}

TEST(CodegenUnits, AliasEntriesShareOneBodyAndRouteTheirRows) {
    const GuestImage img = alias_image();
    const Discovery d = discover_game(img, {});
    ASSERT_EQ(d.functions.size(), 1u);  // the cases cut nothing
    ASSERT_EQ(d.aliases.count(0x800114A4u), 1u);
    EXPECT_EQ(d.aliases.at(0x800114A4u), (std::set<uint32_t>{0x800114C0u, 0x800114D0u, 0x800114DCu}));
    const Units u = emit_game(img, d, {});

    // Rows: the entries of the function and of its aliases name their own
    // host functions and ranges; every label the body translates resumes
    // through the first alias entry; the one it does not (0x800114B0)
    // stays with the function.
    const char* want[] = {"{0x800114A4u, 0x00000000u, 0u, 1u, func_800114A4},",
                          "{0x800114B0u, 0x800114B0u, 0u, 1u, func_800114A4},",
                          "{0x800114C0u, 0x00000000u, 1u, 1u, func_800114C0},",
                          "{0x800114C8u, 0x800114C8u, 1u, 1u, func_800114C0},",
                          "{0x800114D0u, 0x00000000u, 2u, 1u, func_800114D0},",
                          "{0x800114D8u, 0x800114D8u, 1u, 1u, func_800114C0},",
                          "{0x800114DCu, 0x00000000u, 3u, 1u, func_800114DC},",
                          "{0x800114E0u, 0x800114E0u, 1u, 1u, func_800114C0},"};
    size_t at = 0;
    for (const char* r : want) {
        const size_t p = u.dispatch.find(r);
        ASSERT_NE(p, std::string::npos) << r;
        EXPECT_GT(p, at) << "row order: " << r;
        at = p;
    }
    // Four equal code ranges: the whole function for each entry.
    size_t ranges = 0;
    for (size_t p = u.dispatch.find("{0x800114A4u, 68u},"); p != std::string::npos;
         p = u.dispatch.find("{0x800114A4u, 68u},", p + 1))
        ++ranges;
    EXPECT_EQ(ranges, 4u);

    // An alias entry records itself and runs the body with its own address.
    EXPECT_EQ(game_function(u.functions, 0x800114D0u),
              "void func_800114D0(CPUState* ctx) {\n    g_psx_last_fn_entry = 0x800114D0u;\n"
              "    psx_alias_body_800114A4(ctx, 0x800114D0u);");
    const std::string body = function_text(u.functions, "void psx_alias_body_800114A4(CPUState* ctx, uint32_t entry) {");
    ASSERT_FALSE(body.empty());
    EXPECT_FALSE(has(body, "PSX_GEN_ENTER"));  // the body leaves the nesting count alone
    EXPECT_FALSE(has(body, "psx_gen_exit"));
    EXPECT_FALSE(has(body, "g_psx_last_fn_entry"));
    EXPECT_FALSE(has(body, "L_800114B0:"));  // only the blocks the entries reach
    EXPECT_FALSE(has(body, "L_800114A4:"));
    for (const char* c : {"case 0x800114C8u: goto L_800114C8;", "case 0x800114D8u: goto L_800114D8;",
                          "case 0x800114E0u: goto L_800114E0;", "case 0x800114C0u: goto L_800114C0;",
                          "case 0x800114DCu: goto L_800114DC;", "default: goto exit;"})
        EXPECT_TRUE(has(body, c)) << c;
    // Resume labels come first; a selector that is no alias entry returns at once.
    EXPECT_LT(body.find("case 0x800114E0u"), body.find("switch (entry)"));
    // The entry block: slice check with its own count, the call leaves.
    EXPECT_TRUE(has(body, "psx_gen_block_head(ctx, 0x800114C0u, 2)"));
    EXPECT_TRUE(has(body, "psx_gen_block_head(ctx, 0x800114DCu, 1)"));
    // Order in the unit: the function, its body, then the alias entries.
    const size_t f0 = u.functions.find("void func_800114A4(CPUState* ctx) {");
    const size_t b0 = u.functions.find("void psx_alias_body_800114A4(CPUState* ctx, uint32_t entry) {");
    const size_t a0 = u.functions.find("void func_800114C0(CPUState* ctx) {");
    EXPECT_LT(f0, b0);
    EXPECT_LT(b0, a0);
}

TEST(CodegenUnits, LonePointersAndNoAliasOptionCutTheCode) {
    // A lone code address in the data is a function pointer: it cuts.
    const GuestImage img = alias_image(0x800114E0u);
    Discovery d = discover_game(img, {});
    EXPECT_TRUE(d.entries.count(0x800114E0u));
    EXPECT_EQ(d.aliases.at(0x800114A4u).size(), 3u);
    // Alias entries can also be named in the entry list.
    DiscoverOptions listed;
    listed.scan_data_pointers = false;
    listed.listed_aliases = {0x800114C0u, 0x800114DCu};
    d = discover_game(alias_image(), listed);
    ASSERT_EQ(d.functions.size(), 1u);
    EXPECT_EQ(d.aliases.at(0x800114A4u), (std::set<uint32_t>{0x800114C0u, 0x800114DCu}));
    DiscoverOptions o;
    o.alias_entries = false;
    d = discover_game(alias_image(), o);
    EXPECT_TRUE(d.aliases.empty());
    EXPECT_TRUE(d.entries.count(0x800114C0u));
    EXPECT_TRUE(d.entries.count(0x800114D0u));
}

TEST(CodegenUnits, TailWordsTargetsAreEntries) {
    // A data word of the tail that decodes as a branch into the middle of a
    // straight run cuts the run there: two functions, the first running on.
    const GuestImage img = image(0x80010000u, {addiu(2, 2, 1), addiu(2, 2, 2), addiu(2, 2, 3), kJrRa, kNop,  // 000..010
                                               0x0400FFFBu /* bltz zero, 0x80010004 */, 0});              // 014 tail
    GuestImage head = img;
    head.text_end = 0x80010014u;
    DiscoverOptions o;
    o.tail_start = 0x80010014u;
    o.tail_end = img.text_end;
    const Discovery d = discover_game(head, o);
    ASSERT_EQ(d.functions.size(), 2u);
    EXPECT_EQ(d.functions[1].start, 0x80010004u);
    EXPECT_EQ(d.functions[0].words(), 1u);
}

TEST(CodegenUnits, JumpTableInTheDataBeforeTheCode) {
    // The executable's data comes first and the table lives there.
    const GuestImage after = alias_image();
    GuestImage img;
    img.base = 0x80011494u;
    img.text_start = img.entry = 0x800114A4u;
    img.words = {0x800114C0u, 0x800114D0u, 0x800114DCu, 0u};
    img.words.insert(img.words.end(), after.words.begin(), after.words.begin() + 17);
    img.text_end = 0x800114E8u;
    const Discovery d = discover_game(img, {});
    ASSERT_EQ(d.functions.size(), 1u);
    EXPECT_EQ(d.functions[0].start, 0x800114A4u);
    EXPECT_EQ(d.aliases.at(0x800114A4u), (std::set<uint32_t>{0x800114C0u, 0x800114D0u, 0x800114DCu}));
}

TEST(CodegenUnits, CriticalSectionWrappersAndRunOnHalves) {
    // Two wrappers the entry list cuts after and before their SYSCALLs,
    // then a branch whose not-taken path is the next entry.
    const uint32_t b = 0x8001219Cu;
    const GuestImage img = image(b, {addiu(4, 0, 1), 0x0000000Cu, kJrRa, kNop,      // 19C..1A8
                                     addiu(4, 0, 2), 0x0000000Cu, kJrRa, kNop,      // 1AC..1B8
                                     beq(4, 5, 0x800121BCu, 0x800121ACu), kNop,     // 1BC, 1C0
                                     kJrRa, kNop});                                 // 1C4
    DiscoverOptions o;
    o.extra_entries = {0x800121A4u, 0x800121B0u, 0x800121C4u};
    const Discovery d = discover_game(img, o);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const Function& f : d.functions) got.emplace_back(f.start, f.words());
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{
                       {0x8001219Cu, 2}, {0x800121A4u, 2}, {0x800121ACu, 1}, {0x800121B0u, 3}, {0x800121BCu, 2},
                       {0x800121C4u, 2}}));
    EmitOptions eo;
    eo.region.syscall_arg = 1;  // game code passes 0
    const Units u = emit_game(img, d, eo);

    const std::string first = game_function(u.functions, 0x8001219Cu);
    const size_t pc = first.find("ctx->pc = 0x800121A0u;");
    const size_t call = first.find("if (psx_syscall(ctx, 0x00000000u)) goto exit;");
    const size_t on = first.find("PSX_GEN_GAME_FALLTHROUGH(ctx, 0x800121A4u, func_800121A4);");
    ASSERT_NE(pc, std::string::npos);
    ASSERT_NE(call, std::string::npos);
    ASSERT_NE(on, std::string::npos);
    EXPECT_LT(pc, call);
    EXPECT_LT(call, on);
    // No flush or interrupt check before the SYSCALL or the run-on.
    EXPECT_FALSE(has(first, "psx_gen_transfer_gated"));
    EXPECT_TRUE(has(first, "psx_gen_block_head(ctx, 0x8001219Cu, 2)"));
    EXPECT_TRUE(has(first, "psx_gen_fetch_acc(ctx, 0x800121A0u"));  // a new 16-byte line

    EXPECT_TRUE(has(game_function(u.functions, 0x800121A4u), "psx_gen_block_head(ctx, 0x800121A4u, 2)"));
    EXPECT_FALSE(has(game_function(u.functions, 0x800121A4u), "0x800121A8u, &cyc"));  // no fetch at 0x800121A8
    const std::string third = game_function(u.functions, 0x800121ACu);
    EXPECT_TRUE(has(third, "psx_gen_block_head(ctx, 0x800121ACu, 1)"));
    EXPECT_TRUE(has(third, "PSX_GEN_GAME_FALLTHROUGH(ctx, 0x800121B0u, func_800121B0);"));
    const std::string fourth = game_function(u.functions, 0x800121B0u);
    EXPECT_TRUE(has(fourth, "psx_gen_block_head(ctx, 0x800121B0u, 3)"));
    EXPECT_TRUE(has(fourth, "psx_gen_fetch_acc(ctx, 0x800121B0u"));
    EXPECT_FALSE(has(fourth, "psx_gen_fetch_acc(ctx, 0x800121B4u"));
    EXPECT_FALSE(has(fourth, "psx_gen_fetch_acc(ctx, 0x800121B8u"));
    EXPECT_LT(fourth.find("if (psx_syscall(ctx, 0x00000000u)) goto exit;"), fourth.find("const uint32_t target = r[31];"));
    // A branch whose not-taken path is the next entry hands both outcomes over.
    const std::string branch = game_function(u.functions, 0x800121BCu);
    EXPECT_FALSE(has(branch, "PSX_GEN_GAME_FALLTHROUGH"));
    EXPECT_TRUE(has(branch, "taken ? 0x800121ACu : 0x800121C4u"));
    EXPECT_TRUE(has(branch, "{ ctx->pc = 0x800121C4u; goto exit; }"));
}

TEST(CodegenUnits, TailWordsByKind) {
    const uint32_t b = 0x8001B0ECu;
    const GuestImage img = image(b, {0x240A00A0u /* li t2, 0xA0 */, 0x01400008u /* jr t2 */, 0x24090049u,  // EC..F4
                                     0x42000001u /* a COP0 word the CPU rejects */, 0x11111111u,           // F8, FC
                                     0x5A5A5A5Au /* undefined */,                                          // 100
                                     0x40846000u /* mtc0 a0, $12 */,                                       // 104
                                     0x04C20003u /* REGIMM a2 with rt 2 */, 0x00C00008u /* jr a2 */,       // 108, 10C
                                     0x0000000Du /* break */, 0x00851020u /* add v0, a0, a1 */,            // 110, 114
                                     0x0048028Cu /* syscall 0x1200A */,                                    // 118
                                     0x09550410u /* j 0x85541040 */, 0x00405809u /* jalr t3, v0 */,        // 11C, 120
                                     0, 0});                                                               // 124, 128
    const std::set<uint32_t> h = tail_heads(img, b, 0x8001B128u);
    EXPECT_EQ(h, (std::set<uint32_t>{0x8001B0ECu, 0x8001B0F8u, 0x8001B100u, 0x8001B104u, 0x8001B108u, 0x8001B110u,
                                     0x8001B114u /* after the jr in a delay slot */, 0x8001B124u, 0x8001B128u}));
    Discovery d;
    d.tail_start = b;
    const std::string t = game_function(emit_game(img, d, {}).functions, b);
    ASSERT_FALSE(t.empty());
    // The reserved word: no fetch, no step, the exception; the word after it is never translated.
    EXPECT_TRUE(has(t, "psx_gen_reserved_instruction(ctx, 0x8001B0F8u);\n    goto exit;"));
    EXPECT_FALSE(has(t, "psx_gen_fetch_acc(ctx, 0x8001B0F8u"));
    EXPECT_TRUE(has(t, "psx_gen_block_head(ctx, 0x8001B0F8u, 2)"));
    EXPECT_FALSE(has(t, "L_8001B0FC"));
    EXPECT_FALSE(has(t, "case 1u:"));
    // The undefined word is a bare step with mask 0.
    EXPECT_TRUE(has(t, "psx_gen_fetch_acc(ctx, 0x8001B100u, &cyc, &fast);\n    psx_gen_step_acc(ctx, 0x00000000u, 1, &cyc, fast);\nL_8001B104:"));
    // The COP0 write: its own block, a forced slice, a plain store.
    EXPECT_TRUE(has(t, "psx_slice_block_impl(ctx, 0x8001B104u, 1u, 1)"));
    EXPECT_TRUE(has(t, "ctx->cop0[12] = r[4];"));
    // A branch encoding that is no branch: two steps, out without a hand-over.
    const std::string leave = t.substr(t.find("L_8001B108:"), t.find("L_8001B110:") - t.find("L_8001B108:"));
    EXPECT_TRUE(has(leave, "0x00000040u")) << leave;
    EXPECT_TRUE(has(leave, "goto exit;"));
    EXPECT_FALSE(has(leave, "ctx->pc"));
    EXPECT_FALSE(has(leave, "psx_gen_transfer_gated"));
    // No trap: BREAK is a bare step, ADD cannot overflow.
    EXPECT_FALSE(has(t, "psx_break"));
    EXPECT_FALSE(has(t, "overflow"));
    EXPECT_TRUE(has(t, "r[2] = r[4] + r[5];"));
    EXPECT_TRUE(has(t, "if (psx_syscall(ctx, 0x0001200Au)) goto exit;"));
    // A JALR in a delay slot links and stores its target; the jump's own store wins on leaving.
    const size_t jalr = t.find("{ const uint32_t t = r[2]; r[11] = 0x8001B128u; ctx->pc = t; }");
    ASSERT_NE(jalr, std::string::npos);
    EXPECT_LT(jalr, t.find("ctx->pc = 0x85541040u;"));

    // A branch to the tail's last word makes that word a head.
    const GuestImage last = image(b, {0x10000002u /* b +2 */, 0, 0, 0});
    EXPECT_EQ(tail_heads(last, b, b + 12), (std::set<uint32_t>{b, b + 8, b + 12}));
}

TEST(CodegenUnits, TailBranchesWrapInTheirSegmentAndLinkFirst) {
    // bgez zero far back from near the segment start; bltzal ra tests the
    // new link; bgezal and jal to heads of the tail, and a bgezal out of it.
    const uint32_t b = 0x80000100u;
    const GuestImage img = image(b, {0x0401FF00u /* bgez zero, -0x100 words */, kNop,
                                     0x07F00002u /* bltzal ra, +2 */, kNop, 0,
                                     0x0491FFFCu /* bgezal a0, -4: 0x80000108 */, kNop,
                                     jal(0x80000114u), kNop, 0x04910100u /* bgezal a0, out */, kNop, 0});
    Discovery d;
    d.tail_start = b;
    const std::string t = game_function(emit_game(img, d, {}).functions, b);
    EXPECT_TRUE(has(t, "0x9FFFFD04u")) << t;  // 0x80000104 - 0x400 within the segment
    const size_t link = t.find("r[31] = 0x80000110u;");
    ASSERT_NE(link, std::string::npos);
    EXPECT_LT(link, t.find("const bool taken = int32_t(r[31]) < 0;"));
    // A call whose target is a head of the tail goes on there, inside.
    EXPECT_TRUE(has(t, "if (taken) goto L_80000114;")) << t;
    EXPECT_TRUE(has(t, "if (taken) goto L_80000108;")) << t;
    EXPECT_FALSE(has(t, "ctx->pc = 0x80000108u; goto exit;")) << t;
    const std::string jal_block = t.substr(t.find("L_8000011C:"), t.find("L_80000124:") - t.find("L_8000011C:"));
    EXPECT_TRUE(has(jal_block, "r[31] = 0x80000124u;")) << jal_block;
    EXPECT_TRUE(has(jal_block, "goto L_80000114;")) << jal_block;
    EXPECT_FALSE(has(jal_block, "ctx->pc = 0x80000114u;")) << jal_block;
    // Out of the tail it leaves with the target in the pc field.
    EXPECT_TRUE(has(t, "if (taken) { ctx->pc = 0x80000528u; goto exit; }")) << t;
}

TEST(CodegenUnits, TailResumeKeys) {
    const uint32_t base = 0x8001B0F8u;
    EXPECT_EQ(psx_gen_tail_key(0x8001B0F8u, base), 0u);
    EXPECT_EQ(psx_gen_tail_key(0x8001B114u, base), 7u);
    EXPECT_EQ(psx_gen_tail_key(0x80023FCCu, base), 9141u);
    EXPECT_EQ(psx_gen_tail_key(0x80023FD0u, base), 9142u);
    EXPECT_EQ(psx_gen_tail_key(0x8001B0ECu, base), 0x3FFFFFFDu);
    EXPECT_EQ(psx_gen_tail_key(0u, base), 0x1FFF93C2u);
    EXPECT_EQ(psx_gen_tail_key(0x8001B0FAu, base), 0x80000000u);
    EXPECT_EQ(psx_gen_tail_key(0xA001B0F8u, base), 0x08000000u);
}

TEST(CodegenUnits, ReservedInstructionExceptionState) {
    CPUState cpu{};
    cpu.cop0[PSX_COP0_SR] = 0x0000040Du;
    cpu.cop0[PSX_COP0_CAUSE] = 0x80000400u;
    psx_gen_reserved_instruction(&cpu, 0x80021FD0u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00000434u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x00000428u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80021FD0u);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    cpu.cop0[PSX_COP0_SR] = 1u << 22;
    psx_gen_reserved_instruction(&cpu, 0x80021FD0u);
    EXPECT_EQ(cpu.pc, 0xBFC00180u);
}

TEST(CodegenUnits, SplitUnitsAreStableAndEachHoldsFunctions) {
    namespace fs = std::filesystem;
    const psx_test::TempDir temp("psx_codegen_units");
    const fs::path& root = temp.path;
    const char* names[] = {"u_unit1.cpp", "u_unit2.cpp", "u_unit3.cpp", "u_tail.cpp", "u_dispatch.cpp"};
    std::string out[2][5];
    for (int k = 0; k < 2; ++k) {
        const fs::path dir = root / std::to_string(k);
        fs::create_directories(dir);
        std::string log;
        const int code = psx_test::run_process({PSX_CODEGEN_EXE, "--exe", GUEST_MIX_EXE, "--out-dir", dir.string(), "--stem",
                                           "u", "--units", "3", "--tail-start", "+0x780"},
                                          &log);
        ASSERT_EQ(code, 0) << log;
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(psx::read_file(dir / names[i], out[k][i])) << names[i];
    }
    fs::remove_all(root);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[0][i], out[1][i]) << names[i];
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(has(out[0][i], "(CPUState* ctx) {\n")) << names[i];
    EXPECT_TRUE(has(out[0][3], "void func_80010780(CPUState* ctx) {"));
    // Units 2.. begin where the unit before ends: no function is in two units.
    EXPECT_FALSE(has(out[0][1], "void func_80010000(CPUState* ctx) {"));
    std::string log;
    const fs::path list = root.string() + ".entries";
    ASSERT_TRUE(psx::atomic_write_file(list, "0x80010000 bogus\n", nullptr));
    EXPECT_NE(psx_test::run_process({PSX_CODEGEN_EXE, "--exe", GUEST_MIX_EXE, "--out-dir", "/tmp", "--entries", list.string()},
                               &log),
              0);
    fs::remove(list);
    EXPECT_TRUE(has(log, "unknown entry kind")) << log;
    log.clear();
    EXPECT_NE(psx_test::run_process({PSX_CODEGEN_EXE, "--exe", GUEST_MIX_EXE, "--out-dir", "/tmp", "--unit-starts",
                                "0x80010100"},
                               &log),
              0);
    EXPECT_TRUE(has(log, "--unit-starts"));
    // An output folder that is not there is said as such, before any work.
    log.clear();
    const fs::path nowhere = root.string() + ".nowhere";
    EXPECT_EQ(psx_test::run_process({PSX_CODEGEN_EXE, "--exe", GUEST_MIX_EXE, "--out-dir", nowhere.string()}, &log), 1);
    EXPECT_TRUE(has(log, "psx_codegen: --out-dir " + nowhere.string() +
                             " does not exist: make the folder first (the generator writes its files into it and makes "
                             "no folder)"))
        << log;
    EXPECT_FALSE(has(log, "temporary write failed")) << log;
    EXPECT_FALSE(fs::exists(nowhere));
    log.clear();
    EXPECT_EQ(psx_test::run_process({PSX_CODEGEN_EXE, "--exe", GUEST_MIX_EXE, "--out-dir", GUEST_MIX_EXE}, &log), 1);
    EXPECT_TRUE(has(log, std::string("psx_codegen: --out-dir ") + GUEST_MIX_EXE + " is not a folder")) << log;

    // A cut never falls between a function and the one it runs on into:
    // the half-way cut after the second moves past the third.
    const std::vector<UnitFn> fns = {{0x80010000u, 10, false}, {0x80010028u, 10, true}, {0x80010050u, 10, false},
                                     {0x80010078u, 10, false}};
    EXPECT_EQ(split_units(fns, 2, {}), (std::vector<size_t>{0, 3}));
}

// The entries of the functions a unit text defines, in order.
std::vector<std::string> defined_functions(const std::string& text) {
    std::vector<std::string> out;
    static const std::string kDef = "\nvoid func_", kBody = "(CPUState* ctx) {\n";
    for (size_t at = text.find(kDef); at != std::string::npos; at = text.find(kDef, at + 1))
        if (text.compare(at + kDef.size() + 8, kBody.size(), kBody) == 0) out.push_back(text.substr(at + kDef.size(), 8));
    return out;
}

// A host that stops reading the progress (the launcher closed, or gave up on
// the run) leaves a translation that finishes all the same: the generator's
// writes into the closed pipe fail, its files are written, its status is 0.
TEST(CodegenUnits, ATranslationWhoseProgressNobodyReadsFinishes) {
    psx_test::TempDir dir("codegen_closed_pipe");
    EXPECT_EQ(psx_test::run_into_closed_pipe({PSX_CODEGEN_EXE, "--json-progress", "--exe", GUEST_MIX_EXE, "--out-dir",
                                              dir.path.string(), "--stem", "u", "--units", "3", "--tail-start", "+0x780"},
                                             dir.path.string()),
              0);
    for (const char* name : {"u_unit1.cpp", "u_unit3.cpp", "u_tail.cpp"}) {
        std::string text;
        EXPECT_TRUE(psx::read_file(dir.path / name, text)) << name;
        EXPECT_TRUE(has(text, "(CPUState* ctx) {\n")) << name;
    }
    std::string dispatch;
    EXPECT_TRUE(psx::read_file(dir.path / "u_dispatch.cpp", dispatch));
    EXPECT_FALSE(dispatch.empty());
}

// An answer the generator ends with (its help, the overlay autocompile's
// result lines) that cannot be written (into a full disk) is an error: it
// says so and ends with 1, where the same answer into a pipe ends with 0.
// (A translation's progress is no answer: its files are, above.)
TEST(CodegenUnits, AnAnswerThatCannotBeWrittenIsAnError) {
    psx_test::TempDir dir("codegen_full");
    const std::string captures = (dir.path / "captures.json").string();
    ASSERT_TRUE(psx::atomic_write_file(captures, "[]\n", nullptr));
    const std::vector<std::vector<std::string>> answers = {
        {"--help"},
        {"--overlay-autocompile", captures, "--out-dir", (dir.path / "tag").string(), "--gcc", "/bin/false"},
    };
    for (const auto& args : answers) {
        SCOPED_TRACE(args.front());
        std::vector<std::string> argv = {PSX_CODEGEN_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string log;
        EXPECT_EQ(psx_test::run_process(argv, &log), 0) << log;
        argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"});
        EXPECT_EQ(psx_test::run_process(argv, &log), 1) << log;
        EXPECT_EQ(log, "psx_codegen: the output could not be written (No space left on device)\n");
    }
}

// A unit file the player made read-only is kept, and the refusal names it.
TEST(CodegenUnits, AReadOnlyOutputFileIsNamedAndKept) {
    psx_test::TempDir dir("codegen_read_only");
    const std::filesystem::path kept = dir.path / "u_dispatch.cpp";
    ASSERT_TRUE(psx::atomic_write_file(kept, "// mine\n", nullptr));
    std::filesystem::permissions(kept, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::replace);
    std::string log;
    EXPECT_EQ(psx_test::run_process({PSX_CODEGEN_EXE, "--exe", GUEST_MIX_EXE, "--out-dir", dir.path.string(), "--stem", "u"},
                                    &log),
              1)
        << log;
    EXPECT_NE(log.find("psx_codegen: " + kept.string() + " cannot be written (atomic replace failed: the file is read-only (mode 0444))\n"),
              std::string::npos)
        << log;
    std::string text;
    EXPECT_TRUE(psx::read_file(kept, text));
    EXPECT_EQ(text, "// mine\n");
}

TEST(CodegenUnits, UnitFilesCutEachUnitAndLeaveTheTablesAlone) {
    namespace fs = std::filesystem;
    const psx_test::TempDir temp("psx_codegen_unit_files");
    const fs::path& root = temp.path;
    auto generate = [&](const std::string& sub, std::vector<std::string> more) {
        const fs::path dir = root / sub;
        fs::create_directories(dir);
        std::vector<std::string> argv = {PSX_CODEGEN_EXE, "--exe", GUEST_MIX_EXE, "--out-dir", dir.string(), "--stem", "u",
                                         "--units", "3", "--tail-start", "+0x780"};
        argv.insert(argv.end(), more.begin(), more.end());
        std::string log;
        EXPECT_EQ(psx_test::run_process(argv, &log), 0) << log;
        return dir;
    };
    const fs::path whole = generate("whole", {}), cut = generate("cut", {"--unit-files", "3"});
    auto text = [](const fs::path& p) {
        std::string t;
        EXPECT_TRUE(psx::read_file(p, t)) << p;
        return t;
    };
    EXPECT_EQ(text(cut / "u_dispatch.cpp"), text(whole / "u_dispatch.cpp"));
    EXPECT_EQ(text(cut / "u_tail.cpp"), text(whole / "u_tail.cpp"));
    for (int u = 1; u <= 3; ++u) {
        SCOPED_TRACE(u);
        const std::string unit = "u_unit" + std::to_string(u);
        // The unit's functions, each in one of its files, in their order;
        // the first file holds the unit's first function.
        std::vector<std::string> in_files;
        for (const std::string& f : {unit + ".cpp", unit + "_2.cpp", unit + "_3.cpp"}) {
            const std::vector<std::string> fns = defined_functions(text(cut / f));
            in_files.insert(in_files.end(), fns.begin(), fns.end());
        }
        const std::vector<std::string> want = defined_functions(text(whole / (unit + ".cpp")));
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(in_files, want);
        EXPECT_EQ(defined_functions(text(cut / (unit + ".cpp"))).front(), want.front());
        EXPECT_FALSE(fs::exists(cut / (unit + "_4.cpp")));
    }
    fs::remove_all(root);
    std::string log;
    EXPECT_NE(psx_test::run_process({PSX_CODEGEN_EXE, "--exe", GUEST_MIX_EXE, "--out-dir", "/tmp", "--unit-files", "3"}, &log),
              0);
    EXPECT_TRUE(has(log, "--unit-files needs --units")) << log;
}

TEST(CodegenUnitsDifferential, JumpTableThroughTheAliasBody) {
    const auto gen = expect_same_as_interpreter(GUEST_ALIAS_EXE, gen_alias::tables(), RunSetup{});
    EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
    const uint32_t want[] = {11, 36, 221, 7, 16, 0, 0};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(psx_read_word(0x80020000u + 4 * i), want[i]) << i;
    EXPECT_EQ(psx_read_word(0x80020040u), 291u);
    // The last resume ran in the shared body, entered through the first alias entry.
    const PsxGameTables* t = gen_alias::tables();
    uint32_t first_alias = 0;
    for (uint32_t i = 0; i < t->row_count && !first_alias; ++i)
        if (t->rows[i].resume_pc == 0 && t->ranges[t->rows[i].first_range].start != t->rows[i].guest_pc)
            first_alias = t->rows[i].guest_pc;
    ASSERT_NE(first_alias, 0u);
    EXPECT_EQ(gen.last_fn_entry, first_alias);
}

TEST(CodegenUnits, AliasBodyIgnoresUnknownSelectors) {
    // A selector that is no alias entry returns at once; a pc field that is
    // no resume label of the body is cleared all the same.
    CPUState cpu{};
    const int defer = g_psx_cyc_bb_defer;
    gen_alias::psx_alias_body_8001004C(&cpu, 0x8001004Cu);
    EXPECT_EQ(cpu.pc, 0u);
    cpu.pc = 0x80010050u;  // a word of the function that the body has no label for
    gen_alias::psx_alias_body_8001004C(&cpu, 0u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_cyc_bb_defer, defer);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(cpu.r[i], 0u);
}

TEST(CodegenUnitsDifferential, CriticalSectionsThroughWrapperHalves) {
    for (const PsxGameTables* t : {gen_crit::tables(), gen_crit_tail::tables()}) {
        const auto gen = expect_same_as_interpreter(GUEST_CRIT_EXE, t, RunSetup{});
        EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
        EXPECT_EQ(psx_read_word(0x80020000u), 1u);      // they were on
        EXPECT_EQ(psx_read_word(0x80020004u), 0x400u);  // now off
        EXPECT_EQ(psx_read_word(0x80020008u), 0u);
        EXPECT_EQ(psx_read_word(0x8002000Cu), 0x401u);  // on again
        EXPECT_EQ(psx_read_word(0x80020010u), 2u);
        EXPECT_EQ(psx_read_word(0x80020014u), 1275u);
    }
    // The wrapper parts have entry rows of their own; the first SYSCALL has none.
    auto resume_of = [](uint32_t pc) -> int64_t {
        const PsxGameTables* t = gen_crit::tables();
        for (uint32_t i = 0; i < t->row_count; ++i)
            if (t->rows[i].guest_pc == pc) return t->rows[i].resume_pc;
        return -1;
    };
    EXPECT_EQ(resume_of(0x80010108u), 0);
    EXPECT_EQ(resume_of(0x80010114u), 0);
    EXPECT_EQ(resume_of(0x80010104u), -1);
}

TEST(CodegenUnitsDifferential, ProgramSplitIntoSeveralUnits) {
    // Three units, then the same units each written as three files.
    for (const PsxGameTables* tables : {gen_mix_split::tables(), gen_mix_split_files::tables()})
        for (uint32_t arg : {0u, 5u}) {
            SCOPED_TRACE(arg);
            RunSetup s;
            s.arg = arg;
            const auto gen = expect_same_as_interpreter(GUEST_MIX_EXE, tables, s);
            EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
            EXPECT_NE(gen.last_fn_entry, 0u);
        }
}

}  // namespace
