// The disc roster of a multi-disc game and the disc swap with a simulated
// lid open and close.
#include <cstring>

#include "cdrom/cdrom_internal.h"
#include "cdrom/cdrom_region.h"

// Keeps up to eight disc paths in g_cd and mounts one of them by its 1-based number. The roster
// must be set before cdrom_disc_select can accept a number. A swap opens the lid, replaces the
// mounted image, then drops buffered sectors and a stored seek target so that nothing from the old
// disc is served.
extern "C" void cdrom_disc_roster_set(const char* const* paths, int count, int selected) {
    std::memset(g_cd.roster, 0, sizeof g_cd.roster);
    g_cd.roster_count = 0;
    g_cd.disc_selected = 0;
    for (int i = 0; paths && i < count && i < 8; ++i) {
        if (!paths[i]) continue;
        const size_t n = std::strlen(paths[i]);
        // A slot holds 1023 characters plus the terminator. Skipped entries leave no gap, so later
        // discs move down one number.
        if (n > 1023) continue;
        std::memcpy(g_cd.roster[g_cd.roster_count++], paths[i], n + 1);
    }
    if (selected >= 1 && selected <= g_cd.roster_count) g_cd.disc_selected = selected;
}

extern "C" int cdrom_disc_roster_count(void) { return g_cd.roster_count; }
extern "C" int cdrom_disc_selected(void) { return g_cd.disc_selected; }
extern "C" const char* cdrom_disc_roster_path(int n) {
    return (n >= 1 && n <= g_cd.roster_count) ? g_cd.roster[n - 1] : nullptr;
}
extern "C" uint32_t cdrom_mounted_sector_count(void) { return g_cd.iso ? iso_sector_count(g_cd.iso) : 0; }
extern "C" uint32_t cdrom_mounted_track_count(void) { return g_cd.iso ? uint32_t(iso_track_count(g_cd.iso)) : 0; }

extern "C" int cdrom_disc_select(int n) {
    if (n < 1 || n > g_cd.roster_count || !g_cd.roster[n - 1][0]) return 0;
    cd_open_lid();
    if (g_cd.iso) iso_close(g_cd.iso);
    g_cd.iso = iso_open(g_cd.roster[n - 1]);
    cd_region_identify(g_cd.iso ? g_cd.roster[n - 1] : nullptr);
    // The old image is already closed here, so a failed open leaves the drive empty with disc 0
    // selected.
    if (!g_cd.iso) {
        g_cd.disc_selected = 0;
        return 0;
    }
    cd_clear_ring_and_fifo();
    g_cd.last_lba = -1;
    g_cd.last_size = 0;
    g_cd.setloc_lba = -1;
    cd_warm_route_disarm();
    g_cd.disc_selected = n;
    savestate_set_disc_scope(g_cd.roster_count >= 2 ? n : 0);
    cd_trace('M', n, 1, 0);
    return 1;
}

extern "C" void debug_force_cd_reinsert(void) { cd_open_lid(); }
