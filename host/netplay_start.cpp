/*
 * Decides whether a netplay launch may go ahead and then starts it. The start checks the disc
 * first and the bind address second, and only then calls the netplay layer; a refusal on the way
 * returns 1. The disc check leaves its fingerprint in a global for the session. A start that fails
 * afterwards ends the program, or goes back to the lobby if the launch came from there.
 */
#include "host/netplay_start.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/disc_launch.h"
#include "host/frame_state.h"
#include "host/host_session.h"
#include "host/netplay_glue.h"
#include "psx_cycles.h"
#include "psx_mod_plugin.h"
#include "psx_netplay.h"
#include "psx_netplay_config.h"

namespace fs = std::filesystem;

bool host_netplay_backend_ready() {
    if (!psx_mod_netplay_requires_texture_banks() || g_gl_active) return true;
    std::fprintf(stderr,
                 "kestrune: this title's netplay profile requires OpenGL retained texture banks; the backend is "
                 "unavailable\n");
    return false;
}

// All refused values go into one report, a line each, so the player can correct them together.
bool host_netplay_values_refused(const HostSession& s) {
    const std::vector<std::string>& refused = s.cli.netplay_refusals;
    if (refused.empty()) return false;
    std::string text;
    for (const std::string& r : refused) text += r + "\n";
    text += "Nothing was started: correct the value and launch again.";
    host_report(true, "Netplay Settings Refused", text);
    return true;
}

namespace {

// Every peer must run the same dump: the mounted disc is identified again
// against what the game configuration demands of an online session, and its
// TOC fingerprint is kept for the session.
bool disc_valid_for_online(const HostSession& s) {
    // Emptied first, so that a fingerprint from an earlier disc can't satisfy the check at the
    // end.
    g_session_disc_fp.clear();
    if (!s.disc.empty()) {
        const fs::path disc = fs::u8path(s.disc);
        const KestruneV4::DiscIdentity id = KestruneV4::identify_disc(
            s.disc, expected_serial_for_disc(disc, s.game_id), 0, false, false, netplay_expect_for_disc(disc));
        if (id.toc_ok) g_session_disc_fp = id.toc_sha256;
        if (!id.toc_ok || !id.netplay_ok) {
            std::fprintf(stderr, "kestrune: netplay refused — disc mount not valid for online (%s)\n",
                         id.netplay_message.empty() ? "TOC fingerprint missing or policy failed"
                                                    : id.netplay_message.c_str());
            return false;
        }
    }
    // Catches the case the block above skips, a session with no disc, as well as an identification
    // that gave an empty fingerprint.
    if (g_session_disc_fp.empty()) {
        std::fprintf(stderr,
                     "kestrune: netplay refused — no verified disc TOC fingerprint (mount the supported .cue dump)\n");
        return false;
    }
    return true;
}

}  // namespace

int host_netplay_start(HostSession& s) {
    const PsxNetplayConfig& np = s.cli.netplay;
    if (!disc_valid_for_online(s)) return 1;
    if (!np.bind[0]) {
        std::fprintf(stderr, "kestrune: netplay refused — empty bind (bind='%s' peer='%s' session=%u)\n", np.bind,
                     np.peer, np.session_id);
        return 1;
    }
    // A scale other than 1 is only announced here, as a reminder that the peers must match;
    // nothing is compared.
    if (const uint32_t scale = psx_guest_cycle_scale_config(); scale != 1)
        std::printf("kestrune: netplay requires guest_cycle_scale %u, batch profile %d on every peer\n", scale,
                    g_psx_gcs_batch ? 1 : 0);
    const int code = psx_netplay_start(&np);
    // Negative codes are failures; zero and above mean the session started.
    if (code >= 0) {
        // With this transport the configured peer address is not shown; the log prints "(ice)" in
        // its place.
        const bool ice = std::string(psx_netplay_transport_name()) == "ice";
        std::printf("kestrune: netplay transport=%s slot=%d input_player=%d delay=%d force_turn=%d bind=%s peer=%s "
                    "session=%u\n",
                    psx_netplay_transport_name(), np.slot, np.input_player, np.input_delay, np.force_turn, np.bind,
                    ice ? "(ice)" : np.peer, np.session_id);
        return 0;
    }
    const std::string why = netplay_start_failure(code, np);
    // Outside a lobby there is no screen to return to, so the reason is reported now and the
    // launch ends.
    if (!g_netplay_from_lobby) {
        host_report(true, "Netplay Could Not Start", why);
        return 1;
    }
    // The lobby shows why when the player is back in it; the run is skipped.
    netplay_soft_exit("netplay_start_failed");
    // Must follow the soft exit, which writes its own text for the origin into this string; set
    // earlier, the detailed reason would be overwritten.
    g_netplay_exit_reason_text = why;
    return 0;
}
