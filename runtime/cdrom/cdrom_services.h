// What the drive uses of its neighbours: the guest clock, the interrupt
// controller, the sound unit's CD-audio input, DMA channel 3, the disc image
// interface and the diagnostic rings.
#pragma once
#include <cstdint>

extern "C" {
extern uint64_t psx_cycle_count;
extern uint32_t g_debug_current_func_addr;
extern uint32_t g_debug_last_store_pc;
extern uint64_t s_frame_count;

void psx_irq_raise(uint32_t line, uint32_t detail);
uint32_t psx_irq_status(void);
uint32_t interrupts_get_cycles_since_vblank(void);
int dma_cdrom_transfer_active(void);
void spu_cd_audio_push(const int16_t* frames, int count);
void spu_cd_audio_reset(void);
void audio_trace_event(int type, uint32_t value, uint32_t extra);

void event_ring_record(int kind, int sub);
void event_ring_record_aux(int kind, int sub, uint32_t value);
void savestate_set_disc_scope(int disc);
int psx_netplay_cd_bisect_active(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_is_resimulating(void);

void* iso_open(const char* path);
void iso_close(void* handle);
int iso_read_sector(void* handle, int32_t lba, uint8_t* out, uint32_t length);
int iso_read_raw_sector(void* handle, int32_t lba, uint8_t* out, uint32_t length);
uint32_t iso_sector_count(void* handle);
int iso_track_count(void* handle);
int32_t iso_track_start_lba(void* handle, int track);
int iso_cdda_track_count(void* handle);
int32_t iso_cdda_track_start_lba(void* handle, int track);
int32_t iso_cdda_track_pregap_lba(void* handle, int track);
int iso_cdda_track_is_audio(void* handle, int track);
uint32_t iso_cdda_sector_count(void* handle);
int iso_read_cdda_sector(void* handle, int32_t lba, uint8_t* out, uint32_t length);
}

inline uint64_t cd_now() { return psx_cycle_count; }
