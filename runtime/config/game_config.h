// The game configuration (game.toml, game_usa.toml): who the game is, its
// discs, how its code was generated, netplay demands, guest-code sites and
// the widescreen tables, with the preference block embedded as `runtime`.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <toml.hpp>

#include "config/runtime_config.h"

namespace KestruneV4 {

// One [[recompiler.patch]] entry. The reader lets in only entries with a non-empty id that no
// other entry has and an address that is a multiple of 4 and unique in physical memory; note is
// optional and may be empty.
struct RecompilerPatch {
    std::string id;
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t replacement = 0;
    std::string note;
};

// reg is a general register number; draw_distance_clamp_reads covers 1 to 31, so the starting 0
// lies outside its range. max is signed, unlike the other fields.
struct DrawDistanceClampSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reg = 0;
    int32_t max = 0;
};

// The values are 16 bits wide, the size of the immediate field in a MIPS instruction word.
// mod_immediate_site_error tells whether a filled entry is valid.
struct ModImmediateSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t group = 0;
    std::vector<uint16_t> values;
};

struct WidescreenSignedBoundSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

struct WidescreenMaskedRejectSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reject_mask = 0;
};

struct WidescreenPackedXSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t result = 0;
};

// Built by parse_sxy_cull_site. One entry can name several instructions, the folds and the
// consumer, so the caller has to pass the same used_addresses set for the whole list, or two
// entries could claim one instruction.
struct WidescreenSxyCullSite {
    int32_t vertex_count = 0;  // 3 "tri", 4 "quad"
    std::vector<uint32_t> fold_addresses;
    std::vector<uint32_t> fold_expected;
    std::vector<uint32_t> vertex_regs;
    uint32_t consumer_address = 0;
    uint32_t consumer_expected = 0;
};

struct WidescreenCullScaleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t operand = 0;  // 0 rs, 1 rt
    uint32_t half_extent = 0;
};

struct WidescreenAngleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

struct WidescreenAspectConeSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t cosine_threshold = 0;
    uint32_t object_reg = 0;
    uint32_t x_reg = 0;
    uint32_t z_reg = 0;
    uint32_t y_reg = 0;
    bool queue_guard = true;
};

// The register numbers exist here and in each site, and nothing in the two structs ties them
// together: code that reads one has to pick the level it means.
struct WidescreenAspectConeConfig {
    std::vector<WidescreenAspectConeSite> sites;
    uint32_t forward_addr = 0;
    std::array<uint32_t, 3> forward_offsets{0, 2, 4};
    uint32_t object_type_offset = 0;
    uint32_t object_reg = 0;
    uint32_t x_reg = 0;
    uint32_t z_reg = 0;
    uint32_t y_reg = 0;
    uint32_t hysteresis_pixels = 0;
    uint32_t queue_reserve = 0;
    std::array<uint32_t, 3> queue_count_addrs{};
    std::array<uint32_t, 3> queue_capacities{};
    std::array<uint32_t, 3> queue_type_masks{};
};

// The complete result of load_game_config, owned by value. The initial values are what a file gets
// for the optional keys it leaves out, so changing one changes the meaning of existing files.
struct GameConfig {
    // Made absolute before project_root is taken from it as the parent folder; relative paths in
    // the file are resolved against that folder.
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    // Need not name an existing file when load_address, entry_pc, text_size and stack_base are all
    // configured, since the header is not read then.
    std::filesystem::path exe_path;
    // Why the boot executable at exe_path, there but unusable, gave none of
    // the header values the configuration leaves out (empty when it was
    // read or is not there): the host says so.
    std::string exe_unusable;
    // Each of these four comes from the configuration first and the executable's header second. If
    // both are silent, load_address and text_size stop the load, entry_pc takes load_address and
    // stack_base keeps the value below.
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = 0x801FFFF0u;
    // Filled from discs, or from the single disc key when discs is absent; empty when the file has
    // neither.
    std::vector<std::filesystem::path> disc_paths;
    std::vector<std::string> disc_serials;
    // Needed because 0 is a possible checksum: disc_crc alone cannot tell a configured 0 from a
    // missing key.
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::string disc_sha1;

    bool netplay_require_cue = false;
    int32_t netplay_required_tracks = 0;
    // Tells a configured lead-out of 0 from none at all.
    bool netplay_has_required_leadout = false;
    uint32_t netplay_required_leadout_lba = 0;
    std::string netplay_required_disc_fp;
    std::vector<std::string> netplay_required_disc_fps;
    // Empty means not set. The only other value accepted is "vertical_split", and a non-empty
    // aspect, a renderer or a state address is refused without it.
    std::string local_viewport;
    std::string local_viewport_aspect;
    std::string local_viewport_renderer;
    // Holds at most 16 word-aligned addresses, no two of them the same physical word, and stays
    // empty unless the renderer is "projection".
    std::vector<uint32_t> local_viewport_width_sites;
    uint32_t local_viewport_state_addr = 0;
    // Empty exactly when no state address was configured, which makes it the field to test: the
    // address itself can be configured as 0.
    std::vector<uint32_t> local_viewport_state_values;
    bool netplay_content_negotiation = false;

    std::filesystem::path seeds_path;
    std::filesystem::path bios_thunks_path;
    std::filesystem::path bios_config_path;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";
    std::string out_stem;
    std::vector<RecompilerPatch> recompiler_patches;

    RuntimeConfig runtime;

    std::vector<uint32_t> widescreen_sprite_tag_funcs;
    uint32_t widescreen_sprite_anchor_addr = 0;
    bool widescreen_hud_sprt_squash = false;
    bool widescreen_auto_ui_squash = false;
    bool widescreen_auto_ui_in_place = false;
    bool widescreen_auto_ui_proportional = false;

    std::vector<uint32_t> data_shard_funcs;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> mod_instruction_sites;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    // When batching is on and this list was left empty, the reader copies hot_funcs into it; with
    // batching off it holds just what the file says.
    std::vector<uint32_t> load_charge_batch_funcs;

    // These five addresses are set together or not at all, and the event_horizon fields are read
    // only when they are.
    uint32_t vsync_query_func = 0;
    uint32_t vsync_query_counter_addr = 0;
    uint32_t vsync_query_gpustat_ptr_addr = 0;
    uint32_t vsync_query_timer1_ptr_addr = 0;
    uint32_t vsync_query_timer1_cache_addr = 0;
    std::vector<uint32_t> event_horizon_sites;
    std::vector<uint32_t> event_horizon_extra_sites;
    bool event_horizon_any = false;

    std::vector<uint32_t> widescreen_cull_bias_sites;
    std::vector<uint32_t> widescreen_cull_bias_lower_sites;
    std::vector<uint32_t> widescreen_cull_range_sites;
    std::vector<uint32_t> widescreen_cull_a1_sites;
    std::vector<uint32_t> widescreen_cull_screen_x_sites;
    std::vector<uint32_t> widescreen_cull_slti_sites;
    std::vector<uint32_t> widescreen_cull_slti_lower_sites;
    std::vector<uint32_t> widescreen_cull_bltz_sites;
    std::vector<uint32_t> widescreen_cull_negsub_sites;
    std::vector<uint32_t> widescreen_cull_vxrange_sites;
    std::vector<uint32_t> widescreen_cull_depth_sites;
    std::vector<uint32_t> widescreen_cull_plane_nx_sites;
    std::vector<uint32_t> widescreen_cull_xclip_load_sites;
    std::vector<uint32_t> widescreen_cull_nclip_keep_sites;
    std::vector<uint32_t> widescreen_cull_nclip_exact_sites;
    std::vector<uint32_t> widescreen_cull_branch_keep_sites;

    std::vector<WidescreenCullKeepSite> widescreen_cull_keep;
    std::vector<WidescreenSxyCullSite> widescreen_cull_sxy;
    std::vector<WidescreenCullScaleSite> widescreen_cull_scale;
    std::vector<WidescreenAngleSite> widescreen_cull_angle;
    WidescreenAspectConeConfig widescreen_cull_aspect_cone;
    uint32_t widescreen_cull_guard_pixels = 0;
    uint32_t widescreen_cull_activation_guard_pixels = 0;
    // Unlike the site lists above, these two start with values.
    std::vector<uint32_t> widescreen_cull_screen_w_imms{320, 321};
    std::vector<uint32_t> widescreen_cull_screen_h_imms{224, 241};

    std::vector<uint32_t> widescreen_backdrop_x_sites;
    std::vector<uint32_t> widescreen_backdrop_unsquash_funcs;
    std::vector<uint32_t> widescreen_dome_call_sites;

    bool widescreen_cull_auto_screen_x = false;
    bool widescreen_cull_auto_backdrop = false;

    bool widescreen_full_2d = false;
    bool widescreen_gte_game_mode = false;
    bool widescreen_precise_nclip = false;
    uint32_t widescreen_gameplay_state_addr = 0;
    std::vector<uint32_t> widescreen_gameplay_state_values;
    bool widescreen_native_wide = true;
    bool widescreen_nw_hud_corners = false;
    uint32_t widescreen_nw_left_hud_packet_lo = 0;
    uint32_t widescreen_nw_left_hud_packet_hi = 0;
    bool widescreen_nw_backdrop = false;
    bool widescreen_clear_reveal = false;
    bool widescreen_nw_flat_backdrop = false;
    bool widescreen_nw_phase_backdrop = false;
    bool widescreen_nw_textured_edges = false;
    uint32_t widescreen_nw_textured_edge_scale = 0;
    bool widescreen_nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> widescreen_signed_x_bound;
    bool widescreen_offer = true;
    // Comes from [video], not from [widescreen].
    bool offer_vulkan = false;
    bool widescreen_adaptive_view = false;
    bool widescreen_offer_ultrawide = false;

    // The sites start at 0, while the addresses and sizes further down start with values, so a
    // nonzero layout field does not show that a file configured this block.
    uint32_t widescreen_bg2d_count_site = 0;
    uint32_t widescreen_bg2d_startcol_site = 0;
    uint32_t widescreen_bg2d_startx_site = 0;
    uint32_t widescreen_bg2d_stream_left_site = 0;
    uint32_t widescreen_bg2d_stream_right_site = 0;
    uint32_t widescreen_bg2d_bufbase_site = 0;
    uint32_t widescreen_bg2d_cap_site = 0;
    uint32_t widescreen_bg2d_layer_base = 0x800971F8u;
    uint32_t widescreen_bg2d_ring_base = 0x800A21B8u;
    uint32_t widescreen_bg2d_map_size_addr = 0x800CD338u;
    uint32_t widescreen_bg2d_layer_stride_addr = 0x8008EC10u;
    uint32_t widescreen_bg2d_ring_cols = 64;
    uint32_t widescreen_bg2d_layer_count = 3;
    uint32_t widescreen_bg2d_layer_struct_stride = 84;
    uint32_t widescreen_bg2d_init_func = 0;
    uint32_t widescreen_bg2d_packet_cap = 1000;

    std::vector<uint32_t> widescreen_cull_bgez_sites;
    std::vector<uint32_t> widescreen_cull_clip_edge_x_load_sites;
    uint32_t widescreen_cull_clip_edge_width = 0;
    std::vector<WidescreenMaskedRejectSite> widescreen_cull_masked_reject;

    std::vector<DrawDistanceClampSite> draw_distance_clamps;
    std::vector<ModImmediateSite> mod_immediate_sites;
    std::vector<WidescreenPackedXSite> widescreen_cull_packed_x;
};

// Reads game.toml; throws std::runtime_error (or toml11's errors) on the
// first problem, mostly with the file's absolute path in front.
GameConfig load_game_config(const std::filesystem::path& path);

// Whether an ALU instruction word reads general register reg (1..31).
bool draw_distance_clamp_reads(uint32_t word, uint32_t reg);
// The first problem of an immediate site as a short text; empty when valid.
std::string mod_immediate_site_error(const ModImmediateSite& site);

// Reads one [[widescreen.cull.sxy]] entry; used_addresses grows with every
// accepted entry so that sites never share an instruction.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& entry, const std::string& file_label,
                                          std::set<uint32_t>& used_addresses);

}  // namespace KestruneV4
