// Disc changes on the emulated drive: checks, the drive's lid cycle, the
// rewind history that no longer fits, the host hook and the log.
#include "host/menu/disc_tray.h"

#include "host/menu/menu_peers.h"
#include "psx_cdrom.h"
#include "psx_netplay.h"

namespace {

void (*s_hook)(void*, int, const char*) = nullptr;
void* s_hook_context = nullptr;
int s_auto_last = 0;
bool s_auto_attempted = false;
DiscTrayLogEntry s_log[32];
// Counts entries ever written, so the next slot is this modulo 32: entry 40 lands in slot 8, over
// entry 8, and the last 32 entries remain readable.
uint64_t s_log_total = 0;

}  // namespace

// A roster of one disc answers 0 like an empty one, since there is nothing to choose between.
int psx_disc_tray_disc_count() {
    const int n = cdrom_disc_roster_count();
    return n >= 2 ? n : 0;
}

int psx_disc_tray_mounted_disc() { return cdrom_disc_roster_count() >= 2 ? cdrom_disc_selected() : 0; }

const char* psx_disc_tray_disc_path(int n) {
    return cdrom_disc_roster_count() >= 2 ? cdrom_disc_roster_path(n) : nullptr;
}

// Disc 0 reinserts the mounted disc and works without a roster; 1 up to the count selects one.
// Refusals also run down to the log entry at the end, so an early return here would lose them.
int psx_disc_tray_cycle(int disc, int origin) {
    const int count = cdrom_disc_roster_count();
    const int before = count > 1 ? cdrom_disc_selected() : 0;
    int after = 0, result = DISC_TRAY_OK, discarded = 0;
    if (count <= 1 && disc != 0) {
        result = DISC_TRAY_NO_ROSTER;
    } else {
        after = before;
        if (disc < 0 || disc > (count >= 2 ? count : 0)) {
            result = DISC_TRAY_OUT_OF_RANGE;
        } else if (psx_netplay_active()) {
            result = DISC_TRAY_NETPLAY;
        } else if (disc == 0) {
            debug_force_cd_reinsert();
        } else {
            const int ok = cdrom_disc_select(disc);
            after = cdrom_disc_selected();
            // The history was recorded against the old disc. A failed select drops it too, even
            // for the mounted number; a successful select of that same number keeps it.
            if (disc != before || !ok) {
                psx_rewind_discard_history();
                discarded = 1;
            }
            if (!ok) {
                result = DISC_TRAY_OPEN_FAILED;
            } else {
                psx_savestate_menu_note_slots_changed();
                if (disc != before && s_hook) s_hook(s_hook_context, disc, cdrom_disc_roster_path(disc));
            }
        }
    }
    s_log[s_log_total % 32] = DiscTrayLogEntry{s_log_total, host_frame_number(), origin, disc, before, after, result, discarded};
    ++s_log_total;
    return result;
}

// Tries each wanted disc once: a failure is not repeated on later polls until the number changes
// or the session is reset. Returns -1 when nothing was tried, else the result of the cycle.
int psx_disc_tray_auto_poll(int disc, int enabled) {
    if (disc != s_auto_last) {
        s_auto_last = disc;
        s_auto_attempted = false;
    }
    if (disc <= 0 || !enabled || s_auto_attempted) return -1;
    if (cdrom_disc_roster_count() >= 2 && cdrom_disc_selected() == disc) return -1;
    s_auto_attempted = true;
    return psx_disc_tray_cycle(disc, DISC_ORIGIN_AUTO);
}

void psx_disc_tray_reset_session() {
    s_auto_last = 0;
    s_auto_attempted = false;
}

void psx_disc_tray_set_host_hook(void (*fn)(void*, int, const char*), void* context) {
    s_hook = fn;
    // A null fn switches the hook off and leaves the old context, which is not read without a
    // hook.
    if (fn) s_hook_context = context;
}

uint64_t psx_disc_tray_log(const DiscTrayLogEntry** out) {
    if (out) *out = s_log;
    return s_log_total;
}

const char* psx_disc_tray_result_name(int code) {
    static const char* const names[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
    return code >= 0 && code <= 4 ? names[code] : "unknown";
}

const char* psx_disc_tray_origin_name(int origin) {
    static const char* const names[] = {"menu", "hotkey_reinsert", "debug_select", "debug_reinsert", "debug_menu", "auto"};
    // Origins start at 1, so the table is indexed one lower and must keep the order of
    // DiscTrayOrigin.
    return origin >= 1 && origin <= 6 ? names[origin - 1] : "unknown";
}
