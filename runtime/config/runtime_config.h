// The preference tables of game.toml ([localization], [runtime],
// [tembrel_timing], [timing], [video], [launcher], [audio], [controller]):
// the shipped defaults of a run, before settings.toml, the command line and
// the environment are applied on top.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <toml.hpp>

namespace KestruneV4 {

// A plain record in which each scalar has an initializer, so a default-constructed object is
// already a full set of defaults; parse_runtime_block returns it by value. Many fields have a has_
// flag beside them that starts false. The flag tells whether a value was given, which the field
// alone can't: multitap starts true and has_multitap false, so a file that says true still differs
// from one that says nothing. Code that sets such a field must set its flag too, or the value
// looks like a mere default.
struct RuntimeConfig {
    // Both strings start empty and so does the languages list, while language already holds "en".
    // Code that looks the language up in the list must therefore cope with finding nothing.
    struct LanguageOption {
        std::string code;
        std::string label;
    };
    // Each route carries its own instant_max_per_frame, 32 unless set. It is separate from the
    // field of the same name in RuntimeConfig, which starts at 0 and has a flag.
    struct WarmCdRoute {
        uint32_t arm_lba = 0;
        std::vector<uint32_t> lbas;
        uint32_t instant_max_per_frame = 32;
    };
    // An entry that sets just addr and value keeps a size of 4 and a mask with all 32 bits set.
    struct GuestCycleScaleGatePred {
        uint32_t addr = 0;
        uint32_t size = 4;
        uint32_t mask = 0xFFFFFFFFu;
        uint32_t value = 0;
    };

    bool has_debug_port = false;
    uint16_t debug_port = 0;
    std::string language = "en";
    std::vector<LanguageOption> languages;
    bool has_window_title = false;
    std::string window_title;
    bool has_controller = false;
    std::string controller;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_disc_speed = false;
    std::string disc_speed;
    // Needed because the number below starts at 0: without the flag, a 0 that was given and no
    // value at all would look the same.
    bool has_instant_max_per_frame = false;
    int32_t instant_max_per_frame = 0;
    std::vector<WarmCdRoute> warm_cd_routes;
    bool fast_boot = false;
    bool zazerazi = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hide_hidden_mod_features = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool overlay_capture_history = false;
    std::string overlay_capture_persist_dir;
    bool turbo_loads = false;
    bool has_turbo_loads = false;
    bool offer_turbo_loads = false;
    bool has_offer_turbo_loads = false;
    bool turbo_audio_sink = false;
    bool idle_skip = false;
    bool idle_skip_store_counters = false;
    std::vector<uint32_t> idle_skip_store_counter_sites;
    bool has_overlay_autocompile_cmd = false;
    std::string overlay_autocompile_cmd;
    bool has_overlay_autocompile_cmd_tcc = false;
    std::string overlay_autocompile_cmd_tcc;
    std::string overlay_backend;
    bool has_overlay_region_floor = false;
    uint32_t overlay_region_floor = 0;
    std::vector<uint32_t> overlay_native_block;
    bool has_tembrel_timing = false;
    // One of the six names settings_from_doc accepts for this setting (off, easy, stock, medium,
    // custom, permissive). It stores them in lower case, so names here should be lower case as
    // well.
    std::string tembrel_mode = "stock";
    int32_t tembrel_extra_early = 0;
    int32_t tembrel_extra_late = 0;
    int32_t supersampling = 1;
    int32_t depth24_trailing_margin = 8;
    int32_t internal_resolution = 0;
    bool dynamic_resolution = false;
    int32_t dynamic_resolution_min = 720;
    int32_t resolution_reference_lines = 240;
    int32_t match_display_max_lines = 0;
    int32_t supersample_disable_at_lines = 0;
    // 0 lies outside the 640 to 7680 that read_video accepts from settings.toml, so it can't be
    // mistaken for a width chosen there.
    int32_t window_width = 0;
    double fov_scale = 1.0;  // the GTE field-of-view scale, in (0, 8]
    bool antialiasing = true;
    int32_t antialiasing_mode = 0;
    float bloom = 0.0f;
    std::filesystem::path post_shader;
    int32_t supersample_milli = 1000;
    int32_t texture_filtering = 0;
    int32_t fmv_filter = 0;
    // read_video numbers the renderers 0 software, 1 opengl and 2 vulkan. renderer_given is needed
    // because a file that names opengl leaves the same 1 as the default.
    int32_t renderer = 1;
    bool renderer_given = false;  // [video] renderer was written
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool has_pgxp_tolerance = false;
    bool pgxp_position_fallback = true;
    bool has_pgxp_position_fallback = false;
    bool pgxp_preserve_projection = false;
    bool pgxp_depth_buffer = false;
    bool fmv_chroma_smoothing = false;
    int32_t texture_lod = 0;
    int32_t anisotropic_filtering = 1;
    bool accurate_blending = true;
    int32_t dithering = 1;
    bool pgxp_color_correction = false;
    int32_t pgxp_seam = 0;
    double pgxp_depth_threshold = 4096.0;
    bool pgxp_mod_only = false;
    bool offer_vulkan = false;
    bool offer_render_pipeline = true;
    bool quick_controls = false;
    bool texture_window_batching = false;
    bool render_thread = false;
    bool frame_generation = false;
    int32_t frame_generation_method = 0;
    int32_t guest_cycle_scale = 1;
    bool guest_cycle_scale_gated = false;
    bool guest_cycle_scale_batch = false;
    std::vector<GuestCycleScaleGatePred> guest_cycle_scale_gate;
    bool present_thread = false;
    bool low_latency_input = true;
    // In the numbers of read_video 1 is "on", 0 "off", 2 "vrr" and -1 "adaptive", so the type must
    // stay signed.
    int32_t vsync = 1;
    bool frame_interpolation = false;
    int32_t frame_interpolation_fps = 0;
    bool offer_frame_interpolation = true;
    int32_t crt_filter = 0;
    bool scanlines = false;
    double scanline_strength = 0.5;
    bool auto_skip_fmv = false;
    bool offer_skip_fmv = true;
    int32_t fmv_skip_total_table = 0;
    int32_t fmv_skip_movie_id = 0;
    int32_t fmv_skip_end_total = 0;
    bool fmv_skip_no_xa = false;
    int32_t fmv_skip_no_xa_hold = 4;
    // The two terms belong together, as parse_aspect_ratio delivers them: "16:9" gives 16 and 9.
    // Changing one alone makes a ratio nobody wrote.
    int32_t aspect_w = 4;
    int32_t aspect_h = 3;
    int32_t audio_buffer_ms = 180;
    bool spu_hq = false;
    bool has_pad_modes = false;
    // read_controller stores 1 for an analog key that is true and 2 for one that is false.
    int32_t pad_mode_p1 = 1;
    int32_t pad_mode_p2 = 1;
    bool has_p1_device = false;
    bool has_p2_device = false;
    std::string p1_device;
    std::string p2_device;
    bool lock_mode = false;
    bool lock_device = false;
    bool has_deadzone = false;
    int32_t deadzone = 0;
    bool has_multitap_port = false;
    int32_t multitap_port = 1;
    std::string direct_shortcut;
    std::string direct_shortcut_button;
    bool experimental_jogcon_force_feedback = false;
    bool experimental_jogcon_force_feedback_invert = false;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_multitap = false;
    bool multitap = true;
    bool legacy_pad_config = false;
    bool has_anti_deadzone = false;
    int32_t anti_deadzone = 0;
};

// Reads the preference tables of a parsed game.toml; relative paths resolve
// against project_root. Throws std::runtime_error naming the table and key
// ("[video] bloom out of range (0.0..2.0): 3") or toml11's own errors.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root);

// A TOML float, or an integer converted; other types raise toml11's error.
double toml_number(const toml::value& table, const std::string& key);

// "W:H" with whole terms 1..99, from 4:3 to 32:9; false leaves w and h alone.
bool parse_aspect_ratio(const std::string& text, int32_t* w, int32_t* h);

}  // namespace KestruneV4
