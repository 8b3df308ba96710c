#include "host/frame_body.h"
#include "host/menu/disc_tray.h"
#include "mods/mod_runtime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "exec/fntrace.h"
#include "psx_debug_hooks.h"
#include "psx_debug_server.h"
#include "psx_frame_history.h"
#include "psx_host_span.h"
#include "psx_interp.h"
#include "psx_latency_ring.h"
#include "exec/scheduler.h"
#include "host/dynres_host.h"
#include "host/frame_diag.h"
#include "host/frame_peers.h"
#include "host/frame_present.h"
#include "host/frame_state.h"
#include "host/host_session.h"
#include "host/input/pad_capture.h"
#include "host/load_accel.h"
#include "host/menu/savestate_frontend.h"
#include "host/present_cadence.h"
#include "host/present_resources.h"
#include "host/present_worker.h"
#include "host/sdl/sdl_host.h"
#include "host/video_config.h"
#include "host/ws_projection.h"
#include "platform/host_paths.h"
#include "psx_frame_count.h"
#include "psx_gpu.h"
#include "psx_mdec.h"
#include "psx_mmio.h"
#include "psx_savestate.h"
#include "psx_overlay_session.h"
#include "psx_rewind.h"
#include "psx_stop_request.h"
#include "sio/sio_pad.h"
#include "host/menu/osd.h"

namespace {

// Its passing words on screen.
const psx::Notice kModDiscUnavailable("mod_disc_unavailable", psx::passing);
const psx::Notice kFastForwardHeld("fast_forward_held", psx::passing);

}  // namespace

extern int g_ws_engaged;

int s_presentation_fast_forward = 0;
uint8_t g_manual_turbo_latched = 0;
uint8_t s_disabled_frame_presented = 0, s_force_present_after_load = 0;
uint64_t g_frame_report_wait_ticks = 0;

namespace {

// Function-local so that plugins may register from their own static
// constructors, before this unit's initialisers run.
std::vector<PsxFrameHook>& mod_frame_hooks() {
    static std::vector<PsxFrameHook> hooks;
    return hooks;
}
int s_turbo_skip = 0;
bool s_turbo_was_down = false;

void pace_frame(double period_ms) {
    const uint64_t t0 = host_sdl_perf_counter();
    frame_pacer_wait(&s_frame_pacer, period_ms);
    const uint64_t waited = host_sdl_perf_counter() - t0;
    if (g_runtime_perf.enabled) g_runtime_perf.pacer += waited;
    g_frame_report_wait_ticks += waited;
    g_dynres.pacer_wait_ticks += waited;
    latency_ring_mark(1);
}

bool run_blocking_loops() {
    if (psx_runtime_menu_is_open()) runtime_menu_host_loop();
    if (savestate_menu_is_open()) savestate_menu_host_pause_loop();
    if (psx_rewind_is_open()) rewind_host_pause_loop();
    if (psx_host_pause_depth() > 0) host_pause_loop();
    return true;
}

}  // namespace

int local_mouse_live() {
    PadLiveContext c{};
    pad_live_context_fill(&c);
    return pad_ext_live(&c) ? 1 : 0;
}

extern "C" void mod_register_frame_hook(PsxFrameHook hook) {
    if (hook) mod_frame_hooks().push_back(hook);
}

size_t mod_frame_hooks_reset() {
    // Hooks the program registered before the first mod selection stay;
    // those of plugins go with their selection.
    static size_t program_hooks = SIZE_MAX;
    if (program_hooks == SIZE_MAX) program_hooks = mod_frame_hooks().size();
    if (mod_frame_hooks().size() > program_hooks) mod_frame_hooks().resize(program_hooks);
    return mod_frame_hooks().size();
}

int present_should_wall_pace() {
    if (g_frame_interpolation && g_gl_active && gl_renderer_interpolation_owns_cadence()) return 0;
    return g_frame_period_ms > 0;
}

int env_pad_hold_parse(const char* text, uint16_t* first, uint16_t* second) {
    unsigned a = 0xFFFF, b = 0xFFFF;
    const int n = text ? std::sscanf(text, "%x,%x", &a, &b) : 0;
    *first = uint16_t(a);
    *second = uint16_t(b);
    return n < 0 ? 0 : n;
}

void env_pad_hold_apply() {
    static bool parsed = false;
    static int count = 0;
    static uint16_t w0 = 0xFFFF, w1 = 0xFFFF;
    if (!parsed) {
        parsed = true;
        count = env_pad_hold_parse(std::getenv("PSX_HOLD_PADS"), &w0, &w1);
        if (count > 0) std::printf("kestrune: PSX_HOLD_PADS %d port(s)\n", count);
    }
    if (count >= 1) sio_set_pad_state_slot(0, w0);
    if (count == 2) {
        sio_set_pad_connected(1, 1);
        sio_set_pad_state_slot(1, w1);
    }
}

// Port 2's injected word and connection go on the pad once per frame (port 1
// takes its injection at each poll, in the serial port).
static void debug_pad_port2_apply() {
    const int p2 = debug_server_get_input_override_port2();
    if (p2 >= 0) sio_set_pad_state_slot(1, uint16_t(p2));
    const int c = debug_server_get_pad_connected_override(1);
    if (c >= 0 && sio_get_pad_connected(1) != c) sio_set_pad_connected(1, c);
}

ManualFastForward manual_fast_forward_step(bool latched, bool toggle_mode, bool held, double multiplier, int* counter) {
    ManualFastForward r{latched || (!toggle_mode && held), 1, false};
    if (!r.active) {
        *counter = 0;
        return r;
    }
    r.divider = multiplier < 0 ? 4 : int(std::ceil(multiplier));
    if (r.divider < 1) r.divider = 1;
    *counter = (*counter + 1) % r.divider;
    r.skip = *counter != 0;
    return r;
}

void sdl_vblank_present_body(FrameBodyResult* result) {
    // Every exit: the frame end stamp, then the post-load probe's step.
    PostLoadProbeScope probe{0, 0};
    RuntimePerfFrameScope perf_scope;
    *result = FrameBodyResult{0, 0, -1};
    // The last frame's picture is in the window before this frame's host
    // work (events, menus, the renderer) begins.
    present_worker_join();
    // A frame is a safe point to end the session on a stop signal, and the
    // debug server's request is served here at least once per frame (the
    // guest's own polling points may be far apart, as in the BIOS intro).
    psx_stop_poll();
    debug_server_poll();
    // A save or load the guest's polls never reach is answered in time.
    savestate_expire_unpolled(g_psx_debug_cpu);
    psx_scheduler_top_level_resume_clear();
    // The debug server's tick counts the frame while it records; else the
    // counter is raised here.
    if (!debug_server_record_frame()) ++s_frame_count;
    const uint64_t frame = s_frame_count;
    host_frame_stamp(uint32_t(frame), uint32_t(g_dirty_ram_insns_run), 0);
    PadLiveContext ctx{};
    pad_live_context_fill(&ctx);
    psx_local_mouse_begin(sdl_window, pad_ext_live(&ctx));

    openxr_ready_report_tick(frame);
    frame_report_tick(frame);
    runtime_perf_diag_frame(frame);
    fps_readout_tick(frame);
    stack_profile_sample(frame, &ctx);

    // A mod may ask for another disc of the set; the tray tries it once.
    int wanted_disc = 0;
    const int disc_request = mod_runtime_disc_request(&wanted_disc);
    if (psx_disc_tray_auto_poll(wanted_disc, disc_request) > 0)
        host_osd_show(psx::notice_text(kModDiscUnavailable, "Disc unavailable. Open game menu to choose another.", {}), 5000);

    if (g_headless && psx_runtime_menu_is_open()) runtime_menu_host_loop();
    host_hotkeys_update_claims();
    if (!g_headless) {
        pad_live_context_fill(&ctx);
        psx_local_mouse_begin(sdl_window, pad_ext_live(&ctx));
        if (!drain_host_events()) return;
        host_pause_service();
        host_hotkeys_poll();
        // The rewind strip slides out over the running game once the
        // browser is closed.
        psx_rewind_present_tick(host_sdl_ticks_ms());
        run_blocking_loops();
    } else if (psx_host_pause_depth() > 0) {
        host_pause_loop();
    }

    result->netplay = psx_netplay_active();
    if (!result->netplay) {
        mod_controller_source_begin_frame();
        // A self-check replay feeds the pads itself; its mash word stands in
        // for the player's input, headless too.
        if (!psx_selfcheck_replay_input()) {
            uint16_t mash = 0;
            if (!g_headless) {
                sample_pad_into_sio();
            } else if (psx_selfcheck_mash_override(&mash)) {
                apply_input_override_to_sio(mash);
            } else {
                sio_set_pad_state_slot(0, 0xFFFF);
                sio_set_pad_state_slot(1, 0xFFFF);
            }
            env_pad_hold_apply();
        }
        debug_pad_port2_apply();
        psx_selfcheck_finish_frame(0);
    }
    psx_rewind_note_frame();
    if (!g_headless || std::getenv("PSX_RUMBLE_TRACE")) frame_rumble_step();
    latency_ring_frame_begin();

    // The overlay loader's frame work: a capture when enough new code ran,
    // then the autocompile's poll (which loads one finished shard).
    overlay_session_vblank();

    const LoadAccelResult accel = loading_and_fmv_step(frame);
    probe.turbo = accel.turbo ? 1 : 0;
    sdl_audio_update(frame, accel.turbo, accel.audio_live);
    s_presentation_fast_forward = accel.fast ? 1 : 0;
    for (PsxFrameHook hook : mod_frame_hooks()) hook();

    ws_window_aspect_upkeep();
    if (g_headless) {
        result->no_pace = 1;
        return;
    }
    refresh_host_display_cadence(0, 0);

    // Manual fast forward.
    const bool key = host_sdl_window_has_focus(sdl_window) && host_keymap_down(1, nullptr, 0);
    const bool held = key || hotkey_shortcut_down(2, g_hotkey_pad_fast_forward);
    const double m = manual_fast_forward_multiplier();
    const ManualFastForward ff =
        manual_fast_forward_step(g_manual_turbo_latched, g_fast_forward_toggle_mode, held, m, &s_turbo_skip);
    bool paced = false;
    if (ff.active) {
        s_presentation_fast_forward = 1;
        if (!s_turbo_was_down && !g_manual_turbo_latched) {
            char text[32];
            if (m < 0)
                std::snprintf(text, sizeof text, "Fast forward: max");
            else
                std::snprintf(text, sizeof text, "Fast forward: %.1fx", m);
            host_osd_show(psx::notice_text(kFastForwardHeld, text, {}), 900);
        }
        s_turbo_was_down = true;
        if (m >= 1 && g_frame_period_ms > 0) pace_frame(g_frame_period_ms / m);
        paced = true;
        if (ff.skip) {
            result->no_pace = 1;
            return;
        }
    } else {
        s_turbo_was_down = false;
    }

    if (accel.turbo) {
        ++g_turbo_loads_frames;
        if (g_turbo_load_wall_multiplier > 1 && g_frame_period_ms > 0) {
            pace_frame(g_frame_period_ms / g_turbo_load_wall_multiplier);
            paced = true;
        }
        s_turbo_present_skip = (s_turbo_present_skip + 1) % 30;
        if (s_turbo_present_skip != 1) {
            result->no_pace = 1;
            return;
        }
    }
    if (!accel.audio_live) {
        s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % 30;
        if (s_fmv_skip_present_skip != 1) {
            result->no_pace = 1;
            return;
        }
    }

    if (!result->netplay) {
        if (!paced && present_should_wall_pace()) pace_frame(g_frame_period_ms);
        if (g_low_latency_input) {
            host_sdl_update_gamepads();
            if (psx_local_mouse_installed()) {
                psx_local_mouse_begin(sdl_window, local_mouse_live());
                if (!drain_host_events()) return;
                host_pause_service();
                if (savestate_menu_is_open()) savestate_menu_host_pause_loop();
                if (psx_rewind_is_open()) rewind_host_pause_loop();
                if (psx_host_pause_depth() > 0) host_pause_loop();
                psx_local_mouse_begin(sdl_window, local_mouse_live());
            } else {
                host_sdl_pump_events();
            }
            sample_pad_into_sio();
            env_pad_hold_apply();
            latency_ring_restamp_input();
        }
    }
    if (gpu_depth24_present_hold_tick()) return;
    if (s_force_present_after_load && g_gl_active) gl_renderer_flush_cpu_uploads();
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    depth24_cutover_tick(info.is_24bit);
    const uint64_t span = host_span_begin();
    if (info.blanked || info.width <= 0 || info.height <= 0)
        present_blank_frame(info);
    else
        present_image_frame(info);
    host_span_end(HOST_SPAN_FRAME_PRESENT, span, int(frame));
    probe.presented = 1;
}
