// The generated BIOS: kernel code copied to low RAM, the shell in RAM and
// ROM code in one backend. Shapes on hand-made images, and a BIOS-shaped
// ROM run through the generated backend and through the interpreter.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bios_layout.h"
#include "differential.h"
#include "exec/dirty_ram_exec.h"
#include "emit.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "psx_bus.h"
#include "psx_checksum.h"
#include "psx_codegen.h"
#include "psx_dispatch.h"
#include "runner.h"
#include "unit_text.h"
#include "tests/support/temp_dir.h"

namespace ktest {
extern const PsxBiosDispatchRow dispatch_table[];
extern const uint32_t dispatch_table_count;
extern const PsxBiosKernelBody ZazeRAZI_psx_bios_kernel_bodies[];
extern const PsxBiosBackend ZazeRAZI_psx_bios_backend;
void ZazeRAZI_func_00000700(CPUState* ctx);
}  // namespace ktest

namespace {

using namespace psx_codegen;
using namespace codegen_test;

constexpr uint32_t kJrRa = 0x03E00008u, kNop = 0;
uint32_t jal(uint32_t target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu); }
uint32_t addiu(uint32_t rt, uint32_t rs, int16_t imm) { return 0x24000000u | rs << 21 | rt << 16 | uint16_t(imm); }

// A 512 KiB image with `words` at the ROM place of kernel RAM `ram`.
struct Rom {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(512 * 1024, 0);
    void kernel(uint32_t ram, std::initializer_list<uint32_t> words) {
        uint32_t off = 0x1E4D4 + (ram - 0x500);
        for (uint32_t w : words) {
            std::memcpy(bytes.data() + off, &w, 4);
            off += 4;
        }
    }
    void at(uint32_t off, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            std::memcpy(bytes.data() + off, &w, 4);
            off += 4;
        }
    }
};

Units kernel_unit(const Rom& rom, EntryList list, KernelLayout k = {}) {
    BiosRegion r;
    std::string err;
    EXPECT_TRUE(make_kernel_region(rom.bytes, k, list, r, err)) << err;
    return emit_bios(rom.bytes, {r}, {}, {});
}


TEST(CodegenBios, KernelCallReturnIsAStubKeyedByItsRamAddress) {
    Rom rom;
    rom.kernel(0x540, {jal(0x600u), kNop, addiu(2, 2, 1), kJrRa, kNop});
    rom.kernel(0x600, {kJrRa, kNop});
    KernelLayout k;
    k.text_end = 0x640;  // the default patch ranges' ends lie past the code
    const Units u = kernel_unit(rom, {{0x540, 0x600}, {}}, k);
    const std::string fn = named_function(u.functions, "ZazeRAZI_func_00000540");
    ASSERT_FALSE(fn.empty());
    EXPECT_NE(fn.find("case 0xBFC1E51Cu: goto L_00000548;"), std::string::npos);
    EXPECT_NE(fn.find("g_psx_last_fn_entry = 0x00000540u;"), std::string::npos);
    EXPECT_LT(fn.find("g_psx_last_fn_entry"), fn.find("psx_gen_take_resume"));  // again on every resume
    // The call links ra before and after its slot and hands the callee over.
    EXPECT_EQ(count(fn, "r[31] = 0x00000548u;"), 2u);
    EXPECT_NE(fn.find("ctx->pc = 0x00000600u;"), std::string::npos);
    EXPECT_NE(u.functions.find("PSX_GEN_BIOS_RESUME_STUB(ZazeRAZI_func_00000540_cont_BFC1E51C, 0xBFC1E51Cu, "
                               "ZazeRAZI_func_00000540)"),
              std::string::npos);
    // Rows: the function, its stub keyed 0x548, the next function; each with its body bounds.
    expect_in_order(u.dispatch, {"{0x00000540u, 0u, ZazeRAZI_func_00000540},",
                                 "{0x00000548u, 0u, ZazeRAZI_func_00000540_cont_BFC1E51C},",
                                 "{0x00000600u, 0u, ZazeRAZI_func_00000600},"});
    EXPECT_NE(u.dispatch.find("{0x00000548u, 0x00000540u, 0x00000600u},"), std::string::npos);
    // Every stub comes after every function.
    EXPECT_LT(u.functions.rfind("void ZazeRAZI_func_00000600(CPUState* ctx) {"),
              u.functions.find("PSX_GEN_BIOS_RESUME_STUB("));
    // The kernel window and the default patch ranges reach the tables.
    EXPECT_NE(u.dispatch.find("{0x000027B4u, 0x000027E4u},"), std::string::npos);
    EXPECT_NE(u.dispatch.find("{0x0000357Cu, 0x0000358Cu},"), std::string::npos);
    EXPECT_NE(u.dispatch.find("= {dispatch_table, 3u, 0x00000500u, 0x00004BA0u, 0x1FC1E4D4u,"), std::string::npos);
}

TEST(CodegenBios, KernelFetchPointsPerBlockAndLine) {
    // RAM 0x820..0x837 straight, labels at 0x824 and 0x828: fetches at
    // 0x820, 0x824, 0x828 and 0x830; the body falls through to 0x838.
    Rom rom;
    rom.kernel(0x820, {addiu(2, 2, 1), addiu(2, 2, 1), addiu(2, 2, 1), addiu(2, 2, 1), addiu(2, 2, 1),
                       addiu(2, 2, 1), kJrRa, kNop});
    const Units u = kernel_unit(rom, {{0x820, 0x838}, {0x824, 0x828}});
    const std::string fn = named_function(u.functions, "ZazeRAZI_func_00000820");
    ASSERT_FALSE(fn.empty());
    EXPECT_EQ(count(fn, "psx_gen_fetch_acc("), 4u);
    for (uint32_t pc : {0x820u, 0x824u, 0x828u, 0x830u}) {
        char f[64];
        std::snprintf(f, sizeof f, "psx_gen_fetch_acc(ctx, 0x%08Xu", pc);
        EXPECT_EQ(count(fn, f), 1u) << f;
    }
    EXPECT_NE(fn.find("psx_gen_leave_to_gated(ctx, 0x00000838u);"), std::string::npos);
    EXPECT_NE(u.dispatch.find("ZazeRAZI_func_00000820_cont_BFC1E7F8}"), std::string::npos);
    EXPECT_NE(u.dispatch.find("ZazeRAZI_func_00000820_cont_BFC1E7FC}"), std::string::npos);
}

TEST(CodegenBios, ImageDescriptorAndRegistry) {
    Rom rom;
    rom.kernel(0x540, {kJrRa, kNop});
    BiosRegion r;
    std::string err;
    ASSERT_TRUE(make_kernel_region(rom.bytes, {}, {{0x540}, {}}, r, err)) << err;
    BiosUnitOptions uo;
    uo.bundled = true;
    uo.builtin_registry = true;
    const Units u = emit_bios(rom.bytes, {r}, {}, uo);
    char digests[64];
    std::snprintf(digests, sizeof digests, "0x%08Xu, ", crc32_compute(rom.bytes.data(), rom.bytes.size()));
    EXPECT_NE(u.dispatch.find(std::string("0x00080000u, ") + digests), std::string::npos);
    EXPECT_NE(u.dispatch.find("\"ZAZERAZI\", 1u, 0u};"), std::string::npos);
    EXPECT_NE(u.dispatch.find("const PsxBiosImage ZazeRAZI_psx_bios_image = {0x00000500u, 0x00004BA0u, 0x0001E4D4u,"),
              std::string::npos);
    EXPECT_NE(u.dispatch.find("psx_bios_builtin_registry[] = {&ZazeRAZI_psx_bios_backend};"), std::string::npos);
}

TEST(CodegenBios, EachFunctionFileDefinesThePatchWordsItsOwnFunctionsCompare) {
    // Three kernel functions in key order over two files: 0x540 and 0x600
    // in the first, 0x700 in the second. 0x600 and 0x700 each lie in a
    // patch range of their own; the third range lies past the code, so no
    // function compares it.
    Rom rom;
    for (uint32_t at : {0x540u, 0x600u, 0x700u}) rom.kernel(at, {addiu(2, 2, 1), kJrRa, kNop});
    KernelLayout k;
    k.text_end = 0x800;
    k.patch_ranges = {{0x600, 0x60C, true}, {0x700, 0x70C, true}, {0x900, 0x910, false}};
    BiosRegion r;
    std::string err;
    ASSERT_TRUE(make_kernel_region(rom.bytes, k, {{0x540, 0x600, 0x700}, {}}, r, err)) << err;
    BiosUnitOptions uo;
    uo.files = 2;
    const Units u = emit_bios(rom.bytes, {r}, {}, uo);
    ASSERT_EQ(u.parts.size(), 1u);
    ASSERT_FALSE(named_function(u.functions, "ZazeRAZI_func_00000600").empty());
    ASSERT_FALSE(named_function(u.parts[0], "ZazeRAZI_func_00000700").empty());
    const std::string def = "static const uint32_t k_patch_range_";
    struct Case {
        const std::string& file;
        const char* defined;
        const char* compare;
    };
    for (const Case& c : {Case{u.functions, "00000600[] = {0x24420001u, 0x03E00008u, 0x00000000u};",
                               "psx_gen_patch_range_differs(ctx, 0x00000600u, k_patch_range_00000600, 3u)"},
                          Case{u.parts[0], "00000700[] = {0x24420001u, 0x03E00008u, 0x00000000u};",
                               "psx_gen_patch_range_differs(ctx, 0x00000700u, k_patch_range_00000700, 3u)"}}) {
        EXPECT_EQ(count(c.file, def), 1u) << c.defined;
        EXPECT_EQ(count(c.file, def + c.defined), 1u) << c.defined;
        EXPECT_NE(c.file.find(c.compare), std::string::npos) << c.compare;
    }
    // The dispatch still lists every range.
    for (const char* row : {"{0x00000600u, 0x0000060Cu},", "{0x00000700u, 0x0000070Cu},", "{0x00000900u, 0x00000910u},"})
        EXPECT_NE(u.dispatch.find(row), std::string::npos) << row;
}

TEST(CodegenBios, BodylessEntriesHandTheirAliasToTheRuntime) {
    Rom rom;
    rom.kernel(0x540, {kJrRa, kNop});
    const Units u = kernel_unit(rom, {{0x540, 0x46A0, 0x1FC095F8}, {}});
    const std::string ram = named_function(u.functions, "ZazeRAZI_func_000046A0");
    EXPECT_NE(ram.find("psx_unknown_dispatch(ctx, 0xBFC22674u, 0x000046A0u);"), std::string::npos);
    EXPECT_EQ(ram.find("PSX_GEN_ENTER"), std::string::npos);
    EXPECT_EQ(ram.find("g_psx_last_fn_entry"), std::string::npos);
    EXPECT_NE(named_function(u.functions, "ZazeRAZI_func_1FC095F8")
                  .find("psx_unknown_dispatch(ctx, 0xBFC095F8u, 0x1FC095F8u);"),
              std::string::npos);
    EXPECT_NE(u.dispatch.find("{0x000046A0u, 0x000046A0u, 0x000046A4u},"), std::string::npos);
    EXPECT_EQ(u.dispatch.find("{0x1FC095F8u, 0x1FC095F8u"), std::string::npos);  // not a kernel body
}

TEST(CodegenBios, KernelTemplatesFollowTheirOwnRules) {
    Rom rom;
    // lw t0, 0(a0); addu t0, a1, a1 (writes the loaded register in the slot);
    // rfe; jr ra; nop
    rom.kernel(0x540, {0x8C880000u, 0x00A54021u, 0x42000010u, kJrRa, kNop});
    const std::string fn = named_function(kernel_unit(rom, {{0x540}, {}}).functions, "ZazeRAZI_func_00000540");
    EXPECT_EQ(fn.find("r[8] = ld_val;"), std::string::npos);  // the slot's own value stays
    EXPECT_NE(fn.find("(ctx->cop0[12] & ~0x3Fu) | ((ctx->cop0[12] >> 2) & 0xFu)"), std::string::npos);
    // ROM code keeps bits 5 and 4 and sees loads at once.
    std::vector<uint8_t> r(0x20, 0);
    const uint32_t w[] = {0x8C880000u, 0x00A54021u, 0x42000010u, kJrRa, kNop};
    std::memcpy(r.data(), w, sizeof w);
    BiosRegion region;
    std::string err;
    ASSERT_TRUE(make_rom_region(r, 0, {{0xBFC00000u}, {}}, region, err));
    const std::string rf = named_function(emit_bios(r, {region}, {}, {}).functions, "ZazeRAZI_func_1FC00000");
    EXPECT_NE(rf.find("psx_gen_rfe(ctx);"), std::string::npos);
    EXPECT_EQ(rf.find("ld_val"), std::string::npos);
}

TEST(CodegenBios, LabelInALoadDelaySlot) {
    // lw t0, 0(a0); 0x544 (a label): addu v0, t0, t0; jr ra; nop. Straight
    // flow reads the old t0 there; a resume at 0x544 has no load pending.
    Rom rom;
    rom.kernel(0x540, {0x8C880000u, 0x01081021u, kJrRa, kNop});
    const std::string fn =
        named_function(kernel_unit(rom, {{0x540}, {0x544}}).functions, "ZazeRAZI_func_00000540");
    const size_t use = fn.find("r[2] = r[8] + r[8];");
    const size_t lands = fn.find("r[8] = ld_val;");
    const size_t label = fn.find("L_00000544:");
    ASSERT_NE(use, std::string::npos);
    EXPECT_LT(use, lands);
    EXPECT_LT(lands, label);
    EXPECT_NE(fn.find("r[2] = r[8] + r[8];", label), std::string::npos);  // the resumed copy
    EXPECT_EQ(fn.find("r[8] = ld_val;", label), std::string::npos);
    EXPECT_LT(label, fn.find("L_after_00000544:"));
}

TEST(CodegenBios, RomStretchesReadTheJumpRegisterAsTheirOwnRule) {
    // jr t0 with addiu t0, t0, 4 in its slot, at 0xBFC00000 and at 0xBFC04080.
    std::vector<uint8_t> rom(0x4100, 0);
    const uint32_t w[] = {0x01000008u, 0x25080004u};
    std::memcpy(rom.data(), w, sizeof w);
    std::memcpy(rom.data() + 0x4080, w, sizeof w);
    BiosRegion r;
    std::string err;
    ASSERT_TRUE(make_rom_region(rom, 0, {{0xBFC00000u, 0xBFC04080u}, {}}, r, err));
    const Units u = emit_bios(rom, {r}, {}, {});
    const std::string early = named_function(u.functions, "ZazeRAZI_func_1FC00000");
    const std::string late = named_function(u.functions, "ZazeRAZI_func_1FC04080");
    EXPECT_LT(early.find("const uint32_t target = r[8];"), early.find("r[8] = r[8] + 0x00000004u;"));
    EXPECT_GT(late.find("const uint32_t target = r[8];"), late.find("r[8] = r[8] + 0x00000004u;"));
    // There the pc comes from the register as it stands after the interrupt check.
    EXPECT_LT(late.find("psx_gen_leave_to_gated(ctx, target);"), late.find("ctx->pc = r[8];"));
    EXPECT_EQ(early.find("ctx->pc = r[8];"), std::string::npos);
}

TEST(CodegenBios, BodyEndsAndTheRestoreEscape) {
    Rom rom;
    // 0x540: beq a0, zero, 0x540; nop -- the not-taken path reaches the next
    // entry 0x548 and checks it twice. 0x548: jr ra; nop, the return that
    // leaves by the restore escape.
    rom.kernel(0x540, {0x1080FFFFu, kNop, kJrRa, kNop});
    BiosRegion r;
    std::string err;
    KernelLayout k;
    k.text_end = 0x550;
    ASSERT_TRUE(make_kernel_region(rom.bytes, k, {{0x540, 0x548}, {}}, r, err)) << err;
    r.restore_escape = {0x548};
    const Units u = emit_bios(rom.bytes, {r}, {}, {});
    const std::string a = named_function(u.functions, "ZazeRAZI_func_00000540");
    const size_t check = a.find("psx_gen_transfer_gated(ctx, taken ? 0x00000540u : 0x00000548u, &fast, &cyc);");
    ASSERT_NE(check, std::string::npos);
    EXPECT_GT(a.find("psx_gen_leave_to_gated(ctx, 0x00000548u);"), check);
    const std::string b = named_function(u.functions, "ZazeRAZI_func_00000548");
    EXPECT_GT(b.find("psx_restore_state_escape();"), b.find("psx_gen_leave_to_gated(ctx, target);"));
    EXPECT_EQ(a.find("psx_restore_state_escape"), std::string::npos);
}

TEST(CodegenBios, ShellIsKeyedAndLabelledByItsRomPlace) {
    // The shell's main routine at RAM 0x80030064 calls out at 0x80030094:
    // the return 0x8003009C is the row 0x1FC0A59C with label 0xBFC0A59C.
    Rom rom;
    const uint32_t off = 0xA500;
    rom.at(off, {kJrRa, kNop});
    rom.at(off + 0x64 + 0x30, {jal(0x80030000u), kNop, kJrRa, kNop});
    BiosRegion r;
    std::string err;
    ShellLayout s;
    s.text_end = 0x800300A4u;
    ASSERT_TRUE(make_shell_region(rom.bytes, s, {{0x80030000u, 0x1FC0A564u}, {}}, r, err)) << err;
    const Units u = emit_bios(rom.bytes, {r}, {}, {});
    const std::string fn = named_function(u.functions, "ZazeRAZI_func_1FC0A564");
    ASSERT_FALSE(fn.empty());
    EXPECT_NE(fn.find("g_psx_last_fn_entry = 0x1FC0A564u;"), std::string::npos);
    EXPECT_NE(fn.find("case 0xBFC0A59Cu: goto L_8003009C;"), std::string::npos);
    EXPECT_NE(fn.find("r[31] = 0x8003009Cu;"), std::string::npos);
    EXPECT_NE(u.dispatch.find("{0x1FC0A59Cu, 0u, ZazeRAZI_func_1FC0A564_cont_BFC0A59C},"), std::string::npos);
    EXPECT_NE(u.dispatch.find("0x00030000u, 0x1FC0A500u, 0x00013D44u};"), std::string::npos);
}

TEST(CodegenBios, BadLayoutsAreRefused) {
    Rom rom;
    BiosRegion r;
    std::string err;
    KernelLayout k;
    k.rom_offset = 0x7FF00;
    EXPECT_FALSE(make_kernel_region(rom.bytes, k, {{0x540}, {}}, r, err));
    k = {};
    k.patch_ranges = {{0x27B4, 0x27B0, true}};
    EXPECT_FALSE(make_kernel_region(rom.bytes, k, {{0x540}, {}}, r, err));
    EXPECT_NE(err.find("patch range"), std::string::npos);
    // Two regions claiming one key.
    rom.kernel(0x540, {kJrRa, kNop});
    k = {};
    ASSERT_TRUE(make_kernel_region(rom.bytes, k, {{0x540, 0x46A0}, {}}, r, err));
    EXPECT_THROW(emit_bios(rom.bytes, {r, r}, {}, {}), std::runtime_error);
}

std::vector<uint8_t> fixture() {
    std::string s;
    EXPECT_TRUE(psx::read_file(KERNEL_ROM, s));
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(CodegenBios, FixtureTablesMatchTheDispatcher) {
    // Kernel rows first, then ROM, then shell; one body row per kernel row.
    uint32_t kernel_rows = 0;
    for (uint32_t i = 0; i < ktest::dispatch_table_count; ++i) {
        if (i) {
            EXPECT_LT(ktest::dispatch_table[i - 1].key, ktest::dispatch_table[i].key);
        }
        if (ktest::dispatch_table[i].key < 0x10000u) {
            EXPECT_EQ(ktest::ZazeRAZI_psx_bios_kernel_bodies[kernel_rows].key, ktest::dispatch_table[i].key);
            ++kernel_rows;
        }
    }
    EXPECT_EQ(ktest::ZazeRAZI_psx_bios_backend.kernel_body_count, kernel_rows);
    EXPECT_EQ(ktest::ZazeRAZI_psx_bios_backend.patch_range_count, 1u);
    EXPECT_EQ(ktest::ZazeRAZI_psx_bios_backend.image->kbless_rom_off, 0x1E4D4u);
    // The stub of the range's end exists; no row lies inside the range.
    bool end_row = false;
    for (uint32_t i = 0; i < ktest::dispatch_table_count; ++i) {
        const uint32_t k = ktest::dispatch_table[i].key;
        EXPECT_FALSE(k >= 0x704u && k < 0x714u) << std::hex << k;
        end_row |= k == 0x714u;
    }
    EXPECT_TRUE(end_row);
}

TEST(CodegenBios, KernelRomRunsAsInTheInterpreter) {
    const std::vector<uint8_t> rom = fixture();
    codegen_test::RunSetup s;
    s.max_cycles = 40000000;
    PsxKernelBlessStats before{}, after{};
    psx_kernel_bless_stats(&before);
    const uint64_t handoffs = g_dirty_ram_native_handoffs;
    const auto gen = codegen_test::expect_rom_same_as_interpreter(rom, &ktest::ZazeRAZI_psx_bios_backend, s);
    EXPECT_EQ(g_dirty_ram_native_handoffs, handoffs);  // nothing handed back from the interpreter
    psx_kernel_bless_stats(&after);
    EXPECT_GT(after.native_hits, before.native_hits);  // kernel rows ran as generated code
    EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
    EXPECT_NE(gen.last_fn_entry, 0u);
    uint32_t v[5];
    std::memcpy(v, gen.ram.data() + 0x200, sizeof v);
    EXPECT_EQ(v[0], 2u);   // VBlanks taken by the kernel's handler
    EXPECT_GT(v[1], 2u);   // passes through kernel and shell code meanwhile
    // Jump table 10, 21, 32 + 43, 75 + 43 (case 3 adds to the last v0), 10;
    // the slot entry 3 + 5, the fall-through 100 + 200 + 300, the shell 3 * 7.
    EXPECT_EQ(v[3], 10u + 21u + 75u + 118u + 10u + 8u + 600u + 21u);
    // The record walk, whose mode test branches on a word loaded two steps
    // before: the first and the last of its six records match.
    EXPECT_EQ(v[4], 2u);
    // The ROM's byte copy, whose loop branches back to its entry.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gen.ram.data() + 0x260)), "copied");
}

TEST(CodegenBios, PatchedRangeRunsElsewhereAndComesBack) {
    // The start-up patches the guarded range with an equivalent word (addi
    // for addiu): the generated handler hands the range to the interpreter,
    // which gives it back at the range's end.
    std::vector<uint8_t> rom = fixture();
    const uint32_t addi = 0x201BFFFEu;  // addi k1, zero, -2
    std::memcpy(rom.data() + 0x7FFC, &addi, 4);
    codegen_test::RunSetup s;
    s.max_cycles = 40000000;
    const auto interp = codegen_test::run_rom(rom, nullptr, s);
    const uint64_t handoffs = g_dirty_ram_native_handoffs;
    const auto gen = codegen_test::run_rom(rom, &ktest::ZazeRAZI_psx_bios_backend, s);
    EXPECT_GT(g_dirty_ram_native_handoffs, handoffs);  // the interpreter gave the range's end back
    EXPECT_EQ(interp.cycles, gen.cycles);
    EXPECT_EQ(interp.ram, gen.ram);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(interp.cpu.r[i], gen.cpu.r[i]) << "r" << i;
    EXPECT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
    uint32_t w;
    std::memcpy(&w, gen.ram.data() + 0x708, 4);
    EXPECT_EQ(w, addi);
    std::memcpy(&w, gen.ram.data() + 0x200, 4);
    EXPECT_EQ(w, 2u);
}

TEST(CodegenBios, PatchRangeGuardHandsOffWhenAnyWordChanged) {
    const std::vector<uint8_t> rom = fixture();
    for (int patched = 0; patched < 2; ++patched) {
        CPUState cpu{};
        psx_runner::boot(cpu, &rom);
        std::memcpy(memory_get_ram_ptr() + 0x500, rom.data() + 0x1E4D4, 0x400);
        if (patched) psx_write_word(0x710u, 0u);  // the range's last word, not the first guarded one
        cpu.cop0[PSX_COP0_EPC] = 0x1234u;
        cpu.pc = 0;
        g_psx_cyc_bb_defer = 0;
        ktest::ZazeRAZI_func_00000700(&cpu);
        EXPECT_EQ(cpu.pc, patched ? 0x704u : 0x1234u);
        EXPECT_EQ(g_psx_cyc_bb_defer, 0);
        // Resumed inside the range through its label (no stub serves it).
        if (!patched) {
            cpu.pc = 0xBFC1E6E4u;  // RAM 0x710
            cpu.r[27] = 0;
            ktest::ZazeRAZI_func_00000700(&cpu);
            EXPECT_EQ(cpu.pc, 0x1234u);
            EXPECT_EQ(cpu.r[27], psx_read_word(0x200u));
            EXPECT_NE(cpu.r[27], 0u);
        }
    }
    psx_bios_activate(psx_bios_bundled());
}

TEST(CodegenBios, LabelRunFormAndKseg0FormReachOneStub) {
    // 0x548 is the return of k_main's first call: resumed there with v0 = 5
    // and a0 = 1, k_main runs one pass of its loop and stores 5 + 0x33333333.
    const std::vector<uint8_t> rom = fixture();
    for (uint32_t pc : {0xBFC1E51Cu, 0x548u, 0x80000548u}) {
        CPUState cpu{};
        psx_runner::boot(cpu, &rom);
        ASSERT_EQ(psx_bios_activate(&ktest::ZazeRAZI_psx_bios_backend), 1);
        std::memcpy(memory_get_ram_ptr() + 0x500, rom.data() + 0x1E4D4, 0x400);
        psx_write_word(0x1000u, 0xDEADBEEFu);
        cpu.r[2] = 5;
        cpu.r[4] = 1;
        cpu.r[22] = 0;  // k_main returns through s6: to pc 0
        cpu.r[29] = 0x801F0000u;
        g_psx_last_fn_entry = 0;
        psx_dispatch(&cpu, pc);
        EXPECT_EQ(psx_read_word(0x1000u), 0x33333338u) << std::hex << pc;
        EXPECT_EQ(g_psx_last_fn_entry, 0x540u);
    }
    psx_bios_activate(psx_bios_bundled());
}

TEST(CodegenBios, SecondRunWritesIdenticalFiles) {
    namespace fs = std::filesystem;
    const psx_test::TempDir temp("psx_codegen_bios_twice");
    const fs::path& root = temp.path;
    std::string out[2][2];
    for (int k = 0; k < 2; ++k) {
        const fs::path dir = root / std::to_string(k);
        fs::create_directories(dir);
        std::string log;
        const int code = psx::run_process(
            {PSX_CODEGEN_EXE, "--rom", KERNEL_ROM, "--entries", KERNEL_ROM_ENTRIES, "--kernel-entries",
             KERNEL_ROM_KERNEL_ENTRIES, "--kernel-size", "0x400", "--kernel-text-end", "0x7C0", "--patch-range",
             "0x704-0x714", "--shell-entries", KERNEL_ROM_SHELL_ENTRIES, "--shell-size", "0x100", "--shell-text-end",
             "0x80030020", "--rom-text-end", "0xBFC09000", "--out-dir", dir.string(), "--stem", "b"},
            &log, 30000);
        ASSERT_EQ(code, 0) << log;
        ASSERT_TRUE(psx::read_file(dir / "b_functions.cpp", out[k][0]));
        ASSERT_TRUE(psx::read_file(dir / "b_dispatch.cpp", out[k][1]));
    }
    fs::remove_all(root);
    EXPECT_FALSE(out[0][0].empty());
    EXPECT_EQ(out[0][0], out[1][0]);
    EXPECT_EQ(out[0][1], out[1][1]);
    std::string log;
    EXPECT_NE(psx::run_process({PSX_CODEGEN_EXE, "--rom", KERNEL_ROM, "--entries", KERNEL_ROM_ENTRIES,
                                "--patch-range", "0x704", "--out-dir", "/tmp"},
                               &log, 30000),
              0);
    EXPECT_NE(log.find("--patch-range"), std::string::npos);
}

// A BIOS's functions written as several files: the same functions in the
// same order, the resume stubs after the last, the dispatch unit unchanged.
TEST(CodegenBios, FunctionFilesHoldTheFunctionsInOrderAndLeaveTheDispatchAlone) {
    namespace fs = std::filesystem;
    const psx_test::TempDir temp("psx_codegen_bios_files");
    auto generate = [&](const std::string& sub, std::vector<std::string> more) {
        const fs::path dir = temp.path / sub;
        fs::create_directories(dir);
        std::vector<std::string> argv = {
            PSX_CODEGEN_EXE, "--rom", KERNEL_ROM, "--entries", KERNEL_ROM_ENTRIES, "--kernel-entries",
            KERNEL_ROM_KERNEL_ENTRIES, "--kernel-size", "0x400", "--kernel-text-end", "0x7C0", "--patch-range",
            "0x704-0x714", "--shell-entries", KERNEL_ROM_SHELL_ENTRIES, "--shell-size", "0x100", "--shell-text-end",
            "0x80030020", "--rom-text-end", "0xBFC09000", "--out-dir", dir.string(), "--stem", "b"};
        argv.insert(argv.end(), more.begin(), more.end());
        std::string log;
        EXPECT_EQ(psx::run_process(argv, &log, 30000), 0) << log;
        return dir;
    };
    auto text = [](const fs::path& p) {
        std::string t;
        EXPECT_TRUE(psx::read_file(p, t)) << p;
        return t;
    };
    // The functions a file defines, in order, and its resume stub lines.
    auto defined = [](const std::string& t, std::vector<std::string>& fns, std::vector<std::string>& stubs) {
        std::istringstream in(t);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("PSX_GEN_BIOS_RESUME_STUB(", 0) == 0) stubs.push_back(line);
            const size_t open = line.find("(CPUState* ctx) {");
            if (line.rfind("void ", 0) == 0 && open != std::string::npos && line.size() == open + 17)
                fns.push_back(line.substr(5, open - 5));
        }
    };
    const fs::path whole = generate("whole", {}), cut = generate("cut", {"--function-files", "3"});
    EXPECT_EQ(text(cut / "b_dispatch.cpp"), text(whole / "b_dispatch.cpp"));
    std::vector<std::string> want, want_stubs, got, got_stubs;
    defined(text(whole / "b_functions.cpp"), want, want_stubs);
    ASSERT_GT(want.size(), 3u);
    ASSERT_FALSE(want_stubs.empty());
    for (const char* f : {"b_functions.cpp", "b_functions_2.cpp", "b_functions_3.cpp"}) {
        SCOPED_TRACE(f);
        std::vector<std::string> fns, stubs;
        defined(text(cut / f), fns, stubs);
        EXPECT_FALSE(fns.empty());
        EXPECT_EQ(stubs.empty(), std::string(f) != "b_functions_3.cpp");
        got.insert(got.end(), fns.begin(), fns.end());
        got_stubs.insert(got_stubs.end(), stubs.begin(), stubs.end());
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(got_stubs, want_stubs);
    EXPECT_FALSE(fs::exists(cut / "b_functions_4.cpp"));
    std::string log;
    EXPECT_NE(psx::run_process({PSX_CODEGEN_EXE, "--rom", KERNEL_ROM, "--entries", KERNEL_ROM_ENTRIES,
                                "--function-files", "0", "--out-dir", temp.path.string()},
                               &log, 30000),
              0);
    EXPECT_NE(log.find("--function-files takes 1 to 64"), std::string::npos) << log;
}

}  // namespace
