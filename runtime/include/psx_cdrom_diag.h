/* Read-only diagnostic records of the CD-ROM drive: the register and event
 * trace, command and sector histories, read bursts, per-sector timing and a
 * state record. None of them changes what the drive does. */
#ifndef PSX_CDROM_DIAG_H
#define PSX_CDROM_DIAG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CDROM_TRACE_SIZE 65536u
#define CDROM_HISTORY_SIZE 8192u
#define CDROM_BURST_SIZE 128u
#define CDROM_TIMING_SIZE 4096u

typedef struct CdromTraceRecord {
    uint64_t seq;
    int32_t value, value2;
    /* Addresses are held signed, so 0x80010000 reads as -2147418112; cast to uint32_t before
       printing or comparing one. */
    int32_t func_addr, store_pc;
    int32_t frame;
    int32_t i_stat;
    uint8_t kind, extra;
    uint8_t index, stat, irq_enable, irq_flag, param_count, response_read, response_count;
    uint8_t fifo_has_data, request, mode, pending_cmd, pending_active, reading, read_cmd;
    int32_t fifo_pos, fifo_size;
    int32_t pending_due_in;
    int32_t read_delay;
} CdromTraceRecord;

typedef struct CdromCommandRecord {
    uint64_t seq;
    uint64_t cycle;
    int32_t frame;
    int32_t func_addr, store_pc;
    int32_t i_stat;
    uint8_t kind, command, param_count;
    /* A loop over these needs the array's 16 as a limit besides param_count, whose type reaches
       255; the same goes for response. */
    uint8_t params[16];
    uint8_t stat, request, irq_enable, irq_flag, mode;
    uint8_t seek_min, seek_sec, seek_sect;
    uint8_t read_min, read_sec, read_sect;
    uint8_t read_cmd, reading, pending_cmd, pending_active, queued_cmd, queued_valid;
    uint8_t response_count;
    uint8_t response[16];
} CdromCommandRecord;

typedef struct CdromSectorRecord {
    uint64_t seq;
    int32_t lba, size, frame;
    uint8_t mode, have_raw, raw_mode;
    uint8_t subheader[4];
    uint8_t to_ring, xa_decoded, xa_audio;
    uint16_t captured;
    /* At most 128 bytes are kept, so a 2048-byte sector cannot be rebuilt from its record. */
    uint8_t data[128];
} CdromSectorRecord;

/* Length can be taken in frames or milliseconds: frames 100 to 103 span 4, counting both ends, and
   150 sectors between ticks 1000 and 2000 make 150 a second. Equal ticks give a zero divisor, so
   test for that before computing a rate. */
typedef struct CdromReadBurst {
    uint32_t first_frame, last_frame;
    uint64_t first_tick_ms, last_tick_ms;
    uint32_t sectors;
    int32_t rate;
    int32_t divisor;
} CdromReadBurst;

/* One bit each, so states combine by OR: delivered and taken by DMA is 0x03. All six together make
   0x3F, which leaves two free bits in the 8-bit flags field. */
enum {
    CD_TIMING_DELIVERED = 0x01,
    CD_TIMING_DMA = 0x02,
    CD_TIMING_HELD = 0x04,
    CD_TIMING_LOST = 0x08,
    CD_TIMING_ARMED = 0x10,
    CD_TIMING_EXPOSED = 0x20,
};

typedef struct CdromSectorTiming {
    uint64_t seq;
    /* These are unsigned, so actual - scheduled wraps to a huge number when actual is the smaller;
       compare them first or cast the difference to int64_t. */
    uint64_t scheduled, actual, armed, exposed;
    uint32_t frame;
    int32_t lba;
    uint8_t flags;
} CdromSectorTiming;

typedef struct CdromDebugSnapshot {
    uint64_t trace_seq;
    uint8_t index, stat, request, irq_enable, irq_flag, mode;
    uint8_t seek_min, seek_sec, seek_sect;
    uint8_t pending_cmd, queued_cmd, queued_valid, queued_param_count;
    int32_t has_disc;
    int32_t param_count, response_read, response_count, fifo_pos, fifo_has_data, fifo_size;
    int32_t reading, read_min, read_sec, read_sect;
    uint8_t read_cmd, filter_file, filter_channel, muted;
    int32_t read_delay;
    int32_t irq_present_in;
    int32_t pending_active, pending_due_in, pending_second;
    int32_t speed_divisor;
    int32_t i_stat;
    int32_t last_lba, last_size, last_frame;
    uint8_t last_mode, last_have_raw;
    /* Holds 16 bytes in the layout; removing it would move int1_pended and all that follows for
       code built against the old record. */
    uint64_t reserved[2];
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped, accel_waits, accel_wait_cycles;
    uint8_t pending_dataready;
} CdromDebugSnapshot;

/* The same eight fields also stand in CdromDebugSnapshot, but in another order, so copy between
   the two by name, not as a block. */
typedef struct CdromLastSectorInfo {
    int32_t fifo_has_data, fifo_pos, fifo_size, last_lba, last_size, last_frame;
    uint8_t last_mode, last_have_raw;
} CdromLastSectorInfo;

uint64_t cdrom_debug_get_trace(const CdromTraceRecord** ring);
void cdrom_debug_clear_trace(void);
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** ring);
void cdrom_debug_clear_command_history(void);
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** ring);
void cdrom_debug_clear_sector_history(void);
/* The destination needs room for length bytes, as the call has no separate capacity argument. */
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, uint8_t* destination,
                                      CdromLastSectorInfo* description);
void cdrom_debug_snapshot(CdromDebugSnapshot* record);
/* Unlike the ring getters above, which hand back a pointer to records, this fills the caller's
   array, which must have room for n entries. */
uint32_t cdrom_get_bursts(CdromReadBurst* out, uint32_t n);
uint32_t cdrom_get_burst_total(void);
int cdrom_timing_record(uint64_t sequence, CdromSectorTiming* out);
uint64_t cdrom_timing_total(void);
void cdrom_timing_reset(void);
void cdrom_timing_stats_json(char* buffer, int size);

#ifdef __cplusplus
}
#endif

#endif
