/*
 * Chooses which mod commit a netplay launch uses, winds a session down, words a failed start and
 * switches drawing to the software GPU. The exit text, the lobby flag and the disc fingerprint are
 * globals shared with the start code, which fills the fingerprint and may replace the exit text. A
 * session's end branches on the lobby flag: back to the lobby, or out of the program.
 */
#include "host/netplay_glue.h"

#include <cstdio>

#include "gpu_sw/sw_renderer.h"
#include "host/frame_state.h"
#include "host/present_cadence.h"
#include "host/present_resources.h"
#include "psx_fatal.h"
#include "psx_gpu.h"
#include "psx_netplay.h"
#include "exec/scheduler.h"
#include "mods/mod_runtime.h"
#include "psx_lobby_match.h"
#include "psx_mod_plugin.h"

std::string g_netplay_exit_reason_text;
unsigned char g_netplay_from_lobby = 0;
std::string g_session_disc_fp;

namespace {

// 1 for 16:9, 2 for 21:9, 0 for any other aspect.
uint32_t announced_aspect(int w, int h) {
    // A matched lobby aspect replaces the display's only when both of its terms are positive.
    if (const PsxLobbyMatchCaps* m = psx_lobby_match_caps(); m && m->present && m->aspect_num > 0 && m->aspect_den > 0)
        w = m->aspect_num, h = m->aspect_den;
    // Cross-multiplied to stay in integers, so the match is exact: 1920x1080 gives 17280 on both
    // sides and returns 1, while 2560x1080 gives 23040 against 22680 and returns 0.
    return w * 9 == h * 16 ? 1 : w * 9 == h * 21 ? 2 : 0;
}

}  // namespace

bool netplay_commit_mods(const std::filesystem::path& disc, int display_w, int display_h, std::string* err) {
    if (psx_mod_netplay_profile()) {
        // An aspect the profile does not accept falls back to 0, and the commit goes ahead.
        if (!psx_mod_netplay_set_aspect(announced_aspect(display_w, display_h))) psx_mod_netplay_set_aspect(0);
        return KestruneV4::mod_runtime_commit_netplay(disc, err);
    }
    if (!KestruneV4::mod_runtime_netplay_content_negotiation())
        return KestruneV4::mod_runtime_commit_netplay_view(disc, err);
    const PsxLobbyMatchCaps* m = psx_lobby_match_caps();
    return m && m->present ? KestruneV4::mod_runtime_commit_for_netplay(disc, err)
                           : KestruneV4::mod_runtime_commit_for_direct_netplay(disc, err);
}

void netplay_barrier_admit(int) {
    if (!psx_netplay_active()) return;
}

void netplay_soft_exit(const char* origin) {
    // May be null for an origin that has no text for the player; the stored text is then empty and
    // the quit path prints no reason.
    const char* reason = netplay_exit_reason_text(origin);
    g_netplay_exit_reason_text = reason ? reason : "";
    psx_crash_trace_set_exit_origin(origin);
    if (g_netplay_vsync_forced_off) {
        // Cleared before the cadence is applied again, so that the session's hold on vsync is
        // already gone by then.
        g_netplay_vsync_forced_off = 0;
        apply_present_cadence();
    }
    psx_netplay_shutdown();
    if (g_netplay_from_lobby) {
        std::printf("kestrune: netplay ended (%s) — returning to lobby\n", origin ? origin : "?");
        psx_request_return_to_lobby();
        return;
    }
    if (reason) std::printf("kestrune: %s\n", reason);
    host_quit_from_frame(origin);
}

// No netplay library: there is no system detail to add.
std::string netplay_start_failure(int code, const PsxNetplayConfig& cfg) {
    char text[320];
    netplay_start_failure_text(code, 0, cfg.bind, cfg.peer, 0, 0, "", text, sizeof text);
    std::fprintf(stderr, "kestrune: netplay start failed (%d) — %s%s%s%s (slot=%d bind=%s peer=%s)\n", code, text, "",
                 "", "", cfg.slot, cfg.bind, cfg.peer);
    return text;
}

void psx_frontend_netplay_force_sw_gpu() {
    sw_set_faithful_authority(1);
    // A failed present path is logged, not fatal; the software GPU stays in authority either way.
    if (ensure_sw_sdl_present() == 0)
        std::printf("kestrune: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
    else
        std::printf("kestrune: netplay SW GPU forced but present path failed (expect black/empty window — will "
                    "retry)\n");
}
