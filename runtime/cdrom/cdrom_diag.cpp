// The drive's diagnostic records: trace ring, command and sector histories,
// read bursts, sector timing with its statistics, the state record and the
// command line for CD bisecting. Nothing here changes what the drive does.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cdrom/cdrom_internal.h"

// Records what the drive does in fixed rings that overwrite their oldest entries, indexed by a
// running count modulo the ring size, and hands them out through extern "C" readers. The drive
// code calls the cd_ functions as events happen. A sector's timing record is begun first, then
// flagged, armed and exposed under the sequence number that the begin call returned. Clearing the
// histories and restarting the timing window are separate operations, and neither touches the read
// bursts. The sequence value ~0 stands for no sector.
uint64_t g_cd_timing_pending_seq = ~0ull, g_cd_timing_current_seq = ~0ull;

namespace {

CdromTraceRecord s_trace[CDROM_TRACE_SIZE];
uint64_t s_trace_seq;
CdromCommandRecord s_commands[CDROM_HISTORY_SIZE];
uint64_t s_command_seq;
CdromSectorRecord s_sectors[CDROM_HISTORY_SIZE];
uint64_t s_sector_seq;
CdromReadBurst s_bursts[CDROM_BURST_SIZE];
uint32_t s_burst_count;
CdromSectorTiming s_timing[CDROM_TIMING_SIZE];
uint64_t s_timing_total;
// The sector whose interrupt was armed last; cd_timing_expose_last stamps that one when the line
// is raised.
uint64_t s_timing_irq_seq = ~0ull;
// The record total and the clock at the last cdrom_timing_reset, which mark where the statistics
// window starts, and the stream starts counted since then.
uint64_t s_timing_reset_seq, s_timing_reset_cycle, s_stream_starts;
uint64_t s_probe_count[5], s_probe_cycles[5];

// Gives the cycles left until t, with 0 for both an unset time and one already past. Longer waits
// are capped at 0x7FFFFFFF so that the result stays positive in 32 bits.
int32_t due_in(uint64_t t) {
    const uint64_t now = cd_now();
    if (!t || t <= now) return 0;
    const uint64_t d = t - now;
    return d > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(d);
}

uint64_t tick_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

bool fifo_has_data() { return g_cd.fifo_size > 0 && g_cd.fifo_pos < g_cd.fifo_size; }

// Finds a sector's record if the ring still holds it, otherwise null. With a ring of N and a total
// of T, sequences T-N to T-1 are within reach.
CdromSectorTiming* timing_slot(uint64_t seq) {
    // The range test also covers the untouched ring: its zeroed first slot claims sequence 0 and
    // would pass for a real record before the first sector.
    if (seq == ~0ull || seq >= s_timing_total || s_timing_total - seq > CDROM_TIMING_SIZE) return nullptr;
    CdromSectorTiming& t = s_timing[seq % CDROM_TIMING_SIZE];
    return t.seq == seq ? &t : nullptr;
}

void hex_list(char* out, size_t cap, const uint8_t* b, int n) {
    if (n <= 0 || !b) {
        std::snprintf(out, cap, "-");
        return;
    }
    size_t o = 0;
    // An item needs at most three characters and the terminator, hence the margin of four. Sixteen
    // bytes take 47 characters, so the 64-byte buffers of the bisect log hold a full FIFO.
    for (int i = 0; i < n && o + 4 < cap; ++i) o += size_t(std::snprintf(out + o, cap - o, i ? ",%02x" : "%02x", b[i]));
}

}  // namespace

void cd_trace(uint8_t kind, int32_t value, int32_t value2, uint8_t extra) {
    CdromTraceRecord& r = s_trace[s_trace_seq % CDROM_TRACE_SIZE];
    r.seq = s_trace_seq++;
    r.value = value;
    r.value2 = value2;
    r.func_addr = int32_t(g_debug_current_func_addr);
    r.store_pc = int32_t(g_debug_last_store_pc);
    r.frame = int32_t(s_frame_count);
    r.i_stat = int32_t(i_stat);
    r.kind = kind;
    r.extra = extra;
    r.index = g_cd.index_reg;
    r.stat = g_cd.stat_reg;
    r.irq_enable = g_cd.irq_enable;
    r.irq_flag = g_cd.irq_flag;
    r.param_count = uint8_t(g_cd.param_count);
    r.response_read = uint8_t(g_cd.response_read);
    r.response_count = uint8_t(g_cd.response_count);
    r.fifo_has_data = fifo_has_data();
    r.request = g_cd.request_reg;
    r.mode = g_cd.mode_reg;
    r.pending_cmd = g_cd.pending.cmd;
    r.pending_active = uint8_t(g_cd.pending.active);
    r.reading = uint8_t(g_cd.reading);
    r.read_cmd = g_cd.read_cmd;
    r.fifo_pos = g_cd.fifo_pos;
    r.fifo_size = g_cd.fifo_size;
    // A leftover due time means nothing without an active second response, so 0 is stored then.
    r.pending_due_in = g_cd.pending.active ? due_in(g_cd.pending.due) : 0;
    r.read_delay = g_cd.read_delay;
}

// Files a command with the drive state as it stands. exec_command calls this after the command has
// run, so stat and response show its outcome; queue_command calls it beforehand, and the response
// bytes are then still those of an earlier response.
void cd_record_command(uint8_t kind, uint8_t cmd, const uint8_t* params, int count) {
    CdromCommandRecord& r = s_commands[s_command_seq % CDROM_HISTORY_SIZE];
    // Clears the slot's previous occupant, so parameter and response bytes beyond the new counts
    // read as zero.
    std::memset(&r, 0, sizeof r);
    r.seq = s_command_seq++;
    r.cycle = cd_now();
    r.frame = int32_t(s_frame_count);
    r.func_addr = int32_t(g_debug_current_func_addr);
    r.store_pc = int32_t(g_debug_last_store_pc);
    r.i_stat = int32_t(i_stat);
    r.kind = kind;
    r.command = cmd;
    r.param_count = uint8_t(count > 16 ? 16 : count);
    if (params) std::memcpy(r.params, params, r.param_count);
    r.stat = g_cd.stat_reg;
    r.request = g_cd.request_reg;
    r.irq_enable = g_cd.irq_enable;
    r.irq_flag = g_cd.irq_flag;
    r.mode = g_cd.mode_reg;
    r.seek_min = g_cd.seek_min;
    r.seek_sec = g_cd.seek_sec;
    r.seek_sect = g_cd.seek_sect;
    r.read_min = uint8_t(g_cd.read_min);
    r.read_sec = uint8_t(g_cd.read_sec);
    r.read_sect = uint8_t(g_cd.read_sect);
    r.read_cmd = g_cd.read_cmd;
    r.reading = g_cd.reading ? 1 : 0;
    r.pending_cmd = g_cd.pending.cmd;
    r.pending_active = g_cd.pending.active ? 1 : 0;
    r.queued_cmd = g_cd.queued.cmd;
    r.queued_valid = g_cd.queued.valid ? 1 : 0;
    r.response_count = uint8_t(g_cd.response_count > 16 ? 16 : g_cd.response_count);
    std::memcpy(r.response, g_cd.response_fifo, r.response_count);
}

// Files a sector with up to its first 128 bytes. packed is the word built by cd_pack_sector, and
// the shifts here have to match that layout.
void cd_record_sector(int32_t lba, int32_t size, uint8_t mode, int to_ring, const uint8_t* data, uint64_t packed) {
    CdromSectorRecord& r = s_sectors[s_sector_seq % CDROM_HISTORY_SIZE];
    std::memset(&r, 0, sizeof r);
    r.seq = s_sector_seq++;
    r.lba = lba;
    r.size = size;
    r.frame = int32_t(s_frame_count);
    r.mode = mode;
    r.raw_mode = uint8_t(packed);
    for (int i = 0; i < 4; ++i) r.subheader[i] = uint8_t(packed >> (8 + 8 * i));
    r.have_raw = (packed >> 40) & 1;
    r.xa_decoded = (packed >> 41) & 1;
    r.xa_audio = (packed >> 42) & 1;
    r.to_ring = to_ring ? 1 : 0;
    // A size of 2048 keeps 128 bytes, 100 keeps 100 and a negative size none. The count is stored
    // even when data is null and the bytes stay zero.
    r.captured = uint16_t(size < 128 ? (size < 0 ? 0 : size) : 128);
    if (data) std::memcpy(r.data, data, r.captured);
}

// Returns at once unless bisecting is active, before any formatting or disc lookup is done.
void cd_bisect_cmd_log(const char* label, uint8_t cmd, const uint8_t* params, int count) {
    if (!psx_netplay_cd_bisect_active()) return;
    char ptext[64], rtext[64];
    hex_list(ptext, sizeof ptext, params, count > 16 ? 16 : count);
    hex_list(rtext, sizeof rtext, g_cd.response_fifo, g_cd.response_count > 16 ? 16 : g_cd.response_count);
    const int tracks = cmd == 0x13 && g_cd.iso ? iso_cdda_track_count(g_cd.iso) : 0;
    int32_t td = -1;
    if (cmd == 0x14 && g_cd.iso) {
        const uint8_t p = count > 0 && params ? params[0] : 0;
        // Same choice as cmd_get_td: 0 or 0xAA asks for the end of the disc, other values are a
        // BCD track, so 0x12 gives 1 * 10 + 2 = track 12. td stays -1 for other commands.
        td = (p == 0 || p == 0xAA) ? int32_t(iso_cdda_sector_count(g_cd.iso))
                                   : iso_cdda_track_start_lba(g_cd.iso, (p >> 4) * 10 + (p & 15));
    }
    std::fprintf(stderr,
                 "kestrune: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
                 "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
                 "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
                 label, psx_netplay_sim_tick(), static_cast<unsigned long long>(cd_now()),
                 interrupts_get_cycles_since_vblank(), cmd, count > 16 ? 16 : count, ptext, g_cd.stat_reg,
                 g_cd.response_count, rtext, g_cd.irq_flag, g_cd.mode_reg, g_cd.reading, g_cd.pending.active,
                 g_cd.pending.active ? due_in(g_cd.pending.due) : 0, g_cd.pending.active ? g_cd.pending.cmd : 0,
                 g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect, g_cd.setloc_lba, g_cd.read_min, g_cd.read_sec,
                 g_cd.read_sect, tracks, td, psx_netplay_is_resimulating());
    std::fflush(stderr);
}

// Empties the trace, command and sector rings. Bursts and sector timing are left alone, so they
// span drive resets.
void cd_diag_reset() {
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
}

// Extends the newest burst unless more than 30 frames have passed since its last sector. With a
// last frame of 100, a sector in frame 130 still joins and one in frame 131 opens a new burst.
void cd_burst_note_sector() {
    const uint32_t frame = uint32_t(s_frame_count);
    CdromReadBurst* b = s_burst_count ? &s_bursts[(s_burst_count - 1) % CDROM_BURST_SIZE] : nullptr;
    if (!b || b->last_frame + 30 < frame) {
        b = &s_bursts[s_burst_count++ % CDROM_BURST_SIZE];
        std::memset(b, 0, sizeof *b);
        b->first_frame = frame;
        b->first_tick_ms = tick_ms();
    }
    b->last_frame = frame;
    b->last_tick_ms = tick_ms();
    ++b->sectors;
    // The index is checked as well as the flag, because -1 means no route and must not reach
    // routes[].
    const bool route = g_cd.route_active && g_cd.route_active_index >= 0 && g_cd.route_active_index < g_cd.route_count;
    b->rate = route ? g_cd.routes[g_cd.route_active_index].rate : g_cd.instant_rate;
    b->divisor = g_cd.route_active ? 0 : g_cd.speed_divisor;
}

bool cd_burst_recent(uint32_t frames) {
    if (!s_burst_count) return false;
    const CdromReadBurst& b = s_bursts[(s_burst_count - 1) % CDROM_BURST_SIZE];
    // Added in 64 bits, so a large frames value cannot wrap and make a recent burst look old.
    return uint64_t(b.last_frame) + frames >= uint64_t(uint32_t(s_frame_count));
}

// Opens a timing record and returns its sequence number, the key for the later flag and arm calls.
// The key stays good until CDROM_TIMING_SIZE newer sectors have been begun.
uint64_t cd_timing_begin_sector(int32_t lba) {
    const uint64_t seq = s_timing_total++;
    CdromSectorTiming& t = s_timing[seq % CDROM_TIMING_SIZE];
    std::memset(&t, 0, sizeof t);
    t.seq = seq;
    t.actual = cd_now();
    // Without a planned time, as after stop_everything clears it, the sector counts as exactly on
    // time and adds no lateness.
    t.scheduled = g_cd.timing_next_due ? g_cd.timing_next_due : t.actual;
    t.frame = uint32_t(s_frame_count);
    t.lba = lba;
    return seq;
}

// Adds to the flags already set. A sector that has dropped out of the ring is ignored, as is ~0.
void cd_timing_flag(uint64_t seq, uint8_t flags) {
    if (CdromSectorTiming* t = timing_slot(seq)) {
        t->flags |= flags;
        // Keeps the first arming time; cd_timing_arm_irq, in contrast, writes a new one.
        if ((flags & CD_TIMING_ARMED) && !t->armed) t->armed = cd_now();
    }
}

// Also remembers the sector, because the line is raised later by cd_present_irq, which does not
// know which sector the interrupt belongs to.
void cd_timing_arm_irq(uint64_t seq) {
    if (CdromSectorTiming* t = timing_slot(seq)) {
        t->flags |= CD_TIMING_ARMED;
        t->armed = cd_now();
        s_timing_irq_seq = seq;
    }
}

// Called by cd_present_irq when a type 1 response reaches the interrupt line. The flag test keeps
// the first time, so a further raise cannot lengthen the measured delay.
void cd_timing_expose_last() {
    CdromSectorTiming* t = timing_slot(s_timing_irq_seq);
    if (t && !(t->flags & CD_TIMING_EXPOSED)) {
        t->flags |= CD_TIMING_EXPOSED;
        t->exposed = cd_now();
    }
}

// which must be one of the CD_PROBE values, as it indexes both arrays directly. The command code
// passes the delay it is about to schedule, not a measured one.
void cd_probe(int which, uint64_t cycles) {
    ++s_probe_count[which];
    s_probe_cycles[which] += cycles;
}

void cd_count_stream_start() { ++s_stream_starts; }

// Hands out the live ring itself, not a copy, with the running total T. The valid records are the
// last T, or the last CDROM_TRACE_SIZE if T is larger.
extern "C" uint64_t cdrom_debug_get_trace(const CdromTraceRecord** ring) {
    if (ring) *ring = s_trace;
    return s_trace_seq;
}
extern "C" void cdrom_debug_clear_trace(void) {
    std::memset(s_trace, 0, sizeof s_trace);
    s_trace_seq = 0;
}
extern "C" uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** ring) {
    if (ring) *ring = s_commands;
    return s_command_seq;
}
extern "C" void cdrom_debug_clear_command_history(void) {
    std::memset(s_commands, 0, sizeof s_commands);
    s_command_seq = 0;
}
extern "C" uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** ring) {
    if (ring) *ring = s_sectors;
    return s_sector_seq;
}
extern "C" void cdrom_debug_clear_sector_history(void) {
    std::memset(s_sectors, 0, sizeof s_sectors);
    s_sector_seq = 0;
}

// Copies part of the last delivered sector and returns the byte count, 0 if there is nothing at
// that offset. d, when given, is filled in either way.
extern "C" uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, uint8_t* dst, CdromLastSectorInfo* d) {
    if (d) {
        d->fifo_has_data = fifo_has_data();
        d->fifo_pos = g_cd.fifo_pos;
        d->fifo_size = g_cd.fifo_size;
        d->last_lba = g_cd.last_lba;
        d->last_size = g_cd.last_size;
        d->last_frame = int32_t(g_cd.last_frame);
        d->last_mode = g_cd.last_mode;
        d->last_have_raw = g_cd.last_have_raw;
    }
    if (!dst || g_cd.last_lba < 0 || g_cd.last_size <= 0 || offset >= uint32_t(g_cd.last_size)) return 0;
    // Subtracting avoids the overflow that offset + length could have. At offset 2000 of a
    // 2048-byte sector, a request for 100 yields 48.
    const uint32_t n = std::min(length, uint32_t(g_cd.last_size) - offset);
    std::memcpy(dst, g_cd.last_sector + offset, n);
    return n;
}

extern "C" void cdrom_debug_snapshot(CdromDebugSnapshot* r) {
    if (!r) return;
    std::memset(r, 0, sizeof *r);
    r->trace_seq = s_trace_seq;
    r->index = g_cd.index_reg;
    r->stat = g_cd.stat_reg;
    r->request = g_cd.request_reg;
    r->irq_enable = g_cd.irq_enable;
    r->irq_flag = g_cd.irq_flag;
    r->mode = g_cd.mode_reg;
    r->seek_min = g_cd.seek_min;
    r->seek_sec = g_cd.seek_sec;
    r->seek_sect = g_cd.seek_sect;
    r->pending_cmd = g_cd.pending.cmd;
    r->queued_cmd = g_cd.queued.cmd;
    r->queued_valid = uint8_t(g_cd.queued.valid);
    r->queued_param_count = uint8_t(g_cd.queued.count);
    // Goes through cdrom_has_disc, so an open lid reads as no disc even while the image stays
    // mounted.
    r->has_disc = cdrom_has_disc();
    r->param_count = g_cd.param_count;
    r->response_read = g_cd.response_read;
    r->response_count = g_cd.response_count;
    r->fifo_pos = g_cd.fifo_pos;
    r->fifo_has_data = fifo_has_data();
    r->fifo_size = g_cd.fifo_size;
    r->reading = g_cd.reading;
    r->read_min = g_cd.read_min;
    r->read_sec = g_cd.read_sec;
    r->read_sect = g_cd.read_sect;
    r->read_cmd = g_cd.read_cmd;
    r->filter_file = g_cd.filter_file;
    r->filter_channel = g_cd.filter_channel;
    r->muted = g_cd.cd_muted;
    r->read_delay = g_cd.read_delay;
    r->irq_present_in = due_in(g_cd.irq_present_due);
    r->pending_active = g_cd.pending.active;
    r->pending_due_in = g_cd.pending.active ? due_in(g_cd.pending.due) : 0;
    r->pending_second = g_cd.pending.second;
    r->speed_divisor = g_cd.speed_divisor;
    r->i_stat = int32_t(i_stat);
    r->last_lba = g_cd.last_lba;
    r->last_size = g_cd.last_size;
    r->last_frame = int32_t(g_cd.last_frame);
    r->last_mode = g_cd.last_mode;
    r->last_have_raw = g_cd.last_have_raw;
    r->int1_pended = g_cd.int1_pended;
    r->int1_lost = g_cd.int1_lost;
    r->ring_starved = g_cd.ring_starved;
    r->ring_dropped = g_cd.ring_dropped;
    r->accel_waits = g_cd.accel_waits;
    r->accel_wait_cycles = g_cd.accel_wait_cycles;
    r->pending_dataready = g_cd.pending_dataready;
}

// Copies bursts newest first. With three bursts recorded and n of 2, out receives the third and
// then the second.
extern "C" uint32_t cdrom_get_bursts(CdromReadBurst* out, uint32_t n) {
    if (!out) return 0;
    const uint32_t have = std::min({n, CDROM_BURST_SIZE, s_burst_count});
    for (uint32_t i = 0; i < have; ++i) out[i] = s_bursts[(s_burst_count - 1 - i) % CDROM_BURST_SIZE];
    return have;
}

extern "C" uint32_t cdrom_get_burst_total(void) { return s_burst_count; }

// out may be null, which makes this a plain test for whether the record is still held.
extern "C" int cdrom_timing_record(uint64_t sequence, CdromSectorTiming* out) {
    const CdromSectorTiming* t = timing_slot(sequence);
    if (!t) return 0;
    if (out) *out = *t;
    return 1;
}

extern "C" uint64_t cdrom_timing_total(void) { return s_timing_total; }

// Moves the start of the window instead of erasing records, so sequence numbers keep rising and
// cdrom_timing_record still finds older sectors.
extern "C" void cdrom_timing_reset(void) {
    s_timing_reset_seq = s_timing_total;
    s_timing_reset_cycle = cd_now();
    s_stream_starts = 0;
    std::memset(s_probe_count, 0, sizeof s_probe_count);
    std::memset(s_probe_cycles, 0, sizeof s_probe_cycles);
}

// Walks the window's records once and writes the totals as JSON members without enclosing braces.
// Output that does not fit is cut off by snprintf.
extern "C" void cdrom_timing_stats_json(char* buffer, int size) {
    if (!buffer || size < 1) return;
    using u64 = unsigned long long;
    const uint64_t records = s_timing_total - s_timing_reset_seq;
    // If five more records than the ring holds were made since the reset, window is the ring size
    // and dropped is 5.
    const uint64_t window = records < CDROM_TIMING_SIZE ? records : CDROM_TIMING_SIZE;
    const uint64_t dropped = records >= CDROM_TIMING_SIZE ? records - CDROM_TIMING_SIZE : 0;
    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, exp_over = 0;
    uint64_t held = 0, lost = 0, dma = 0, lo = ~0ull, hi = 0;
    for (uint64_t seq = s_timing_total - window; seq < s_timing_total; ++seq) {
        const CdromSectorTiming& t = s_timing[seq % CDROM_TIMING_SIZE];
        // Sectors begun but not delivered stay out of the figures gathered below, though they
        // count in records.
        if (t.seq != seq || !(t.flags & CD_TIMING_DELIVERED)) continue;
        ++data;
        if (t.actual == t.scheduled) {
            ++exact;
            ++bins[0];
        } else if (t.actual < t.scheduled) {
            ++early;
        } else {
            const uint64_t d = t.actual - t.scheduled;
            ++late;
            late_sum += d;
            late_max = std::max(late_max, d);
            // Bins 1 to 4 hold delays of 1-64, 65-1024, 1025-5000 and more cycles, so 65 lands in
            // bin 2. Bin 0 holds exact hits, and early sectors are in no bin.
            ++bins[d <= 64 ? 1 : d <= 1024 ? 2 : d <= 5000 ? 3 : 4];
        }
        if (t.flags & CD_TIMING_ARMED) {
            const uint64_t d = t.armed - t.actual;
            ++armed;
            arm_sum += d;
            arm_max = std::max(arm_max, d);
        }
        if (t.flags & CD_TIMING_EXPOSED) {
            const uint64_t d = t.exposed - t.actual;
            ++exposed;
            exp_sum += d;
            exp_max = std::max(exp_max, d);
            if (d > kSectorCycles1x) ++exp_over;
        }
        if (t.flags & CD_TIMING_HELD) ++held;
        if (t.flags & CD_TIMING_LOST) ++lost;
        if (t.flags & CD_TIMING_DMA) ++dma;
        lo = std::min(lo, t.scheduled);
        hi = std::max(hi, t.actual);
    }
    const uint64_t span = (lo != ~0ull && hi > lo) ? hi - lo : 0;
    uint64_t latency = 0;
    for (uint64_t c : s_probe_cycles) latency += c;
    auto avg = [](uint64_t sum, uint64_t n) { return u64(n ? sum / n : 0); };
    std::snprintf(buffer, size_t(size),
                  "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
                  "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
                  "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,"
                  "\"arm_delay_max\":%llu,\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
                  "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
                  "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
                  "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,"
                  "\"motor_count\":%llu,\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,"
                  "\"latency_upper_cycles\":%llu",
                  u64(s_stream_starts), u64(records), u64(dropped), u64(data), u64(exact), u64(early), u64(late),
                  avg(late_sum, late), u64(late_max), u64(bins[0]), u64(bins[1]), u64(bins[2]), u64(bins[3]), u64(bins[4]),
                  u64(armed), avg(arm_sum, armed), u64(arm_max), u64(exposed), avg(exp_sum, exposed), u64(exp_max),
                  u64(exp_over), u64(held), u64(lost), u64(dma), u64(span), u64(cd_now() - s_timing_reset_cycle),
                  u64(s_probe_count[CD_PROBE_READ]), u64(s_probe_cycles[CD_PROBE_READ]), u64(s_probe_count[CD_PROBE_PAUSE]),
                  u64(s_probe_cycles[CD_PROBE_PAUSE]), u64(s_probe_count[CD_PROBE_SEEK]), u64(s_probe_cycles[CD_PROBE_SEEK]),
                  u64(s_probe_count[CD_PROBE_MOTOR]), u64(s_probe_cycles[CD_PROBE_MOTOR]), u64(s_probe_count[CD_PROBE_STOP]),
                  u64(s_probe_cycles[CD_PROBE_STOP]), u64(latency));
}
