// Reading game.toml and handing its values to the session and the runtime,
// in one fixed order. Every value here is a starting value: settings, the
// command line and the environment override it later.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/game_config.h"
#include "config/overlay_config_hash.h"
#include "exec/idle_skip.h"
#include "exec/precise_slice.h"
#include "exec/scheduler.h"
#include "exec/vsync_shortcut.h"
#include "host/bios_launch.h"
#include "host/disc_launch.h"
#include "host/host_session.h"
#include "platform/move_aside.h"
#include "host/video_config.h"
#include "gpu/gpu_ws.h"
#include "host/video_setters.h"
#include "mods/mod_runtime.h"
#include "psx_netplay.h"
#include "psx_bus.h"
#include "psx_code_integrity.h"
#include "psx_cycles.h"
#include "host/input/host_input.h"
#include "sio/sio_pad.h"

namespace fs = std::filesystem;

// Loads the game configuration into one local object, then spreads it over fields of the host
// session and over globals and setters of the runtime. Keys with a presence flag either leave the
// earlier value alone when absent or fall back to a fixed default; many others simply overwrite.
// Some values are settled in layers, with an environment variable applied after the configuration
// so that it wins. Order matters where a step reads what an earlier one stored, as with the
// renderer choice, the hotkey codes and the overlay region floor. Small helpers supply a guest RAM
// reader for the cycle-scale gate, a button-name lookup, a disc-keyed map filler and an
// environment probe.
int g_netplay_local_viewport = 0;
int g_netplay_local_viewport_aspect = 0;
int g_netplay_local_viewport_projection = 0;
int g_netplay_content_negotiation = 0;
int g_turbo_audio_sink_config_enabled = 0;
int g_turbo_audio_sink_enabled = 0;
int g_audio_spu_hq = 0;
int g_auto_skip_fmv = 0;
int g_gl_fbo_present = 0;

// Reads up to four bytes of guest RAM as a little-endian value for the cycle-scale RAM gate. It
// yields 0 when RAM is not there yet or size is 0, so a gate cannot tell those cases from a stored
// zero.
uint32_t gcs_gate_read_ram(uint32_t address, uint32_t size) {
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t bytes = memory_get_ram_bytes();
    if (!ram || !bytes || !size) return 0;
    // Masking works as a modulo only while the RAM size is a power of two. With 2 MB, 0x80010000
    // becomes offset 0x10000, so the segment bits of a guest address drop out.
    const uint32_t off = address & (bytes - 1);
    uint32_t v = 0;
    // Each byte's offset is masked again, so a read that starts at the last byte wraps to the
    // start of RAM instead of running past it. Bytes 0x34, 0x12 with size 2 give 0x1234; a size
    // above 4 is cut to 4.
    for (uint32_t i = 0; i < size && i < 4; ++i) v |= uint32_t(ram[(off + i) & (bytes - 1)]) << (8 * i);
    return v;
}

namespace {

// SDL3's gamepad button names (SDL_GetGamepadButtonFromString); -1 when unknown.
int gamepad_button_from_string(const std::string& name) {
    // The position in this table is the button number returned, so the order must stay that of
    // SDL3's gamepad button enumeration: "a" is 0, "start" is 6, "dpup" is 11 and "misc6" is 25.
    // Inserting or moving a name would shift the shortcut codes built from it.
    static const char* const kNames[] = {"a",         "b",          "x",         "y",         "back",
                                         "guide",     "start",      "leftstick", "rightstick", "leftshoulder",
                                         "rightshoulder", "dpup",   "dpdown",    "dpleft",    "dpright",
                                         "misc1",     "paddle1",    "paddle2",   "paddle3",   "paddle4",
                                         "touchpad",  "misc2",      "misc3",     "misc4",     "misc5",
                                         "misc6"};
    // SDL3 also accepts the positional names of the face buttons.
    static const struct {
        const char* alias;
        int button;
    } kAliases[] = {{"south", 0}, {"east", 1}, {"west", 2}, {"north", 3}};
    std::string lower = name;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char holds for non-ASCII bytes.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < int(sizeof kNames / sizeof kNames[0]); ++i)
        if (lower == kNames[i]) return i;
    for (const auto& a : kAliases)
        if (lower == a.alias) return a.button;
    return -1;
}

// Pairs two parallel lists by index and keys each value by its disc's stem. Pairing stops at the
// shorter list, an empty value leaves its disc without an entry, and when two discs share a key
// the later one wins.
void fill_stem_map(std::unordered_map<std::string, std::string>& map, const std::vector<fs::path>& discs,
                   const std::vector<std::string>& values) {
    // Entries from an earlier configuration must not survive, since the loop below only adds or
    // replaces.
    map.clear();
    map.max_load_factor(1.0f);
    for (size_t i = 0; i < discs.size() && i < values.size(); ++i)
        if (!values[i].empty()) map[disc_stem_key(discs[i])] = values[i];
}

// Tells whether a variable exists, not whether it has content: one set to nothing still returns
// true. When it is unset, *value keeps what it held, so callers read it only after a true result.
bool env_set(const char* name, const char** value) {
    const char* v = std::getenv(name);
    if (!v) return false;
    *value = v;
    return true;
}

}  // namespace

// Expects s.config_path to be set already, and s.program_dir and s.argv[0] too when the overlay
// cache is on. The parsed configuration lives only for this call, so whatever later phases need is
// stored in the session or handed to the runtime here.
void host_apply_game_config(HostSession& s) {
    const KestruneV4::GameConfig cfg = KestruneV4::load_game_config(fs::u8path(s.config_path));
    const KestruneV4::RuntimeConfig& rt = cfg.runtime;
    if (!cfg.exe_unusable.empty())
        psx::report_unreadable(cfg.exe_path, cfg.exe_unusable,
                               "the game configuration's own values are used, not the executable's header");

    s.game_name = cfg.name;
    s.game_id = cfg.id;
    // What translated code is made from: computed once, for the overlay
    // cache and the game module alike.
    s.codegen_config_hash = KestruneV4::overlay_codegen_config_hash(cfg);
    note_other_release(fs::u8path(s.config_path), s.variant.other_config, s.variant.other_program);
    s.game_region = cfg.region;
    s.players = cfg.players;
    // Without the key the multitap counts as on, so a title has to turn it off explicitly.
    s.multitap = rt.has_multitap ? rt.multitap : true;
    s.has_disc_crc = cfg.has_disc_crc;
    s.disc_crc = cfg.disc_crc;
    s.audio_buffer_ms = rt.audio_buffer_ms;

    // Assigning a fresh object first returns every field to its default, so no expectation from an
    // earlier configuration can linger beside the ones set below.
    g_netplay_disc_expect = KestruneV4::NetplayDiscExpect{};
    g_netplay_disc_expect.require_full_cue = cfg.netplay_require_cue;
    g_netplay_disc_expect.tracks = cfg.netplay_required_tracks;
    g_netplay_disc_expect.check_leadout = cfg.netplay_has_required_leadout;
    g_netplay_disc_expect.leadout = cfg.netplay_required_leadout_lba;
    g_netplay_disc_expect.toc_sha256 = cfg.netplay_required_disc_fp;

    // Split-screen netplay values are kept although no netplay session can
    // start in these builds.
    g_netplay_local_viewport = cfg.local_viewport == "vertical_split" ? 1 : 0;
    const std::string& a = cfg.local_viewport_aspect;
    // Names become small codes: "16:9" is 1, "21:9" is 2, "adaptive" is 3 and "fixed" is 4. An
    // absent or unknown name ends as 0, without a message.
    g_netplay_local_viewport_aspect = a == "16:9" ? 1 : a == "21:9" ? 2 : a == "adaptive" ? 3 : a == "fixed" ? 4 : 0;
    g_netplay_local_viewport_projection = cfg.local_viewport_renderer == "projection" ? 1 : 0;
    gpu_ws_set_local_viewport_width_sites(
        cfg.local_viewport_width_sites.empty() ? nullptr : cfg.local_viewport_width_sites.data(),
        int(cfg.local_viewport_width_sites.size()));
    // Native wide is asked for only with a vertical split whose renderer is not "projection"; the
    // two ways of drawing the half view exclude each other here.
    gpu_ws_set_local_viewport_native_wide(g_netplay_local_viewport == 1 && g_netplay_local_viewport_projection == 0);
    gpu_ws_set_local_viewport_state_gate(
        cfg.local_viewport_state_addr,
        cfg.local_viewport_state_values.empty() ? nullptr : cfg.local_viewport_state_values.data(),
        int(cfg.local_viewport_state_values.size()));
    // The local viewport shows one player's half: only inside a session.
    gpu_ws_set_netplay_local_viewport(g_netplay_local_viewport == 1 && psx_netplay_active(), 0);
    g_netplay_content_negotiation = cfg.netplay_content_negotiation ? 1 : 0;
    KestruneV4::mod_runtime_set_hide_hidden_features(rt.hide_hidden_mod_features);

    s.disc_roster = cfg.disc_paths;
    // Serials and fingerprints belong to discs by list position, so both lists must follow the
    // order of the configured disc paths.
    fill_stem_map(g_disc_serials, cfg.disc_paths, cfg.disc_serials);
    fill_stem_map(g_disc_netplay_fps, cfg.disc_paths, cfg.netplay_required_disc_fps);
    // The first configured disc starts the session. With no discs listed, session_disc keeps what
    // it already had.
    if (!cfg.disc_paths.empty()) s.session_disc = cfg.disc_paths.front().string();

    // These keys overwrite the session only when game.toml names them, so values set before this
    // call remain in force otherwise.
    if (rt.has_memcard_dir) s.memcard_dir = rt.memcard_dir;
    if (rt.has_debug_port) s.debug_port = rt.debug_port;
    if (rt.has_window_title) s.window_title = rt.window_title;

    s.language = rt.language;
    s.languages = rt.languages;
    if (rt.has_disc_speed) s.disc_speed = rt.disc_speed;
    s.instant_max_per_frame = rt.has_instant_max_per_frame ? rt.instant_max_per_frame : 0;
    s.warm_cd_routes = rt.warm_cd_routes;

    // The two old keys are reported but never applied. When both are present the message joins
    // them as "turbo_loads / offer_turbo_loads".
    if (rt.has_turbo_loads || rt.has_offer_turbo_loads)
        std::printf("kestrune: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless "
                    "the player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
                    rt.has_turbo_loads ? "turbo_loads" : "",
                    rt.has_turbo_loads && rt.has_offer_turbo_loads ? " / " : "",
                    rt.has_offer_turbo_loads ? "offer_turbo_loads" : "");
    // This only ever switches the sink on; a false or missing key leaves both globals as they are.
    // The first global records the configuration's choice apart from the live switch.
    if (rt.turbo_audio_sink) {
        g_turbo_audio_sink_config_enabled = 1;
        g_turbo_audio_sink_enabled = 1;
        std::printf("kestrune: turbo_audio_sink enabled (opt-in)\n");
    }

    const char* v = nullptr;
    const bool idle_env = env_set("PSX_IDLE_SKIP", &v);
    // If the variable exists, it decides alone, and only a first character of '1' enables: "1"
    // turns skipping on, while "0", "true" or an empty value turn it off even if game.toml asks
    // for it.
    g_idle_skip_enabled = idle_env ? (v[0] == '1') : (rt.idle_skip ? 1 : 0);
    std::printf("kestrune: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled",
                idle_env ? " (environment override)" : "");
    psx_idle_skip_set_host_writer(psx_host_write_word);
    psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);

    const bool ext_env = env_set("PSX_IDLE_SKIP_EXT", &v);
    // Follows the same override rule as idle skipping itself. The flag is stored even when idle
    // skipping is off, but the message below appears only with both on.
    g_idle_skip_ext = ext_env ? (v[0] == '1') : (rt.idle_skip_store_counters ? 1 : 0);
    psx_idle_skip_set_store_counter_sites(rt.idle_skip_store_counter_sites.data(),
                                          int(rt.idle_skip_store_counter_sites.size()));
    if (g_idle_skip_enabled && g_idle_skip_ext) {
        const size_t n = rt.idle_skip_store_counter_sites.size();
        std::printf("kestrune: idle_skip store-counter loops on%s, %zu audited site(s)%s\n",
                    ext_env ? " (environment override)" : "", n, n == 0 ? " -- none listed, so nothing is skipped" : "");
    }
    psx_precise_slice_init_from_env();
    // The game's VSync-query function and its addresses, when the
    // configuration names them (the reader takes all five or none).
    if (cfg.vsync_query_func)
        psx_vsync_query_hle_configure(cfg.vsync_query_func, cfg.vsync_query_counter_addr,
                                      cfg.vsync_query_gpustat_ptr_addr, cfg.vsync_query_timer1_ptr_addr,
                                      cfg.vsync_query_timer1_cache_addr);
    for (uint32_t site : cfg.event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(site);
    for (uint32_t site : cfg.event_horizon_extra_sites) psx_vsync_query_hle_add_extra_event_horizon_site(site);
    psx_vsync_query_hle_set_horizon_any(cfg.event_horizon_any ? 1 : 0);

    host_apply_video_first(cfg);
    // The session's copies of the values later phases weigh against the
    // settings and the environment.
    s.renderer_asked.game = rt.renderer;
    s.renderer_asked.game_given = rt.renderer_given;
    // Either of the two places in the configuration that can offer Vulkan is enough.
    s.renderer_asked.offer_vulkan = rt.offer_vulkan || cfg.offer_vulkan;
    // The choice is worked out from renderer_asked, so its fields above must be filled first.
    s.renderer = host_renderer_of(s.renderer_asked);
    s.aspect_w = rt.aspect_w;
    s.aspect_h = rt.aspect_h;
    s.texture_filter = rt.texture_filtering;
    s.scanlines = rt.scanlines;
    s.scanline_strength = rt.scanline_strength;
    s.vsync = rt.vsync;
    s.low_latency_input = rt.low_latency_input;
    s.render_thread = rt.render_thread;
    s.present_thread = rt.present_thread;
    s.frame_generation = rt.frame_generation;
    s.frame_interpolation = rt.frame_interpolation;
    s.frame_interpolation_fps = rt.frame_interpolation_fps;
    s.fov_scale = rt.fov_scale;
    s.offer_vulkan = rt.offer_vulkan || cfg.offer_vulkan;
    // A width of 0 or less counts as not given and leaves the session's width alone.
    if (rt.window_width > 0) s.window_width = rt.window_width;

    psx_guest_cycle_scale_set_gated(rt.guest_cycle_scale_gated ? 1 : 0);
    const bool batch_env = env_set("PSX_GCS_BATCH", &v);
    g_psx_gcs_batch = batch_env ? (v[0] == '1') : (rt.guest_cycle_scale_batch ? 1 : 0);
    // The old gate conditions are cleared before this configuration's are added, so applying a
    // configuration twice does not pile them up. The reader is installed in between, ahead of any
    // condition that depends on it.
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_ram_reader(gcs_gate_read_ram);
    for (const auto& g : rt.guest_cycle_scale_gate) psx_guest_cycle_scale_ram_gate_add(g.addr, g.size, g.mask, g.value);
    psx_guest_cycle_scale_set(uint32_t(rt.guest_cycle_scale));
    // Runs after the configured scale so that a positive number in the environment replaces it.
    // Text that is not a number becomes 0 through atoi and is ignored, as are 0 and negative
    // values.
    if (env_set("PSX_GUEST_CYCLE_SCALE", &v) && std::atoi(v) > 0) psx_guest_cycle_scale_set(uint32_t(std::atoi(v)));
    // Read back from the runtime, so the messages below report the scale in force whichever call
    // set it. A result of 4 is reported as instructions charging 1/4 of their cycles.
    const unsigned scale = psx_guest_cycle_scale_config();
    if (scale != 1)
        std::fprintf(stderr,
                     "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
                     "VBlank/timers/CD/SPU/DMA unchanged)\n",
                     scale, rt.guest_cycle_scale_gate.empty() ? "" : ", RAM gate",
                     rt.guest_cycle_scale_gated ? ", mod gate" : "", scale);
    // Before play: what an ungated scale can do to a game that times its
    // own waits, and the gate that keeps it playing.
    if (scale != 1 && !rt.guest_cycle_scale_gated)
        std::fprintf(stderr,
                     "[timing] guest_cycle_scale %u runs without its gate: a game that times its own waits in loops "
                     "of its own (its pad's input among them) can slow down or miss presses at any scale above 1; "
                     "guest_cycle_scale_gated = true in game.toml's [timing] applies the scale only while a mod opens "
                     "its gate\n",
                     scale);

    host_apply_video_second(cfg);
    g_audio_spu_hq = rt.spu_hq ? 1 : 0;
    host_apply_title_look(rt);
    g_auto_skip_fmv = rt.auto_skip_fmv ? 1 : 0;
    g_jogcon_ffb = rt.experimental_jogcon_force_feedback ? 1 : 0;
    g_jogcon_ffb_invert = rt.experimental_jogcon_force_feedback_invert ? 1 : 0;
    if (g_jogcon_ffb)
        std::printf("kestrune: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the player "
                    "setting overrides)\n");

    if (!rt.direct_shortcut.empty()) {
        const std::string& d = rt.direct_shortcut;
        // These numbers index the codes array below, so the two orders must match. An unknown
        // action becomes -1 and is refused.
        const int action = d == "rewind" ? 0 : d == "save_state_menu" ? 1 : d == "fast_forward" ? 2
                                                 : d == "fast_forward_toggle" ? 3 : -1;
        const int button = gamepad_button_from_string(rt.direct_shortcut_button);
        // Both names must be recognised before anything is stored, so a half-valid shortcut leaves
        // the earlier hotkey codes intact. The upper limit is the last index of the name table and
        // also keeps the shift within 32 bits: for "start", button 6, the code is 1000 + 64 =
        // 1064.
        if (action >= 0 && button >= 0 && button <= 25) {
            g_title_direct_shortcut = action;
            g_title_direct_button = button;
            int32_t* codes[] = {&g_hotkey_pad_rewind, &g_hotkey_pad_save_state_menu, &g_hotkey_pad_fast_forward,
                                &g_hotkey_pad_fast_forward_toggle};
            *codes[action] = 1000 + (1 << button);
        } else {
            std::fprintf(stderr, "kestrune: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                         rt.direct_shortcut.c_str(), rt.direct_shortcut_button.c_str());
        }
    }
    // The title's shortcut codes are the session's until the settings name others.
    s.hotkey_rewind = uint32_t(g_hotkey_pad_rewind);
    // The session copies are taken after the shortcut block, so they carry the title's code if one
    // was accepted and the globals' existing values otherwise.
    s.hotkey_save_state_menu = uint32_t(g_hotkey_pad_save_state_menu);
    s.hotkey_fast_forward = uint32_t(g_hotkey_pad_fast_forward);
    s.hotkey_fast_forward_toggle = uint32_t(g_hotkey_pad_fast_forward_toggle);

    s.pad_mode_p1 = rt.has_pad_modes ? rt.pad_mode_p1 : 1;
    if (rt.has_p1_device) s.p1_device = rt.p1_device;
    // The -1 keeps a missing key distinguishable for player one, while the general deadzone below
    // gets a usable 3277. When the key exists both take the same number.
    s.p1_deadzone = rt.has_deadzone ? rt.deadzone : -1;
    s.deadzone = rt.has_deadzone ? rt.deadzone : 3277;
    if (rt.has_anti_deadzone) controller_anti_deadzone = rt.anti_deadzone;
    s.lock_mode = rt.lock_mode;
    s.lock_device = rt.lock_device;
    if (rt.has_multitap_port) sio_set_multitap_port(rt.multitap_port == 2);
    // The session assumes analog when the key is absent, yet the pad code is told only when the
    // key is present, so its own default stands in the other case.
    s.multitap_analog = s.config_multitap_analog = rt.has_multitap_analog ? rt.multitap_analog : true;
    if (rt.has_multitap_analog) sio_set_multitap_analog(s.multitap_analog);
    sio_set_legacy_cfg(rt.legacy_pad_config ? 1 : 0);

    s.entry_pc = cfg.entry_pc;
    s.fast_boot = rt.fast_boot;
    s.bios_hle = rt.bios_hle;
    s.bios_hle_keep_intro = rt.bios_hle_keep_intro;
    s_zazerazi_allowed = rt.zazerazi;
    s.exe_path = cfg.exe_path.string();
    s.load_address = cfg.load_address;
    psx_hle_scheduler_set_default(rt.hle_scheduler ? 1 : 0);
    if (!cfg.name.empty()) s_picker_game_name = cfg.name;

    // Masking to 29 bits turns the end of the game's text into a physical address. A load address
    // of 0x80010000 with 0x50000 bytes of text ends at 0x80060000, giving a floor of 0x60000. An
    // end at or below 0x10000 is not accepted as a floor.
    const uint32_t end = (cfg.load_address + cfg.text_size) & 0x1FFFFFFFu;
    if (end > 0x10000u) g_overlay_region_floor = end;
    const uint32_t low = cfg.load_address & 0x1FFFFFFFu;
    // A load address of exactly 0x10000 leaves g_text_image_lo unchanged; one such as 0x80018000
    // sets it to 0x18000. The comparison uses the floor as it stands here, before the two
    // overrides below.
    if (low >= 0x10001u && low < g_overlay_region_floor) g_text_image_lo = low;
    if (rt.has_overlay_region_floor && (rt.overlay_region_floor & 0x1FFFFFFFu) >= 0x10000u)
        g_overlay_region_floor = rt.overlay_region_floor & 0x1FFFFFFFu;
    // Comes last so that the environment outranks both the text end and the configured floor. Base
    // 0 accepts hexadecimal with 0x as well as decimal, and unreadable text becomes 0, which the
    // 0x10000 minimum rejects.
    if (env_set("PSX_OVERLAY_REGION_FLOOR", &v) && v[0]) {
        const uint32_t f = uint32_t(std::strtoul(v, nullptr, 0)) & 0x1FFFFFFFu;
        if (f >= 0x10000u) g_overlay_region_floor = f;
    }
    std::printf("kestrune: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                g_overlay_region_floor, g_text_image_lo);

    s.overlay_cache = rt.overlay_cache;
    if (s.overlay_cache) {
        // The overlay inputs are filled only when the cache is on; otherwise s.overlay keeps its
        // earlier contents.
        OverlayStartupInputs& o = s.overlay;
        // Only the file name is taken from argv[0] and placed under program_dir, so a relative
        // start command such as ./bin/game does not make the path depend on the current
        // directory's layout.
        o.program = (s.program_dir / fs::u8path(s.argv[0]).filename()).string();
        o.game_root = fs::u8path(s.config_path).parent_path().string();
        o.game_id = cfg.id;
        o.config_hash = s.codegen_config_hash;
        o.native_block = rt.overlay_native_block;
        o.backend = rt.overlay_backend;
        o.game_toml = s.config_path;
        // The presence flags travel with the split commands, so a key that is absent can be told
        // from one that is present but empty.
        o.has_cmd_gcc = rt.has_overlay_autocompile_cmd;
        o.has_cmd_tcc = rt.has_overlay_autocompile_cmd_tcc;
        o.cmd_gcc = overlay_split_command(rt.overlay_autocompile_cmd);
        o.cmd_tcc = overlay_split_command(rt.overlay_autocompile_cmd_tcc);
        o.capture_history = rt.overlay_capture_history;
        o.capture_persist_dir = rt.overlay_capture_persist_dir;
    }
    std::printf("kestrune: loaded game config %s (%s, %s)\n", s.config_path.c_str(), cfg.name.c_str(), cfg.id.c_str());
}
