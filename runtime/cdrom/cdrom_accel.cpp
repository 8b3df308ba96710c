// Load acceleration: the speed divisor and instant mode, the bounded wait
// for a slow guest, warm routes, the post-load boost and the resident-sector
// path through which a mod that holds the data completes a read at once.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom_internal.h"

namespace {

// Longest delay left standing by the post-load boost, in the units of cd_now.
constexpr uint32_t kBoostCap = 4096;
constexpr int32_t kBoostVblanks = 180;

// Zero, one and negative rates all become 1, which keeps the division in cd_route_period away from
// zero.
int32_t clamp_rate(int32_t n) { return n < 2 ? 1 : n > 4096 ? 4096 : n; }

// The guest is behind while a data-ready is held back, or while an interrupt is unacknowledged and
// no CD transfer is running to explain it.
bool guest_behind() { return g_cd.pending_dataready || (g_cd.irq_flag != 0 && !dma_cdrom_transfer_active()); }

bool fifo_has_data() { return g_cd.fifo_size > 0 && g_cd.fifo_pos < g_cd.fifo_size; }

// Forgets progress along a route but keeps the registered routes, the enable flag and the
// counters.
void tracker_reset() {
    g_cd.route_armed = 0;
    g_cd.route_active = 0;
    g_cd.route_active_index = -1;
    g_cd.route_next = 0;
    g_cd.route_last_lba = -1;
}

// Shortens waits and leaves shorter ones alone: a command due at now + 20000 moves to now + 4096,
// one due at now + 1000 stays.
void apply_caps(bool verbose) {
    const uint64_t now = cd_now();
    if (g_cd.pending.active && g_cd.pending.due > now + kBoostCap) {
        if (verbose) {
            const uint64_t d = g_cd.pending.due - now;
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", g_cd.pending.cmd,
                         int(d > 0x7FFFFFFF ? 0x7FFFFFFF : d), int(kBoostCap));
        }
        g_cd.pending.due = now + kBoostCap;
    }
    // XA streams are left out, since their sector pace is tied to audio playback. The countdown
    // and timing_next_due change together so that they keep naming the same moment.
    if (g_cd.reading && !g_cd.xa_active && g_cd.read_delay > int32_t(kBoostCap)) {
        if (verbose) std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", g_cd.read_delay, int(kBoostCap));
        g_cd.read_delay = int32_t(kBoostCap);
        g_cd.timing_next_due = now + kBoostCap;
    }
    if (g_cd.irq_present_due > now + kBoostCap) g_cd.irq_present_due = now + kBoostCap;
}

// What both resident paths require of the drive: a plain data read with
// nothing outstanding between drive and guest.
bool resident_state_ok(int32_t lba) {
    if (!cdrom_has_disc()) return false;
    if (g_cd.read_cmd != 0x06 || !g_cd.reading) return false;
    // Exact comparison, so one further mode bit is enough to refuse. Bit 0x20, the difference
    // between the two values, selects whole-sector delivery.
    if (g_cd.mode_reg != 0x80 && g_cd.mode_reg != 0xA0) return false;
    if (g_cd.xa_active || g_cd.cdda_playing || g_cd.setloc_pending) return false;
    if (cd_head_lba() != lba) return false;
    // Anything the guest has yet to see would be lost or reordered if a read were completed over
    // it, so one outstanding item refuses the shortcut.
    if (g_cd.irq_flag || g_cd.pending.active || g_cd.queued.valid || g_cd.pending_dataready || g_cd.pending_present_due)
        return false;
    if (g_cd.param_count || g_cd.response_read < g_cd.response_count) return false;
    return !dma_cdrom_transfer_active();
}

// A Form-1 data sector whose user bytes equal data.
bool image_sector_matches(int32_t lba, const uint8_t* data, uint8_t* raw) {
    if (!iso_read_raw_sector(g_cd.iso, lba, raw, kRawSector)) return false;
    // The four subheader bytes are stored twice on the disc; differing copies mean the sector
    // cannot be trusted as Form 1.
    if (raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0) return false;
    // The mask ignores the end-of-record, trigger and end-of-file bits: 0x89 reduces to 0x08 and
    // passes, while 0x28 keeps its form bit and fails.
    if ((raw[18] & 0x6E) != 0x08) return false;
    return std::memcmp(raw + 24, data, kUserSector) == 0;
}

}  // namespace

bool cd_route_serving() { return g_cd.route_active != 0; }

// The rate counts sectors per kFrameCycles, so 32 gives a thirty-second of it. The floor of 500
// keeps high rates from shrinking the period further.
uint32_t cd_route_period() {
    const int idx = g_cd.route_active_index;
    const int32_t rate = (idx >= 0 && idx < g_cd.route_count) ? g_cd.routes[idx].rate : 32;
    const uint32_t p = kFrameCycles / uint32_t(rate);
    return p < 500 ? 500 : p;
}

void cd_accel_count_sector() {
    if (g_cd.route_active) ++g_cd.route_sectors;
}

// Returns true when the sector countdown should stand still for these cycles because the guest has
// not taken the previous sector. On an active warm route that hold has no limit; elsewhere it is
// bounded by accel_block_accum.
bool cd_accel_hold_countdown(uint32_t cycles) {
    if (g_cd.route_active && !g_cd.xa_active && !(g_cd.mode_reg & 0x48)) {
        if (guest_behind()) {
            ++g_cd.route_waits;
            g_cd.route_wait_cycles += cycles;
            return true;
        }
        return false;
    }
    // A divisor of 1 is unaccelerated, so there is nothing to hold back. Unlike the route case,
    // whole-sector mode (0x20) is excluded here as well.
    if (g_cd.xa_active || (g_cd.mode_reg & 0x68) || g_cd.speed_divisor == 1 || !guest_behind()) return false;
    const int32_t real = (g_cd.mode_reg & 0x80) ? 225792 : int32_t(kSectorCycles1x);
    // The total hold is capped near one real sector period. With mode bit 0x80 set, calls of
    // 100000 cycles hold three times, reaching 300000, and the fourth returns false.
    if (g_cd.accel_block_accum >= real) return false;
    g_cd.accel_block_accum += int32_t(cycles);
    ++g_cd.accel_waits;
    g_cd.accel_wait_cycles += cycles;
    return true;
}

void cd_warm_route_disarm() { tracker_reset(); }

// Follows the guest's seeks. For a route armed at 50 with entries 100, 200 and 300, a seek to 50
// arms it, 100 activates it, and 200 and 300 advance it. The next different address resets the
// tracker and counts a mismatch.
void cd_warm_route_on_setloc(int32_t lba) {
    if (!g_cd.route_configured || !g_cd.route_enabled) return;
    // Arm addresses are tested before anything else, so one met in the middle of a route restarts
    // tracking.
    for (int i = 0; i < g_cd.route_count; ++i) {
        if (g_cd.routes[i].arm_lba == lba) {
            g_cd.route_armed = 1;
            g_cd.route_armed_lba = lba;
            g_cd.route_active = 0;
            g_cd.route_active_index = -1;
            g_cd.route_next = 0;
            g_cd.route_last_lba = lba;
            return;
        }
    }
    if (g_cd.route_active) {
        // A repeated seek to the current entry is a retry and does not advance or break the route.
        if (lba == g_cd.route_last_lba) return;
        const CdWarmRoute& r = g_cd.routes[g_cd.route_active_index];
        if (g_cd.route_next < r.count && lba == r.lbas[g_cd.route_next]) {
            g_cd.route_last_lba = lba;
            ++g_cd.route_next;
        } else {
            tracker_reset();
            ++g_cd.route_mismatches;
        }
        return;
    }
    if (g_cd.route_armed) {
        for (int i = 0; i < g_cd.route_count; ++i) {
            // Routes may share an arm address; the first entry then decides which of them becomes
            // active.
            if (g_cd.routes[i].arm_lba == g_cd.route_armed_lba && g_cd.routes[i].lbas[0] == lba) {
                g_cd.route_active = 1;
                g_cd.route_active_index = i;
                g_cd.route_next = 1;
                g_cd.route_last_lba = lba;
                g_cd.route_armed = 0;
                ++g_cd.route_matches;
                return;
            }
        }
        // Arming lasts for one seek: a wrong first entry disarms, and the arm address must be seen
        // again.
        g_cd.route_armed = 0;
        ++g_cd.route_mismatches;
    }
}

// Stored for later; the divisor in force changes when cdrom_notify_game_started copies it.
extern "C" void cdrom_set_game_speed(int32_t d) { g_cd.game_divisor = d; }
extern "C" void cdrom_notify_game_started(void) { g_cd.speed_divisor = g_cd.game_divisor; }
extern "C" void cdrom_set_instant_rate(int32_t n) { g_cd.instant_rate = clamp_rate(n); }
extern "C" int32_t cdrom_get_instant_rate(void) { return g_cd.instant_rate; }

// Unusable arguments and a seventeenth route are dropped silently. The list is copied, so the
// caller may release it. Success also switches routes back on after an earlier disable and
// restarts tracking.
extern "C" void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t count, int32_t rate) {
    if (g_cd.route_count >= 16 || count < 1 || count > 64 || arm_lba < 0 || !lbas) return;
    CdWarmRoute& r = g_cd.routes[g_cd.route_count++];
    r.arm_lba = arm_lba;
    std::memcpy(r.lbas, lbas, sizeof(int32_t) * size_t(count));
    r.count = count;
    r.rate = clamp_rate(rate);
    g_cd.route_configured = 1;
    g_cd.route_enabled = 1;
    tracker_reset();
}

extern "C" void cdrom_warm_route_set_enabled(int on) {
    g_cd.route_enabled = on ? 1 : 0;
    if (!on) tracker_reset();
}

// Writes bare key and value pairs without braces, for embedding in a larger object. With no active
// route the details describe route 0 while active_route reads -1. Output that does not fit is cut
// off but still terminated.
extern "C" void cdrom_warm_route_stats_json(char* buffer, int size) {
    if (!buffer || size <= 0) return;
    int idx = g_cd.route_active ? g_cd.route_active_index : 0;
    int32_t arm = -1, entries = 0, rate = 0;
    if (g_cd.route_count > 0 && idx >= 0 && idx < g_cd.route_count) {
        arm = g_cd.routes[idx].arm_lba;
        entries = g_cd.routes[idx].count;
        rate = g_cd.routes[idx].rate;
    }
    std::snprintf(buffer, size_t(size),
                  "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
                  "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,"
                  "\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
                  g_cd.route_configured, g_cd.route_enabled, g_cd.route_armed, g_cd.route_active, g_cd.route_count,
                  g_cd.route_active ? g_cd.route_active_index : -1, arm, entries, g_cd.route_next, rate,
                  static_cast<unsigned long long>(g_cd.route_matches), static_cast<unsigned long long>(g_cd.route_mismatches),
                  static_cast<unsigned long long>(g_cd.route_sectors), static_cast<unsigned long long>(g_cd.route_waits),
                  static_cast<unsigned long long>(g_cd.route_wait_cycles));
}

extern "C" void cdrom_apply_savestate_delay_caps(int verbose) { apply_caps(verbose != 0); }

// Caps the restored delays at once and arms the per-vblank repeat, which catches delays scheduled
// after the load. Setting the probe variable to a value starting with 1 adds logging; the caps are
// the same either way.
extern "C" void cdrom_accelerate_after_savestate(void) {
    g_cd.boost_vblanks = kBoostVblanks;
    const char* probe = std::getenv("PSX_POST_LOAD_PROBE");
    if (probe) {
        const bool verbose = probe[0] == '1';
        cdrom_apply_savestate_delay_caps(verbose);
        if (verbose) std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", kBoostVblanks, int(kBoostCap));
    } else {
        apply_caps(false);
    }
}

extern "C" void cdrom_savestate_boost_vblank(void) {
    if (g_cd.boost_vblanks <= 0) return;
    apply_caps(false);
    --g_cd.boost_vblanks;
}

// Nonzero while the boost runs and the drive still owes the guest something: a command not yet
// due, or a read that is not XA.
extern "C" int cdrom_savestate_cd_wait_active(void) {
    if (g_cd.boost_vblanks <= 0) return 0;
    return (g_cd.pending.active && g_cd.pending.due > cd_now()) || (g_cd.reading && !g_cd.xa_active);
}

extern "C" int32_t cdrom_savestate_boost_vblanks_remaining(void) { return g_cd.boost_vblanks; }

bool cd_burst_recent(uint32_t frames);

// Streaming XA is not loading, so it wins over an active read. Between reads the answer rests on
// recent burst activity.
extern "C" int cdrom_load_in_progress(void) {
    if (g_cd.xa_active) return 0;
    if (g_cd.reading) return 1;
    return cd_burst_recent(30) ? 1 : 0;
}

// Finishes a whole read in one step. Every check precedes copy, and drive state changes after copy
// succeeds, so a return of 0 leaves the drive as it was. Of the caller's data, just the final
// sector is compared with the image.
extern "C" int cdrom_resident_complete_read(int32_t lba, int32_t count, const uint8_t* last, CdromResidentCopyFn copy,
                                            void* context) {
    if (count < 1 || !last || !copy) return 0;
    if (!cdrom_has_disc()) return 0;
    const int64_t sectors = int64_t(iso_sector_count(g_cd.iso));
    // Subtracting before comparing keeps lba + count from overflowing.
    if (lba < 0 || lba > 0x7FFFFF00 || count > 0x7FFFFF00 - lba || lba >= sectors || count > sectors - lba) return 0;
    if (!resident_state_ok(lba) || lba != g_cd.setloc_lba || fifo_has_data()) return 0;
    uint8_t raw[kRawSector];
    const int32_t tail = lba + count - 1;
    if (!image_sector_matches(tail, last, raw)) return 0;
    if (!copy(lba, count, context)) return 0;

    g_cd.reading = 0;
    g_cd.read_cmd = 0;
    g_cd.read_delay = 0;
    g_cd.timing_next_due = 0;
    cd_discard_held_dataready();
    cd_clear_ring_and_fifo();
    // The ring index lands where count sectors would have left it: 10 sectors end in slot 2. Equal
    // read and write positions mean nothing is waiting.
    const int n = count % 8;
    g_cd.ring_read = g_cd.ring_write = n;
    CdRingSlot& slot = g_cd.ring[n];
    if (g_cd.mode_reg & 0x20) {
        std::memcpy(slot.data, raw + 12, kWholeSector);
        slot.size = kWholeSector;
    } else {
        std::memcpy(slot.data, raw + 24, kUserSector);
        slot.size = kUserSector;
    }
    slot.delivered = slot.size;
    std::memcpy(g_cd.fifo, slot.data, size_t(slot.size));
    g_cd.fifo_size = slot.size;
    // In whole-sector mode the position stops after 12 header bytes and the user data, as if the
    // guest had left the trailing bytes unread. Otherwise the FIFO reads as empty.
    g_cd.fifo_pos = (g_cd.mode_reg & 0x20) ? int32_t(kUserSector + 12) : int32_t(kUserSector);
    g_cd.request_reg |= 0x80;
    g_cd.last_lba = tail;
    g_cd.last_size = slot.size;
    std::memcpy(g_cd.last_sector, slot.data, sizeof g_cd.last_sector);
    g_cd.last_frame = uint32_t(s_frame_count);
    g_cd.last_mode = g_cd.mode_reg;
    g_cd.last_have_raw = 1;
    g_cd.last_raw_mode = raw[15];
    g_cd.last_xa_file = raw[16];
    g_cd.last_xa_channel = raw[17];
    g_cd.last_xa_submode = raw[18];
    g_cd.last_xa_coding = raw[19];
    // Reading 8 sectors from 1000 leaves 1007 as the last sector and the head at 1008.
    cd_set_head_lba(lba + count);
    g_cd.setloc_pending = 0;
    cd_record_sector(tail, slot.size, g_cd.mode_reg, 1, slot.data, cd_pack_sector(raw[15], raw + 16, true, false, false));
    cd_trace('H', lba, count, 0);
    return 1;
}

// Delivers one sector early through the ordinary delivery path, so the read stays active, unlike
// in cdrom_resident_complete_read.
extern "C" int cdrom_resident_feed_sector(int32_t lba, const uint8_t* data) {
    if (!data || !cdrom_has_disc()) return 0;
    if (lba < 0 || lba > 0x7FFFFF00 || int64_t(lba) >= int64_t(iso_sector_count(g_cd.iso))) return 0;
    if (g_cd.xa_data_end_pending || g_cd.cdda_data_end_pending) return 0;
    if (!resident_state_ok(lba)) return 0;
    if (fifo_has_data()) {
        // One kind of leftover is accepted: the unread tail of the directly preceding whole
        // sector, whose user data the guest has already taken.
        const bool tail_of_whole = g_cd.mode_reg == 0xA0 && g_cd.fifo_pos == int32_t(kUserSector + 12) &&
                                   g_cd.fifo_size == int32_t(kWholeSector) && g_cd.last_lba == lba - 1 &&
                                   g_cd.last_have_raw && g_cd.last_mode == 0xA0;
        if (!tail_of_whole) return 0;
    }
    uint8_t raw[kRawSector];
    if (!image_sector_matches(lba, data, raw)) return 0;
    // The sector's own header must agree with its address. Address 1000 becomes 1150, or 15
    // seconds and 25 frames, stored as BCD 00 15 25.
    const int32_t a = lba + 150;
    if (raw[12] != cd_bcd(a / 4500) || raw[13] != cd_bcd((a / 75) % 60) || raw[14] != cd_bcd(a % 75)) return 0;
    g_cd_timing_current_seq = cd_timing_begin_sector(lba);
    cd_deliver_read_sector_with_raw(raw);
    cd_timing_flag(g_cd_timing_current_seq, CD_TIMING_DELIVERED | CD_TIMING_ARMED);
    // The hold budget and countdown start afresh; with the old countdown the following sector
    // could arrive too soon.
    g_cd.accel_block_accum = 0;
    g_cd.read_delay = int32_t(cd_sector_delay_cycles());
    g_cd.timing_next_due = cd_now() + uint32_t(g_cd.read_delay);
    cd_trace('H', lba, 1, 0);
    return 1;
}
