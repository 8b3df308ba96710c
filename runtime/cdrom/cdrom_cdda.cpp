// CD-audio playback: a sector every single-speed period whatever the mode,
// position reports, track changes and the data-end interrupt.
#include <cstring>

#include "cdrom/cdrom_internal.h"
#include "cdrom/cdrom_xa.h"

namespace {

constexpr int kMaxSectorsPerCall = 16;

void push_report(int32_t lba, const int16_t* frames) {
    // Clamping at -150 keeps the absolute time from going negative.
    const int32_t a = (lba < -150 ? -150 : lba) + 150;
    const int f = (a % 4500) % 75;
    // Reports fall on frames 0, 10, 20 and so on. One that meets an unacknowledged interrupt is
    // skipped, not saved.
    if (f % 10 != 0 || g_cd.irq_flag != 0) return;
    const int32_t start = iso_cdda_track_start_lba(g_cd.iso, g_cd.cdda_track);
    int peak = 0;
    for (int i = 0; i < 588; ++i) {
        // Samples the left channel. Widening to int lets -32768 be negated, and the result is then
        // capped at 0x7FFF.
        int v = frames[2 * i];
        if (v < 0) v = -v;
        if (v > peak) peak = v;
    }
    if (peak > 0x7FFF) peak = 0x7FFF;
    g_cd.response_read = g_cd.response_count = 0;
    cd_push_response(g_cd.stat_reg);
    cd_push_response(cd_bcd(g_cd.cdda_track));
    cd_push_response(lba >= start ? 1 : 0);
    // Absolute and track-relative times alternate: frame 20 reports absolute, frame 30 relative,
    // with 0x80 set in the seconds byte to tell them apart.
    if (((f / 10) & 1) == 0) {
        cd_push_response(cd_bcd(a / 4500));
        cd_push_response(cd_bcd((a / 75) % 60));
        cd_push_response(cd_bcd(f));
    } else {
        // Before the track start the relative time counts down towards zero.
        const int32_t t = lba > start ? lba - start : start - lba;
        cd_push_response(cd_bcd(t / 4500));
        cd_push_response(uint8_t(cd_bcd((t / 75) % 60) | 0x80));
        cd_push_response(cd_bcd(t % 75));
    }
    cd_push_response(uint8_t(peak & 0xFF));
    cd_push_response(uint8_t(peak >> 8));
    cd_set_irq(1);
}

bool track_continues() {
    const int count = iso_cdda_track_count(g_cd.iso);
    int32_t bound;
    // A track ends where the next one's pregap begins; the last runs to the end of the disc. A
    // bound of 0 counts as ended.
    if (g_cd.cdda_track > 0 && g_cd.cdda_track < count) bound = iso_cdda_track_pregap_lba(g_cd.iso, g_cd.cdda_track + 1);
    else bound = int32_t(iso_cdda_sector_count(g_cd.iso));
    return bound != 0 && g_cd.cdda_lba < bound;
}

}  // namespace

void cd_start_cdda(int track, int32_t lba) {
    g_cd.cdda_playing = 1;
    g_cd.cdda_track = track;
    g_cd.cdda_lba = lba;
    g_cd.cdda_delay = int32_t(kSectorCycles1x);
}

// Also drops an owed data end, so an explicit stop raises no late interrupt.
void cd_stop_cdda() {
    g_cd.cdda_playing = 0;
    g_cd.cdda_track = 0;
    g_cd.cdda_delay = 0;
    g_cd.cdda_data_end_pending = 0;
    g_cd.stat_reg &= 0x7F;
}

// With an interrupt outstanding the data end stays pending, and a later call delivers it.
void cd_deliver_cdda_data_end() {
    if (!g_cd.cdda_data_end_pending || g_cd.irq_flag != 0) return;
    g_cd.cdda_data_end_pending = 0;
    g_cd.response_read = g_cd.response_count = 0;
    cd_push_response(g_cd.stat_reg);
    cd_set_irq(4);
}

void cd_deliver_owed_data_ends() {
    cd_deliver_cdda_data_end();
    if (g_cd.xa_data_end_pending && g_cd.irq_flag == 0) {
        g_cd.xa_data_end_pending = 0;
        g_cd.response_read = g_cd.response_count = 0;
        cd_push_response(g_cd.stat_reg);
        cd_set_irq(4);
    }
}

void cd_advance_cdda(uint32_t cycles) {
    if (!g_cd.cdda_playing) return;
    g_cd.cdda_delay -= int32_t(cycles);
    if (g_cd.cdda_delay > 0) return;
    static int16_t frames[588 * 2];
    for (int n = 0; n < kMaxSectorsPerCall && g_cd.cdda_playing && g_cd.cdda_delay <= 0; ++n) {
        // An unreadable sector plays as silence, and the position still advances.
        if (!g_cd.iso || !iso_read_cdda_sector(g_cd.iso, g_cd.cdda_lba, reinterpret_cast<uint8_t*>(frames), kRawSector))
            std::memset(frames, 0, sizeof frames);
        // The report comes before muting and volume, so its peak reflects the disc's own level.
        if (g_cd.mode_reg & 0x04) push_report(g_cd.cdda_lba, frames);
        if (g_cd.cd_muted) std::memset(frames, 0, sizeof frames);
        cd_apply_volume(frames, 588);
        spu_cd_audio_push(frames, 588);
        ++g_cd.cdda_sectors_played;
        cd_trace('d', 0, g_cd.cdda_lba, uint8_t(g_cd.cdda_track));
        // Adding instead of assigning carries any overshoot into the next period, which keeps the
        // average rate exact.
        g_cd.cdda_delay += int32_t(kSectorCycles1x);
        ++g_cd.cdda_lba;
        if (!track_continues()) {
            const int count = iso_cdda_track_count(g_cd.iso);
            // Mode bit 0x02 stops playback at the end of the track; without it play runs on,
            // provided the next track is audio.
            if (!(g_cd.mode_reg & 0x02) && g_cd.cdda_track < count && iso_cdda_track_is_audio(g_cd.iso, g_cd.cdda_track + 1)) {
                ++g_cd.cdda_track;
            } else {
                g_cd.cdda_playing = 0;
                g_cd.cdda_track = 0;
                g_cd.cdda_delay = 0;
                g_cd.stat_reg &= 0x7F;
                g_cd.cdda_data_end_pending = 1;
                cd_deliver_cdda_data_end();
            }
        }
    }
    // After 16 sectors in one call the remaining backlog is discarded so that one huge step cannot
    // flood the SPU.
    if (g_cd.cdda_playing && g_cd.cdda_delay <= 0) g_cd.cdda_delay = int32_t(kSectorCycles1x);
}
