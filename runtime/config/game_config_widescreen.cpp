// The [widescreen] tables of game.toml. Every guest-code site names the
// instruction word that must stand at its address, so a configuration made
// for one build of the game never patches another unnoticed.
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_helpers.h"
#include "config/config_values.h"
#include "config/game_config_internal.h"

namespace KestruneV4 {

using namespace cfg;
using namespace detail;

namespace {

// Being noreturn, it can end an else branch or a failed check without a return after it.
[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

// Lookups that fall back to the default also on a value of another type.
int32_t int_or(const toml::value& t, const char* key, int32_t def) {
    // The presence test comes first so that at() is not asked for a missing key.
    if (!has(t, key) || !at(t, key).is_integer()) return def;
    return int32_t(at(t, key).as_integer());
}
bool bool_or(const toml::value& t, const char* key, bool def) {
    if (!has(t, key) || !at(t, key).is_boolean()) return def;
    return at(t, key).as_boolean();
}

// Matches SLTI, SLTIU, SLT and SLTU, the comparisons that write 0 or 1 to their destination. For
// opcode 0 the funct field has to be checked as well, because that opcode is shared by the
// register-to-register instructions.
bool is_slt_family(uint32_t w) {
    return opcode(w) == 0x0A || opcode(w) == 0x0B || (opcode(w) == 0 && (funct(w) == 0x2A || funct(w) == 0x2B));
}

// Copies the keys of the top-level table straight into c. A key that is absent leaves the value c
// already holds, so defaults survive. Since fields are written as they are read, an exception part
// way through leaves c partly updated, and a caller should not go on using it.
void read_top(const toml::value& T, const std::string& P, GameConfig& c) {
    if (has(T, "sprite_tag_funcs"))
        append_hex_list(T, "sprite_tag_funcs", "widescreen.sprite_tag_funcs", c.widescreen_sprite_tag_funcs);
    if (has(T, "sprite_anchor_addr"))
        c.widescreen_sprite_anchor_addr = get_hex(T, "sprite_anchor_addr", "widescreen.sprite_anchor_addr");
    // Tests the resulting values and not the presence of the keys, so an anchor written as 0
    // counts as missing. It has to follow both reads above.
    if (c.widescreen_sprite_anchor_addr == 0 && !c.widescreen_sprite_tag_funcs.empty())
        fail(fmt::format("{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", P));
    if (has(T, "hud_sprt_squash")) c.widescreen_hud_sprt_squash = get_bool(T, "hud_sprt_squash");
    if (has(T, "auto_ui_squash")) c.widescreen_auto_ui_squash = get_bool(T, "auto_ui_squash");
    // Two words map to one flag, and any other spelling is an error, so a typing mistake cannot
    // silently select a default.
    if (has(T, "auto_ui_anchor")) {
        const std::string v = get_string(T, "auto_ui_anchor");
        if (v == "edges") c.widescreen_auto_ui_in_place = false;
        else if (v == "in_place") c.widescreen_auto_ui_in_place = true;
        else fail(fmt::format("{}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"{}\"", P, v));
    }
    if (has(T, "auto_ui_size")) {
        const std::string v = get_string(T, "auto_ui_size");
        if (v == "original") c.widescreen_auto_ui_proportional = false;
        else if (v == "proportional") c.widescreen_auto_ui_proportional = true;
        else
            fail(fmt::format("{}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"{}\"", P,
                             v));
    }
    if (has(T, "full_2d")) c.widescreen_full_2d = get_bool(T, "full_2d");
    if (has(T, "gte_game_mode")) c.widescreen_gte_game_mode = get_bool(T, "gte_game_mode");
    if (has(T, "precise_nclip")) c.widescreen_precise_nclip = get_bool(T, "precise_nclip");

    // The address is of no use without values to compare with, and the reverse, so one key without
    // the other is refused.
    const bool gaddr = has(T, "gameplay_state_addr"), gvals = has(T, "gameplay_state_values");
    if (gaddr != gvals)
        fail(fmt::format("{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together", P));
    if (gaddr) {
        c.widescreen_gameplay_state_addr = get_hex(T, "gameplay_state_addr", "widescreen.gameplay_state_addr");
        append_hex_list(T, "gameplay_state_values", "widescreen.gameplay_state_values",
                        c.widescreen_gameplay_state_values);
        // An empty list would give the state address nothing to match.
        if (c.widescreen_gameplay_state_values.empty())
            fail(fmt::format("{}: [widescreen] gameplay_state_values must not be empty", P));
    }
    if (has(T, "native_wide")) c.widescreen_native_wide = get_bool(T, "native_wide");
    if (has(T, "nw_hud_corners")) c.widescreen_nw_hud_corners = get_bool(T, "nw_hud_corners");

    const bool lo = has(T, "nw_left_hud_packet_lo"), hi = has(T, "nw_left_hud_packet_hi");
    if (lo != hi)
        fail(fmt::format("{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together", P));
    // After the pairing check, testing lo alone covers both keys.
    if (lo) {
        c.widescreen_nw_left_hud_packet_lo = get_hex(T, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo");
        c.widescreen_nw_left_hud_packet_hi = get_hex(T, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi");
        // Equal bounds are refused as well as reversed ones, so later code can rely on lo being
        // below hi.
        if (c.widescreen_nw_left_hud_packet_lo >= c.widescreen_nw_left_hud_packet_hi)
            fail(fmt::format("{}: [widescreen] nw_left_hud_packet range is empty or reversed", P));
    }
    if (has(T, "nw_backdrop")) c.widescreen_nw_backdrop = get_bool(T, "nw_backdrop");
    if (has(T, "clear_reveal")) c.widescreen_clear_reveal = get_bool(T, "clear_reveal");
    if (has(T, "nw_flat_backdrop")) c.widescreen_nw_flat_backdrop = get_bool(T, "nw_flat_backdrop");
    if (has(T, "nw_phase_backdrop")) c.widescreen_nw_phase_backdrop = get_bool(T, "nw_phase_backdrop");
    if (has(T, "nw_textured_edges")) c.widescreen_nw_textured_edges = get_bool(T, "nw_textured_edges");
    if (has(T, "nw_textured_edge_scale")) {
        // Negative input such as -1 turns into a large unsigned number and fails the upper limit.
        // Zero is allowed apart from the 100 to 400 range, while 1 to 99 is refused.
        const uint32_t v = uint32_t(uint64_t(get_int(T, "nw_textured_edge_scale")));
        if (v != 0 && (v < 100 || v > 400))
            fail(fmt::format("{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]", P));
        c.widescreen_nw_textured_edge_scale = v;
    }
    if (has(T, "nw_full_mirror")) c.widescreen_nw_full_mirror = get_bool(T, "nw_full_mirror");

    // These sites are instructions that load a constant. LUI qualifies by its opcode alone; ADDIU
    // and ORI must pass the extra operand checks below, because both are also used for ordinary
    // arithmetic.
    if (has(T, "signed_x_bound")) {
        std::set<uint32_t> seen;
        for (const auto& e : at(T, "signed_x_bound").as_array()) {
            WidescreenSignedBoundSite s;
            s.address = get_hex(e, "address", "widescreen.signed_x_bound.address");
            s.expected = get_hex(e, "expected", "widescreen.signed_x_bound.expected");
            const uint32_t op = opcode(s.expected);
            if (op != 0x09 && op != 0x0D && op != 0x0F)
                fail(fmt::format("{}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI", P));
            if (op != 0x0F) {
                // With $zero as source the result is just the immediate. For example 0x24020140 is
                // ADDIU r2,$zero,320: rs is 0, rt is 2 and the immediate is 0x140, so it passes.
                // With another source register the result would depend on run-time contents.
                if (rs(s.expected) != 0)
                    fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero", P));
                if (rt(s.expected) == 0)
                    fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero", P));
                if (imm16(s.expected) == 0)
                    fail(fmt::format(
                        "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge",
                        P));
            }
            // The mask removes the segment bits, so the same location named through two mirrors is
            // reported as a duplicate.
            if (!seen.insert(s.address & 0x1FFFFFFFu).second)
                fail(fmt::format("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", P, s.address));
            c.widescreen_signed_x_bound.push_back(s);
        }
    }
    if (has(T, "offer")) c.widescreen_offer = get_bool(T, "offer");
    if (has(T, "offer_ultrawide")) c.widescreen_offer_ultrawide = get_bool(T, "offer_ultrawide");
    if (has(T, "adaptive_view")) c.widescreen_adaptive_view = get_bool(T, "adaptive_view");
}

// Reads the cone into a local object and moves it into c at the end, so a failed check leaves the
// cone in c as it was. The registers given at this level serve as defaults for the sites, which
// may name their own. The queue settings are three parallel triples, where index q refers to the
// same queue in each.
void read_aspect_cone(const toml::value& A, const std::string& P, GameConfig& c) {
    WidescreenAspectConeConfig cone;
    const std::string pre = "widescreen.cull.aspect_cone.";
    cone.forward_addr = get_hex(A, "forward_addr", pre + "forward_addr");
    // The casts to unsigned turn a small negative number into a huge one, so the checks below need
    // an upper limit only.
    cone.object_type_offset = uint32_t(int32_t(get_int(A, "object_type_offset")));
    cone.object_reg = uint32_t(int32_t(get_int(A, "object_reg")));
    cone.x_reg = uint32_t(int32_t(get_int(A, "x_reg")));
    cone.z_reg = uint32_t(int32_t(get_int(A, "z_reg")));
    cone.y_reg = uint32_t(int32_t(get_int(A, "y_reg")));
    // These two are optional and become 0 when missing, unlike the fields above, which are read
    // without a default.
    cone.hysteresis_pixels = uint32_t(int_or(A, "hysteresis_pixels", 0));
    cone.queue_reserve = uint32_t(int_or(A, "queue_reserve", 0));

    const std::string tag = fmt::format("{}: [widescreen.cull.aspect_cone]", P);
    if (cone.object_type_offset > 65535) fail(tag + " object_type_offset must be in [0, 65535]");
    for (uint32_t r : {cone.object_reg, cone.x_reg, cone.z_reg, cone.y_reg})
        if (r > 31) fail(tag + " register indices must be in [0, 31]");
    if (cone.hysteresis_pixels > 256 || cone.queue_reserve > 256)
        fail(tag + " hysteresis_pixels and queue_reserve must be in [0, 256]");
    // Halfword alignment here matches the offsets 0, 2 and 4 below, which step through three
    // 16-bit components.
    if (cone.forward_addr & 1) fail(tag + " forward_addr must be halfword-aligned");

    if (has(A, "forward_offsets")) {
        std::array<uint32_t, 3> f{};
        read_nonnegative_triple(A, P, "forward_offsets", f);
        // Sorting a copy tests for a permutation while f keeps the configured order, which carries
        // the meaning. [0, 4, 2] puts X at +0, Z at +4 and Y at +2, and sorts to [0, 2, 4]. [0, 0,
        // 4] sorts to itself and is refused.
        std::array<uint32_t, 3> sorted = f;
        std::sort(sorted.begin(), sorted.end());
        if (sorted != std::array<uint32_t, 3>{0, 2, 4})
            fail(tag + " forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world vertical)");
        cone.forward_offsets = f;
    }
    read_hex_triple(A, P, "queue_count_addrs", cone.queue_count_addrs);
    read_nonnegative_triple(A, P, "queue_capacities", cone.queue_capacities);
    read_hex_triple(A, P, "queue_type_masks", cone.queue_type_masks);
    for (int q = 0; q < 3; ++q) {
        if (cone.queue_count_addrs[q] & 1) fail(tag + " queue_count_addrs values must be halfword-aligned");
        // 32767 is the largest value a signed 16-bit count can hold, in keeping with the halfword
        // alignment asked of the count addresses.
        if (cone.queue_capacities[q] < 1 || cone.queue_capacities[q] > 32767)
            fail(tag + " queue_capacities values must be in [1, 32767]");
        // At least one slot must remain once the reserve is taken off: with a capacity of 8, a
        // reserve of 7 passes and 8 fails.
        if (cone.queue_reserve >= cone.queue_capacities[q])
            fail(tag + " queue_reserve must be smaller than every queue capacity");
        const auto& m = cone.queue_type_masks;
        // Step 1 compares masks 0 and 1, and step 2 compares mask 2 with the union of both, so
        // together they cover the three pairs. Masks 0x3, 0x4 and 0x1 pass step 1 but fail step 2,
        // since 0x7 & 0x1 is not zero. No bit may therefore belong to two queues.
        if ((q == 1 && (m[0] & m[1]) != 0) || (q == 2 && ((m[0] | m[1]) & m[2]) != 0))
            fail(tag + " queue_type_masks must not overlap");
    }

    // A cone without sites would change no instruction, so it is treated as a mistake in the
    // configuration.
    if (!has(A, "sites") || at(A, "sites").as_array().empty())
        fail(tag + " requires at least one [[...sites]] entry");
    const std::string stag = fmt::format("{}: [[widescreen.cull.aspect_cone.sites]]", P);
    std::set<uint32_t> seen;
    for (const auto& e : at(A, "sites").as_array()) {
        WidescreenAspectConeSite s;
        s.address = get_hex(e, "address", "widescreen.cull.aspect_cone.sites.address");
        s.expected = get_hex(e, "expected", "widescreen.cull.aspect_cone.sites.expected");
        const bool slti = opcode(s.expected) == 0x0A;
        // SLTU differs from SLT by funct alone (0x2B against 0x2A) and is refused, because the
        // comparison has to be signed.
        const bool slt = opcode(s.expected) == 0 && funct(s.expected) == 0x2A && shamt(s.expected) == 0;
        if (!slti && !slt) fail(stag + " expected must be signed SLTI or SLT");
        // SLTI holds its limit in the instruction, so that becomes the default: 0x28420200 gives
        // 512. SLT compares two registers and the word reveals no limit; -1 then fails the range
        // check unless cosine_threshold is given.
        const int32_t def_threshold = slti ? int32_t(imm16(s.expected)) : -1;
        const int32_t threshold = int_or(e, "cosine_threshold", def_threshold);
        if (threshold < 1 || threshold > 1023)
            fail(stag + " cosine_threshold must be in [1, 1023] (and is required for SLT)");
        s.cosine_threshold = uint32_t(threshold);
        // A site that keeps its operands in other registers overrides the cone's defaults here,
        // one register at a time.
        s.object_reg = read_register_index(e, P, "object_reg", cone.object_reg);
        s.x_reg = read_register_index(e, P, "x_reg", cone.x_reg);
        s.z_reg = read_register_index(e, P, "z_reg", cone.z_reg);
        s.y_reg = read_register_index(e, P, "y_reg", cone.y_reg);
        // The guard is on unless a site turns it off.
        s.queue_guard = bool_or(e, "queue_guard", true);
        if (s.address & 3) fail(fmt::format("{}: aspect-cone address 0x{:08X} is not instruction-aligned", P, s.address));
        // Duplicates are looked for among the cone's sites alone; addresses in the other tables
        // are not compared.
        if (!seen.insert(s.address & 0x1FFFFFFCu).second)
            fail(fmt::format("{}: duplicate aspect-cone address 0x{:08X}", P, s.address));
        cone.sites.push_back(s);
    }
    c.widescreen_cull_aspect_cone = std::move(cone);
}

// Fills the culling settings in c, first the plain address lists, then the site tables, then the
// scalar options. The site tables share one pattern: read the entry, check that the expected word
// has the instruction form the table is for, refuse a repeated address, and append to c. Each
// table has its own set of seen addresses, so an address repeated across two tables is not
// detected here.
void read_cull(const toml::value& C, const std::string& P, GameConfig& c) {
    // These calls have no has() test around them, so they depend on read_hex_address_list
    // accepting a missing key.
    read_hex_address_list(C, "bias_sites", c.widescreen_cull_bias_sites);
    read_hex_address_list(C, "bias_lower_sites", c.widescreen_cull_bias_lower_sites);
    read_hex_address_list(C, "range_sites", c.widescreen_cull_range_sites);
    read_hex_address_list(C, "a1_sites", c.widescreen_cull_a1_sites);
    read_hex_address_list(C, "screen_x_sites", c.widescreen_cull_screen_x_sites);
    read_hex_address_list(C, "slti_sites", c.widescreen_cull_slti_sites);
    read_hex_address_list(C, "slti_lower_sites", c.widescreen_cull_slti_lower_sites);
    read_hex_address_list(C, "bltz_sites", c.widescreen_cull_bltz_sites);
    read_hex_address_list(C, "negsub_sites", c.widescreen_cull_negsub_sites);
    read_hex_address_list(C, "vxrange_sites", c.widescreen_cull_vxrange_sites);
    read_hex_address_list(C, "depth_sites", c.widescreen_cull_depth_sites);
    read_hex_address_list(C, "plane_nx_sites", c.widescreen_cull_plane_nx_sites);
    read_hex_address_list(C, "xclip_load_sites", c.widescreen_cull_xclip_load_sites);
    read_hex_address_list(C, "nclip_keep_sites", c.widescreen_cull_nclip_keep_sites);
    read_hex_address_list(C, "nclip_exact_sites", c.widescreen_cull_nclip_exact_sites);
    read_hex_address_list(C, "branch_keep_sites", c.widescreen_cull_branch_keep_sites);
    read_hex_address_list(C, "bgez_sites", c.widescreen_cull_bgez_sites);
    read_hex_address_list(C, "clip_edge_x_load_sites", c.widescreen_cull_clip_edge_x_load_sites);

    if (has(C, "clip_edge_width")) {
        // Kept in 64 bits until the range is checked, so the narrowing cast below cannot change
        // the number.
        const int64_t w = get_int(C, "clip_edge_width");
        if (w < 1 || w > 1024) fail(fmt::format("{}: [widescreen.cull] clip_edge_width must be 1..1024", P));
        c.widescreen_cull_clip_edge_width = uint32_t(w);
    }

    if (has(C, "masked_reject")) {
        std::set<uint32_t> seen;
        for (const auto& e : at(C, "masked_reject").as_array()) {
            WidescreenMaskedRejectSite s;
            s.address = get_hex(e, "address", "widescreen.cull.masked_reject.address");
            s.expected = get_hex(e, "expected", "widescreen.cull.masked_reject.expected");
            s.reject_mask = get_hex(e, "reject_mask", "widescreen.cull.masked_reject.reject_mask");
            const uint32_t op = opcode(s.expected);
            // The rt test does two jobs. For BNE (0x05) it demands a comparison with $zero; for
            // opcode 0x01 the rt field selects the branch type, and 0 means BLTZ, which keeps BGEZ
            // (1) out. With rs as $zero the outcome would be constant, so that is refused too.
            const bool branch = (op == 0x05 || op == 0x01) && rt(s.expected) == 0 && rs(s.expected) != 0;
            // A zero mask would select no bits, so the entry could not express a condition.
            if ((s.address & 3) != 0 || !branch || s.reject_mask == 0)
                fail("masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask");
            if (!seen.insert(s.address & 0x1FFFFFFCu).second) fail("duplicate masked_reject address");
            c.widescreen_cull_masked_reject.push_back(s);
            // Tested after the append, so 256 entries pass and the 257th throws.
            if (c.widescreen_cull_masked_reject.size() > 256) fail("masked_reject supports at most 256 sites");
        }
    }
    if (has(C, "packed_x")) {
        std::set<uint32_t> seen;
        for (const auto& e : at(C, "packed_x").as_array()) {
            WidescreenPackedXSite s;
            s.address = get_hex(e, "address", "widescreen.cull.packed_x.address");
            s.expected = get_hex(e, "expected", "widescreen.cull.packed_x.expected");
            const uint32_t w = s.expected;
            // All three registers must be nonzero: a result written to $zero is lost, and a $zero
            // source would leave just one real value in the comparison.
            const bool sltu = opcode(w) == 0 && shamt(w) == 0 && funct(w) == 0x2B && rd(w) && rs(w) && rt(w);
            if ((s.address & 3) != 0 || !sltu) fail("packed_x needs aligned SLTU rd,rs,rt with nonzero registers");
            if (!seen.insert(s.address & 0x1FFFFFFCu).second) fail("duplicate packed_x address");
            c.widescreen_cull_packed_x.push_back(s);
            if (c.widescreen_cull_packed_x.size() > 256) fail("packed_x supports at most 256 sites");
        }
    }
    if (has(C, "keep")) {
        std::set<uint32_t> seen;
        for (const auto& e : at(C, "keep").as_array()) {
            WidescreenCullKeepSite s;
            s.address = get_hex(e, "address", "widescreen.cull.keep.address");
            s.expected = get_hex(e, "expected", "widescreen.cull.keep.expected");
            // A negative result wraps to a large number and fails the check below. 0 and 1 are the
            // two values that a set-on-less-than instruction can write.
            s.result = uint32_t(int32_t(get_int(e, "result")));
            if (!is_slt_family(s.expected))
                fail(fmt::format("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", P));
            if (s.result > 1) fail(fmt::format("{}: [[widescreen.cull.keep]] result must be 0 or 1", P));
            if (!seen.insert(s.address & 0x1FFFFFFFu).second)
                fail(fmt::format("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", P, s.address));
            c.widescreen_cull_keep.push_back(s);
        }
    }
    if (has(C, "sxy")) {
        // This set is shared by the whole loop and filled by parse_sxy_cull_site, so a later site
        // cannot claim an instruction that an earlier one uses, whether as a fold step or as the
        // consumer.
        std::set<uint32_t> used;
        for (const auto& e : at(C, "sxy").as_array()) {
            c.widescreen_cull_sxy.push_back(parse_sxy_cull_site(e, P, used));
            if (c.widescreen_cull_sxy.size() > 64)
                fail(fmt::format("{}: [[widescreen.cull.sxy]] supports at most 64 sites", P));
        }
    }
    if (has(C, "scale")) {
        std::set<uint32_t> seen;
        for (const auto& e : at(C, "scale").as_array()) {
            WidescreenCullScaleSite s;
            s.address = get_hex(e, "address", "widescreen.cull.scale.address");
            s.expected = get_hex(e, "expected", "widescreen.cull.scale.expected");
            // Selects which side of the comparison the entry refers to, stored as 0 for rs and 1
            // for rt.
            const std::string op = get_string(e, "operand");
            if (op == "rs") s.operand = 0;
            else if (op == "rt") s.operand = 1;
            else fail(fmt::format("{}: [[widescreen.cull.scale]] operand must be rs or rt", P));
            const int32_t half = int32_t(get_int(e, "half_extent"));
            if (half < 1 || half > 1024) fail(fmt::format("{}: [[widescreen.cull.scale]] half_extent must be 1..1024", P));
            s.half_extent = uint32_t(half);
            // The immediate forms are excluded, although the keep table takes them: in SLTI and
            // SLTIU rt is the destination, so there would be no rt operand to choose.
            if (!(opcode(s.expected) == 0 && (funct(s.expected) == 0x2A || funct(s.expected) == 0x2B)))
                fail(fmt::format("{}: [[widescreen.cull.scale]] expected must be SLT/SLTU", P));
            if (!seen.insert(s.address & 0x1FFFFFFFu).second)
                fail(fmt::format("{}: duplicate [[widescreen.cull.scale]] address 0x{:08X}", P, s.address));
            c.widescreen_cull_scale.push_back(s);
        }
    }
    if (has(C, "angle")) {
        std::set<uint32_t> seen;
        for (const auto& e : at(C, "angle").as_array()) {
            WidescreenAngleSite s;
            s.address = get_hex(e, "address", "widescreen.cull.angle.address");
            s.expected = get_hex(e, "expected", "widescreen.cull.angle.expected");
            const uint32_t w = s.expected;
            // With $zero as source, ADDI and ADDIU simply load the immediate, so the angle can be
            // read from the word itself. 0x24020155 loads 0x155, which is 341, and passes; an
            // immediate of 1024 does not.
            if (!((opcode(w) == 0x08 || opcode(w) == 0x09) && rs(w) == 0 && imm16(w) >= 1 && imm16(w) <= 1023))
                fail(fmt::format(
                    "{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]", P));
            if (s.address & 3) fail(fmt::format("{}: cull-angle address 0x{:08X} is not instruction-aligned", P, s.address));
            if (!seen.insert(s.address & 0x1FFFFFFCu).second)
                fail(fmt::format("{}: duplicate cull-angle address 0x{:08X}", P, s.address));
            c.widescreen_cull_angle.push_back(s);
        }
    }
    if (has(C, "aspect_cone")) read_aspect_cone(at(C, "aspect_cone"), P, c);

    if (has(C, "guard_pixels")) {
        // A value such as -1 becomes 4294967295 and is caught by the upper limit, so no separate
        // test for negatives is needed.
        const uint32_t v = uint32_t(int32_t(get_int(C, "guard_pixels")));
        if (v > 256) fail(fmt::format("{}: [widescreen.cull] guard_pixels must be in [0, 256]", P));
        c.widescreen_cull_guard_pixels = v;
    }
    if (has(C, "activation_guard_pixels")) {
        const uint32_t v = uint32_t(int32_t(get_int(C, "activation_guard_pixels")));
        if (v > 256) fail(fmt::format("{}: [widescreen.cull] activation_guard_pixels must be in [0, 256]", P));
        c.widescreen_cull_activation_guard_pixels = v;
    }
    // The presence test matters here. The list is cleared first so that configured values replace
    // what c held instead of adding to it; without the test, a missing key would wipe those
    // values.
    if (has(C, "screen_w_imms")) {
        c.widescreen_cull_screen_w_imms.clear();
        read_hex_address_list(C, "screen_w_imms", c.widescreen_cull_screen_w_imms);
    }
    if (has(C, "screen_h_imms")) {
        c.widescreen_cull_screen_h_imms.clear();
        read_hex_address_list(C, "screen_h_imms", c.widescreen_cull_screen_h_imms);
    }
    if (has(C, "auto_screen_x")) c.widescreen_cull_auto_screen_x = get_bool(C, "auto_screen_x");
    if (has(C, "auto_backdrop")) c.widescreen_cull_auto_backdrop = get_bool(C, "auto_backdrop");
}

// Reads the settings for the 2D background. The site fields are assigned without a presence test,
// so what read_optional_hex returns for a missing key replaces the value in c. The four fields
// guarded by has() keep their value in c instead, so keep that difference when adding a field.
void read_bg2d(const toml::value& B, GameConfig& c) {
    c.widescreen_bg2d_count_site = read_optional_hex(B, "count_site");
    c.widescreen_bg2d_startcol_site = read_optional_hex(B, "startcol_site");
    c.widescreen_bg2d_startx_site = read_optional_hex(B, "startx_site");
    c.widescreen_bg2d_stream_left_site = read_optional_hex(B, "stream_left_site");
    c.widescreen_bg2d_stream_right_site = read_optional_hex(B, "stream_right_site");
    c.widescreen_bg2d_bufbase_site = read_optional_hex(B, "bufbase_site");
    c.widescreen_bg2d_cap_site = read_optional_hex(B, "cap_site");
    if (has(B, "layer_base")) c.widescreen_bg2d_layer_base = read_optional_hex(B, "layer_base");
    if (has(B, "ring_base")) c.widescreen_bg2d_ring_base = read_optional_hex(B, "ring_base");
    if (has(B, "map_size_addr")) c.widescreen_bg2d_map_size_addr = read_optional_hex(B, "map_size_addr");
    if (has(B, "layer_stride_addr")) c.widescreen_bg2d_layer_stride_addr = read_optional_hex(B, "layer_stride_addr");
    // The last argument is the fallback for a missing key, so a table that names none of these
    // four gets 64, 3, 84 and 1000.
    c.widescreen_bg2d_ring_cols = read_positive_u32(B, "ring_cols", 64);
    c.widescreen_bg2d_layer_count = read_positive_u32(B, "layer_count", 3);
    c.widescreen_bg2d_layer_struct_stride = read_positive_u32(B, "layer_struct_stride", 84);
    c.widescreen_bg2d_packet_cap = read_positive_u32(B, "packet_cap", 1000);
    const uint32_t cols = c.widescreen_bg2d_ring_cols;
    // A power of two has a single bit set, and subtracting 1 clears it: 64 & 63 is 0, while 48 &
    // 47 is 32 and fails. Zero would pass this test, so it relies on ring_cols having been read as
    // a positive number.
    if ((cols & (cols - 1)) != 0) fail("widescreen.bg2d.ring_cols must be a power of two");
    c.widescreen_bg2d_init_func = read_optional_hex(B, "init_func");
}

}  // namespace

// Reads one site and proves that its words form a chain: one AND per vertex, folding into a single
// register F, then a branch on F against $zero. For vertices r8, r9, r10 and mask r11, a valid
// chain is and r2,r8,r11; and r2,r9,r2; and r2,r10,r2; bne r2,$zero. F ends up with the mask bits
// that are set in every vertex word. Addresses are added to used as they are checked, so after an
// exception that set may hold part of a rejected site.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& e, const std::string& P, std::set<uint32_t>& used) {
    // Builds the exception without throwing it; the throw stands at each call, which lets the
    // compiler see that the path ends there.
    auto err = [&](const std::string& m) { return sxy_site_error(P, m); };
    WidescreenSxyCullSite s;
    const std::string kind = get_string(e, "kind");
    if (kind == "tri") s.vertex_count = 3;
    else if (kind == "quad") s.vertex_count = 4;
    else throw err("kind must be \"tri\" or \"quad\"");
    const size_t n = size_t(s.vertex_count);

    for (const auto& v : at(e, "vertex_regs").as_array()) {
        const int64_t r = v.as_integer();
        // Register 0 is refused because it cannot hold a vertex.
        if (r < 1 || r > 31) throw err(fmt::format("vertex_regs: {} is not a GPR 1..31", r));
        s.vertex_regs.push_back(uint32_t(r));
    }
    append_hex_list(e, "fold_addresses", "widescreen.cull.sxy.fold_addresses", s.fold_addresses);
    append_hex_list(e, "fold_expected", "widescreen.cull.sxy.fold_expected", s.fold_expected);
    s.consumer_address = get_hex(e, "consumer_address", "widescreen.cull.sxy.consumer_address");
    s.consumer_expected = get_hex(e, "consumer_expected", "widescreen.cull.sxy.consumer_expected");
    // The three lists are parallel: entry i of each describes the same AND. The loops below index
    // them up to n without further tests, so this check has to come first.
    if (s.vertex_regs.size() != n || s.fold_addresses.size() != n || s.fold_expected.size() != n)
        throw err(fmt::format("{} needs exactly {} vertex_regs, fold_addresses and fold_expected", kind, n));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (s.vertex_regs[i] == s.vertex_regs[j]) throw err("vertex_regs must be distinct");

    // The consumer is appended so that one pass checks alignment, segment, order and reuse for the
    // complete chain.
    std::vector<uint32_t> walk = s.fold_addresses;
    walk.push_back(s.consumer_address);
    // The top three bits name the segment. Keeping the chain in one segment makes plain address
    // comparison and subtraction meaningful.
    const uint32_t seg = walk[0] >> 29;
    std::vector<uint32_t> keys;
    for (size_t i = 0; i < walk.size(); ++i) {
        const uint32_t a = walk[i];
        if ((a & 3) != 0 || (a >> 29) != seg)
            throw err(fmt::format("0x{:08X} must be word-aligned and in the segment of the first AND", a));
        // Strictly rising addresses also guarantee that the unsigned subtractions below cannot
        // wrap around.
        if (i > 0 && a <= walk[i - 1]) throw err(fmt::format("0x{:08X} must follow 0x{:08X}", a, walk[i - 1]));
        // Within one site the addresses already differ, as they rise inside one segment, so a hit
        // here comes from an earlier entry.
        if (used.count(a & 0x1FFFFFFCu))
            throw err(fmt::format("address 0x{:08X} is already used by another sxy site", a));
        used.insert(a & 0x1FFFFFFCu);
    }
    // 60 bytes are 15 steps of 4, so first and last AND lie within 16 instructions counting both.
    // The ANDs need not be adjacent.
    if (s.fold_addresses[n - 1] - s.fold_addresses[0] > 60) throw err("the AND fold spans more than 16 instructions");
    // Counted from the last AND, 16 bytes allow the branch to be at most the fourth instruction
    // after it.
    if (s.consumer_address - s.fold_addresses[n - 1] > 16)
        throw err("consumer_address must be within 4 instructions of the last AND");

    // The destination of the first AND defines the fold register; the later ANDs and the branch
    // are measured against it.
    const uint32_t F = rd(s.fold_expected[0]);
    if (F == 0) throw err("the AND fold must not write $zero");
    for (size_t i = 0; i < n; ++i) {
        const uint32_t w = s.fold_expected[i], v = s.vertex_regs[i];
        if (!(opcode(w) == 0 && shamt(w) == 0 && funct(w) == 0x24 && rd(w) == F))
            throw err(fmt::format(
                "fold_expected 0x{:08X} must be `and r, ...` with the same destination as the first AND", w));
        // Writing the fold result to a vertex register would destroy that vertex, and the two
        // operands could no longer be told apart.
        if (v == F) throw err(fmt::format("vertex register {} is the fold register", F));
        uint32_t other;
        // AND gives the same result with its operands swapped, so the vertex may be in either
        // field; other receives the remaining register.
        if (rs(w) == v) other = rt(w);
        else if (rt(w) == v) other = rs(w);
        else throw err(fmt::format("fold_expected 0x{:08X} does not read vertex register {}", w, v));
        if (i == 0) {
            bool is_vertex = false;
            // The first AND brings in the mask, so its second operand must be a register of its
            // own. $zero would make the result 0 whatever the vertices hold, and another vertex
            // register would mean that no mask is applied.
            for (uint32_t r : s.vertex_regs) is_vertex |= (r == other);
            if (other == 0 || other == F || is_vertex)
                throw err(fmt::format("first AND 0x{:08X} must combine vertex register {} with a separate mask register",
                                      w, v));
        } else if (other != F) {
            throw err(fmt::format("fold_expected 0x{:08X} must combine vertex register {} with the fold register {}", w,
                                  v, F));
        }
    }
    const uint32_t ce = s.consumer_expected;
    // The branch may name F and $zero in either order. Both beq and bne are accepted, since they
    // test the same condition with opposite outcomes.
    const bool branch = (opcode(ce) == 0x04 || opcode(ce) == 0x05) &&
                        ((rs(ce) == F && rt(ce) == 0) || (rs(ce) == 0 && rt(ce) == F));
    if (!branch)
        throw err(fmt::format("consumer_expected 0x{:08X} must be beq/bne of the fold register {} against $zero", ce, F));
    return s;
}

namespace detail {

// Entry point for the widescreen settings. Without the table c is left alone, and a missing
// subtable likewise leaves its fields as they are. The parts write to c as they go, so an error in
// a later one, such as bg2d, does not undo what read_top and read_cull have stored.
void read_widescreen(const toml::value& root, const std::string& P, GameConfig& c) {
    if (!has(root, "widescreen")) return;
    const toml::value& W = at(root, "widescreen");
    read_top(W, P, c);
    if (has(W, "cull")) read_cull(at(W, "cull"), P, c);
    if (has(W, "bg2d")) read_bg2d(at(W, "bg2d"), c);
    if (has(W, "backdrop")) {
        const toml::value& B = at(W, "backdrop");
        // backdrop and dome hold plain address lists that are added to what c already contains,
        // with no duplicate check at this level.
        if (has(B, "x_sites"))
            append_hex_list(B, "x_sites", "widescreen.backdrop.x_sites", c.widescreen_backdrop_x_sites);
        if (has(B, "unsquash_funcs"))
            append_hex_list(B, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs",
                            c.widescreen_backdrop_unsquash_funcs);
    }
    if (has(W, "dome")) {
        const toml::value& D = at(W, "dome");
        if (has(D, "call_sites"))
            append_hex_list(D, "call_sites", "widescreen.dome.call_sites", c.widescreen_dome_call_sites);
    }
}

}  // namespace detail
}  // namespace KestruneV4
