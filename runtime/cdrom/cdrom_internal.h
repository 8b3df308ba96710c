// The drive's module state and the operations its files share.
#pragma once
#include <cstdint>

#include "cdrom/cdrom_services.h"
#include "psx_cdrom.h"
#include "psx_cdrom_diag.h"

// Holds the state of the drive in one plain struct, g_cd, and lists the operations that work on
// it. Commands set a seek position and start reads, sectors go by way of the ring and the data
// FIFO, and answers go through the response FIFO to the interrupt line. Fields ending in _due are
// absolute clock values with 0 as unset, whereas delays are cycle counts. The cycle constants
// follow from a clock of 33,868,800 Hz: divided by 75 it gives 451584, by 60 it gives 564480.
constexpr uint32_t kSectorCycles1x = 451584;   // 75 sectors a second at single speed
constexpr uint32_t kFrameCycles = 564480;      // one 1/60-second frame
constexpr uint32_t kIrqPresentDelay = 5000;    // response to interrupt line
constexpr uint32_t kLidCloseCycles = 67737600; // two seconds
constexpr uint32_t kRawSector = 2352;
constexpr uint32_t kUserSector = 2048;
// A raw sector without its 12 sync bytes: 2352 - 12 = 2340.
constexpr uint32_t kWholeSector = 2340;

struct CdRingSlot {
    uint8_t data[kWholeSector];
    int32_t size;
    int32_t delivered;
};

struct CdWarmRoute {
    int32_t arm_lba;
    int32_t lbas[64];
    int32_t count;
    int32_t rate;
};

// cdrom_init clears this with memset, so it has to stay a plain type without constructors or
// owning members. Fields for which 0 is a real value, such as setloc_lba and last_lba, are then
// set to -1.
struct CdromControllerState {
    // Registers and FIFOs.
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag;
    uint8_t param_fifo[16];
    int32_t param_count;
    uint8_t response_fifo[16];
    int32_t response_read, response_count;

    // Interrupt presentation.
    uint64_t irq_present_due;
    int32_t intc_request_latched;
    // Tie the state of the line to one response: the latched value equals the generation once the
    // line is raised, and its negative once the response has been traced as masked.
    int32_t irq_generation, intc_latched_generation;

    // Second response and the one-slot command queue.
    struct {
        uint8_t cmd;
        int32_t active, second;
        uint64_t due;
    } pending;
    // Holds one command written while a response is unacknowledged; a further one replaces it.
    struct {
        uint8_t cmd;
        uint8_t params[16];
        int32_t count, valid;
    } queued;

    // Position.
    uint8_t mode_reg, seek_min, seek_sec, seek_sect;
    // Target of the last Setloc, -1 before the first. setloc_seek_far marks a jump of 17 sectors
    // or more.
    int32_t setloc_lba, setloc_pending, setloc_seek_far;
    // Head position in binary, not BCD, like the seek fields.
    int32_t read_min, read_sec, read_sect;
    int32_t reading;
    uint8_t read_cmd;
    int32_t read_delay;
    uint8_t filter_file, filter_channel, cd_muted;

    // Lid and disc.
    uint64_t lid_close_due;
    // The shell latch outlives the closing of the lid until GetStat has reported it.
    uint8_t lid_open, lid_shell_latch, lid_irq_pending;
    // cdrom_init closes the old handle before it opens the next. It stays set while the lid is
    // open.
    IsoHandle* iso;

    // Sector ring and data FIFO.
    CdRingSlot ring[8];
    int32_t ring_write, ring_read;
    uint8_t fifo[kWholeSector];
    int32_t fifo_size, fifo_pos;
    uint8_t pending_dataready, pending_dataready_stat;
    int32_t pending_dataready_slot;
    // While this is 0, a held interrupt waits for an acknowledge, which sets the time 500 cycles
    // ahead.
    uint64_t pending_present_due;
    uint64_t timing_next_due;

    // Last delivered sector.
    uint8_t last_sector[kWholeSector];
    int32_t last_lba, last_size;
    uint32_t last_frame;
    uint8_t last_mode, last_have_raw, last_raw_mode;
    uint8_t last_xa_file, last_xa_channel, last_xa_submode, last_xa_coding;

    // XA-ADPCM.
    int32_t xa_active;
    uint8_t xa_file, xa_channel, xa_coding;
    int32_t xa_hist_l[2], xa_hist_r[2];
    int32_t xa_data_end_pending;

    // CD audio.
    int32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end_pending;
    uint64_t cdda_sectors_played;

    // Volumes: left-to-left, left-to-right, right-to-left, right-to-right.
    uint8_t vol_pending[4], vol_applied[4];

    // Counters.
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped, dataready_fires;

    // Load acceleration.
    int32_t speed_divisor, game_divisor, instant_rate;
    int32_t accel_block_accum;
    uint64_t accel_waits, accel_wait_cycles;
    CdWarmRoute routes[16];
    int32_t route_count;
    int32_t route_configured, route_enabled, route_armed, route_armed_lba;
    int32_t route_active, route_active_index, route_next, route_last_lba;
    uint64_t route_matches, route_mismatches, route_sectors, route_waits, route_wait_cycles;
    int32_t boost_vblanks;

    // Roster.
    char roster[8][1024];
    int32_t roster_count, disc_selected;
};

extern CdromControllerState g_cd;

// Registers and commands.
void cd_set_irq(uint8_t type);
void cd_present_irq();
void cd_present_lid_irq_if_ready();
void cd_push_response(uint8_t b);
void cd_open_lid();
void cd_run_queued_if_idle();
void cd_process_pending();
uint32_t cd_scaled_delay(uint32_t base);
int32_t cd_head_lba();
int32_t cd_msf_to_lba(int m, int s, int f);
uint8_t cd_bcd(int v);

// Sector delivery.
void cd_start_read_stream(uint8_t cmd);
uint32_t cd_sector_delay_cycles();
int cd_read_sector_at_with_raw(int m, int s, int f, const uint8_t* raw);
int cd_deliver_read_sector_with_raw(const uint8_t* raw);
void cd_load_data_fifo(bool force);
void cd_deliver_cdda_data_end();
void cd_advance_reading(uint32_t cycles);
void cd_advance_cdda(uint32_t cycles);
void cd_deliver_owed_data_ends();
void cd_present_held_dataready();
void cd_reset_xa();
void cd_stop_cdda();
void cd_clear_ring_and_fifo();
void cd_discard_held_dataready();
void cd_start_cdda(int track, int32_t lba);
bool cd_ring_has_undelivered();
void cd_set_head_lba(int32_t lba);

// Load acceleration.
bool cd_accel_hold_countdown(uint32_t cycles);
bool cd_route_serving();
uint32_t cd_route_period();
void cd_warm_route_on_setloc(int32_t lba);
void cd_warm_route_disarm();
void cd_accel_count_sector();

// Diagnostics.
void cd_trace(uint8_t kind, int32_t value, int32_t value2, uint8_t extra);
void cd_record_command(uint8_t kind, uint8_t cmd, const uint8_t* params, int count);
void cd_record_sector(int32_t lba, int32_t size, uint8_t mode, int to_ring, const uint8_t* data, uint64_t packed);
void cd_bisect_cmd_log(const char* label, uint8_t cmd, const uint8_t* params, int count);
void cd_diag_reset();
void cd_burst_note_sector();
uint64_t cd_timing_begin_sector(int32_t lba);
void cd_timing_flag(uint64_t seq, uint8_t flags);
void cd_timing_arm_irq(uint64_t seq);
void cd_timing_expose_last();
void cd_probe(int which, uint64_t cycles);
extern uint64_t g_cd_timing_pending_seq, g_cd_timing_current_seq;
// The order fixes the indexes into the probe arrays, which have five entries.
enum { CD_PROBE_READ, CD_PROBE_PAUSE, CD_PROBE_SEEK, CD_PROBE_MOTOR, CD_PROBE_STOP };
void cd_count_stream_start();

// Packs the sector facts that the sector history keeps.
inline uint64_t cd_pack_sector(uint8_t raw_mode, const uint8_t sub[4], bool have_raw, bool xa_decoded, bool xa_audio) {
    // The casts widen before the shifts, as a shift of 32 or more needs a 64-bit operand. Raw mode
    // 2, subheader 01 00 64 01 and have_raw alone give 0x010164000102.
    return uint64_t(raw_mode) | uint64_t(sub[0]) << 8 | uint64_t(sub[1]) << 16 | uint64_t(sub[2]) << 24 |
           uint64_t(sub[3]) << 32 | uint64_t(have_raw) << 40 | uint64_t(xa_decoded) << 41 | uint64_t(xa_audio) << 42;
}
