// Session bring-up (disc, mods, BIOS, memory, renderer, devices), the run,
// the exit trace and the teardown.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "audio/host_audio.h"
#include "config/user_settings.h"
#include "disc/cue_sheet.h"
#include "disc/disc_identity.h"
#include "exec/bios_hle.h"
#include "exec/fntrace.h"
#include "exec/func_override.h"
#include "exec/precise_slice.h"
#include "exec/scheduler.h"
#include "gpu/gpu_renderer.h"
#include "host/bios_launch.h"
#include "host/cached_paths.h"
#include "host/disc_launch.h"
#include "host/frame_body.h"
#include "host/frame_diag.h"
#include "host/frame_present.h"
#include "host/frame_state.h"
#include "host/gl_peer.h"
#include "host/netplay_glue.h"
#include "host/netplay_start.h"
#include "host/sdl/sdl_host.h"
#include "host/host_session.h"
#include "host/input/host_input.h"
#include "host/input/mod_controller.h"
#include "host/input/pad_capture.h"
#include "host/input/debug_events.h"
#include "host/input/pad_ext.h"
#include "host/mod_setters.h"
#include "host/player_notices.h"
#include "host/session_reset.h"
#include "host/session_switches.h"
#include "platform/display_loss.h"
#include "platform/message_box.h"
#include "host/launcher_info.h"
#include "mods/game_options_store.h"
#include "mods/launch_timing.h"
#include "mods/mod_runtime.h"
#include "psx_stop_request.h"
#include "psx_host_enh.h"
#include "psx_mod_plugin.h"
#include "psx_starvation.h"
#include "host/video_config.h"
#include "host/video_setters.h"
#include "host/menu/disc_tray.h"
#include "host/menu/menu_host.h"
#include "host/menu/osd.h"
#include "platform/notice_text.h"
#include "host/menu/overlay_hooks.h"
#include "psx_overlay.h"
#include "host/menu/pause_stack.h"
#include "host/window_session.h"
#include "machine/machine_start.h"
#include "platform/host_paths.h"
#include "psx_bus.h"
#include "psx_render_pass.h"
#include "host/live_video.h"
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "psx_selfcheck.h"
#include "psx_cdrom.h"
#include "psx_crash_sources.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_exceptions.h"
#include "psx_fatal.h"
#include "psx_frame_count.h"
#include "psx_gpu.h"
#include "psx_icache.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_keybinds.h"
#include "psx_overlay_session.h"
#include "psx_pgxp.h"
#include "psx_spu.h"
#include "psx_netplay.h"
#include "psx_freeze.h"
#include "psx_debug_server.h"
#include "psx_parity_trace.h"
#include "sio/memcard.h"
#include "spu/audio_trace.h"
#include "platform/process_end.h"

namespace fs = std::filesystem;

extern int g_netplay_content_negotiation;

namespace {

// A slot to load at the start that is no slot.
const psx::Notice kLoadSlotIgnored("load_slot_ignored", {});
// The disc the tray took (passing words on screen).
const psx::Notice kDiscInserted("disc_inserted", psx::passing);

bool file_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// The disc: --disc, then the settings, then disc.cfg, then a dialog.
// refused: a disc was found but refused (its reason already told).
std::string resolve_session_disc(HostSession& s, bool& refused) {
    const char* argv0 = s.argv[0];
    const fs::path& exe_dir = s.program_dir;
    refused = false;
    auto usable = [&](const fs::path& p) {
        const bool ok = validate_disc_for_launch(p, s.game_id);
        refused = refused || !ok;
        return ok;
    };
    if (s.cli.disc && !s.cli.disc->empty()) {
        const fs::path p = normalize_disc_path_for_launch(fs::u8path(*s.cli.disc));
        return usable(p) ? p.string() : std::string();
    }
    if (s.config_path.empty() && s.settings_disc.empty()) return {};
    if (!s.settings_disc.empty()) {
        fs::path p = s.settings_disc;
        if (!KestruneV4::host_path_is_absolute(p)) {
            const fs::path hit = resolve_existing_runtime_path(p.string().c_str(), argv0);
            if (!hit.empty()) p = hit;
        }
        p = normalize_disc_path_for_launch(p);
        if (file_exists(p) && usable(p)) return p.string();
    }
    const fs::path cached = read_cached_path(argv0, "disc.cfg");
    if (!cached.empty()) {
        const fs::path p = normalize_disc_path_for_launch(KestruneV4::host_resolve(exe_dir, cached));
        if (file_exists(p) && usable(p)) return p.string();
    }
    static const char kFilter[] = "PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)\0*.cue;*.bin;*.img;*.iso;*.car;*.chd\0";
    const std::string title =
        "Select " + (s.game_name.empty() ? std::string("game") : s.game_name) + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
    for (;;) {
        fs::path picked;
        if (!pick_runtime_file(title.c_str(), kFilter, picked, "--disc")) return {};
        const fs::path p = normalize_disc_path_for_launch(picked);
        if (usable(p)) {
            if (std::string why; !write_cached_path(argv0, "disc.cfg", p, &why))
                notice_choice_unsaved("The disc chosen", sidecar_cfg_path(argv0, "disc.cfg"), why);
            return p.string();
        }
    }
}

// The disc tray changed the disc: it is this session's disc from now on, and
// the next start's through settings.toml's [disc] table, which is left as it
// is when the file cannot be used (it is never overwritten then).
void remember_inserted_disc(void* context, int position, const char* path) {
    HostSession& s = *static_cast<HostSession*>(context);
    s.disc_selected = position;
    s.disc = path ? path : "";
    KestruneV4::UserSettings st = KestruneV4::load_user_settings(s.settings_path);
    if (!st.parse_failed) {
        st.has_disc_selected = true;
        st.disc_selected = position;
        st.has_disc_path = true;
        st.disc_path = fs::u8path(s.disc);
        std::string error;
        if (!KestruneV4::save_user_settings(s.settings_path, st, &error)) {
            std::fprintf(stderr, "kestrune: the inserted disc was not remembered in %s (%s)\n",
                         s.settings_path.string().c_str(), error.c_str());
            notice_choice_unsaved("The inserted disc", s.settings_path, error);
        }
    }
    char text[48];
    std::snprintf(text, sizeof text, "Disc %d inserted", position);
    host_osd_show(psx::notice_text(kDiscInserted, text, {}), 2500);
}

}  // namespace

// A netplay start refused after the window opened: the audio thread and the
// window go before the program ends.
static int netplay_bring_up_failed() {
    shutdown_runtime();
    host_window_shutdown();
    return 1;
}

int host_bring_up(HostSession& s) {
    const char* argv0 = s.argv[0];
    const fs::path& exe_dir = s.program_dir;

    bool refused = false;
    s.disc = resolve_session_disc(s, refused);
    // A disc the player named must open, with or without a game configuration.
    if ((!s.config_path.empty() || s.cli.disc) && s.disc.empty()) {
        disc_warning_report(false);
        std::fprintf(stderr, refused ? "kestrune: the disc image cannot be used (the reason is above); exiting.\n"
                                     : "kestrune: no disc image selected; exiting.\n");
        return 1;
    }

    // A netplay launch commits the mods its peers agree on: how depends on
    // whether content is negotiated (a title profile with settings always is).
    const bool netplay_launch = s.cli.netplay.enabled != 0;
    KestruneV4::mod_runtime_set_netplay_content_negotiation(
        g_netplay_content_negotiation ||
        (psx_mod_netplay_profile() && psx_mod_netplay_profile()->settings_package));
    std::string error;
    bool committed = false;
    {
        KestruneV4::HostLaunchTimingScope scope(HOST_LAUNCH_RUNTIME_COMMIT);
        committed = netplay_launch ? netplay_commit_mods(fs::u8path(s.disc), s.aspect_w, s.aspect_h, &error)
                                   : KestruneV4::mod_runtime_commit(fs::u8path(s.disc), &error, true);
        scope.set_ok(committed);
    }
    disc_warning_report(committed);
    if (!committed) {
        if (netplay_launch)
            std::fprintf(stderr,
                         KestruneV4::mod_runtime_netplay_content_negotiation()
                             ? "kestrune: cannot apply netplay mods: %s\n"
                             : "kestrune: cannot clear mods for netplay: %s\n",
                         error.c_str());
        else if (KestruneV4::mod_runtime_has_selections()) {
            std::fprintf(stderr, "kestrune: cannot launch with selected mods: %s\n", error.c_str());
            // Said where the player looks too: a start without the launcher
            // has no Mods page to show it.
            if (!g_headless && !g_hidden_window)
                psx_show_message_box(PSX_MESSAGE_WARNING, "The chosen mods cannot be used",
                                     (error + "\n\nThe game is not started. Change the choice on the launcher's Mods "
                                              "page.")
                                         .c_str());
        } else
            std::fprintf(stderr, "kestrune: cannot launch: %s\n", error.c_str());
        return 1;
    }
    // Long disc reads of plugins keep the starvation watchdog fed.
    KestruneV4::mod_runtime_set_progress_hook(starvation_watchdog_heartbeat);
    // The session's mod state starts clean: nothing a mod set in an earlier
    // session survives (RAM size, precise geometry, the cycle-scale gate,
    // card extension data).
    // The settled switches first: a plugin's own requests below win.
    host_settle_session_switches(s);
    psx_ram_reset_size_request();
    psx_pgxp_session_reset();
    psx_mod_set_guest_cycle_scale_gate(0);
    memcard_set_extension_codec(nullptr, nullptr);
    mod_controller_source_reset();
    mod_pad_transform_reset();
    mod_controller_policy_reset();
    psx_local_mouse_clear();
    gpu_ws_set_auto_ui_proportional(g_ws_auto_ui_proportional_cfg);
    // A scene predicate of an earlier session's plugin goes with it; the
    // view alone is widened only for a netplay view, and these sessions are
    // offline.
    psx_mod_set_world_scene_predicate(nullptr);
    psx_mod_set_retained_scene_predicate(nullptr);
    gpu_ws_set_local_view_only(0);
    mod_host_settings_reset();
    psx_host_enh_reset();
    // Render passes too: what a plugin asks of them below holds for the
    // session.
    render_pass_reset_session();
    // A HUD drawn by a plugin of the last session goes with it.
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    psx_mod_set_draw_distance_clamp(0);
    psx_mod_immediate_reset();
    // Widescreen for this player's view only, when the netplay plan keeps
    // own-view features.
    gpu_ws_set_local_view_only(netplay_launch && KestruneV4::mod_runtime_netplay_view_active());
    psx_mod_immediate_begin_session(netplay_launch ? 1 : 0);
    mod_runtime_enable_disc_patches();
    KestruneV4::mod_runtime_activate_plugins();
    mod_host_settings_apply(s);
    if (const std::string e = KestruneV4::mod_runtime_activation_error(); !e.empty()) {
        std::fprintf(stderr, "kestrune: %s\n", e.c_str());
        return 1;
    }
    func_override_install();
    if (!psx_mod_immediate_session_valid()) {
        std::fprintf(stderr, "kestrune: immediate-selector enhancements are offline-only\n");
        return 1;
    }

    // The command line wins over whatever the launcher and mods set, but
    // for a mod's need of OpenGL.
    s.renderer_asked.command_line = s.cli.renderer;
    mod_host_renderer_apply(s);
    if (s.cli.window_title) s.window_title = *s.cli.window_title;
    if (s.cli.memcard_dir) {
        fs::path p = fs::u8path(*s.cli.memcard_dir);
        if (!KestruneV4::host_path_is_absolute(fs::u8path(*s.cli.memcard_dir))) p = exe_dir / p;
        s.memcard_dir = p.lexically_normal();
        s.card1.clear();
        s.card2.clear();
    }

    // A PAL disc boots the PAL image of the bundled BIOS: the disc's region
    // is asked as it is for the pacing below and the launcher's panel.
    if (!s.disc.empty()) {
        fs::path d = fs::u8path(s.disc);
        if (!KestruneV4::host_path_is_absolute(d)) d = exe_dir / d;
        std::error_code ec;
        if (fs::is_regular_file(d, ec))
            g_bundled_bios_pal = KestruneV4::identify_disc(d.string(), s.game_id, 0, false, false).region == "PAL";
    }
    const bool explicit_bios = s.cli.bios_chosen || s.bios_explicit_set;
    const std::string bios_request = s.cli.bios_chosen ? s.cli.bios_path : s.bios_explicit.string();
    s.bios = resolve_bios_for_runtime(bios_request.c_str(), argv0, explicit_bios);
    if (s.bios.empty()) {
        std::fprintf(stderr, "kestrune: no BIOS selected; exiting.\n");
        return 1;
    }

    host_session_reset(s);

    if (!validate_bios_for_launch(fs::u8path(s.bios))) {
        std::fprintf(stderr, "kestrune: BIOS activate failed for %s%s\n", s.bios.c_str(), "");
        return 1;
    }
    memory_init(s.bios.c_str());
    // Guest memory starts unwatched: the shards the overlay start-up loaded
    // watch their code again.
    if (s.overlay_cache) overlay_loader_rewatch();

    // A title whose netplay profile needs retained texture banks plays
    // online only on OpenGL: refuse the launch before anything else starts.
    // (Asked for Vulkan is no OpenGL choice here: it becomes OpenGL after.)
    const int netplay_choice = g_headless_opengl ? 1 : host_renderer_asks_vulkan(s.renderer_asked) ? 2 : s.renderer;
    if (s.cli.netplay.enabled && !psx_mod_netplay_renderer_allowed(netplay_choice)) {
        std::fprintf(stderr, "kestrune: this title's netplay profile requires OpenGL retained textures; select the "
                             "OpenGL renderer\n");
        return 1;
    }
    // Renderer back end: a hidden OpenGL context is OpenGL's; other headless
    // runs draw with the software rasteriser.
    if (host_renderer_asks_vulkan(s.renderer_asked))
        std::printf("kestrune: this program has no Vulkan renderer; using OpenGL instead.\n");
    // What headless draws with weighed apart: the log names the renderer
    // that was chosen too.
    HostRendererAsked windowed = s.renderer_asked;
    windowed.headless = false;
    const int chosen = host_renderer_of(windowed);
    s.renderer_asked.headless = g_headless, s.renderer_asked.headless_opengl = g_headless_opengl;
    s.renderer = host_renderer_of(s.renderer_asked);
    // An offline session: the OpenGL surfaces own VRAM, never the software
    // copy beside them (the dual raster is netplay's).
    gl_renderer_set_cpu_auth_dual(0);
    const int backend = s.renderer;
    std::printf("kestrune: renderer backend requested: %s%s\n", backend == 1 ? "opengl" : "software",
                g_headless_opengl ? " (hidden context)" : (g_headless && chosen != 0) ? " (headless)" : "");

    // The GPU with its video options, then the devices in the console's
    // bring-up order, the disc and the memory cards.
    PlayerInput& player = g_players[0];
    player_configure(player, s.p1_device, s.pad_mode_p1, session_deadzone(s.p1_deadzone, s.deadzone));
    const int effective = effective_player_mode_for_sio(player, 0);
    const std::string card_dir = (s.memcard_dir.empty() ? s.writable_dir : s.memcard_dir).string();
    const std::string c1 = s.card1.string(), c2 = s.card2.string();
    PsxMachineStart machine;
    machine.renderer = backend;
    machine.after_gpu = [](void* session) { host_apply_session_video(*static_cast<HostSession*>(session)); };
    machine.context = &s;
    machine.pad1.connected = player.mode != 0 || dev_any_input_enabled();  // player 1 on port 1
    machine.pad1.analog = effective == 1;
    machine.pad1.config_capable = effective != 2;
    machine.spu_hq = session_audio_enhanced() != 0;
    machine.disc = s.disc.c_str();
    machine.card_dir = card_dir.c_str();
    machine.cards = MemcardInitSpec{c1.empty() ? nullptr : c1.c_str(), s.card1_enabled ? 1 : 0,
                                    c2.empty() ? nullptr : c2.c_str(), s.card2_enabled ? 1 : 0};
    // The interrupt controller's reset writes the cause register: point it at
    // this session's CPU first, never at one an earlier session left behind.
    psx_irq_set_cause_ptr(&s.cpu.cop0[PSX_COP0_CAUSE]);
    if (psx_machine_start(machine) == PsxMachineStartResult::DiscNotMounted) {
        const KestruneV4::DiscPathResolution r = KestruneV4::resolve_disc_path(fs::u8path(s.disc));
        std::string text =
            "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would boot "
            "with an empty drive.\n\nSelected:\n" + s.disc;
        if (r.mount_path.string() != s.disc) text += "\nMounted as:\n" + r.mount_path.string();
        text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
                "directly also works.";
        launcher_warning("Disc Could Not Be Mounted", text);
        return 1;
    }
    notice_unsaved_memory_cards(s);
    if (s.disc_roster.size() >= 2) {
        std::vector<std::string> paths;
        for (const fs::path& d : s.disc_roster) paths.push_back(normalize_disc_path_for_launch(d).string());
        std::vector<const char*> ptrs;
        for (const auto& p : paths) ptrs.push_back(p.c_str());
        const int idx = roster_index_for_disc(s.disc_roster, fs::u8path(s.disc));
        const int selected = idx >= 0 ? idx + 1 : s.disc_selected;
        cdrom_disc_roster_set(ptrs.data(), int(ptrs.size()), selected);
        s.disc_selected = selected;
        // Plugins read the disc the drive holds, which a disc swap changes.
        KestruneV4::mod_runtime_set_mounted_disc_resolver([] { return cdrom_disc_roster_path(cdrom_disc_selected()); },
                                                          [] { return cdrom_disc_selected(); });
    }
    for (const auto& route : s.warm_cd_routes) {
        cdrom_register_warm_route(int32_t(route.arm_lba), reinterpret_cast<const int32_t*>(route.lbas.data()),
                                  int32_t(route.lbas.size()), int32_t(route.instant_max_per_frame));
        std::printf("kestrune: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", int(route.arm_lba),
                    route.lbas.size(), int(route.instant_max_per_frame));
    }

    bool pal = false;
    if (!s.disc.empty()) {
        const KestruneV4::DiscIdentity id =
            KestruneV4::identify_disc(s.disc, s.game_id, s.disc_crc, s.has_disc_crc, s.has_disc_crc);
        if (!id.region.empty())
            std::printf("kestrune: disc region %s (%s)\n", id.region.c_str(), id.region_source.c_str());
        else
            std::printf("kestrune: disc region none (no serial and no licence text on the disc); it plays as NTSC\n");
        pal = id.region == "PAL";
        // The whole-image checksum game.toml asks for: a failure is said.
        if (id.crc_checked && !id.crc_valid) {
            host_report(true, "Disc Image Warning",
                        "The disc image's CRC-32 could not be computed: " + id.message + "\n\nSelected path:\n" + s.disc);
        } else if (id.crc_checked && !id.crc_match) {
            char text[160];
            std::snprintf(text, sizeof text, "The disc image's CRC-32 is %08X; game.toml expects %08X.", id.crc32,
                          s.disc_crc);
            host_report(true, "Disc Image Warning",
                        std::string(text) + "\n\nSelected path:\n" + s.disc +
                            "\n\nThis may be a bad dump. The runtime will try to run it anyway.");
        }
    }
    gpu_set_power_on_video_mode(pal ? 1 : 0);
    sync_guest_cadence_to_video_standard();
    if (!s.config_path.empty()) arm_text_image_guard(s.exe_path, s.load_address, s.disc);

    const std::string speed = s.disc_speed;
    const int divisor = speed == "instant" ? 0 : speed == "4x" ? 4 : speed == "2x" ? 2 : 1;
    cdrom_set_game_speed(divisor);
    if (s.instant_max_per_frame > 0) cdrom_set_instant_rate(s.instant_max_per_frame);
    if (divisor != 1)
        std::printf("kestrune: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                    int(cdrom_get_instant_rate()));

    // Once for the process, whatever number of sessions it plays.
    static bool s_exit_flushes = false;
    if (!s_exit_flushes) {
        s_exit_flushes = true;
        psx_at_end(memcard_flush_all);
        psx_at_end(game_options_save_now);
    }
    if (freeze_heartbeat_wanted(s.freeze_heartbeat)) freeze_heartbeat_start("psx-runtime");
    if (s.entry_pc) fntrace_set_game_range(s.entry_pc);
    // The drive keeps real speed through the BIOS boot and takes the chosen
    // load speed once the game's own code runs.
    fntrace_add_game_started_hook([](CPUState*) { cdrom_notify_game_started(); });

    host_frame_loop_configure(s);
    if (g_headless) {
        audio_trace_init();
        psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
        spu_set_output_gate(spu_output_suppressed);
        if (s_audio_gate != 1) sdl_audio_pump(s_audio_gate == 2);
        if (g_headless_opengl) {
            if (host_open_hidden_gl_window() != 0) return 1;
        } else {
            std::printf("kestrune: headless frontend enabled\n");
        }
    } else if (const int rc = host_open_window(s); rc != 0) {
        // The audio thread stops before SDL goes.
        if (sdl_audio_device) host_audio_shutdown();
        host_window_shutdown();
        // A window left unfinished because the display went (the door
        // refuses what it still needed) ends as any loss before the frame
        // loop looks at the stop: here.
        if (psx_display_lost()) psx_stop_poll();
        return rc;
    }
    // In-game menus: the fallback disc menu once the roster is known, then
    // the menu provider once the window exists.
    psx_menu_set_main_args(s.argc, s.argv);
    psx_host_pause_set_refuse_probe(host_pause_refuse_netplay);
    psx_disc_tray_set_host_hook(remember_inserted_disc, &s);
    psx_runtime_menu_init();
    recomp_overlay_setup(s.argv[0]);
    const bool netplay = s.cli.netplay.enabled != 0;
    if (netplay && !host_netplay_backend_ready()) return netplay_bring_up_failed();
    gpu_set_vblank_callback(sdl_vblank_present);
    if (netplay && host_netplay_start(s) != 0) return netplay_bring_up_failed();

    psx_cpu_state_init(&s.cpu);
    psx_icache_reset();

    const char* v = std::getenv("PSX_BIOS_HLE");
    const bool hle = v ? (v[0] && v[0] != '0') : s.bios_hle;
    v = std::getenv("PSX_BIOS_HLE_KEEP_INTRO");
    const bool keep_intro = v ? (v[0] && v[0] != '0') : s.bios_hle_keep_intro;
    const PsxBiosImage* image = psx_bios_active ? psx_bios_active->image : nullptr;
    PsxBiosHlePlanIn in{hle ? 1 : 0, keep_intro ? 1 : 0, s.fast_boot ? 1 : 0,
                        image && image->deliver_event_ret ? 1 : 0, image && image->shell_entry_phys ? 1 : 0,
                        s.config_path.empty() ? 0 : 1};
    PsxBiosHlePlanOut plan{};
    psx_bios_hle_plan(&plan, &in);
    const char* image_id = image && image->image_id ? image->image_id : "?";
    if (plan.call_hle_unavailable)
        std::printf("kestrune: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay LLE\n",
                    image_id);
    if (plan.boot_skip_unavailable)
        std::printf("kestrune: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n", image_id);
    psx_bios_hle_configure(plan.call_hle, plan.boot_skip);
    std::printf("kestrune: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                plan.boot_skip ? "HLE (shell skipped)" : "LLE (real intro)", image_id);

    host_keymap_load_for_session(argv0);

    if (s.entry_pc) {
        const PsxBiosBackend* bundled = psx_bios_bundled();
        const uint32_t zazerazi = bundled && bundled->image ? bundled->image->image_wordsum : 0;
        savestate_configure(s.writable_dir.string().c_str(), memory_get_bios_checksum(), s.entry_pc,
                            image && image->bundled ? "zazerazi" : "scph1001", zazerazi);
        std::string scope, why;
        if (!KestruneV4::mod_runtime_savestate_scope(scope, &why)) {
            savestate_set_content_scope("invalid");
            std::fprintf(stderr, "kestrune: cannot establish save-state scope: %s\n", why.c_str());
            return 1;
        }
        savestate_set_content_scope(scope.c_str());
        psx_rewind_set_enabled(g_rewind_enabled);
        psx_rewind_set_depth(uint32_t(g_rewind_depth));
        psx_rewind_set_interval(uint32_t(g_rewind_interval));
        psx_rewind_configure(memory_get_bios_checksum(), s.entry_pc);
        psx_selfcheck_init(&s.cpu, memory_get_bios_checksum(), s.entry_pc);
        // The slot as the debug server and the files number it (0 to 11).
        if (const char* slot = std::getenv("PSX_LOAD_SLOT"); slot && *slot) {
            char* end = nullptr;
            const long n = std::strtol(slot, &end, 10);
            const int index = !*end && savestate_slot_valid(n) ? int(n) : -1;
            if (index < 0) {
                openxr_ready_record_load_request(-1, "state_load_request_invalid");
                // On screen and in the log alike, with the range.
                char text[96];
                std::snprintf(text, sizeof text, "PSX_LOAD_SLOT=%.40s ignored (expected 0..%d)", slot,
                              SAVESTATE_SLOT_COUNT - 1);
                host_osd_notice(psx::notice_text(kLoadSlotIgnored, text, {}));
            } else if (psx_netplay_active()) {
                // Peers load together, from the menu, once the session runs.
                openxr_ready_record_load_request(index, "state_load_unavailable_netplay");
                std::fprintf(stderr, "kestrune: PSX_LOAD_SLOT=%ld ignored (use the save-state menu after netplay starts)\n",
                             n);
            } else if (savestate_request_load(index)) {
                std::printf("kestrune: PSX_LOAD_SLOT=%ld staged\n", n);
            } else {
                openxr_ready_record_load_request(index, "state_load_request_refused");
                std::fprintf(stderr, "kestrune: PSX_LOAD_SLOT=%ld could not be staged\n", n);
            }
        }
    }

    memory_set_sr_ptr(&s.cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&s.cpu.cop0[PSX_COP0_CAUSE]);
    // The last-run report shows this CPU and reads the runtime's state.
    debug_server_set_cpu(&s.cpu);
    debug_crash_sources_install();
    PsxCrashSources sources = *psx_crash_trace_sources();
    sources.stack_profile_json = stack_profile_json;
    psx_crash_trace_set_sources(&sources);
    parity_trace_arm_from_env();
    if (s.cli.debug_port >= 0) s.debug_port = s.cli.debug_port;
    if (s.debug_port >= 0) {
        host_debug_commands_register();
        debug_server_set_host_events(&g_debug_host_events);
        debug_server_init(s.debug_port);
    }
    std::printf("kestrune runtime: executing from PC=0x%08X\n", s.cpu.pc);
    std::printf("kestrune: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    return -1;
}

// A return to the launcher (the in-game menu, a lobby session's end) leaves
// the run without the exit trace and the run report: the session is torn
// down, the debug server stopped (the next session starts it again) and main
// opens the launcher.
static bool returning_to_lobby() { return psx_return_to_lobby_requested() && g_netplay_from_lobby; }

int host_run_and_shutdown(HostSession& s) {
    if (!returning_to_lobby()) psx_scheduler_run(&s.cpu);
    if (returning_to_lobby()) {
        teardown_game_session_keep_lobby();
        KestruneV4::mod_runtime_end_netplay();
        psx_lobby_disconnect();
        debug_server_shutdown();
        g_netplay_from_lobby = 0;
        std::printf("kestrune runtime: game session ended, back to the launcher\n");
        std::fflush(stdout);
        return -1;
    }
    host_write_exit_trace(s.cpu, "psx_cps_exit_trace.json");
    const char* halt = std::getenv("PSX_EXIT_HALT");
    if (halt && halt[0] && halt[0] != '0')
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit — inspect live)");
    std::printf("kestrune runtime: execution completed, PC=0x%08X\n", s.cpu.pc);
    std::printf("kestrune runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu exit_pc=0x%08X "
                "reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
                static_cast<unsigned long long>(g_slice_fired), static_cast<unsigned long long>(g_slice_irq_taken),
                static_cast<unsigned long long>(g_dirty_ram_insns_run), g_slice_exit_pc, g_slice_exit_reason,
                g_slice_exit_iter, g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text,
                g_slice_exit_want);
    shutdown_runtime();
    host_window_shutdown();
    return 0;
}

void shutdown_runtime() {
    debug_server_shutdown();
    psx_local_mouse_clear();
    savestate_flush_writes();  // a save still being written reaches the disk
    psx_rewind_shutdown();
    psx_selfcheck_shutdown();
    memcard_flush_all();
    overlay_session_shutdown();
    if (sdl_audio_device) host_audio_shutdown();
    host_input_shutdown();
}

void teardown_game_session_keep_lobby() {
    psx_local_mouse_clear();
    psx_netplay_shutdown();
    savestate_flush_writes();  // a save still being written reaches the disk
    psx_rewind_shutdown();
    psx_selfcheck_shutdown();
    memcard_flush_all();
    if (sdl_audio_device) host_audio_shutdown();
    host_input_shutdown();
    // The menu is detached before its OpenGL context goes.
    if (g_gl_active) gl_renderer_render_thread_stop();
    recomp_overlay_teardown();
    host_window_part_for_launcher();
    psx_lobby_set_ready();
    psx_lobby_clear_launch_pending();
    psx_clear_return_to_lobby();
}
