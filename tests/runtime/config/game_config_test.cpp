/*
 * Feeds small TOML texts to the game config loader and the user settings loader and pins down what
 * they accept, what they refuse and the wording of the refusal. Most texts are a valid base plus
 * one deviating fragment, written into the scratch folder and loaded from there, so the fragment
 * alone decides the outcome. Refusals arrive as exceptions, which the fixture turns into their
 * message, with an empty string standing for success. Fragments are position-dependent, because a
 * TOML key belongs to the nearest header above it. Two further tests call the instruction-word and
 * pad-mode helpers directly, without files.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <fmt/format.h>

#include "config/game_config.h"
#include "config/pad_mode.h"
#include "config/user_settings.h"
#include "config_test_util.h"

using KestruneV4::GameConfig;
using KestruneV4::load_game_config;

namespace {

// All four addresses are spelled out because the named executable is never created in the scratch
// folder, so no header could supply them. The text ends in a newline, which lets a further key or
// a table header be appended directly.
const std::string kGame = R"([game]
name = "Marrowgate"
exe = "SLES_123.45"
load_address = "0x80010000"
entry_pc = "0x80010000"
text_size = "0x1000"
stack_base = "0x801FFFF0"
)";
// Ends inside [recompiler], so a key appended without a header of its own, such as discovery or
// mod_instruction_sites, lands in that table. seeds.txt is never written either: the loader needs
// the key, not the file.
const std::string kRecompiler = "[recompiler]\nseeds = \"seeds.txt\"\n";
// Loads without error as it stands. Globals of one source file are initialised from top to bottom,
// so both parts have to be defined above this line.
const std::string kBase = kGame + kRecompiler;

class GameConfigTest : public ScratchDir {
protected:
    // Each call overwrites the same game.toml, so nothing of an earlier text survives into the
    // next load. A refusal escapes as an exception and fails a test that expected values.
    GameConfig load(const std::string& text) { return load_game_config(write("game.toml", text)); }
    // The message of the error the file raises; "" when it loads.
    std::string error_of(const std::string& text) {
        // Catching the common base class lets errors of the loader, the TOML library and the
        // number parsing be compared in the same way through what().
        try {
            load(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

}  // namespace

TEST_F(GameConfigTest, RefusalsCarryTheirExactTexts) {
    struct Case {
        std::string toml;
        // Expected text in full, with {P} where the loader prints the whole path. Messages that
        // print the bare file name, or no file at all, are written without the marker.
        std::string message;
    };
    // Leaves [widescreen] open for the keys of a case. The signed_x_bound cases each break one
    // field of the instruction word: 0x29000140 has opcode 0x0A (SLTI), 0x24880140 is ADDIU with
    // rs = 4 instead of $zero, 0x24000140 writes register 0, and 0x34080000 is ORI with an
    // immediate of 0. The edge scale is tested on both sides of its range, 99 and 401.
    const std::string W = kBase + "[widescreen]\n";
    // Leaves [widescreen.cull] open. Several words here are near misses: 0x14850005 is BNE but
    // compares registers 4 and 5, where the accepted 0x14800005 has $zero as rt; 0x0085002B is
    // SLTU with destination 0; 0x2885002A ends in 0x2A like SLT, yet its opcode is 0x0A, so the
    // opcode has to be checked along with the function field; 0x24080400 loads 1024, one above the
    // limit of 1023.
    const std::string C = kBase + "[widescreen.cull]\n";
    // Valid as far as it goes, except that queue_type_masks is left to each case. Those masks have
    // to be appended before any sites entry, because a [[...sites]] header ends the parent table
    // and later keys would belong to the site. Masks 1, 2, 3 overlap since 3 is 1 | 2, while 1, 2,
    // 4 are disjoint. The cases that start from kBase instead need a bad value in a key that is
    // already set here, and TOML forbids defining a key twice.
    const std::string cone = kBase +
                             "[widescreen.cull.aspect_cone]\nforward_addr = \"0x80100000\"\nobject_type_offset = 4\n"
                             "object_reg = 4\nx_reg = 5\nz_reg = 6\ny_reg = 7\n"
                             "queue_count_addrs = [\"0x100\", \"0x102\", \"0x104\"]\n"
                             "queue_capacities = [8, 8, 8]\n";
    // The case adds expected, and through it the threshold: 0x28A40200 is SLTI with immediate
    // 0x200 = 512, inside 1..1023, while 0x28A4FF00 holds 0xFF00, which is -256 as a signed value.
    // 0x0085402A is SLT and has no immediate, so it needs an explicit cosine_threshold.
    const std::string cone_site = "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x80012340\"\n";
    // Addresses are compared by physical location: without their top three bits 0x80012340,
    // 0xA0012340 and 0x00012340 are all 0x00012340, hence duplicates. The segment still counts, as
    // 0xC0001000 is refused although its low bits lie in RAM; 0x80800000 is the first address past
    // the accepted window. A text with two faults shows which check runs first: the missing.exe
    // cases also lack [recompiler], yet the address error is the one reported. 0x9C000000 has
    // opcode 0x27, numerically between LB (0x20) and SW (0x2B), and is still no accepted load.
    const Case cases[] = {
        {"[program]\nname = \"x\"\n", "{P}: [game] missing 'exe' or 'rom' field"},
        {"[other]\n", "{P}: missing [game] (or [program]) block"},
        {kGame, "{P}: missing [recompiler] block"},
        {kGame + "[recompiler]\nout_dir = \"x\"\n", "{P}: [recompiler] missing 'seeds' field"},
        {"[game]\nname = \"x\"\nexe = \"missing.exe\"\n",
         "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
        {"[game]\nname = \"x\"\nexe = \"missing.exe\"\nload_address = \"80010000\"\n",
         "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
        {kGame + kRecompiler + "discovery = \"Reachable\"\n",
         "{P}: [recompiler].discovery must be 'whole-image' or 'reachable'"},
        {kBase + "[[recompiler.patch]]\nid = \"\"\naddress = \"0\"\nexpected = \"0\"\nreplacement = \"0\"\n",
         "recompiler.patch.id must not be empty"},
        {kBase + "[[recompiler.patch]]\nid = \"a\"\naddress = \"80012342\"\nexpected = \"0\"\nreplacement = \"0\"\n",
         "{P}: recompiler patch 'a' address 0x80012342 is not instruction-aligned"},
        {kBase + "[[recompiler.patch]]\nid = \"a\"\naddress = \"80012340\"\nexpected = \"0\"\nreplacement = \"0\"\n"
                 "[[recompiler.patch]]\nid = \"a\"\naddress = \"80012344\"\nexpected = \"0\"\nreplacement = \"0\"\n",
         "{P}: duplicate [[recompiler.patch]] id 'a'"},
        {kBase + "[[recompiler.patch]]\nid = \"a\"\naddress = \"80012340\"\nexpected = \"0\"\nreplacement = \"0\"\n"
                 "[[recompiler.patch]]\nid = \"b\"\naddress = \"00012340\"\nexpected = \"0\"\nreplacement = \"0\"\n",
         "{P}: duplicate [[recompiler.patch]] physical address 0x00012340 (KUSEG/KSEG aliases are one site)"},
        {kGame + kRecompiler + "mod_instruction_sites = [\"0x80800000\"]\n",
         "mod instruction site must be aligned main RAM"},
        {kGame + kRecompiler + "mod_instruction_sites = [\"0xC0001000\"]\n",
         "mod instruction site must be aligned main RAM"},
        {kBase + "[netplay]\nlocal_viewport = \"horizontal\"\n",
         "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
        {kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"4:3\"\n",
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '4:3'"},
        {kBase + "[netplay]\nlocal_viewport_aspect = \"16:9\"\n",
         "[netplay] local_viewport_aspect requires local_viewport"},
        {kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"\"\n",
         "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
        {kBase + "[netplay]\nlocal_viewport_renderer = \"projection\"\n",
         "[netplay] local_viewport_renderer requires local_viewport"},
        {kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_width_sites = [\"80010000\"]\n",
         "[netplay] local_viewport_width_sites requires projection renderer"},
        {kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
                 "local_viewport_width_sites = [\"0x00800000\"]\n",
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
                 "local_viewport_width_sites = [\"0x80012340\", \"0x00012340\"]\n",
         "[netplay] duplicate local_viewport_width_sites address"},
        {kBase + "[netplay]\nlocal_viewport_state_addr = \"0x100\"\n",
         "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
        {kBase + "[netplay]\nlocal_viewport_state_addr = \"0x100\"\nlocal_viewport_state_values = [\"1\"]\n",
         "[netplay] local_viewport_state_addr requires local_viewport"},
        {kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_state_addr = \"0x100\"\n"
                 "local_viewport_state_values = []\n",
         "[netplay] local_viewport_state_values must not be empty"},
        {kBase + "[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\n"
                 "timer1_ptr_addr = \"4\"\n",
         "{P}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and timer1_cache_addr "
         "must be set together"},
        {kBase + "[[draw_distance.clamp]]\naddress = \"0x80012342\"\nexpected = \"0\"\nreg = 1\nmax = 1\n",
         "{P}: draw-distance clamp address 0x80012342 is not instruction-aligned"},
        {kBase + "[[draw_distance.clamp]]\naddress = \"0x80012340\"\nexpected = \"0x24A50001\"\nreg = 5\nmax = 1\n"
                 "[[draw_distance.clamp]]\naddress = \"0x00012340\"\nexpected = \"0x24A50001\"\nreg = 5\nmax = 1\n",
         "{P}: duplicate draw-distance clamp address 0x00012340"},
        {kBase + "[[draw_distance.clamp]]\naddress = \"0x80012340\"\nexpected = \"0x24A50001\"\nreg = 0\nmax = 1\n",
         "{P}: draw-distance clamp at 0x80012340: reg must be 1..31"},
        {kBase + "[[draw_distance.clamp]]\naddress = \"0x80012340\"\nexpected = \"0x24A50001\"\nreg = 5\n"
                 "max = 2147483648\n",
         "{P}: draw-distance clamp at 0x80012340: max is not a signed 32-bit value"},
        {kBase + "[[draw_distance.clamp]]\naddress = \"0x80012340\"\nexpected = \"0x3C050001\"\nreg = 5\nmax = 1\n",
         "{P}: draw-distance clamp at 0x80012340: expected 0x3C050001 must be an ALU instruction that reads reg 5"},
        {kBase + "[quality]\n",
         "{P}: [quality.*] graphics presets are no longer supported; delete the [quality] tables (the title's [video] "
         "keys are its only look, and players adjust it through the built-in CRT Filter and Image Filtering mods, "
         "docs/config_schema.md)"},
        {kBase + "[[mod_immediate.sites]]\naddress = \"0x80012340\"\nexpected = \"0x24A50001\"\ngroup = 0\n"
                 "values = [65536]\n",
         "{P}: mod_immediate site 0x80012340: value 65536 does not fit 16 bits"},
        {kBase + "[[mod_immediate.sites]]\naddress = \"0x80012340\"\nexpected = \"0x24A50001\"\ngroup = 64\n"
                 "values = [1]\n",
         "{P}: mod_immediate site 0x80012340: group must be 0..63"},
        {kBase + "[[mod_immediate.sites]]\naddress = \"0x80800000\"\nexpected = \"0x24A50001\"\ngroup = 1\n"
                 "values = [1]\n",
         "{P}: mod_immediate site 0x80800000: address is not main RAM"},
        {kBase + "[[mod_immediate.sites]]\naddress = \"0x80012340\"\nexpected = \"0x9C000000\"\ngroup = 1\n"
                 "values = [1]\n",
         "{P}: mod_immediate site 0x80012340: expected is not an I-type ALU/load/store instruction (ADDI..LUI or "
         "LB..SW)"},
        {kBase + "[[mod_immediate.sites]]\naddress = \"0x80012340\"\nexpected = \"0x24A50001\"\ngroup = 1\n"
                 "values = [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]\n",
         "{P}: mod_immediate site 0x80012340: at most 15 values"},
        {kBase + "[[mod_immediate.sites]]\naddress = \"0x80012340\"\nexpected = \"0x24A50001\"\ngroup = 1\n"
                 "values = []\n",
         "{P}: mod_immediate site 0x80012340: values must list at least one immediate"},
        {kBase + "[[mod_immediate.sites]]\naddress = \"0x80012340\"\nexpected = \"0x24A50001\"\ngroup = 1\n"
                 "values = [1]\n[[mod_immediate.sites]]\naddress = \"0x00012340\"\nexpected = \"0x24A50001\"\n"
                 "group = 2\nvalues = [2]\n",
         "{P}: duplicate mod_immediate site 0x00012340"},
        // [widescreen]
        {W + "sprite_tag_funcs = [\"0x80010000\"]\n", "{P}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {W + "auto_ui_anchor = \"Edges\"\n", "{P}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"Edges\""},
        {W + "auto_ui_size = \"original \"\n",
         "{P}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"original \""},
        {W + "gameplay_state_addr = \"0\"\n",
         "{P}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {W + "gameplay_state_addr = \"0\"\ngameplay_state_values = []\n",
         "{P}: [widescreen] gameplay_state_values must not be empty"},
        {W + "nw_left_hud_packet_lo = \"100\"\n",
         "{P}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
        {W + "nw_left_hud_packet_lo = \"100\"\nnw_left_hud_packet_hi = \"100\"\n",
         "{P}: [widescreen] nw_left_hud_packet range is empty or reversed"},
        {W + "nw_textured_edge_scale = 99\n", "{P}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {W + "nw_textured_edge_scale = 401\n", "{P}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {W + "[[widescreen.signed_x_bound]]\naddress = \"0\"\nexpected = \"0x29000140\"\n",
         "{P}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
        {W + "[[widescreen.signed_x_bound]]\naddress = \"0\"\nexpected = \"0x24880140\"\n",
         "{P}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
        {W + "[[widescreen.signed_x_bound]]\naddress = \"0\"\nexpected = \"0x24000140\"\n",
         "{P}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
        {W + "[[widescreen.signed_x_bound]]\naddress = \"0\"\nexpected = \"0x34080000\"\n",
         "{P}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"},
        {W + "[[widescreen.signed_x_bound]]\naddress = \"0x80012340\"\nexpected = \"0x3C080001\"\n"
             "[[widescreen.signed_x_bound]]\naddress = \"0xA0012340\"\nexpected = \"0x3C080001\"\n",
         "{P}: duplicate [[widescreen.signed_x_bound]] address 0xA0012340"},
        // [widescreen.cull]
        {C + "clip_edge_width = 1025\n", "{P}: [widescreen.cull] clip_edge_width must be 1..1024"},
        {C + "clip_edge_width = 0\n", "{P}: [widescreen.cull] clip_edge_width must be 1..1024"},
        {C + "[[widescreen.cull.masked_reject]]\naddress = \"0x80012340\"\nexpected = \"0x14850005\"\n"
             "reject_mask = \"1\"\n",
         "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask"},
        {C + "[[widescreen.cull.masked_reject]]\naddress = \"0x80012340\"\nexpected = \"0x14800005\"\n"
             "reject_mask = \"1\"\n[[widescreen.cull.masked_reject]]\naddress = \"0x00012340\"\n"
             "expected = \"0x14800005\"\nreject_mask = \"1\"\n",
         "duplicate masked_reject address"},
        {C + "[[widescreen.cull.packed_x]]\naddress = \"0x80012340\"\nexpected = \"0x0085002B\"\n",
         "packed_x needs aligned SLTU rd,rs,rt with nonzero registers"},
        {C + "[[widescreen.cull.keep]]\naddress = \"1\"\nexpected = \"0x2A000000\"\nresult = 2\n",
         "{P}: [[widescreen.cull.keep]] result must be 0 or 1"},
        {C + "[[widescreen.cull.keep]]\naddress = \"1\"\nexpected = \"0x24000000\"\nresult = 0\n",
         "{P}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
        {C + "[[widescreen.cull.keep]]\naddress = \"0x80000001\"\nexpected = \"0x2C000000\"\nresult = 1\n"
             "[[widescreen.cull.keep]]\naddress = \"0x00000001\"\nexpected = \"0x2C000000\"\nresult = 1\n",
         "{P}: duplicate [[widescreen.cull.keep]] address 0x00000001"},
        {C + "[[widescreen.cull.scale]]\naddress = \"0\"\nexpected = \"0x0085402A\"\noperand = \"RS\"\nhalf_extent = 4\n",
         "{P}: [[widescreen.cull.scale]] operand must be rs or rt"},
        {C + "[[widescreen.cull.scale]]\naddress = \"0\"\nexpected = \"0x0085402A\"\noperand = \"rs\"\nhalf_extent = 0\n",
         "{P}: [[widescreen.cull.scale]] half_extent must be 1..1024"},
        {C + "[[widescreen.cull.scale]]\naddress = \"0\"\nexpected = \"0x2885002A\"\noperand = \"rt\"\nhalf_extent = 9\n",
         "{P}: [[widescreen.cull.scale]] expected must be SLT/SLTU"},
        {C + "[[widescreen.cull.angle]]\naddress = \"0x80012340\"\nexpected = \"0x24080400\"\n",
         "{P}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {C + "[[widescreen.cull.angle]]\naddress = \"0x80012342\"\nexpected = \"0x24080001\"\n",
         "{P}: cull-angle address 0x80012342 is not instruction-aligned"},
        {C + "[[widescreen.cull.angle]]\naddress = \"0x80012340\"\nexpected = \"0x24080001\"\n"
             "[[widescreen.cull.angle]]\naddress = \"0x00012340\"\nexpected = \"0x24080001\"\n",
         "{P}: duplicate cull-angle address 0x00012340"},
        {C + "guard_pixels = 257\n", "{P}: [widescreen.cull] guard_pixels must be in [0, 256]"},
        {C + "activation_guard_pixels = -1\n", "{P}: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
        // [widescreen.cull.aspect_cone]
        {cone + "queue_type_masks = [\"1\", \"2\", \"3\"]\n" + cone_site + "expected = \"0x28A40200\"\n",
         "{P}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
        {cone + "queue_type_masks = [\"1\", \"2\", \"4\"]\nforward_offsets = [0, 2, 2]\n",
         "{P}: [widescreen.cull.aspect_cone] forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is "
         "world vertical)"},
        {cone + "queue_type_masks = [\"1\", \"2\", \"4\"]\nforward_offsets = [0, -4, 2]\n",
         "{P}: [widescreen.cull.aspect_cone] forward_offsets values must be non-negative"},
        {cone + "queue_type_masks = [\"1\", \"2\"]\n",
         "{P}: [widescreen.cull.aspect_cone] queue_type_masks must contain exactly three values"},
        {cone + "queue_type_masks = [\"1\", \"2\", \"4\"]\nsites = []\n",
         "{P}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
        {cone + "queue_type_masks = [\"1\", \"2\", \"4\"]\n" + cone_site + "expected = \"0x0085402A\"\n",
         "{P}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {cone + "queue_type_masks = [\"1\", \"2\", \"4\"]\n" + cone_site + "expected = \"0x28A4FF00\"\n",
         "{P}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {cone + "queue_type_masks = [\"1\", \"2\", \"4\"]\n" + cone_site + "expected = \"0x28A40200\"\nx_reg = 32\n",
         "{P}: [[widescreen.cull.aspect_cone.sites]] x_reg must be in [0, 31]"},
        {cone + "queue_type_masks = [\"1\", \"2\", \"4\"]\n" + cone_site + "expected = \"0x24A40200\"\n",
         "{P}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT"},
        {kBase + "[widescreen.cull.aspect_cone]\nforward_addr = \"0\"\nobject_type_offset = 65536\nobject_reg = 0\n"
                 "x_reg = 0\nz_reg = 0\ny_reg = 0\n",
         "{P}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]"},
        {kBase + "[widescreen.cull.aspect_cone]\nforward_addr = \"0\"\nobject_type_offset = 0\nobject_reg = 32\n"
                 "x_reg = 0\nz_reg = 0\ny_reg = 0\n",
         "{P}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]"},
        {kBase + "[widescreen.cull.aspect_cone]\nforward_addr = \"0\"\nobject_type_offset = 0\nobject_reg = 0\n"
                 "x_reg = 0\nz_reg = 0\ny_reg = 0\nqueue_reserve = 257\n",
         "{P}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]"},
        {kBase + "[widescreen.cull.aspect_cone]\nforward_addr = \"1\"\nobject_type_offset = 0\nobject_reg = 0\n"
                 "x_reg = 0\nz_reg = 0\ny_reg = 0\n",
         "{P}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned"},
        {kBase + "[widescreen.cull.aspect_cone]\nforward_addr = \"0\"\nobject_type_offset = 0\nobject_reg = 0\n"
                 "x_reg = 0\nz_reg = 0\ny_reg = 0\nqueue_count_addrs = [\"1\", \"2\", \"4\"]\n"
                 "queue_capacities = [8, 8, 8]\nqueue_type_masks = [\"1\", \"2\", \"4\"]\n",
         "{P}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned"},
        {kBase + "[widescreen.cull.aspect_cone]\nforward_addr = \"0\"\nobject_type_offset = 0\nobject_reg = 0\n"
                 "x_reg = 0\nz_reg = 0\ny_reg = 0\nqueue_count_addrs = [\"0\", \"2\", \"4\"]\n"
                 "queue_capacities = [8, 32768, 8]\nqueue_type_masks = [\"1\", \"2\", \"4\"]\n",
         "{P}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"},
        {kBase + "[widescreen.cull.aspect_cone]\nforward_addr = \"0\"\nobject_type_offset = 0\nobject_reg = 0\n"
                 "x_reg = 0\nz_reg = 0\ny_reg = 0\nqueue_reserve = 8\nqueue_count_addrs = [\"0\", \"2\", \"4\"]\n"
                 "queue_capacities = [8, 8, 8]\nqueue_type_masks = [\"1\", \"2\", \"4\"]\n",
         "{P}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity"},
        {cone + "queue_type_masks = [\"1\", \"2\", \"4\"]\n" + cone_site + "expected = \"0x28A40200\"\n" +
             cone_site + "expected = \"0x28A40200\"\n",
         "{P}: duplicate aspect-cone address 0x80012340"},
        {cone + "queue_type_masks = [\"1\", \"2\", \"4\"]\n[[widescreen.cull.aspect_cone.sites]]\n"
                "address = \"0x80012342\"\nexpected = \"0x28A40200\"\n",
         "{P}: aspect-cone address 0x80012342 is not instruction-aligned"},
        {C + [] {
             std::string s;
             // One entry more than the limit of 256. The addresses step by 4 from 0x80010000 to
             // 0x80010400, so each is aligned and distinct and neither of those checks can answer
             // in place of the count. The hex literal is unsigned, which makes the sum unsigned as
             // well.
             for (int i = 0; i < 257; ++i)
                 s += fmt::format("[[widescreen.cull.packed_x]]\naddress = \"{:08X}\"\nexpected = \"0x00A4402B\"\n",
                                  0x80010000 + i * 4);
             return s;
         }(),
         "packed_x supports at most 256 sites"},
        {C + [] {
             std::string s;
             // Same 257 aligned, distinct addresses as above, with a branch word and mask that are
             // valid on their own.
             for (int i = 0; i < 257; ++i)
                 s += fmt::format("[[widescreen.cull.masked_reject]]\naddress = \"{:08X}\"\n"
                                  "expected = \"0x14800005\"\nreject_mask = \"1\"\n",
                                  0x80010000 + i * 4);
             return s;
         }(),
         "masked_reject supports at most 256 sites"},
        {C + "[[widescreen.cull.packed_x]]\naddress = \"0x80012340\"\nexpected = \"0x00A4402B\"\n"
             "[[widescreen.cull.packed_x]]\naddress = \"0x00012340\"\nexpected = \"0x00A4402B\"\n",
         "duplicate packed_x address"},
        {C + "[[widescreen.cull.scale]]\naddress = \"0x80000001\"\nexpected = \"0x0085402A\"\noperand = \"rs\"\n"
             "half_extent = 4\n[[widescreen.cull.scale]]\naddress = \"0x00000001\"\nexpected = \"0x0085402A\"\n"
             "operand = \"rs\"\nhalf_extent = 4\n",
         "{P}: duplicate [[widescreen.cull.scale]] address 0x00000001"},
        {kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
                 "local_viewport_width_sites = [" + [] {
                     std::string s;
                     // Seventeen sites against a limit of 16, the last at 0x80010040. Each element
                     // leaves a comma behind, including the last, which TOML allows in arrays.
                     for (int i = 0; i < 17; ++i) s += fmt::format("\"{:08X}\",", 0x80010000 + i * 4);
                     return s;
                 }() + "]\n",
         "[netplay] local_viewport_width_sites supports at most 16 sites"},
        // [widescreen.bg2d]
        {kBase + "[widescreen.bg2d]\nring_cols = 48\n", "widescreen.bg2d.ring_cols must be a power of two"},
        {kBase + "[widescreen.bg2d]\nring_cols = 4294967296\n", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {kBase + "[widescreen.bg2d]\nlayer_count = 0\n", "widescreen.bg2d.layer_count must be a positive 32-bit integer"},
        // Errors of the preference block pass through unchanged.
        {kBase + "[video]\nbloom = 3\n", "[video] bloom out of range (0.0..2.0): 3"},
    };
    for (const auto& c : cases) {
        const auto path = dir_ / "game.toml";
        // Compares the whole message, so any change of wording in the loader has to be repeated in
        // the table. EXPECT keeps the loop going after a mismatch, and the streamed TOML
        // identifies the case, as the rows carry no names.
        EXPECT_EQ(error_of(c.toml), with_path(c.message, path)) << c.toml;
    }
}

// A site describes a chain of AND instructions that folds one value per vertex into a single
// register, followed by a branch that tests the result against $zero. The first AND combines a
// vertex register with a mask, each later one combines the next vertex register with the running
// result, and all write the same destination. Starting from one accepted site, the cases break
// these rules one at a time.
TEST_F(GameConfigTest, SxySiteChecks) {
    const std::string head = kBase + "[[widescreen.cull.sxy]]\nkind = \"tri\"\nvertex_regs = [8, 9, 10]\n";
    // The ANDs are two instructions apart: they need not be adjacent, but their addresses have to
    // rise.
    const std::string folds = "fold_addresses = [\"0x80010000\", \"0x80010008\", \"0x80010010\"]\n";
    // and $t3,$t0,$t9 / and $t3,$t1,$t3 / and $t3,$t2,$t3, then bne $t3,$zero
    const std::string words = "fold_expected = [\"0x01195824\", \"0x012B5824\", \"0x014B5824\"]\n";
    // The branch sits one instruction after the last AND, at 0x80010010 + 4. Its word 0x15600003
    // splits into opcode 5 (BNE), rs = 11 and rt = 0, and 11 is $t3, the destination of the three
    // ANDs.
    const std::string good = head + folds + words + "consumer_address = \"0x80010014\"\nconsumer_expected = \"0x15600003\"\n";
    const auto cfg = load(good);
    // Stops the test when the site is absent, since the next lines index element 0.
    ASSERT_EQ(cfg.widescreen_cull_sxy.size(), 1u);
    EXPECT_EQ(cfg.widescreen_cull_sxy[0].vertex_count, 3);
    EXPECT_EQ(cfg.widescreen_cull_sxy[0].vertex_regs, (std::vector<uint32_t>{8, 9, 10}));

    // Sits at a free physical offset, 0x10100, and lies wholly in the 0xA0000000 segment. Sites of
    // one file may use different segments; the addresses within one site may not.
    const std::string second = "[[widescreen.cull.sxy]]\nkind = \"tri\"\nvertex_regs = [8, 9, 10]\n"
                               "fold_addresses = [\"0xA0010100\", \"0xA0010108\", \"0xA0010110\"]\n" + words +
                               "consumer_address = \"0xA0010114\"\nconsumer_expected = \"0x15600003\"\n";
    // Its first AND at 0xA0010000 is the same physical word as 0x80010000 in the accepted site, so
    // the two clash although the numbers differ. The message shows the address as written.
    const std::string reuse = "[[widescreen.cull.sxy]]\nkind = \"tri\"\nvertex_regs = [8, 9, 10]\n"
                              "fold_addresses = [\"0xA0010000\", \"0xA0010004\", \"0xA0010008\"]\n" + words +
                              "consumer_address = \"0xA001000C\"\nconsumer_expected = \"0x15600003\"\n";
    const std::string P = (dir_ / "game.toml").string() + ": [[widescreen.cull.sxy]] ";
    EXPECT_EQ(error_of(good + second), "");
    EXPECT_EQ(error_of(good + reuse), P + "address 0xA0010000 is already used by another sxy site");
    // 0x01095824 reads registers 8 and 9. Register 8 is the right vertex, but 9 is another vertex
    // register and so cannot serve as the mask; the accepted 0x01195824 has 25 in its place.
    EXPECT_EQ(error_of(head + folds + "fold_expected = [\"0x01095824\", \"0x012B5824\", \"0x014B5824\"]\n" +
                       "consumer_address = \"0x80010014\"\nconsumer_expected = \"0x15600003\"\n"),
              P + "first AND 0x01095824 must combine vertex register 8 with a separate mask register");
    // 0x80010024 - 0x80010010 is 0x14, or 20 bytes, which is five instructions and one too many.
    EXPECT_EQ(error_of(head + folds + words + "consumer_address = \"0x80010024\"\nconsumer_expected = \"0x15600003\"\n"),
              P + "consumer_address must be within 4 instructions of the last AND");
    // 0x15680003 is still BNE on register 11, but compares it with register 8 instead of $zero.
    EXPECT_EQ(error_of(head + folds + words + "consumer_address = \"0x80010014\"\nconsumer_expected = \"0x15680003\"\n"),
              P + "consumer_expected 0x15680003 must be beq/bne of the fold register 11 against $zero");
    // Names are case-sensitive. The table holds nothing else, so kind is checked before the
    // missing keys are noticed.
    EXPECT_EQ(error_of(kBase + "[[widescreen.cull.sxy]]\nkind = \"Tri\"\n"), P + "kind must be \"tri\" or \"quad\"");
    // Three entries in each list would suit a tri; the count is tied to the kind.
    EXPECT_EQ(error_of(kBase + "[[widescreen.cull.sxy]]\nkind = \"quad\"\nvertex_regs = [8, 9, 10]\n" + folds + words +
                       "consumer_address = \"0x80010014\"\nconsumer_expected = \"0x15600003\"\n"),
              P + "quad needs exactly 4 vertex_regs, fold_addresses and fold_expected");
    // Register 0 is reported although the fold keys are absent, so the register range is checked
    // first.
    EXPECT_EQ(error_of(kBase + "[[widescreen.cull.sxy]]\nkind = \"tri\"\nvertex_regs = [8, 0, 10]\n"),
              P + "vertex_regs: 0 is not a GPR 1..31");

    struct Sxy {
        // regs, folds and words hold complete TOML arrays with their brackets, while consumer and
        // consumer_word are bare and get their quotes when the text is put together. message omits
        // the path and table prefix, which the loop adds.
        std::string regs, folds, words, consumer, consumer_word, message;
    };
    const std::string std_words = "[\"0x01195824\", \"0x012B5824\", \"0x014B5824\"]";
    // Each row departs from the accepted site in one respect. An AND at 0x80010040 is 64 bytes
    // after the first, so the chain takes in 17 instructions counting both ends. 0x01190024 has
    // destination 0, and 0x012B5825 ends in 0x25, which is OR. With 11 as a vertex register the
    // first word does not read it either, yet the clash with the fold register is what gets
    // reported, so that check comes first. 0x01395824 reads register 9 but pairs it with 25
    // instead of 11, which would discard the result so far.
    const Sxy sxy_cases[] = {
        {"[8, 8, 10]", "[\"0x80010000\", \"0x80010008\", \"0x80010010\"]", std_words, "0x80010014", "0x15600003",
         "vertex_regs must be distinct"},
        {"[8, 9, 10]", "[\"0x80010000\", \"0xA0010008\", \"0x80010010\"]", std_words, "0x80010014", "0x15600003",
         "0xA0010008 must be word-aligned and in the segment of the first AND"},
        {"[8, 9, 10]", "[\"0x80010008\", \"0x80010000\", \"0x80010010\"]", std_words, "0x80010014", "0x15600003",
         "0x80010000 must follow 0x80010008"},
        {"[8, 9, 10]", "[\"0x80010000\", \"0x80010008\", \"0x80010040\"]", std_words, "0x80010044", "0x15600003",
         "the AND fold spans more than 16 instructions"},
        {"[8, 9, 10]", "[\"0x80010000\", \"0x80010008\", \"0x80010010\"]",
         "[\"0x01190024\", \"0x012B5824\", \"0x014B5824\"]", "0x80010014", "0x15600003",
         "the AND fold must not write $zero"},
        {"[8, 9, 10]", "[\"0x80010000\", \"0x80010008\", \"0x80010010\"]",
         "[\"0x01195824\", \"0x012B5825\", \"0x014B5824\"]", "0x80010014", "0x15600003",
         "fold_expected 0x012B5825 must be `and r, ...` with the same destination as the first AND"},
        {"[11, 9, 10]", "[\"0x80010000\", \"0x80010008\", \"0x80010010\"]", std_words, "0x80010014", "0x15600003",
         "vertex register 11 is the fold register"},
        {"[12, 9, 10]", "[\"0x80010000\", \"0x80010008\", \"0x80010010\"]", std_words, "0x80010014", "0x15600003",
         "fold_expected 0x01195824 does not read vertex register 12"},
        {"[8, 9, 10]", "[\"0x80010000\", \"0x80010008\", \"0x80010010\"]",
         "[\"0x01195824\", \"0x01395824\", \"0x014B5824\"]", "0x80010014", "0x15600003",
         "fold_expected 0x01395824 must combine vertex register 9 with the fold register 11"},
    };
    for (const auto& c : sxy_cases)
        EXPECT_EQ(error_of(kBase + "[[widescreen.cull.sxy]]\nkind = \"tri\"\nvertex_regs = " + c.regs +
                           "\nfold_addresses = " + c.folds + "\nfold_expected = " + c.words +
                           "\nconsumer_address = \"" + c.consumer + "\"\nconsumer_expected = \"" + c.consumer_word +
                           "\"\n"),
                  P + c.message)
            << c.message;

    std::string many = kBase;
    // Goes one site past the limit of 64. Each site spans 0x14 bytes from its base and the bases
    // are 0x100 apart, ending at 0x80014000, so no address is used twice and the count is the sole
    // reason to refuse.
    for (int i = 0; i < 65; ++i) {
        const uint32_t base = 0x80010000u + uint32_t(i) * 0x100u;
        // The bare {} takes the fold_expected line, which brings its own newline.
        many += fmt::format(
            "[[widescreen.cull.sxy]]\nkind = \"tri\"\nvertex_regs = [8, 9, 10]\n"
            "fold_addresses = [\"{:08X}\", \"{:08X}\", \"{:08X}\"]\n{}consumer_address = \"{:08X}\"\n"
            "consumer_expected = \"0x15600003\"\n",
            base, base + 8, base + 16, words, base + 20);
    }
    EXPECT_EQ(error_of(many), (dir_ / "game.toml").string() + ": [[widescreen.cull.sxy]] supports at most 64 sites");
}

TEST_F(GameConfigTest, ErrorsOfTheParserAndMissingFile) {
    // An empty file is valid TOML, so the refusal comes from the section check and not from the
    // parser.
    EXPECT_EQ(error_of(""), (dir_ / "game.toml").string() + ": missing [game] (or [program]) block");
    // The tail of the message is the TOML library's own text, so just the prefix is fixed: rfind
    // with position 0 can match nowhere but at the start and otherwise returns npos.
    const std::string syntax = error_of("[game\nname = ");
    EXPECT_EQ(syntax.rfind("TOML syntax error in " + (dir_ / "game.toml").string() + ": ", 0), 0u) << syntax;
    try {
        // Bypasses load(), which would create the file first. FAIL() is reached when nothing is
        // thrown, so a silent success cannot pass.
        load_game_config(dir_ / "none.toml");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "game config not found: " + (dir_ / "none.toml").string());
    }
    // toml11's own type errors and parse_hex's texts pass through.
    EXPECT_NE(error_of("widescreen = 3\n" + kBase).find("toml::value::contains(key): "), std::string::npos);
    // "zz" is no hex number. The error names the field by its full dotted path, which is the part
    // compared here.
    EXPECT_EQ(error_of(kBase + "[data_shards]\nfuncs = [\"zz\"]\n").rfind("config field 'data_shards.funcs'", 0), 0u);
}

TEST_F(GameConfigTest, GameSectionValues) {
    // [program] stands in for [game]. Hex strings are given both with and without 0x, and several
    // keys compete with each other, so that the checks below show which one wins.
    const auto c = load(R"([program]
name = "M"
exe = "bin/SLES_123.45.EXE"
rom = "other.bin"
load_address = "0x80010000"
entry_pc = "80010100"
text_size = "2000"
stack_base = "801FFF00"
players = 4294967297
disc = "ignored.cue"
discs = []
disc_sha1 = "ABCDEF"
disc_crc = "DEADBEEF"
[recompiler]
seeds = "s.txt"
)");
    EXPECT_EQ(c.name, "M");
    // exe wins over rom, and a relative path is resolved against the folder of the config file,
    // not the working directory.
    EXPECT_EQ(c.exe_path, dir_ / "bin/SLES_123.45.EXE");
    EXPECT_EQ(c.entry_pc, 0x80010100u);
    // The file says 4294967297, which is 2^32 + 1 and so too large for 32 bits; 1 is what comes
    // back.
    EXPECT_EQ(c.players, 1);
    // The presence of discs decides, even when it is empty: the single disc key is then not used
    // as a fallback.
    EXPECT_TRUE(c.disc_paths.empty());
    EXPECT_EQ(c.disc_sha1, "abcdef");
    // A separate flag tells a checksum that was given from one that was not, whatever its value.
    EXPECT_TRUE(c.has_disc_crc);
    EXPECT_EQ(c.disc_crc, 0xDEADBEEFu);
    // Drops the folder and the last extension alone; the .45 in the middle belongs to the stem.
    EXPECT_EQ(c.out_stem, "SLES_123.45");
    EXPECT_EQ(c.out_dir, dir_ / "generated");
    EXPECT_EQ(c.discovery, "whole-image");
    EXPECT_TRUE(c.strict);
    EXPECT_EQ(c.project_root, dir_);
}

TEST_F(GameConfigTest, ExeHeaderFillsMissingAddresses) {
    // A header with text size 0x1234 rounds up to a 4 KiB page.
    std::string exe(2048 + 0x1234, '\0');
    // Stores a 32-bit value in little-endian order whatever the host uses: each shift moves the
    // next byte down and the cast keeps the low 8 bits. 0x80010080 becomes 80 00 01 80.
    auto put = [&](size_t o, uint32_t v) {
        for (int i = 0; i < 4; ++i) exe[o + i] = char(v >> (8 * i));
    };
    // The marker is exactly eight characters, so the replacement keeps the string's length and the
    // offsets used below stay valid.
    exe.replace(0, 8, "PS-X EXE");
    put(0x10, 0x80010080);
    put(0x18, 0x80010000);
    // The loader is expected to report whole pages: 0x1234 + 0xFFF is 0x2233, and clearing the low
    // 12 bits leaves 0x2000.
    put(0x1C, 0x1234);
    put(0x30, 0x801FF000);
    // Has to happen before the load, which opens the executable beside game.toml to read the
    // header.
    write("boot.exe", exe);
    auto c = load("[game]\nname = \"x\"\nexe = \"boot.exe\"\n" + kRecompiler);
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.entry_pc, 0x80010080u);
    EXPECT_EQ(c.text_size, 0x2000u);
    EXPECT_EQ(c.stack_base, 0x801FF000u);

    // A missing executable only loses the header's values.
    c = load("[game]\nname = \"x\"\nexe = \"gone.exe\"\nload_address = \"80020000\"\ntext_size = \"1000\"\n" +
             kRecompiler);
    // Without a header the entry point falls back to the load address and the stack to a fixed
    // default. load_address and text_size have no such fallback, which is why this text supplies
    // them.
    EXPECT_EQ(c.entry_pc, 0x80020000u);
    EXPECT_EQ(c.stack_base, 0x801FFFF0u);
}

// These values hold when the table concerned is absent altogether. A changed default alters the
// behaviour of each title that never mentions the key, so it should fail here first.
TEST_F(GameConfigTest, DefaultsWithoutOptionalSections) {
    const auto c = load(kBase);
    EXPECT_TRUE(c.widescreen_native_wide);
    EXPECT_TRUE(c.widescreen_offer);
    EXPECT_EQ(c.widescreen_cull_screen_w_imms, (std::vector<uint32_t>{320, 321}));
    EXPECT_EQ(c.widescreen_cull_screen_h_imms, (std::vector<uint32_t>{224, 241}));
    EXPECT_EQ(c.widescreen_bg2d_layer_base, 0x800971F8u);
    EXPECT_EQ(c.widescreen_bg2d_ring_cols, 64u);
    EXPECT_EQ(c.widescreen_bg2d_packet_cap, 1000u);
    EXPECT_EQ(c.widescreen_cull_aspect_cone.forward_offsets, (std::array<uint32_t, 3>{0, 2, 4}));
    EXPECT_EQ(c.runtime.language, "en");
    EXPECT_EQ(c.runtime.renderer, 1);
}

TEST_F(GameConfigTest, SectionValues) {
    // Begins inside [recompiler], which kBase leaves open, so hot_funcs and the keys after it
    // belong there. Many values sit on the edge of what is accepted: a packet range of 0x100 to
    // 0x101 is the shortest that is not empty, and ring_cols = 1 counts as a power of two.
    const auto c = load(kBase + R"(
hot_funcs = ["80010000", "80020000"]
load_charge_batch = true
load_charge_batch_funcs = []
mod_instruction_sites = ["0x807FFFFC", "0x807FFFFC"]
[[recompiler.patch]]
id = "fix"
address = "80012340"
expected = "1"
replacement = "2"
[netplay]
content_negotiation = true
required_leadout_lba = 0
local_viewport = "Vertical_Split"
local_viewport_aspect = "ADAPTIVE"
required_disc_fps = ["AB", "Cd"]
[load_accel.vsync_query]
event_horizon_sites = ["1"]
[widescreen]
nw_left_hud_packet_lo = "100"
nw_left_hud_packet_hi = "101"
nw_textured_edge_scale = 400
[[widescreen.signed_x_bound]]
address = "0x80012342"
expected = "0x24080140"
[widescreen.cull]
screen_w_imms = ["140"]
screen_h_imms = []
[[widescreen.cull.masked_reject]]
address = "0x80012340"
expected = "0x14800005"
reject_mask = "1"
[widescreen.bg2d]
layer_base = "0"
ring_cols = 1
layer_count = 4294967295
[widescreen.backdrop]
unsquash_funcs = ["1"]
[widescreen.dome]
[[mod_immediate.sites]]
address = "0x80012340"
expected = "0x24A50001"
group = 3
values = [-1, 65535]
[[mod_immediate.sites]]
address = "0x00012340"
expected = "0x24A50002"
group = 3
values = [1]
)");
    // With batching switched on and its own list empty, the hot functions are taken instead.
    EXPECT_EQ(c.load_charge_batch_funcs, c.hot_funcs);
    // Repeated entries are kept here instead of being refused. 0x807FFFFC is the last aligned word
    // below 0x80800000, the address that the refusal cases reject.
    EXPECT_EQ(c.mod_instruction_sites.size(), 2u);
    ASSERT_EQ(c.recompiler_patches.size(), 1u);
    EXPECT_EQ(c.recompiler_patches[0].note, "");
    EXPECT_TRUE(c.netplay_content_negotiation);
    // Lead-out 0 still counts as a requirement: the key's presence sets the flag, not a non-zero
    // value.
    EXPECT_TRUE(c.netplay_has_required_leadout);
    // Viewport names and disc fingerprints are matched without regard to case and stored in lower
    // case, so later comparisons can be exact.
    EXPECT_EQ(c.local_viewport, "vertical_split");
    EXPECT_EQ(c.local_viewport_aspect, "adaptive");
    EXPECT_EQ(c.netplay_required_disc_fps, (std::vector<std::string>{"ab", "cd"}));
    EXPECT_TRUE(c.event_horizon_sites.empty());  // without the five addresses nothing is read
    EXPECT_EQ(c.widescreen_nw_textured_edge_scale, 400u);
    EXPECT_EQ(c.widescreen_signed_x_bound.size(), 1u);
    // The string "140" is read as hex, giving 320. A list in the file replaces the default pair of
    // 320 and 321 instead of extending it.
    EXPECT_EQ(c.widescreen_cull_screen_w_imms, (std::vector<uint32_t>{320}));
    // An explicit empty list is respected too and does not bring the defaults 224 and 241 back.
    EXPECT_TRUE(c.widescreen_cull_screen_h_imms.empty());
    EXPECT_EQ(c.widescreen_cull_masked_reject.size(), 1u);
    // Zero is a real setting here and must not be mistaken for a missing key, whose default is
    // 0x800971F8.
    EXPECT_EQ(c.widescreen_bg2d_layer_base, 0u);
    // 2^32 - 1 is the largest value that fits; 4294967296 is refused for a key of the same table.
    EXPECT_EQ(c.widescreen_bg2d_layer_count, 4294967295u);
    EXPECT_TRUE(c.widescreen_backdrop_x_sites.empty());
    EXPECT_EQ(c.widescreen_backdrop_unsquash_funcs.size(), 1u);
    // Both entries name the same physical address but expect different words, 0x24A50001 and
    // 0x24A50002, so they may coexist. The refused pair shares address and word and differs in its
    // group, which does not help it.
    ASSERT_EQ(c.mod_immediate_sites.size(), 2u);
    // An immediate may be written signed or unsigned: -1 and 65535 give the same 16 bits.
    EXPECT_EQ(c.mod_immediate_sites[0].values, (std::vector<uint16_t>{0xFFFF, 0xFFFF}));
}

// The question is whether an instruction reads a register, not whether the number occurs in the
// word; LUI into register 5 therefore answers false, as 5 is its destination.
TEST(GameConfigSites, AluReadTest) {
    using KestruneV4::draw_distance_clamp_reads;
    EXPECT_TRUE(draw_distance_clamp_reads(0x0005402A, 5));    // slt $t0, $zero, $a1
    // Register fields are five bits wide. If 32 were cut down to five bits it would become 0, and
    // this SLT does read $zero as rs, so the range has to be tested before the comparison.
    EXPECT_FALSE(draw_distance_clamp_reads(0x0005402A, 32));
    EXPECT_TRUE(draw_distance_clamp_reads(0x00052080, 5));    // sll $a0, $a1, 2 reads rt
    EXPECT_FALSE(draw_distance_clamp_reads(0x3C050001, 5));   // lui
    EXPECT_TRUE(draw_distance_clamp_reads(0x24A50001, 5));    // addiu $a1, $a1, 1
    EXPECT_FALSE(draw_distance_clamp_reads(0x24A50001, 4));
}

TEST(PadMode, Names) {
    using namespace KestruneV4;
    EXPECT_EQ(pad_mode_from_string("Digital", 0), 2);
    // "gamepad" names no mode of its own and hands back the second argument, here 7, a number
    // chosen to differ from the real modes.
    EXPECT_EQ(pad_mode_from_string("gamepad", 7), 7);
    // The two readers differ on purpose in this test: hybrid is refused in a game config but is
    // mode 1 in the player's settings, in any letter case.
    EXPECT_THROW(pad_mode_from_string("HyBrid", 0), std::runtime_error);
    EXPECT_EQ(pad_mode_from_settings_string("HYBRID", 0), 1);
    // STREQ compares characters; plain EQ on C strings would compare pointers.
    EXPECT_STREQ(pad_mode_to_string(2), "digital");
    EXPECT_STREQ(pad_mode_to_string(0), "analog");
}

// toml11 recursed once per nesting level (a stack overflow on deep arrays or
// inline tables) and stalled on very long dotted keys; such text is refused.
TEST_F(GameConfigTest, HostileNestingIsRefusedNotCrashed) {
    const std::string P = (dir_ / "game.toml").string();
    struct Case {
        std::string text, reason;
    };
    // The inputs are large enough to exhaust a recursive parser, and the first two are properly
    // balanced, so depth is the sole ground for refusal. The test passes just when the check runs
    // ahead of the library's parser.
    const Case cases[] = {
        {"a = " + std::string(100000, '[') + std::string(100000, ']') + "\n", "nesting deeper than 64 levels"},
        {"a = " + [] {
             std::string s;
             // Nests 100000 inline tables around the value 1; the same number of closing braces
             // follows.
             for (int i = 0; i < 100000; ++i) s += "{b=";
             return s + "1" + std::string(100000, '}');
         }() + "\n",
         "nesting deeper than 64 levels"},
        {[] {
             std::string s = "a";
             // Together with the leading a this makes 100001 key parts on one line.
             for (int i = 0; i < 100000; ++i) s += ".a";
             return s;
         }() + " = 1\n",
         "more than 64 dotted key parts on one line"},
    };
    // The reason is prefixed like any other syntax error, so callers need no special handling.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), "TOML syntax error in " + P + ": " + c.reason);
    // A multi-line string closed by four quotes does not hide what follows.
    EXPECT_EQ(error_of("a = [\"\"\"x\"\"\"\", " + std::string(100, '[') + std::string(101, ']') + "\n"),
              "TOML syntax error in " + P + ": nesting deeper than 64 levels");
    // Brackets and dots inside strings and comments, and float literals, do not count.
    std::string ok = kBase + "[game.x]\ns = \"" + std::string(100, '[') + "\"\nt = '''" + std::string(100, '.') +
                     "'''\n# " + std::string(100, '{') + "\nf = [1.5, 2.5, 3.5]\n";
    // Each run of 100 characters exceeds the limit of 64, so counting inside the string, the
    // literal or the comment would refuse this text. The extra [game.x] table is accepted.
    EXPECT_EQ(error_of(ok), "");
    // In the settings a line too long to read is one value it cannot take,
    // not a broken file; deep nesting on a line of readable length is.
    const KestruneV4::UserSettings st = KestruneV4::load_user_settings(write("s.toml", cases[0].text));
    EXPECT_FALSE(st.parse_failed);
    // The line has over 200000 characters, far beyond 4096, so it is dropped as a whole and the
    // user is told which key was ignored.
    EXPECT_EQ(st.ignored, std::vector<std::string>{"s.toml: a has a value longer than 4096 characters; ignored"});
    // 100 brackets each way make a line of little more than 200 characters. It is short enough to
    // be read, so its depth of 100 counts and the whole file is marked as failed.
    EXPECT_TRUE(KestruneV4::load_user_settings(write("s.toml", "a = " + std::string(100, '[') + std::string(100, ']') + "\n"))
                    .parse_failed);
}

// Precedence as far as the readers define it: inside game.toml later keys win
// ([localization] language < default < [runtime] language; flag pad keys <
// name pad keys), and settings.toml values carry presence flags so that the
// start-up code can lay them over the game.toml values they replace.
TEST_F(GameConfigTest, PrecedenceOfTheReaders) {
    // Sets three languages and two forms of the pad mode at once, so that each check below can
    // have just one winner.
    const auto c = load(kBase + "[localization]\nlanguage = \"fr\"\ndefault = \"de\"\n[runtime]\nlanguage = \"it\"\n"
                                "[video]\nrenderer = \"opengl\"\n[controller]\np1_analog = true\ndefault_mode = \"digital\"\n");
    EXPECT_EQ(c.runtime.language, "it");
    // p1_analog asks for analog, but default_mode names digital, which is mode 2, and the name
    // wins.
    EXPECT_EQ(c.runtime.pad_mode_p1, 2);
    const auto s = KestruneV4::load_user_settings(write("settings.toml", "[video]\nrenderer = \"software\"\n"));
    // The flag is essential because "software" loads as 0: without it a deliberate choice could
    // not be told from an unset field.
    ASSERT_TRUE(s.has_renderer);
    EXPECT_FALSE(s.has_language);
    // Does by hand what start-up code has to do: take the player's value if its flag is set,
    // otherwise the game's. Renderer comes from settings.toml, language from game.toml, as the
    // settings never mention it.
    const int renderer = s.has_renderer ? s.renderer : c.runtime.renderer;
    const std::string language = s.has_language ? s.language : c.runtime.language;
    EXPECT_EQ(renderer, 0);
    EXPECT_EQ(language, "it");
}
