// The drive's four byte registers, the command interpreter with its first and
// second responses, interrupt presentation on line 2, the lid, and the device
// service entry points that the guest clock drives.
#include <algorithm>
#include <cstring>

#include "cdrom/cdrom_internal.h"
#include "cdrom/cdrom_region.h"

CdromControllerState g_cd;

extern "C" uint64_t g_cdrom_deliver_count = 0;

namespace {

constexpr uint32_t kMotorBase = 30000;
constexpr uint32_t kInitDelay = 0x20000;
constexpr uint32_t kGetIdDelay = 33868;
constexpr uint32_t kReadTocDelay = 30000000;
constexpr uint32_t kSeekFar = 0x1B9000;
constexpr uint32_t kSeekNear = 2048;

uint8_t stat() { return g_cd.stat_reg; }

int bcd_to_bin(uint8_t v) { return (v >> 4) * 10 + (v & 15); }

void respond_int3(uint8_t b) {
    cd_push_response(b);
    cd_set_irq(3);
}

void error_int5(uint8_t first, int second = -1) {
    cd_push_response(first);
    if (second >= 0) cd_push_response(uint8_t(second));
    cd_set_irq(5);
}

// There is one slot, so a new schedule replaces the old. cd_process_pending sends the response
// once due has passed and the flag is clear.
void schedule_second(uint8_t cmd, uint32_t delay) {
    g_cd.pending.cmd = cmd;
    g_cd.pending.active = 1;
    g_cd.pending.second = 1;
    g_cd.pending.due = cd_now() + delay;
}

uint32_t motor_delay() { return cd_scaled_delay(kMotorBase); }

// Pause time grows with the distance from the disc start. At LBA 4500 it is 42596 + 1124584 =
// 1167180 cycles, doubled to 2334360 when mode bit 0x80, double speed, is off.
uint32_t pause_formula(int32_t lba) {
    if (lba < 0) lba = 0;
    uint64_t d = uint64_t(lba) * 42596 / 4500 + 1124584;
    if (!(g_cd.mode_reg & 0x80)) d *= 2;
    return uint32_t(d);
}

// Without a read or play in progress the pause is a short 5000 cycles; otherwise it depends on the
// position.
uint32_t pause_delay() {
    if (g_cd.reading) return pause_formula(cd_head_lba());
    if (g_cd.stat_reg & 0xA0) return pause_formula(g_cd.last_lba);
    return 5000;
}

// Takes an address that already includes the 150-sector offset: LBA 16 comes in as 166 and goes
// out as 00:02:16 in BCD.
void push_msf(int32_t lba_plus_150) {
    if (lba_plus_150 < 0) lba_plus_150 = 0;
    cd_push_response(cd_bcd(lba_plus_150 / 4500));
    cd_push_response(cd_bcd((lba_plus_150 / 75) % 60));
    cd_push_response(cd_bcd(lba_plus_150 % 75));
}

// Stops a data read, CD audio and the XA stream, and resets the sound unit's
// CD-audio input: what Stop, Pause, Init, the seeks and the lid share.
void stop_everything() {
    g_cd.reading = 0;
    g_cd.read_cmd = 0;
    g_cd.read_delay = 0;
    // With no planned time left, the idle gap that follows is not taken for lateness.
    g_cd.timing_next_due = 0;
    cd_discard_held_dataready();
    cd_stop_cdda();
    cd_reset_xa();
    spu_cd_audio_reset();
}

// Checks and stores the seek target without moving the head. With fewer than three parameters it
// answers normally and keeps the old target.
void cmd_setloc() {
    if (g_cd.param_count < 3) {
        respond_int3(stat());
        return;
    }
    const uint8_t m = g_cd.param_fifo[0], s = g_cd.param_fifo[1], f = g_cd.param_fifo[2];
    for (uint8_t p : {m, s, f}) {
        // Catches a low BCD digit above 9: 0x0A to 0x0F leave 10 or more after the mask, while
        // 0x09 leaves 8. High digits are covered by the range test that follows.
        if ((p & 0x0E) > 9) {
            error_int5(stat() | 0x01, 0x10);
            return;
        }
    }
    if (m > 0x99 || s > 0x59 || f > 0x74) {
        error_int5(stat() | 0x01, 0x10);
        return;
    }
    // Has to be worked out before the seek fields are overwritten, since without a delivered
    // sector the old target is the reference for the distance.
    const int32_t prev = g_cd.last_lba >= 0 ? g_cd.last_lba : cd_msf_to_lba(g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect);
    g_cd.seek_min = uint8_t(bcd_to_bin(m));
    g_cd.seek_sec = uint8_t(bcd_to_bin(s));
    g_cd.seek_sect = uint8_t(bcd_to_bin(f));
    g_cd.setloc_lba = cd_msf_to_lba(g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect);
    g_cd.setloc_pending = 1;
    const int32_t dist = g_cd.setloc_lba > prev ? g_cd.setloc_lba - prev : prev - g_cd.setloc_lba;
    // From LBA 100, a target of 116 is near and 117 is far; cmd_seek picks its delay by this.
    g_cd.setloc_seek_far = dist >= 17 ? 1 : 0;
    cd_warm_route_on_setloc(g_cd.setloc_lba);
    respond_int3(stat());
}

void cmd_play() {
    if (!cdrom_has_disc()) {
        error_int5(stat() | 0x01);
        return;
    }
    const int count = iso_cdda_track_count(g_cd.iso);
    int track = 0;
    int32_t lba = 0;
    const bool explicit_track = g_cd.param_count > 0 && g_cd.param_fifo[0] != 0;
    if (explicit_track) {
        track = bcd_to_bin(g_cd.param_fifo[0]);
        lba = iso_cdda_track_start_lba(g_cd.iso, track);
    } else {
        lba = g_cd.setloc_lba >= 0 ? g_cd.setloc_lba : cd_msf_to_lba(g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect);
        if (lba < 0) lba = 0;
        // Searches from the last track down, so the first pregap start at or below lba marks the
        // track that contains it. A position inside a pregap belongs to the track after the gap.
        for (int n = count; n >= 1; --n) {
            if (int32_t(iso_cdda_track_pregap_lba(g_cd.iso, n)) <= lba) {
                track = n;
                break;
            }
        }
    }
    const bool playable = track >= 1 && track <= count && iso_cdda_track_is_audio(g_cd.iso, track);
    if (playable) {
        g_cd.reading = 0;
        g_cd.read_cmd = 0;
        spu_cd_audio_reset();
        g_cd.cdda_data_end_pending = 0;
        cd_start_cdda(track, lba);
    } else if (explicit_track) {
        error_int5(stat() | 0x01, 0x10);
        return;
    } else {
        g_cd.reading = 0;
        g_cd.read_cmd = 0;
        g_cd.cdda_data_end_pending = 0;
    }
    g_cd.stat_reg = uint8_t((stat() & 0x1D) | 0x82);
    respond_int3(stat());
}

void cmd_read(uint8_t cmd) {
    if (!cdrom_has_disc()) {
        error_int5(stat() | 0x01);
        return;
    }
    const bool at_target = g_cd.read_min == g_cd.seek_min && g_cd.read_sec == g_cd.seek_sec &&
                           g_cd.read_sect == g_cd.seek_sect;
    // A repeated read command leaves a running stream alone unless Setloc has named a different
    // place. The pending mark is cleared, because that target has been met.
    if (g_cd.reading && (!g_cd.setloc_pending || at_target)) {
        g_cd.setloc_pending = 0;
        respond_int3(stat());
        return;
    }
    cd_start_read_stream(cmd);
    respond_int3(stat());
}

// Describes the last delivered sector. Before any delivery it falls back to the head position,
// mode 2 and zero subheader bytes, so the answer is eight bytes either way.
void cmd_getloc_l() {
    const bool have = g_cd.last_lba >= 0;
    push_msf((have ? g_cd.last_lba : cd_head_lba()) + 150);
    cd_push_response(have && g_cd.last_have_raw ? g_cd.last_raw_mode : 2);
    cd_push_response(have ? g_cd.last_xa_file : 0);
    cd_push_response(have ? g_cd.last_xa_channel : 0);
    cd_push_response(have ? g_cd.last_xa_submode : 0);
    cd_push_response(have ? g_cd.last_xa_coding : 0);
    cd_set_irq(3);
}

void cmd_getloc_p() {
    int track = 1;
    int32_t lba = cd_head_lba(), rel = lba;
    if (g_cd.cdda_playing) {
        track = g_cd.cdda_track;
        lba = g_cd.cdda_lba;
        const int32_t start = iso_cdda_track_start_lba(g_cd.iso, track);
        rel = lba >= start ? lba - start : 0;
    }
    cd_push_response(cd_bcd(track));
    cd_push_response(0x01);
    // The position within the track carries no 150-sector offset, while the disc position pushed
    // next does.
    push_msf(rel);
    push_msf(lba + 150);
    cd_set_irq(3);
}

void cmd_get_td() {
    if (!cdrom_has_disc()) {
        error_int5(stat() | 0x01, 0x80);
        return;
    }
    const uint8_t p = g_cd.param_count > 0 ? g_cd.param_fifo[0] : 0;
    const int32_t lba = (p == 0 || p == 0xAA) ? int32_t(iso_cdda_sector_count(g_cd.iso))
                                              : iso_cdda_track_start_lba(g_cd.iso, bcd_to_bin(p));
    const int32_t a = lba + 150 < 0 ? 0 : lba + 150;
    cd_push_response(stat());
    // Frames are left out of the answer: a track at LBA 0 becomes 150 and is reported as 00:02.
    cd_push_response(cd_bcd(a / 4500));
    cd_push_response(cd_bcd((a / 75) % 60));
    cd_set_irq(3);
}

void cmd_seek(uint8_t cmd) {
    if (!cdrom_has_disc()) {
        error_int5(stat() | 0x05);
        return;
    }
    stop_everything();
    g_cd.read_min = g_cd.seek_min;
    g_cd.read_sec = g_cd.seek_sec;
    g_cd.read_sect = g_cd.seek_sect;
    g_cd.stat_reg = uint8_t((stat() & 0x3F) | 0x40);
    const uint32_t delay = cd_scaled_delay(g_cd.setloc_seek_far ? kSeekFar : kSeekNear);
    cd_probe(CD_PROBE_SEEK, delay);
    respond_int3(stat());
    schedule_second(cmd, delay);
}

// Runs a command up to its first response. Callers make sure that no interrupt is outstanding, as
// the response FIFO is emptied here.
void exec_command(uint8_t cmd) {
    cd_trace('C', 0, cmd, 0);
    event_ring_record_aux(9, 17, cmd);
    // A new command cancels the second response still owed by the one before, so that answer is
    // not sent.
    if (g_cd.pending.active) {
        cd_trace('X', 0, g_cd.pending.cmd, 0);
        g_cd.pending.active = 0;
        g_cd.pending.due = 0;
    }
    uint8_t params[16];
    const int nparams = g_cd.param_count > 16 ? 16 : g_cd.param_count;
    std::memcpy(params, g_cd.param_fifo, sizeof params);
    g_cd.response_read = g_cd.response_count = 0;

    switch (cmd) {
    case 0x01: {  // GetStat
        g_cd.stat_reg = uint8_t(stat() | (cdrom_has_disc() ? 0x02 : 0x10));
        respond_int3(stat());
        // The answer above still carries the shell-open bit, which is cleared afterwards: with a
        // disc, the first GetStat after the lid closes returns 0x12 and the next 0x02.
        if (!g_cd.lid_open && g_cd.lid_shell_latch) {
            g_cd.lid_shell_latch = 0;
            g_cd.stat_reg &= uint8_t(~0x10);
        }
        break;
    }
    case 0x02: cmd_setloc(); break;
    case 0x03: cmd_play(); break;
    case 0x06:
    case 0x1B: cmd_read(cmd); break;
    case 0x07:  // Standby
        if (stat() & 0x02) {
            error_int5(stat() | 0x01, 0x20);
        } else {
            const uint32_t d = motor_delay();
            cd_probe(CD_PROBE_MOTOR, d);
            respond_int3(stat());
            schedule_second(cmd, d);
        }
        break;
    case 0x08: {  // Stop
        stop_everything();
        g_cd.stat_reg &= 0x1F;
        const uint32_t d = motor_delay();
        cd_probe(CD_PROBE_STOP, d);
        respond_int3(stat());
        schedule_second(cmd, d);
        break;
    }
    case 0x09: {  // Pause
        // Taken before stop_everything, which clears the reading state that the delay depends on.
        const uint32_t d = pause_delay();
        stop_everything();
        g_cd.stat_reg &= 0x5F;
        cd_probe(CD_PROBE_PAUSE, d);
        respond_int3(stat());
        schedule_second(cmd, d);
        break;
    }
    case 0x0A:  // Init: mode, filter and mute are kept
        stop_everything();
        g_cd.stat_reg = cdrom_has_disc() ? 0x02 : 0x10;
        respond_int3(stat());
        schedule_second(cmd, kInitDelay);
        break;
    case 0x0B: g_cd.cd_muted = 1; respond_int3(stat()); break;
    case 0x0C: g_cd.cd_muted = 0; respond_int3(stat()); break;
    case 0x0D:  // Setfilter
        if (g_cd.param_count >= 2) {
            g_cd.filter_file = g_cd.param_fifo[0];
            g_cd.filter_channel = g_cd.param_fifo[1];
            cd_reset_xa();
        }
        respond_int3(stat());
        break;
    case 0x0E:  // Setmode
        if (g_cd.param_count > 0) {
            g_cd.mode_reg = g_cd.param_fifo[0];
            // Turning bit 0x40 off ends XA playback at once and resets the sound unit's CD input
            // with it.
            if (!(g_cd.mode_reg & 0x40)) {
                cd_reset_xa();
                spu_cd_audio_reset();
            }
        }
        respond_int3(stat());
        break;
    case 0x0F:  // Getparam
        cd_push_response(stat());
        cd_push_response(g_cd.mode_reg);
        cd_push_response(0x00);
        cd_push_response(g_cd.filter_file);
        cd_push_response(g_cd.filter_channel);
        cd_set_irq(3);
        break;
    case 0x10: cmd_getloc_l(); break;
    case 0x11: cmd_getloc_p(); break;
    case 0x13: {  // GetTN
        int n = g_cd.iso ? iso_cdda_track_count(g_cd.iso) : 1;
        if (n < 1) n = 1;
        cd_push_response(stat());
        cd_push_response(0x01);
        cd_push_response(cd_bcd(n));
        cd_set_irq(3);
        break;
    }
    case 0x14: cmd_get_td(); break;
    case 0x15:
    case 0x16: cmd_seek(cmd); break;
    case 0x19:  // Test
        if (g_cd.param_count > 0 && g_cd.param_fifo[0] == 0x20) {
            for (uint8_t b : {0x94, 0x09, 0x19, 0xC0}) cd_push_response(b);
            cd_set_irq(3);
        } else {
            respond_int3(stat());
        }
        break;
    case 0x1A:  // GetID
        respond_int3(stat());
        // The disc is checked when the second response is sent, so opening the lid in the meantime
        // changes the answer to the no-disc error.
        schedule_second(cmd, kGetIdDelay);
        break;
    case 0x1E:  // ReadTOC
        respond_int3(stat());
        schedule_second(cmd, kReadTocDelay);
        break;
    default: error_int5(stat() | 0x01); break;
    }

    g_cd.param_count = 0;
    cd_present_irq();
    cd_record_command('C', cmd, params, nparams);
    cd_bisect_cmd_log("ISSUE", cmd, params, nparams);
}

// Bits set in value clear the same bits among the flag's low five. Flag 3 with value 0x1F becomes
// 0; with value 1 it becomes 2 and the response stays outstanding.
void acknowledge(uint8_t value) {
    const uint8_t old = g_cd.irq_flag;
    g_cd.irq_flag = uint8_t(g_cd.irq_flag & (uint8_t(~value) | 0xE0));
    // Acts on the change to zero, not on repeated acknowledges. The lid interrupt goes first and,
    // by setting the flag again, holds back the second response and the queued command.
    if ((old & 0x1F) && !(g_cd.irq_flag & 0x1F)) {
        g_cd.intc_request_latched = 0;
        cd_present_lid_irq_if_ready();
    }
    if (value & 0x40) g_cd.param_count = 0;
    // A held data-ready interrupt without a time of its own gets one here, 500 cycles from now.
    if (g_cd.pending_dataready && g_cd.pending_present_due == 0) g_cd.pending_present_due = cd_now() + 500;
    // The second response has to come before the queued command, since exec_command would cancel
    // it.
    cd_process_pending();
    cd_run_queued_if_idle();
}

// Saves the parameters with the command and empties the FIFO, so that parameters written
// afterwards do not mix with them.
void queue_command(uint8_t cmd) {
    const int n = g_cd.param_count > 16 ? 16 : g_cd.param_count;
    g_cd.queued.cmd = cmd;
    std::memcpy(g_cd.queued.params, g_cd.param_fifo, 16);
    g_cd.queued.count = n;
    g_cd.queued.valid = 1;
    g_cd.param_count = 0;
    cd_trace('Q', 0, cmd, 0);
    cd_record_command('Q', cmd, g_cd.queued.params, n);
    cd_bisect_cmd_log("QUEUE", cmd, g_cd.queued.params, n);
}

void lid_close_if_due() {
    cd_present_lid_irq_if_ready();
    // The lid stays open until its interrupt has been set, even if the two seconds are over;
    // otherwise the game could see it closed before it was told of the opening.
    if (!g_cd.lid_irq_pending && g_cd.lid_open && cd_now() >= g_cd.lid_close_due) {
        g_cd.lid_close_due = 0;
        g_cd.lid_open = 0;
        // Leaves the shell-open bit set for GetStat to report and clear.
        g_cd.stat_reg = uint8_t((stat() & 0x0E) | 0x10 | (g_cd.iso ? 0x02 : 0));
        cd_trace('w', 0, g_cd.iso ? 1 : 0, 0);
    }
}

}  // namespace

// Adds 6 for each full ten: 42 + 4 * 6 = 66 = 0x42. Holds for 0 to 99.
uint8_t cd_bcd(int v) { return uint8_t(v + (v / 10) * 6); }

// Disc time starts 150 sectors before LBA 0, so 00:02:00 gives 0 and 00:00:00 gives -150.
int32_t cd_msf_to_lba(int m, int s, int f) { return (m * 60 + s) * 75 + f - 150; }

int32_t cd_head_lba() { return cd_msf_to_lba(g_cd.read_min, g_cd.read_sec, g_cd.read_sect); }

// A positive divisor shortens base; otherwise base is ignored and a frame is split by the instant
// rate, 564480 / 32 = 17640 cycles. Active XA playback keeps the full delay.
uint32_t cd_scaled_delay(uint32_t base) {
    if (g_cd.xa_active) return base;
    uint32_t d;
    if (g_cd.speed_divisor > 0) d = base / uint32_t(g_cd.speed_divisor);
    else d = kFrameCycles / uint32_t(g_cd.instant_rate > 0 ? g_cd.instant_rate : 1);
    // Keeps a response from falling due almost at once: 2048 / 8 = 256 becomes 500.
    return d < 500 ? 500 : d;
}

void cd_push_response(uint8_t b) {
    if (g_cd.response_count < 16) g_cd.response_fifo[g_cd.response_count++] = b;
}

void cd_set_irq(uint8_t type) {
    ++g_cd.irq_generation;
    g_cd.irq_flag = type;
    g_cd.intc_request_latched = 0;
    g_cd.irq_present_due = cd_now() + kIrqPresentDelay;
    cd_trace('I', 0, type, 0);
    event_ring_record_aux(10, 19, type);
}

// Raises the line once per response, when its time has come and its bits are enabled. A masked
// response is left unlatched, so enabling the interrupt later still raises it at a following call.
void cd_present_irq() {
    if (!(g_cd.irq_flag & 7) || g_cd.intc_request_latched) return;
    if (g_cd.irq_present_due != 0 && cd_now() < g_cd.irq_present_due) return;
    if (!(g_cd.irq_flag & g_cd.irq_enable & 7)) {
        // Traced once per response, not at every service call.
        if (g_cd.intc_latched_generation != -g_cd.irq_generation) {
            g_cd.intc_latched_generation = -g_cd.irq_generation;
            cd_trace('f', 0, g_cd.irq_flag, 0);
        }
        return;
    }
    psx_irq_raise(2, g_cd.irq_flag);
    ++g_cdrom_deliver_count;
    g_cd.intc_request_latched = 1;
    g_cd.intc_latched_generation = g_cd.irq_generation;
    event_ring_record(3, 2);
    cd_trace('F', 0, g_cd.irq_flag, 0);
    if ((g_cd.irq_flag & 7) == 1) cd_timing_expose_last();
}

// Waits for an empty flag so that an outstanding response is not overwritten. Its own answer is
// the error pair 0x11, 0x08.
void cd_present_lid_irq_if_ready() {
    if (!g_cd.lid_irq_pending || g_cd.irq_flag != 0) return;
    g_cd.stat_reg = 0x11;
    g_cd.response_read = g_cd.response_count = 0;
    cd_push_response(0x11);
    cd_push_response(0x08);
    cd_set_irq(5);
    g_cd.lid_irq_pending = 0;
}

// The image stays open, and lid_open is what makes cdrom_has_disc say no. The interrupt goes out
// now if the flag is clear, or else after the acknowledge that clears it.
void cd_open_lid() {
    stop_everything();
    g_cd.stat_reg = 0x11;
    g_cd.lid_close_due = cd_now() + kLidCloseCycles;
    g_cd.lid_open = 1;
    g_cd.lid_shell_latch = 1;
    g_cd.lid_irq_pending = 1;
    cd_present_lid_irq_if_ready();
    cd_trace('O', kLidCloseCycles, 0, 0);
}

void cd_run_queued_if_idle() {
    if (!g_cd.queued.valid || g_cd.irq_flag != 0) return;
    std::memcpy(g_cd.param_fifo, g_cd.queued.params, 16);
    g_cd.param_count = g_cd.queued.count;
    g_cd.queued.valid = 0;
    exec_command(g_cd.queued.cmd);
}

void cd_process_pending() {
    // A second response that is due still waits for the first to be acknowledged, as there is one
    // flag and one response FIFO.
    if (!g_cd.pending.active || cd_now() < g_cd.pending.due || g_cd.irq_flag != 0) return;
    const uint8_t cmd = g_cd.pending.cmd;
    g_cd.pending.active = 0;
    g_cd.pending.due = 0;
    g_cd.response_read = g_cd.response_count = 0;
    bool send_stat = true;
    switch (cmd) {
    case 0x07: g_cd.stat_reg |= 0x02; break;
    case 0x08: g_cd.stat_reg &= 0x1D; break;
    case 0x09: g_cd.stat_reg &= 0xDF; break;
    case 0x0A:
    case 0x1E: break;
    case 0x15:
    case 0x16:
        g_cd.stat_reg = uint8_t((stat() & 0x9F) | 0x20);
        // The seek has used up the Setloc, so a later read does not take it for a new target.
        g_cd.setloc_seek_far = 0;
        g_cd.setloc_pending = 0;
        break;
    case 0x1A:
        send_stat = false;
        if (!cdrom_has_disc()) {
            cd_push_response(stat() | 0x08);
            cd_push_response(0x80);
            cd_set_irq(5);
        } else {
            const char* id = cd_region_id();
            for (uint8_t b : {stat(), uint8_t(0x00), uint8_t(0x20), uint8_t(0x00)}) cd_push_response(b);
            for (int i = 0; i < 4; ++i) cd_push_response(uint8_t(id[i]));
            cd_set_irq(2);
        }
        break;
    case 0x06:
    case 0x1B:
        // Held only by a restored snapshot: the read resumes at the head.
        send_stat = false;
        if (g_cd.reading && cd_read_sector_at_with_raw(g_cd.read_min, g_cd.read_sec, g_cd.read_sect, nullptr)) {
            cd_set_head_lba(cd_head_lba() + 1);
            cd_push_response(stat());
            g_cd.ring_read = g_cd.ring_write;
            cd_load_data_fifo(false);
            cd_set_irq(1);
        }
        break;
    default: send_stat = false; break;
    }
    if (send_stat) {
        cd_push_response(stat());
        cd_set_irq(2);
    }
    cd_bisect_cmd_log("DONE", cmd, nullptr, 0);
}

// Resets the drive and mounts path, or nothing when it is null. Kept settings are saved, the state
// is zeroed and they are put back; the image handle is saved too, since the memset would lose it
// before iso_close.
extern "C" void cdrom_init(const char* path) {
    IsoHandle* iso = g_cd.iso;
    // A reset keeps the in-game divisor, the instant rate, the CD volumes, the
    // registered warm routes, the roster and the diagnostic counters.
    const int32_t game_divisor = g_cd.game_divisor, instant = g_cd.instant_rate;
    CdromControllerState keep;
    std::memcpy(keep.routes, g_cd.routes, sizeof keep.routes);
    const int32_t route_count = g_cd.route_count, configured = g_cd.route_configured, enabled = g_cd.route_enabled;
    std::memcpy(keep.roster, g_cd.roster, sizeof keep.roster);
    const int32_t roster_count = g_cd.roster_count, selected = g_cd.disc_selected;
    uint8_t vol_p[4], vol_a[4];
    std::memcpy(vol_p, g_cd.vol_pending, 4);
    std::memcpy(vol_a, g_cd.vol_applied, 4);
    // The first call has no earlier settings to keep and fills in defaults, such as divisor 1 and
    // rate 32. An instant rate set before that call is respected.
    static bool first_init = true;
    const bool first = first_init;
    first_init = false;
    // The restore further down picks these values by index, so the order must match there.
    const uint64_t counters[] = {g_cd.int1_pended, g_cd.int1_lost, g_cd.ring_starved, g_cd.ring_dropped,
                                 g_cd.dataready_fires, g_cd.accel_waits, g_cd.accel_wait_cycles};

    std::memset(&g_cd, 0, sizeof g_cd);
    // The drive holds the named disc or none: a start without a disc does not
    // find the previous start's disc still in it.
    if (iso) iso_close(iso);
    g_cd.iso = path ? iso_open(path) : nullptr;
    // An image that failed to open counts as no disc, so the region falls back to its default.
    cd_region_identify(g_cd.iso ? path : nullptr);
    g_cd.game_divisor = first ? 1 : game_divisor;
    g_cd.instant_rate = first && instant == 0 ? 32 : instant;
    g_cd.speed_divisor = 1;
    std::memcpy(g_cd.routes, keep.routes, sizeof keep.routes);
    g_cd.route_count = route_count;
    g_cd.route_configured = configured;
    g_cd.route_enabled = enabled;
    // -1 means none here, because 0 is a valid address and a valid route index.
    g_cd.route_armed_lba = g_cd.route_active_index = g_cd.route_last_lba = -1;
    std::memcpy(g_cd.roster, keep.roster, sizeof keep.roster);
    g_cd.roster_count = roster_count;
    g_cd.disc_selected = selected;
    if (first) {
        const uint8_t unity[4] = {0x80, 0x00, 0x00, 0x80};
        std::memcpy(g_cd.vol_pending, unity, 4);
        std::memcpy(g_cd.vol_applied, unity, 4);
    } else {
        std::memcpy(g_cd.vol_pending, vol_p, 4);
        std::memcpy(g_cd.vol_applied, vol_a, 4);
        g_cd.int1_pended = counters[0];
        g_cd.int1_lost = counters[1];
        g_cd.ring_starved = counters[2];
        g_cd.ring_dropped = counters[3];
        g_cd.dataready_fires = counters[4];
        g_cd.accel_waits = counters[5];
        g_cd.accel_wait_cycles = counters[6];
    }

    g_cd.stat_reg = g_cd.iso ? 0x02 : 0x10;
    g_cd.irq_enable = 0x1F;
    g_cd.setloc_lba = -1;
    g_cd.last_lba = -1;
    g_cd.xa_file = g_cd.xa_channel = g_cd.xa_coding = 0xFF;
    spu_cd_audio_reset();
    // Done before the trace below, so that the reset becomes record 0 of the new trace.
    cd_diag_reset();
    cd_trace('N', 0, g_cd.iso ? 1 : 0, 0);
}

extern "C" int cdrom_has_disc(void) { return g_cd.iso != nullptr && !g_cd.lid_open; }

// Reads have effects: the response and data ports consume a byte, and a status poll can add to
// ring_starved.
extern "C" uint8_t cdrom_read(uint32_t address) {
    uint8_t r = 0;
    switch (address) {
    case 0x1F801800: {
        // The bits added here are 0x08 parameters empty, 0x10 room for more, 0x20 response
        // waiting, 0x40 data waiting and 0x80 command queued.
        r = g_cd.index_reg & 3;
        if (g_cd.param_count == 0) r |= 0x08;
        if (g_cd.param_count < 16) r |= 0x10;
        if (g_cd.response_read < g_cd.response_count) r |= 0x20;
        if ((g_cd.request_reg & 0x80) && g_cd.fifo_size > 0 && g_cd.fifo_pos < g_cd.fifo_size) r |= 0x40;
        else if (cd_ring_has_undelivered()) ++g_cd.ring_starved;
        if (g_cd.queued.valid) r |= 0x80;
        break;
    }
    case 0x1F801801:
        if (g_cd.response_read < g_cd.response_count) r = g_cd.response_fifo[g_cd.response_read++];
        break;
    case 0x1F801802:
        if ((g_cd.request_reg & 0x80) && g_cd.fifo_size > 0 && g_cd.fifo_pos < g_cd.fifo_size) {
            r = g_cd.fifo[g_cd.fifo_pos++];
        } else if ((g_cd.request_reg & 0x80) && cd_ring_has_undelivered()) {
            ++g_cd.ring_starved;
        }
        break;
    case 0x1F801803:
        r = (g_cd.index_reg & 1) ? uint8_t(g_cd.irq_flag | 0xE0) : g_cd.irq_enable;
        break;
    default: break;
    }
    cd_trace('R', int32_t(address), r, 1);
    return r;
}

extern "C" void cdrom_write(uint32_t address, uint32_t value32) {
    const uint8_t value = uint8_t(value32);
    cd_trace('W', int32_t(address), value, 1);
    const uint8_t idx = g_cd.index_reg;
    switch (address) {
    case 0x1F801800: g_cd.index_reg = value & 3; break;
    case 0x1F801801:
        if (idx == 0) {
            // A command that arrives while a response is unacknowledged must not run yet, as
            // exec_command would wipe that response.
            if (g_cd.irq_flag == 0) exec_command(value);
            else queue_command(value);
        } else if (idx == 3) {
            g_cd.vol_pending[3] = value;
        }
        break;
    case 0x1F801802:
        if (idx == 0) {
            if (g_cd.param_count <= 15) g_cd.param_fifo[g_cd.param_count++] = value;
        } else if (idx == 1) {
            g_cd.irq_enable = value & 0x1F;
        } else if (idx == 2) {
            g_cd.vol_pending[0] = value;
        } else {
            g_cd.vol_pending[2] = value;
        }
        break;
    case 0x1F801803:
        if (idx == 0) {
            g_cd.request_reg = value;
            if (value & 0x80) {
                cd_load_data_fifo(true);
            } else {
                g_cd.fifo_size = g_cd.fifo_pos = 0;
            }
        } else if (idx == 1) {
            acknowledge(value);
        } else if (idx == 2) {
            g_cd.vol_pending[1] = value;
        } else if (value & 0x20) {
            // The four volumes are written one by one through different ports and take effect
            // together here.
            std::memcpy(g_cd.vol_applied, g_cd.vol_pending, 4);
        }
        break;
    default: break;
    }
}

// What is due is served before the streams move on by cycles, and the second response goes before
// the queued command that would cancel it. The lid and the line are served again at the end for
// what has changed meanwhile.
extern "C" void cdrom_advance(uint32_t cycles) {
    lid_close_if_due();
    cd_present_irq();
    cd_process_pending();
    cd_run_queued_if_idle();
    cd_present_held_dataready();
    cd_advance_reading(cycles);
    cd_advance_cdda(cycles);
    cd_deliver_owed_data_ends();
    lid_close_if_due();
    cd_present_irq();
}

extern "C" uint32_t cdrom_cycles_to_irq(uint32_t i_mask) {
    if (!(i_mask & 0x04)) return 0xFFFFFFFFu;
    const uint64_t now = cd_now();
    auto dist = [now](uint64_t t) -> uint32_t {
        const uint64_t d = t - now;
        return d > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(d);
    };
    uint32_t r = 0xFFFFFFFFu;
    if (g_cd.irq_flag & g_cd.irq_enable & 7) {
        if (!g_cd.intc_request_latched)
            r = (g_cd.irq_present_due == 0 || g_cd.irq_present_due <= now) ? 0 : dist(g_cd.irq_present_due);
    }
    if (g_cd.pending.active) {
        // An overdue second response does not count while the flag is set, since the acknowledge
        // is what releases it.
        if (g_cd.pending.due > now) r = std::min(r, dist(g_cd.pending.due));
        else if (g_cd.irq_flag == 0) r = 0;
    }
    if (g_cd.pending_dataready && g_cd.pending_present_due) {
        r = g_cd.pending_present_due <= now ? 0 : std::min(r, dist(g_cd.pending_present_due));
    }
    // While a route is serving, the read countdown is left out if an interrupt is held or
    // outstanding.
    if (g_cd.reading && g_cd.read_delay > 0 && !(cd_route_serving() && (g_cd.pending_dataready || g_cd.irq_flag)))
        r = std::min(r, uint32_t(g_cd.read_delay));
    return r;
}

extern "C" int32_t cdrom_get_setloc_lba(void) { return g_cd.setloc_lba; }
