/*
 * Feeds the code-affecting parts of a GameConfig into one ConfigHash, section by section, and
 * returns the resulting number. A section opens with a tag, and its lists with their length, so
 * neighbouring lists cannot be mistaken for one another. Site lists are sorted in copies, which
 * keeps the order they were configured in from mattering where the sort keys differ. The sequence
 * of sections and fields is part of the result, so moving, adding or dropping a call can change
 * the hash of unchanged configurations.
 */
#include "config/overlay_config_hash.h"

#include <algorithm>
#include <tuple>

namespace KestruneV4 {

// Takes the list by value, so the caller's stays unsorted. Sorting has to come first because
// unique drops only adjacent repeats, and the length is taken after that: {8, 4, 8} is fed as 2,
// 4, 8.
void ConfigHash::words(ConfigHash& s, const char* tag, std::vector<uint32_t> list) {
    s.tag(tag);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    s.u32(uint32_t(list.size()));
    for (uint32_t v : list) s.u32(v);
}

uint32_t overlay_codegen_config_hash(const GameConfig& c) {
    ConfigHash s;
    auto words = [&](const char* tag, const std::vector<uint32_t>& list) { ConfigHash::words(s, tag, list); };

    words("sprite_tag_funcs", c.widescreen_sprite_tag_funcs);
    words("mod_function_entry_funcs", c.mod_function_entry_funcs);

    // Sections guarded like this add nothing when empty, not even a tag, so a configuration
    // without them hashes as if the section did not exist. Unguarded ones still feed their tag and
    // a length of 0.
    if (!c.widescreen_cull_packed_x.empty()) {
        auto v = c.widescreen_cull_packed_x;
        // The mask drops the top three address bits, so 0x80012340 and 0xA0012340 sort as the same
        // place, 0x00012340.
        std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return (a.address & 0x1FFFFFFF) < (b.address & 0x1FFFFFFF); });
        s.tag("cull_packed_x");
        s.u32(uint32_t(v.size()));
        for (const auto& e : v) {
            s.addr(e.address);
            s.u32(e.expected);
        }
    }
    if (!c.widescreen_cull_masked_reject.empty()) {
        auto v = c.widescreen_cull_masked_reject;
        std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return (a.address & 0x1FFFFFFF) < (b.address & 0x1FFFFFFF); });
        s.tag("cull_masked_reject");
        s.u32(uint32_t(v.size()));
        for (const auto& e : v) {
            s.addr(e.address);
            s.u32(e.expected);
            s.u32(e.reject_mask);
        }
    }
    if (!c.mod_instruction_sites.empty()) words("mod_instruction_sites", c.mod_instruction_sites);
    if (!c.mod_immediate_sites.empty()) {
        auto v = c.mod_immediate_sites;
        std::sort(v.begin(), v.end(), [](auto& a, auto& b) {
            // expected breaks ties, giving several entries at one address a settled order.
            return std::make_tuple(a.address & 0x1FFFFFFF, a.expected) < std::make_tuple(b.address & 0x1FFFFFFF, b.expected);
        });
        s.tag("mod_immediate_sites");
        s.u32(uint32_t(v.size()));
        for (const auto& e : v) {
            s.addr(e.address);
            s.u32(e.expected);
            s.u32(uint32_t(e.group));
            // The length goes ahead of the values because it varies by entry; without it the end
            // of one entry could pass for the start of the next. The values keep their own order
            // and their repeats.
            s.u32(uint32_t(e.values.size()));
            for (uint16_t x : e.values) s.u32(x);
        }
    }
    words("cull_bias", c.widescreen_cull_bias_sites);
    if (!c.widescreen_cull_bias_lower_sites.empty()) words("cull_bias_lower", c.widescreen_cull_bias_lower_sites);
    words("cull_range", c.widescreen_cull_range_sites);
    words("cull_a1", c.widescreen_cull_a1_sites);
    words("cull_screen_x", c.widescreen_cull_screen_x_sites);
    words("cull_slti", c.widescreen_cull_slti_sites);
    words("cull_slti_lower", c.widescreen_cull_slti_lower_sites);
    words("cull_bltz", c.widescreen_cull_bltz_sites);
    words("cull_negsub", c.widescreen_cull_negsub_sites);
    words("cull_vxrange", c.widescreen_cull_vxrange_sites);
    words("cull_depth", c.widescreen_cull_depth_sites);
    words("cull_plane_nx", c.widescreen_cull_plane_nx_sites);
    words("cull_xclip_load", c.widescreen_cull_xclip_load_sites);
    words("cull_nclip_keep", c.widescreen_cull_nclip_keep_sites);
    words("cull_nclip_exact", c.widescreen_cull_nclip_exact_sites);
    words("cull_branch_keep", c.widescreen_cull_branch_keep_sites);
    words("cull_w_imms", c.widescreen_cull_screen_w_imms);
    words("cull_h_imms", c.widescreen_cull_screen_h_imms);
    words("backdrop_x", c.widescreen_backdrop_x_sites);
    words("backdrop_unsquash", c.widescreen_backdrop_unsquash_funcs);
    if (!c.widescreen_cull_bgez_sites.empty()) words("cull_bgez", c.widescreen_cull_bgez_sites);
    if (!c.widescreen_cull_clip_edge_x_load_sites.empty()) {
        words("cull_clip_edge_x_load", c.widescreen_cull_clip_edge_x_load_sites);
        uint32_t width = c.widescreen_cull_clip_edge_width;
        // A width of 0 means not set: the first screen width immediate stands in, or 320 when
        // there is none. The first is taken in configured order, so {384, 320} gives 384 although
        // the list itself was hashed sorted.
        if (width == 0) width = c.widescreen_cull_screen_w_imms.empty() ? 320 : c.widescreen_cull_screen_w_imms.front();
        s.u32(width);
    }
    if (!c.local_viewport_width_sites.empty()) words("local_viewport_width", c.local_viewport_width_sites);

    // Five values under one tag without a length, told apart by position alone.
    s.tag("flags");
    s.u32(c.widescreen_cull_auto_screen_x ? 1 : 0);
    s.u32(c.widescreen_cull_auto_backdrop ? 1 : 0);
    s.u32(c.widescreen_bg2d_init_func);
    s.u32(c.widescreen_cull_guard_pixels);
    s.u32(c.widescreen_cull_activation_guard_pixels);

    {
        auto v = c.widescreen_signed_x_bound;
        // From here to the aspect cone, addresses are compared and fed whole, without the mask, so
        // two spellings of one location count as different.
        std::sort(v.begin(), v.end(),
                  [](auto& a, auto& b) { return std::tie(a.address, a.expected) < std::tie(b.address, b.expected); });
        s.tag("signed_x_bounds");
        s.u32(uint32_t(v.size()));
        for (const auto& e : v) {
            s.u32(e.address);
            s.u32(e.expected);
        }
    }
    {
        auto v = c.widescreen_cull_keep;
        std::sort(v.begin(), v.end(), [](auto& a, auto& b) {
            return std::tie(a.address, a.expected, a.result) < std::tie(b.address, b.expected, b.result);
        });
        s.tag("cull_keep");
        s.u32(uint32_t(v.size()));
        for (const auto& e : v) {
            s.u32(e.address);
            s.u32(e.expected);
            s.u32(e.result);
        }
    }
    if (!c.widescreen_cull_sxy.empty()) {
        auto v = c.widescreen_cull_sxy;
        std::sort(v.begin(), v.end(), [](auto& a, auto& b) {
            // An entry is placed by its first fold address; one with no fold addresses sorts as 0,
            // ahead of the rest.
            const uint32_t ka = a.fold_addresses.empty() ? 0 : a.fold_addresses[0];
            const uint32_t kb = b.fold_addresses.empty() ? 0 : b.fold_addresses[0];
            return ka < kb;
        });
        s.tag("cull_sxy");
        s.u32(uint32_t(v.size()));
        for (const auto& e : v) {
            s.u32(uint32_t(e.vertex_count));
            // Bounds the loop by the shortest of the three lists and the vertex count: a count of
            // 3 with only two expected words feeds two triples. A negative count is raised to 0
            // before the cast, which would otherwise turn it into a huge size. The count fed above
            // is the configured one, not n.
            const size_t n = std::min({size_t(std::max(e.vertex_count, 0)), e.fold_addresses.size(),
                                       e.fold_expected.size(), e.vertex_regs.size()});
            for (size_t i = 0; i < n; ++i) {
                s.u32(e.fold_addresses[i]);
                s.u32(e.fold_expected[i]);
                s.u32(e.vertex_regs[i]);
            }
            s.u32(e.consumer_address);
            s.u32(e.consumer_expected);
        }
    }
    if (!c.widescreen_cull_scale.empty()) {
        auto v = c.widescreen_cull_scale;
        std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.address < b.address; });
        s.tag("cull_scale");
        s.u32(uint32_t(v.size()));
        for (const auto& e : v) {
            s.u32(e.address);
            s.u32(e.expected);
            s.u32(e.operand);
            s.u32(e.half_extent);
        }
    }
    {
        auto v = c.widescreen_cull_angle;
        std::sort(v.begin(), v.end(),
                  [](auto& a, auto& b) { return std::tie(a.address, a.expected) < std::tie(b.address, b.expected); });
        s.tag("cull_angle");
        s.u32(uint32_t(v.size()));
        for (const auto& e : v) {
            s.u32(e.address);
            s.u32(e.expected);
        }
    }
    {
        // Fed even when there are no sites, so a change to the cone's shared settings alone still
        // reaches the hash.
        const auto& cone = c.widescreen_cull_aspect_cone;
        auto v = cone.sites;
        std::sort(v.begin(), v.end(),
                  [](auto& a, auto& b) { return std::tie(a.address, a.expected) < std::tie(b.address, b.expected); });
        s.tag("aspect_cone");
        s.u32(uint32_t(v.size()));
        for (const auto& e : v) {
            for (uint32_t x : {e.address, e.expected, e.cosine_threshold, e.object_reg, e.x_reg, e.z_reg, e.y_reg})
                s.u32(x);
            s.u32(e.queue_guard ? 1 : 0);
        }
        s.u32(cone.forward_addr);
        // The offsets 0, 2, 4 are the default and add nothing; other offsets are fed after a fixed
        // word that sets them off from the fields that follow.
        if (cone.forward_offsets != std::array<uint32_t, 3>{0, 2, 4}) {
            s.u32(0x41584953u);
            for (uint32_t x : cone.forward_offsets) s.u32(x);
        }
        for (uint32_t x : {cone.object_type_offset, cone.object_reg, cone.x_reg, cone.z_reg, cone.y_reg,
                           cone.hysteresis_pixels, cone.queue_reserve})
            s.u32(x);
        // These three keep their stored order and are not sorted, so swapping two queues changes
        // what is fed.
        for (uint32_t x : cone.queue_count_addrs) s.u32(x);
        for (uint32_t x : cone.queue_capacities) s.u32(x);
        for (uint32_t x : cone.queue_type_masks) s.u32(x);
    }
    {
        auto v = c.recompiler_patches;
        std::sort(v.begin(), v.end(), [](auto& a, auto& b) {
            // All three fields take part in the comparison, so patches that share an address still
            // come out in one order.
            return std::make_tuple(a.address & 0x1FFFFFFF, a.expected, a.replacement) <
                   std::make_tuple(b.address & 0x1FFFFFFF, b.expected, b.replacement);
        });
        s.tag("instruction_patches");
        s.u32(uint32_t(v.size()));
        for (const auto& e : v) {
            s.addr(e.address);
            s.u32(e.expected);
            s.u32(e.replacement);
        }
    }
    {
        auto v = c.load_charge_batch_funcs;
        // Sorted but not stripped of repeats, unlike the lists that go through ConfigHash::words:
        // {4, 4} is fed with a length of 2. The on/off flag goes first and is fed even when the
        // list is empty.
        std::sort(v.begin(), v.end());
        s.tag("load_charge_batch");
        s.u32(c.load_charge_batch ? 1 : 0);
        s.u32(uint32_t(v.size()));
        for (uint32_t x : v) s.u32(x);
    }
    return s.h;
}

}  // namespace KestruneV4
