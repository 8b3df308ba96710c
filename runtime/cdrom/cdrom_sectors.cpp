// Data reads on the guest clock: the read stream, the sector period, the
// eight-slot sector ring and the data FIFO that the guest drains by register
// reads or DMA channel 3, and INT1 pacing with the held-back interrupt.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom_internal.h"
#include "cdrom/cdrom_xa.h"
#include "chd/cd_ecc.h"

namespace {

// Streams data sectors from the mounted image to the guest. cd_start_read_stream places the head
// and arms a countdown; when cd_advance_reading runs it out, the sector under the head goes to a
// ring slot or to XA audio. cd_load_data_fifo copies a slot to the FIFO, where cdrom_dma_read
// takes words. A ring sector raises INT1 at once if no interrupt is outstanding; otherwise its
// INT1 is normally held for cd_present_held_dataready. In the shared g_cd state, ring_write names
// the newest slot and ring_read the one the FIFO loads from.
bool env_switch(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && *v != '0';
}

uint32_t real_period() { return (g_cd.mode_reg & 0x80) ? 225792u : kSectorCycles1x; }

// Steps shared by the sector period and the first-sector delay.
uint32_t scale_period(uint32_t base) {
    // XA playback, or mode bits 0x40 and 0x08 that set it up, keeps the real drive pace, because
    // audio must arrive at the rate it is played.
    if (g_cd.xa_active || (g_cd.mode_reg & 0x48)) return base;
    uint32_t d;
    if (cd_route_serving()) d = cd_route_period();
    else if (g_cd.speed_divisor > 0) d = base / uint32_t(g_cd.speed_divisor);
    else d = kFrameCycles / uint32_t(g_cd.instant_rate > 0 ? g_cd.instant_rate : 1);
    // The floor of 500 keeps large divisors from shrinking the period towards zero.
    return d < 501 ? 500 : d;
}

// Carries sectors into seconds and seconds into minutes, so 00:59:74 is followed by 01:00:00.
void advance_head() {
    if (++g_cd.read_sect >= 75) {
        g_cd.read_sect = 0;
        if (++g_cd.read_sec >= 60) {
            g_cd.read_sec = 0;
            ++g_cd.read_min;
        }
    }
}

// Clearing reading also tells cd_advance_reading not to arm another sector after the current one.
void stop_read_now() {
    g_cd.reading = 0;
    g_cd.read_cmd = 0;
    g_cd.read_delay = 0;
    g_cd.timing_next_due = 0;
    cd_discard_held_dataready();
}

void raise_int1() {
    cd_set_irq(1);
    cd_timing_arm_irq(g_cd_timing_current_seq);
    ++g_cd.dataready_fires;
}

}  // namespace

void cd_set_head_lba(int32_t lba) {
    // Disc time runs 150 sectors ahead of the LBA, so LBA 0 becomes 00:02:00. Anything below LBA
    // -150 is clamped to 00:00:00.
    const int32_t a = lba + 150 < 0 ? 0 : lba + 150;
    g_cd.read_min = a / 4500;
    g_cd.read_sec = (a / 75) % 60;
    g_cd.read_sect = a % 75;
}

bool cd_ring_has_undelivered() {
    for (int i = 0; i < 8; ++i)
        if (i != g_cd.ring_read && g_cd.ring[i].size > 0 && g_cd.ring[i].delivered < g_cd.ring[i].size) return true;
    return false;
}

void cd_discard_held_dataready() {
    g_cd.pending_dataready = 0;
    g_cd.pending_present_due = 0;
}

void cd_clear_ring_and_fifo() {
    std::memset(g_cd.fifo, 0, sizeof g_cd.fifo);
    g_cd.fifo_size = g_cd.fifo_pos = 0;
    // A size of zero marks a slot empty; the old bytes stay but are not read.
    for (CdRingSlot& s : g_cd.ring) s.size = s.delivered = 0;
    // With bit 7 clear, cd_load_data_fifo does nothing until the bit is set again.
    g_cd.request_reg &= 0x7F;
    g_cd.ring_read = g_cd.ring_write = 0;
}

uint32_t cd_sector_delay_cycles() { return scale_period(real_period()); }

void cd_start_read_stream(uint8_t cmd) {
    cd_stop_cdda();
    g_cd.stat_reg &= 0x7F;
    cd_clear_ring_and_fifo();
    cd_discard_held_dataready();
    if (g_cd.mode_reg & 0x40) {
        cd_reset_xa();
        spu_cd_audio_reset();
    }
    // Without a new seek target the stream carries on from where the head stands.
    if (g_cd.setloc_pending) {
        g_cd.read_min = g_cd.seek_min;
        g_cd.read_sec = g_cd.seek_sec;
        g_cd.read_sect = g_cd.seek_sect;
    }
    g_cd.setloc_pending = 0;
    g_cd.read_cmd = cmd;
    // The first sector takes two periods. Doubling before scaling matters only where base is used:
    // divisor 4 at double speed gives 451584 / 4 = 112896 cycles.
    const uint32_t delay = scale_period(real_period() * 2);
    cd_probe(CD_PROBE_READ, delay);
    g_cd.read_delay = int32_t(delay);
    g_cd.timing_next_due = cd_now() + delay;
    cd_count_stream_start();
    g_cd.reading = 1;
    g_cd.stat_reg |= 0x20;
    event_ring_record_aux(9, 18, delay);

    static const bool bisect = env_switch("PSX_RB_CD_BISECT");
    if (bisect) {
        const uint64_t now = cd_now();
        const int present = g_cd.irq_present_due > now ? int(g_cd.irq_present_due - now) : 0;
        std::fprintf(stderr,
                     "kestrune: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                     "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                     static_cast<unsigned long long>(now), interrupts_get_cycles_since_vblank(), int(delay),
                     g_cd.mode_reg, g_cd.speed_divisor, cmd, cd_head_lba(), g_cd.seek_min, g_cd.seek_sec,
                     g_cd.seek_sect, g_cd.irq_flag, present);
        std::fflush(stderr);
    }
}

// Reads one sector and routes it, returning 1 if it entered the ring and 0 if audio or the filter
// consumed it. It raises no interrupt and does not move the head; callers do both. A non-null
// raw_in replaces the image read.
int cd_read_sector_at_with_raw(int m, int s, int f, const uint8_t* raw_in) {
    const int32_t lba = cd_msf_to_lba(m, s, f);
    uint8_t raw[kRawSector];
    uint8_t user[kUserSector];
    bool have_raw = false;
    if (raw_in) {
        std::memcpy(raw, raw_in, kRawSector);
        have_raw = true;
    } else if (g_cd.iso && iso_read_raw_sector(g_cd.iso, lba, raw, kRawSector)) {
        have_raw = true;
    } else if (!(g_cd.iso && iso_read_sector(g_cd.iso, lba, user, kUserSector))) {
        // An unreadable sector, or an empty drive, yields zeros and the stream keeps running.
        std::memset(user, 0, sizeof user);
    }
    if (have_raw) std::memcpy(user, raw + psx::cd::user_data_offset(raw), kUserSector);
    const uint8_t raw_mode = have_raw ? raw[15] : 0;
    // Without raw data or outside mode 2 the subheader stays zero, so the sector can't be taken
    // for XA audio.
    uint8_t sub[4] = {0, 0, 0, 0};
    if (have_raw && raw_mode == 2) std::memcpy(sub, raw + 16, 4);
    const uint8_t file = sub[0], chan = sub[1], submode = sub[2], coding = sub[3];
    const uint8_t mode = g_cd.mode_reg;
    const bool filter = (mode & 0x08) != 0;
    // Both the real-time bit 0x40 and the audio bit 0x04 must be set.
    const bool rt_audio = raw_mode == 2 && (submode & 0x44) == 0x44;
    const bool filter_match = file == g_cd.filter_file && chan == g_cd.filter_channel;

    bool to_ring = true, xa_decoded = false;
    if (rt_audio && (mode & 0x40) && !g_cd.cd_muted) {
        const uint32_t packed = uint32_t(file) << 16 | uint32_t(chan) << 8 | coding;
        if (filter && !filter_match) {
            cd_trace('a', 0, int32_t(packed), 0);
            to_ring = false;
        } else if (((coding >> 2) & 3) > 1 || ((coding >> 4) & 3) != 0) {
            // The decoder is skipped for these coding values. For example, 0x01 passes both tests
            // and is played, while 0x10 fails the second and reaches the ring only with the filter
            // off.
            cd_trace('X', 0, int32_t(packed), 0);
            to_ring = !filter;
        } else {
            cd_xa_play_sector(raw, lba);
            xa_decoded = true;
            to_ring = false;
        }
    } else if (rt_audio && filter) {
        to_ring = false;
    }

    // Needs the end-of-file and audio bits together. The flag is turned into INT4 by
    // cd_deliver_read_sector_with_raw.
    if ((submode & 0x84) == 0x84 && raw_mode == 2 && (!filter || filter_match)) {
        g_cd.xa_data_end_pending = 1;
        if (mode & 0x02) stop_read_now();
    }

    if (to_ring) {
        // ring_write moves before the store, so after a clear the first sector lands in slot 1.
        const int n = (g_cd.ring_write + 1) & 7;
        CdRingSlot& slot = g_cd.ring[n];
        // The ring does not wait for the guest: an unread slot is overwritten and counted as
        // dropped.
        if (slot.size > 0 && slot.delivered < slot.size) ++g_cd.ring_dropped;
        std::memset(slot.data, 0, sizeof slot.data);
        if (!(mode & 0x20)) {
            std::memcpy(slot.data, user, kUserSector);
            slot.size = kUserSector;
        } else if (have_raw) {
            // Whole-sector mode starts after the 12 sync bytes, at the header.
            std::memcpy(slot.data, raw + 12, kWholeSector);
            slot.size = kWholeSector;
        } else {
            // With no raw data a header is built from the position. LBA 0 gives the bytes 00 02 00
            // 02, then eight zero subheader bytes, then the user data.
            const int32_t a = lba + 150;
            slot.data[0] = cd_bcd(a / 4500);
            slot.data[1] = cd_bcd((a / 75) % 60);
            slot.data[2] = cd_bcd(a % 75);
            slot.data[3] = 0x02;
            std::memcpy(slot.data + 12, user, kUserSector);
            slot.size = kUserSector + 12;
        }
        slot.delivered = 0;
        g_cd.ring_write = n;
        std::memcpy(g_cd.last_sector, slot.data, sizeof g_cd.last_sector);
        g_cd.last_size = slot.size;
        cd_burst_note_sector();
        cd_accel_count_sector();
    } else {
        std::memcpy(g_cd.last_sector, user, kUserSector);
        std::memset(g_cd.last_sector + kUserSector, 0, kWholeSector - kUserSector);
        g_cd.last_size = kUserSector;
    }
    g_cd.last_lba = lba;
    g_cd.last_frame = uint32_t(s_frame_count);
    g_cd.last_mode = mode;
    g_cd.last_have_raw = have_raw;
    g_cd.last_raw_mode = raw_mode;
    g_cd.last_xa_file = file;
    g_cd.last_xa_channel = chan;
    g_cd.last_xa_submode = submode;
    g_cd.last_xa_coding = coding;
    cd_record_sector(lba, g_cd.last_size, mode, to_ring, g_cd.last_sector,
                     cd_pack_sector(raw_mode, sub, have_raw, xa_decoded, rt_audio && !to_ring));
    cd_trace('S', 0, lba, 0);
    if (!to_ring)
        cd_trace('s', 0, int32_t(uint32_t(file) << 24 | uint32_t(chan) << 16 | uint32_t(submode) << 8 | coding), 0);
    return to_ring ? 1 : 0;
}

int cd_deliver_read_sector_with_raw(const uint8_t* raw) {
    const int went = cd_read_sector_at_with_raw(g_cd.read_min, g_cd.read_sec, g_cd.read_sect, raw);
    advance_head();
    // The end of the audio file takes the place of INT1, even when this sector went to the ring.
    if (g_cd.xa_data_end_pending) {
        g_cd.xa_data_end_pending = 0;
        g_cd.response_read = g_cd.response_count = 0;
        cd_push_response(g_cd.stat_reg);
        cd_set_irq(4);
        return 1;
    }
    if (!went) return 0;
    g_cd.response_read = g_cd.response_count = 0;
    cd_push_response(g_cd.stat_reg);
    // This must come before the load, which copies from ring_read. Older unread slots are passed
    // over in favour of the newest.
    g_cd.ring_read = g_cd.ring_write;
    cd_load_data_fifo(false);
    raise_int1();
    cd_timing_flag(g_cd_timing_current_seq, CD_TIMING_DELIVERED);
    return 1;
}

// Does nothing unless request bit 7 is set and the FIFO is drained, so unread bytes are not
// overwritten. force lets a slot that was already delivered be loaded again.
void cd_load_data_fifo(bool force) {
    if (!(g_cd.request_reg & 0x80)) return;
    if (g_cd.fifo_size > 0 && g_cd.fifo_pos < g_cd.fifo_size) return;
    CdRingSlot& slot = g_cd.ring[g_cd.ring_read];
    if (slot.size <= 0 || (!force && slot.delivered >= slot.size)) return;
    std::memcpy(g_cd.fifo, slot.data, size_t(slot.size));
    g_cd.fifo_size = slot.size;
    g_cd.fifo_pos = 0;
    // The slot counts as delivered once copied, even though the guest has yet to drain the FIFO.
    slot.delivered = slot.size;
}

void cd_present_held_dataready() {
    if (g_cd.pending_present_due && cd_now() >= g_cd.pending_present_due) g_cd.pending_present_due = 0;
    // Waits until the due time has passed and the guest has acknowledged the earlier interrupt.
    // The status byte and slot saved when the sector was held are then used, not the current ones.
    if (!g_cd.pending_dataready || g_cd.pending_present_due || g_cd.irq_flag != 0) return;
    g_cd.pending_dataready = 0;
    g_cd.response_read = g_cd.response_count = 0;
    cd_push_response(g_cd.pending_dataready_stat);
    g_cd.ring_read = g_cd.pending_dataready_slot;
    cd_load_data_fifo(false);
    cd_set_irq(1);
    cd_timing_arm_irq(g_cd_timing_pending_seq);
    ++g_cd.dataready_fires;
}

void cd_advance_reading(uint32_t cycles) {
    if (!g_cd.reading) return;
    if (cd_accel_hold_countdown(cycles)) return;
    if (cycles > 0) g_cd.read_delay -= int32_t(cycles);
    if (g_cd.read_delay > 0) return;

    g_cd_timing_current_seq = cd_timing_begin_sector(cd_head_lba());
    // The disc keeps turning while an interrupt is unacknowledged: the sector is read and the head
    // moves, but INT1 cannot be raised yet.
    if (g_cd.irq_flag != 0) {
        const int went = cd_read_sector_at_with_raw(g_cd.read_min, g_cd.read_sec, g_cd.read_sect, nullptr);
        advance_head();
        if (went) {
            // A running DMA transfer is fed directly, with no INT1 for this sector.
            if (dma_cdrom_transfer_active()) {
                g_cd.ring_read = g_cd.ring_write;
                if (!(g_cd.fifo_size > 0 && g_cd.fifo_pos < g_cd.fifo_size)) cd_load_data_fifo(false);
                cd_timing_flag(g_cd_timing_current_seq, CD_TIMING_DMA);
            } else {
                // Only one INT1 can be held. A newer sector replaces it, and the older one is
                // counted as lost.
                if (g_cd.pending_dataready) {
                    ++g_cd.int1_lost;
                    cd_trace('P', 0, g_cd.last_lba, 0);
                    cd_timing_flag(g_cd_timing_pending_seq, CD_TIMING_LOST);
                }
                g_cd.pending_dataready = 1;
                g_cd.pending_dataready_stat = g_cd.stat_reg;
                g_cd.pending_dataready_slot = g_cd.ring_write;
                g_cd_timing_pending_seq = g_cd_timing_current_seq;
                cd_timing_flag(g_cd_timing_current_seq, CD_TIMING_HELD);
                ++g_cd.int1_pended;
            }
        }
    } else {
        if (g_cd.fifo_size > 0 && g_cd.fifo_pos < g_cd.fifo_size) cd_trace('O', 0, g_cd.fifo_pos, 0);
        cd_deliver_read_sector_with_raw(nullptr);
    }
    if (!g_cd.reading) return;  // AutoPause at an end-of-file sector
    g_cd.accel_block_accum = 0;
    const int32_t p = int32_t(cd_sector_delay_cycles());
    // Adding the period keeps the overshoot: a delay of -200 plus 225792 leaves 225592. If the
    // overshoot exceeds a whole period the countdown restarts in full, so late sectors are not
    // delivered in a burst.
    g_cd.read_delay += p;
    if (g_cd.read_delay <= 0) g_cd.read_delay = p;
    g_cd.timing_next_due = cd_now() + uint32_t(g_cd.read_delay);
}

extern "C" int cdrom_dma_ready(void) {
    const bool want = (g_cd.request_reg & 0x80) != 0;
    if (dma_cdrom_transfer_active()) {
        if (!want) return 0;
        // Refilling here lets one transfer run across sector boundaries.
        if (!(g_cd.fifo_size > 0 && g_cd.fifo_pos < g_cd.fifo_size)) cd_load_data_fifo(false);
    } else if (!want) {
        return 0;
    }
    if (g_cd.fifo_size - g_cd.fifo_pos >= 4) return 1;
    // Counts polls that find the FIFO empty while another slot still holds unread data.
    if (g_cd.fifo_pos >= g_cd.fifo_size && cd_ring_has_undelivered()) ++g_cd.ring_starved;
    return 0;
}

extern "C" uint32_t cdrom_dma_read(void) {
    if (!(g_cd.request_reg & 0x80) || g_cd.fifo_size - g_cd.fifo_pos < 4) return 0;
    const uint8_t* p = g_cd.fifo + g_cd.fifo_pos;
    // Bytes are assembled low first: 78 56 34 12 reads as 0x12345678.
    const uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    g_cd.fifo_pos += 4;
    static const bool trace = env_switch("PSX_CD_DMA_TRACE");
    if (trace) cd_trace('D', 0, int32_t(w), 4);
    return w;
}

extern "C" uint32_t cdrom_dma_sector_word_count(void) {
    // Uses the full size of the loaded sector, not what remains; with nothing loaded, the mode
    // decides.
    const uint32_t size = g_cd.fifo_size > 0 ? uint32_t(g_cd.fifo_size) : (g_cd.mode_reg & 0x20) ? kWholeSector : kUserSector;
    return (size + 3) / 4;
}

extern "C" int cdrom_xa_stream_active(void) { return g_cd.xa_active; }

extern "C" int cdrom_fmv_stream_pending(void) {
    return g_cd.xa_active || (g_cd.reading && (g_cd.mode_reg & 0x68));
}

extern "C" int cdrom_data_read_active(void) { return g_cd.reading && !g_cd.xa_active; }

extern "C" uint64_t cdrom_get_dataready_fires(void) { return g_cd.dataready_fires; }
