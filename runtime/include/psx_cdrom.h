/* The emulated CD-ROM drive as the rest of the runtime sees it: registers,
 * device service, DMA channel 3, load acceleration, snapshot section, disc
 * roster and diagnostics. Everything runs on the emulation thread. */
#ifndef PSX_CDROM_H
#define PSX_CDROM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Registers and device service. */
void cdrom_init(const char* path);
int cdrom_has_disc(void);
uint8_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);
void cdrom_advance(uint32_t cycles);
uint32_t cdrom_cycles_to_irq(uint32_t i_mask);
int32_t cdrom_get_setloc_lba(void);
/* Fills the drive's row of the MMIO device table. */
void cdrom_mmio_register(void);

/* DMA channel 3 and stream queries. */
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
uint32_t cdrom_dma_sector_word_count(void);
int cdrom_xa_stream_active(void);
int cdrom_fmv_stream_pending(void);
int cdrom_data_read_active(void);
uint64_t cdrom_get_dataready_fires(void);
/* Interrupts the drive has raised at the interrupt controller. */
extern uint64_t g_cdrom_deliver_count;

/* Load acceleration. */
void cdrom_set_game_speed(int32_t divisor);
void cdrom_notify_game_started(void);
void cdrom_set_instant_rate(int32_t sectors_per_frame);
int32_t cdrom_get_instant_rate(void);
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t count, int32_t rate);
void cdrom_warm_route_set_enabled(int on);
void cdrom_warm_route_stats_json(char* buffer, int size);
void cdrom_accelerate_after_savestate(void);
void cdrom_apply_savestate_delay_caps(int verbose);
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int32_t cdrom_savestate_boost_vblanks_remaining(void);
int cdrom_load_in_progress(void);
/* Writes count sectors from lba into guest RAM as a CD DMA would; non-zero on success. */
typedef int (*CdromResidentCopyFn)(int32_t lba, int32_t count, void* context);
int cdrom_resident_complete_read(int32_t lba, int32_t count, const uint8_t* last_sector_data,
                                 CdromResidentCopyFn copy, void* context);
int cdrom_resident_feed_sector(int32_t lba, const uint8_t* data);

/* Snapshot section. */
typedef struct CdromSnapWriter {
    uint8_t* pos; /* null for a dry run */
    uint8_t* end;
    uint32_t count;
} CdromSnapWriter;
void cdrom_snap_emit(CdromSnapWriter* writer, int form);
uint32_t cdrom_snapshot_bytes(void);
void cdrom_snapshot_write(uint8_t* buffer);
int cdrom_snapshot_validate(const uint8_t* data, uint32_t length);
/* The same check, saying in why (when given) which field fails and its value. */
int cdrom_snapshot_check(const uint8_t* data, uint32_t length, char* why, size_t why_size);
int cdrom_snapshot_read(const uint8_t* data, uint32_t length);

/* Disc roster. */
void cdrom_disc_roster_set(const char* const* paths, int count, int selected);
int cdrom_disc_roster_count(void);
int cdrom_disc_selected(void);
const char* cdrom_disc_roster_path(int n);
uint32_t cdrom_mounted_sector_count(void);
uint32_t cdrom_mounted_track_count(void);
int cdrom_disc_select(int n);
void debug_force_cd_reinsert(void);

#ifdef __cplusplus
}
#endif

#endif
